#include "core/chain/GainProcessor.h"
#include "ui/effect_editors/CircleScope.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One frame of the ring modulator's scope at the panel's size (620 x 420, arg 0) and at the
// images' largest (1280 x 720, arg 1): fade, feedback draw, a 512-sample trace and the vignette.
void CircleScopePaint (benchmark::State& state)
{
    GainProcessor gain;
    CircleScope scope (&gain);
    // The drift's zoom decides how much of the picture the trail fills: the same drift each run.
    scope.seedDrift (84);
    const bool large = state.range (0) == 1;
    const int w = large ? 1280 : 620;
    const int h = large ? 720 : 420;
    scope.setSize (w, h);
    juce::Image target (juce::Image::ARGB, w, h, true);
    juce::Graphics g (target);
    scope.paint (g); // takes the feed
    auto feed = gain.getOutNode().getOrCreateFifo (0);
    float phase = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < CircleScope::maxSamples; ++i, phase += 0.07f)
            feed->writeValue (0.8f * std::sin (phase));
        state.ResumeTiming();
        scope.paint (g);
    }
}
BENCHMARK (CircleScopePaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
