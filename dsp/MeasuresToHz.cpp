/*
 * Turns a length in measures into a rate and a transport position into a phase, with defaults or a
 * fixed result where the input cannot be divided by.
 */
#include "dsp/MeasuresToHz.h"

#include <cmath>

namespace
{
constexpr double defaultBpm = 120.0;
constexpr double defaultBeatsPerBar = 4.0;
constexpr double shortestMeasures = 1.0 / 256.0;
constexpr double slowestHz = 1.0 / 256.0;
} // namespace

double measuresToHz (double measures, double bpm, double beatsPerBar) noexcept
{
    if (bpm == 0.0)
        bpm = defaultBpm;
    if (beatsPerBar == 0.0)
        beatsPerBar = defaultBeatsPerBar;
    // A cycle too short to play (or not a number) gives the slowest rate, not the fastest.
    if (! (measures >= shortestMeasures))
        return slowestHz;
    // Two measures at 120 bpm with 4 beats: 120 / 240 / 2 = 0.25 Hz.
    return bpm / (beatsPerBar * 60.0) / measures;
}

double transportCyclePhase (double ppq, double bpm, double hz) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;
    const auto quartersPerCycle = hz > 0.0 && std::isfinite (hz) ? (bpm / 60.0) / hz : 1.0;
    auto cycles = std::fmod (ppq / quartersPerCycle, 1.0);
    // A bpm of 0 makes quartersPerCycle 0, and the division then leaves no finite phase.
    if (! std::isfinite (cycles))
        return 0.0;
    // fmod keeps the sign of ppq, so a position before the start is wrapped: -0.25 becomes 0.75.
    if (cycles < 0.0)
        cycles += 1.0;
    return cycles * twoPi;
}
