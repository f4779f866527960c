/*
 * Times the drawing of sample waveforms, in one large viewer on a very long clip and in five small
 * pads on short ones. Both benchmarks set the host rate before they make any player, fill the
 * players from the same clip maker, and set the rate back to zero at the end.
 */
#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/sampler/SamplerPad.h"
#include "ui/sampler/WaveformViewer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// The level steps up each 44100 samples through a third, two thirds and all of 0.5, then starts
// over: sample 100000 is in step 2 and peaks at 0.5.
juce::AudioBuffer<float> benchSine (int length)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = clip.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
            d[i] = 0.5f * std::sin (0.06f * (float) i) * (float) (1 + (i / 44100) % 3) / 3.0f;
    }
    return clip;
}

// The viewer of a 10-minute clip at 800 x 200: its path built from the peaks (argument 0), or
// one paint of the cached path (argument 1).
void WaveformViewerFrame (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate (44100.0f);
    SamplePlayer player;
    // This is 26,460,000 samples per channel, about 212 MB of floats for the two channels.
    player.setClip (benchSine (600 * 44100));
    WaveformViewer viewer (&player);
    viewer.setSize (800, 200);
    // Built once before the loop, so that argument 1 has a path to paint.
    viewer.buildPathNow();
    juce::Image image (juce::Image::ARGB, 800, 200, true);
    for (auto _ : state)
    {
        if (state.range (0) == 0)
        {
            viewer.buildPathNow();
        }
        else
        {
            juce::Graphics g (image);
            viewer.paint (g);
        }
        benchmark::DoNotOptimize (viewer.wavePath.getBounds());
    }
    shared->setHostSampleRate (0.0f);
}
BENCHMARK (WaveformViewerFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// Five pads of 100 x 100 around a play head: each small waveform built and painted.
void SamplerPadsFrame (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate (44100.0f);
    juce::OwnedArray<SamplePlayer> players;
    juce::OwnedArray<SamplerPad> pads;
    for (int i = 0; i < 5; ++i)
    {
        auto* p = players.add (new SamplePlayer());
        p->setClip (benchSine (10 * 44100));
        pads.add (new SamplerPad (p))->setSize (100, 100);
    }
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    // One iteration covers all five pads, so the reported time is for the set and not for one pad.
    for (auto _ : state)
        for (auto* pad : pads)
        {
            pad->buildMiniWave();
            juce::Graphics g (image);
            pad->paint (g);
        }
    // The pads point to the players, so they go first.
    pads.clear();
    players.clear();
    shared->setHostSampleRate (0.0f);
}
BENCHMARK (SamplerPadsFrame)->Unit (benchmark::kMicrosecond);
} // namespace
