#include "core/processor/AudioNode.h"
#include "ui/widgets/AudioLevelIndicator.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double meterBenchRate = 48000.0;
constexpr int meterBenchBlock = 512;

// One update of a 20 x 120 meter with its fader: the bars, holds and tint the display's
// refresh draws, then the fader over them, on a node fed a loud tone. Goal: under 1 ms.
void LevelMeterUpdate (benchmark::State& state)
{
    AudioNode node ("out");
    node.prepare (meterBenchRate, meterBenchBlock);
    juce::AudioBuffer<float> buffer (2, meterBenchBlock);
    for (int i = 0; i < meterBenchBlock; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 1.2f * std::sin (0.05f * (float) i));
    node.getLevel (0);
    for (int b = 0; b < 20; ++b)
        node.process (buffer);

    AudioLevelIndicator meter (&node, "out");
    meter.setSize (20, 120);
    juce::Image image (juce::Image::ARGB, 20, 120, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        meter.drawMeter (g);
        meter.getSlider()->paintEntireComponent (g, false);
    }
}
BENCHMARK (LevelMeterUpdate)->Unit (benchmark::kMicrosecond);
} // namespace
