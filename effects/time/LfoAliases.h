#pragma once

#include "parameters/MidiParam.h"

/** Set-ups of the LFO parameters that the modulation effects show as their own. */
namespace LfoAliases
{
/** A rate alias: 0.1..10 Hz free, or a cycle of shortest..longest measures skewed to centre,
    in the beat grid of the given quantisation, set to value (in the beat mode). */
void setUpRate (MidiParam& alias, float shortest, float longest, float centre, float value, int quantisation);

/** The LFO's "Amp" as a plain 0..1 factor, keeping its value. */
void setPlainAmplitude (MidiParam& amp);
} // namespace LfoAliases
