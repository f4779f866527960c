#pragma once

/** The frequency in Hz of a cycle lasting the given number of measures:
    bpm / (beatsPerBar x 60) / measures. A bpm of 0 counts as 120 and a beatsPerBar of 0 as 4;
    lengths below 1/256 measure count as 1/256. */
double measuresToHz (double measures, double bpm, double beatsPerBar) noexcept;
