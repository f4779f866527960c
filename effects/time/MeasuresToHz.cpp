#include "effects/time/MeasuresToHz.h"

namespace
{
constexpr double defaultBpm = 120.0;
constexpr double defaultBeatsPerBar = 4.0;
constexpr double shortestMeasures = 1.0 / 256.0;
} // namespace

double measuresToHz (double measures, double bpm, double beatsPerBar) noexcept
{
    if (bpm == 0.0)
        bpm = defaultBpm;
    if (beatsPerBar == 0.0)
        beatsPerBar = defaultBeatsPerBar;
    // Written as a negated comparison so a length that is not a number counts as the shortest.
    if (! (measures >= shortestMeasures))
        measures = shortestMeasures;
    return bpm / (beatsPerBar * 60.0) / measures;
}
