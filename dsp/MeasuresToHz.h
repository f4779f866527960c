#pragma once

/** The frequency in Hz of a cycle lasting the given number of measures:
    bpm / (beatsPerBar x 60) / measures. A bpm of 0 counts as 120 and a beatsPerBar of 0 as 4;
    a length below 1/256 measure gives 1/256 Hz. */
double measuresToHz (double measures, double bpm, double beatsPerBar) noexcept;

/** The phase in radians (0..2 pi) of a cycle of hz at a quarter-note position, counted from
    the transport's start: 2 pi x frac(ppq / quarter notes per cycle). A rate that is not
    positive counts as one cycle per quarter note. */
double transportCyclePhase (double ppq, double bpm, double hz) noexcept;
