#include "parameters/Curve.h"

#include <benchmark/benchmark.h>

namespace
{
// One getValueAt per sample, as the curve modulator plays a curve; the argument is the number of
// points. "realtime" is seconds of 44.1 kHz audio evaluated per second of CPU.
void curveEvaluatePerSample (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    const int numPoints = (int) state.range (0);

    Curve curve;
    {
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        curve.points.clear();
        for (int i = 0; i < numPoints; ++i)
        {
            auto* p = new CurvePoint();
            p->x = (float) i / (float) (numPoints - 1);
            p->y = (i % 2 == 0) ? 0.1f : 0.9f;
            p->curve_y = (float) (i % 5) / 4.0f;
            p->curveType = i % 3 == 0 ? CurvePoint::linear : CurvePoint::quadratic;
            curve.points.add (p);
        }
    }
    curve.rebuildPath (0.0f, 1.0f);

    float phase = 0.0f;
    const float step = 1.0f / (float) (sampleRate * 2.0); // a two-second curve
    float out[blockSize];

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            out[i] = curve.getValueAt (phase, i == blockSize - 1);
            phase += step;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (curveEvaluatePerSample)->Arg (2)->Arg (8)->Arg (32)->Unit (benchmark::kMicrosecond);
