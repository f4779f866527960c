#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double playerRate = 44100.0;
constexpr int playerBlock = 512;
constexpr int playerClipLength = 1 << 20;

juce::AudioBuffer<float> playerBenchClip()
{
    juce::AudioBuffer<float> clip (2, playerClipLength);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < playerClipLength; ++i)
            clip.setSample (ch, i, 0.5f * std::sin (0.03f * (float) i + (float) ch));
    return clip;
}

const juce::AudioBuffer<float>& sharedPlayerClip()
{
    static const auto clip = playerBenchClip();
    return clip;
}

struct StoppedHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
};

// A Sample-mode player's whole block at "Freq" = speed / 1000 (range 0), anti-aliasing on or
// off (range 1), relaunched before it runs off the clip.
void samplePlayerRender (benchmark::State& state)
{
    const auto speed = (float) state.range (0) / 1000.0f;
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate ((float) playerRate);
    StoppedHost host;
    shared->getTransport().copyFromHost (&host);

    SamplePlayer player;
    player.setPlayHead (&host);
    player.prepareToPlay (playerRate, playerBlock);
    player.setClip (sharedPlayerClip());
    player.setLoopMode (false);
    player.setAntiAliasing (state.range (1) != 0);
    player.getPlayerParam (SamplePlayer::freqIndex).setRealValue (speed);
    player.launch (0, 1.0f, false);

    juce::AudioBuffer<float> block (2, playerBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        block.clear();
        player.process (block, midi);
        if (player.getPlayPosition() > playerClipLength - 8 * speed * playerBlock)
            player.launch (0, 1.0f, false);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, playerBlock, playerRate);
    shared->setHostSampleRate (0.0f);
}

// JUCE's resampling source over an input at the speed, a block at a time.
void playResampled (benchmark::State& state, juce::AudioSource& input, double speed)
{
    juce::ResamplingAudioSource resampler (&input, false, 2);
    resampler.setResamplingRatio (speed);
    resampler.prepareToPlay (playerBlock, playerRate);
    juce::AudioBuffer<float> out (2, playerBlock);
    juce::AudioSourceChannelInfo info (out);
    for (auto _ : state)
    {
        resampler.getNextAudioBlock (info);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, playerBlock, playerRate);
    resampler.releaseResources();
}

// Beside it in the same run: the readers' Lagrange peer (ReaderBench) at 1.37 and 4, and
// JUCE's resampling source over the clip in memory, looping, at the same speed.
void resamplingSourcePlayerPeer (benchmark::State& state)
{
    auto clip = sharedPlayerClip();
    juce::MemoryAudioSource memory (clip, false, true);
    playResampled (state, memory, (double) state.range (0) / 1000.0);
}

// The same-work peer: the player's anti-aliasing is a fourth-order low-pass over every source
// sample crossed, JUCE's resampler a second-order one; here a second JUCE low-pass at the
// resampler's own cutoff runs over the source ahead of it.
void resamplingSourceFourthOrderPeer (benchmark::State& state)
{
    const auto speed = (double) state.range (0) / 1000.0;
    auto clip = sharedPlayerClip();
    juce::MemoryAudioSource memory (clip, false, true);
    juce::IIRFilterAudioSource lowPass (&memory, false);
    lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (playerRate, playerRate * 0.5 / speed));
    playResampled (state, lowPass, speed);
}
} // namespace

BENCHMARK (samplePlayerRender)->Args ({ 1370, 1 })->Args ({ 1370, 0 })->Args ({ 4000, 1 })->Args ({ 4000, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK (resamplingSourcePlayerPeer)->Arg (1370)->Arg (4000)->Unit (benchmark::kMicrosecond);
BENCHMARK (resamplingSourceFourthOrderPeer)->Arg (1370)->Arg (4000)->Unit (benchmark::kMicrosecond);
