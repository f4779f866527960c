#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ReverbProcessor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double spaceBenchRate = 48000.0;

// The reverb's block through its block road: engine, filter stage and pre-delay.
void reverbBlock (benchmark::State& state)
{
    ReverbProcessor reverb;
    reverb.size.setRealValue (80.0f);
    tamberlo::bench::runBlocks (state, reverb, spaceBenchRate, (int) state.range (0));
}

// JUCE's dsp reverb alone at the same size, its nearest peer.
void juceDspReverbBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Reverb reverb;
    reverb.prepare ({ spaceBenchRate, (juce::uint32) blockSize, 2 });
    juce::dsp::Reverb::Parameters p;
    p.roomSize = 0.8f;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    reverb.setParameters (p);
    juce::AudioBuffer<float> buffer (2, blockSize);
    tamberlo::bench::NoiseBank noise (blockSize);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, spaceBenchRate);
}

// The same road from framework parts: the dsp reverb fully wet, a state-variable filter on
// its output, a 50 ms pre-delay, the result added at half level and blended with the dry
// block at 20 %, the reverb's own steps and defaults.
void juceReverbFilterPreDelayBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const juce::dsp::ProcessSpec spec { spaceBenchRate, (juce::uint32) blockSize, 2 };
    juce::dsp::Reverb reverb;
    reverb.prepare (spec);
    juce::dsp::Reverb::Parameters p;
    p.roomSize = 0.8f;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    reverb.setParameters (p);
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.prepare (spec);
    filter.setCutoffFrequency (2000.0f);
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> preDelay ((int) (spaceBenchRate * 0.5));
    preDelay.prepare (spec);
    preDelay.setDelay ((float) (spaceBenchRate * 0.05));
    juce::dsp::DryWetMixer<float> mixer;
    mixer.prepare (spec);
    mixer.setWetMixProportion (0.2f);
    juce::AudioBuffer<float> buffer (2, blockSize), work (2, blockSize);
    tamberlo::bench::NoiseBank noise (blockSize);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        juce::dsp::AudioBlock<float> block (buffer), wet (work);
        mixer.pushDrySamples (block);
        wet.copyFrom (block);
        const juce::dsp::ProcessContextReplacing<float> context (wet);
        reverb.process (context);
        filter.process (context);
        preDelay.process (context);
        block.addProductOf (wet, 0.5f);
        mixer.mixWetSamples (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, spaceBenchRate);
}

// The crusher's block with noise, rate reduction and the spread given as argument 1
// (100 %: mid/side only, 200 %: through the widener).
void crusherBlock (benchmark::State& state)
{
    BitCrusherProcessor crusher;
    crusher.bits.setRealValue (8.0f);
    crusher.noise.setRealValue (-30.0f);
    crusher.rateReduction.setRealValue (4.0f);
    crusher.spread.setRealValue ((float) state.range (1));
    tamberlo::bench::runBlocks (state, crusher, spaceBenchRate, (int) state.range (0));
}
} // namespace

BENCHMARK (reverbBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceDspReverbBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceReverbFilterPreDelayBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (crusherBlock)->Args ({ 512, 100 })->Args ({ 512, 200 })->Unit (benchmark::kMicrosecond);
