#include "BenchSupport.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/GlitchProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace
{
constexpr double delayBenchRate = 48000.0;

// Both taps running, filters on and feedback at 50 %.
void twoTapDelayBlock (benchmark::State& state)
{
    DelayProcessor delay;
    for (int t = 0; t < DelayProcessor::numTaps; ++t)
    {
        delay.getParam (3 + 9 * t)->setRealValue (0.0f);
        delay.getParam (4 + 9 * t)->setRealValue (50.0f);
    }
    tamberlo::bench::runBlocks (state, delay, delayBenchRate, (int) state.range (0));
}

// Two DelayLine taps (0.5 and 0.25 s) with 50 % feedback, each through a chain of
// state-variable band-passes, summed onto the dry block.
void runDelayLinePeer (benchmark::State& state, int stagesPerTap)
{
    const int blockSize = (int) state.range (0);
    const juce::dsp::ProcessSpec spec { delayBenchRate, (juce::uint32) blockSize, 2 };
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;
    Line lines[2] { Line ((int) delayBenchRate * 10), Line ((int) delayBenchRate * 10) };
    std::vector<juce::dsp::StateVariableTPTFilter<float>> filters[2];
    const float times[2] = { (float) delayBenchRate * 0.5f, (float) delayBenchRate * 0.25f };
    for (int t = 0; t < 2; ++t)
    {
        lines[t].prepare (spec);
        lines[t].setDelay (times[t]);
        filters[t].resize ((size_t) stagesPerTap);
        for (auto& filter : filters[t])
        {
            filter.prepare (spec);
            filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
            filter.setCutoffFrequency (t == 0 ? 3000.0f : 18000.0f);
        }
    }
    juce::AudioBuffer<float> buffer (2, blockSize), tapOut (2, blockSize);
    tamberlo::bench::NoiseBank noise (blockSize, 5, 0.5f);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        for (int t = 0; t < 2; ++t)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto echo = lines[t].popSample (ch);
                    lines[t].pushSample (ch, buffer.getSample (ch, i) + 0.5f * echo);
                    tapOut.setSample (ch, i, echo);
                }
            juce::dsp::AudioBlock<float> block (tapOut);
            for (auto& filter : filters[t])
                filter.process (juce::dsp::ProcessContextReplacing<float> (block));
            for (int ch = 0; ch < 2; ++ch)
                buffer.addFrom (ch, 0, tapOut, ch, 0, blockSize);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, delayBenchRate);
}

// The JUCE peer: one band-pass stage a tap.
void juceTwoDelayLinesWithBandPass (benchmark::State& state)
{
    runDelayLinePeer (state, 1);
}

// The same-work peer: the tap filters run at 54 dB (their default slope), four and a half
// two-pole stages with the half one run in full; here five JUCE band-pass stages a tap.
void juceTwoDelayLinesWithFiveBandPassStages (benchmark::State& state)
{
    runDelayLinePeer (state, 5);
}

// The glitch's block road with every step firing: sixteenth slices repeated four times,
// half of them reversed and half an octave up, through the filter stage and the envelope.
// JUCE has no peer for it.
void glitchBlock (benchmark::State& state)
{
    GlitchProcessor glitch;
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        glitch.setProbability (i, 1.0f);
    const std::pair<int, float> values[] = { { 3, 0.0625f }, { 4, 4.0f }, { 7, 50.0f }, { 8, 50.0f }, { 9, 12.0f } };
    for (const auto& [index, v] : values)
        glitch.getParam (index)->setRealValue (v);
    tamberlo::bench::runBlocks (state, glitch, delayBenchRate, (int) state.range (0));
}
} // namespace

BENCHMARK (twoTapDelayBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceTwoDelayLinesWithBandPass)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceTwoDelayLinesWithFiveBandPassStages)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (glitchBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
