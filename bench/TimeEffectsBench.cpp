/*
 * Times the gate, follower and stutter effects on stereo blocks at 48 kHz, with JUCE counterparts
 * for the first two. The gate and stutter are set up through their parameters and handed to
 * runBlocks, while the other runs drive their own loops over noise from timeEffectsNoise. Those
 * loops finish with reportRealtime, using the same rate the processors were prepared with.
 */
#include "BenchSupport.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/StutterProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double timeEffectsRate = 48000.0;

// The fixed seed gives the same noise, between -0.5 and 0.5, to the runs that call this, so the
// follower and the ballistics filter work on equal input.
juce::AudioBuffer<float> timeEffectsNoise (int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    return buffer;
}

// The chance gate's block road with every step firing; beside it JUCE's envelope driving a
// dsp::Gain, restarted every sixteenth at 120 bpm.
void chanceGateBlock (benchmark::State& state)
{
    GaterProcessor gate;
    // A probability of 1 on the steps keeps chance from leaving out work and changing the time
    // from run to run.
    for (int i = 0; i < GaterProcessor::numSteps; ++i)
        gate.setProbability (i, 1.0f);
    tamberlo::bench::runBlocks (state, gate, timeEffectsRate, (int) state.range (0));
}

void juceAdsrDrivingGain (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ADSR adsr;
    adsr.setSampleRate (timeEffectsRate);
    adsr.setParameters ({ 0.05f, 0.0f, 1.0f, 0.5f });
    juce::dsp::Gain<float> gain;
    gain.prepare ({ timeEffectsRate, (juce::uint32) blockSize, 2 });
    gain.setGainLinear (1.0f);
    auto buffer = timeEffectsNoise (blockSize);
    // A sixteenth at 120 bpm lasts 0.125 s, which is 6000 samples.
    const int sixteenth = (int) (timeEffectsRate * 0.125);
    int clock = 0;

    for (auto _ : state)
    {
        // Subtracting the sixteenth instead of clearing the clock carries the remainder over:
        // twelve blocks of 512 make 6144, so 144 stay for the next step and the average spacing
        // remains 6000. Restarts land on block edges.
        if ((clock += blockSize) >= sixteenth)
        {
            clock -= sixteenth;
            adsr.noteOn();
        }
        adsr.applyEnvelopeToBuffer (buffer, 0, blockSize);
        juce::dsp::AudioBlock<float> block (buffer);
        gain.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, timeEffectsRate);
}

// The follower's level detection (block RMS, threshold test, envelope step) beside JUCE's
// ballistics filter in RMS mode over the same stereo block.
void followerLevelDetection (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    EnvFollowerProcessor follower;
    follower.setRateAndBufferSizeDetails (timeEffectsRate, blockSize);
    follower.prepareToPlay (timeEffectsRate, blockSize);
    auto buffer = timeEffectsNoise (blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        follower.process (buffer, midi);
        // Reading the level gives the detection a visible result, so the compiler can't drop the
        // work behind it.
        benchmark::DoNotOptimize (follower.getLevel());
    }
    tamberlo::bench::reportRealtime (state, blockSize, timeEffectsRate);
}

void juceBallisticsRms (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::BallisticsFilter<float> filter;
    filter.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);
    filter.setAttackTime (10.0f);
    filter.setReleaseTime (100.0f);
    // prepare works out the attack and release coefficients again for its sample rate, so the
    // times set above it hold.
    filter.prepare ({ timeEffectsRate, (juce::uint32) blockSize, 2 });
    const auto input = timeEffectsNoise (blockSize);
    juce::AudioBuffer<float> output (2, blockSize);
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<const float> in (input);
        // A separate output leaves the noise untouched, so the passes filter the same input; only
        // the filter's own state carries over.
        juce::dsp::AudioBlock<float> out (output);
        filter.process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, timeEffectsRate);
}

// The stutter's block road while looping a grain at +7 semitones that moves every pass.
void stutterBlock (benchmark::State& state)
{
    StutterProcessor stutter;
    // These three go in before runBlocks, so the stutter has its pitch, movement and length from
    // the first block on.
    stutter.getGrainFreqParam().setRealValue (7.0f);
    stutter.getGrainMoveParam().setRealValue (1.0f);
    stutter.getGrainLengthParam().setRealValue (0.0625f);
    stutter.setDynamicsEnabled (true);
    tamberlo::bench::runBlocks (state, stutter, timeEffectsRate, (int) state.range (0));
}
} // namespace

// At 48 kHz a block of 512 samples lasts about 10.7 ms, the time a result here can be held
// against.
BENCHMARK (chanceGateBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceAdsrDrivingGain)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (followerLevelDetection)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceBallisticsRms)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (stutterBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
