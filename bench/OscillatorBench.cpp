/*
 * Times one block of the LFO and of the envelope follower beside a JUCE class doing a similar job,
 * and the rendering of one wavetable grid. The modulator runs share a shape: build the modulator,
 * give a consumer its rate and block length, register it with addState, then call process on it in
 * the timed loop. The LFO run first waits for its grid, so that rendering stays out of the timing.
 * The four block runs end in reportRealtime, which receives the block length and rate the measured
 * time stands for.
 */
#include "parameters/EnvFollMod.h"
#include "parameters/WaveGenMod.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double oscillatorSampleRate = 48000.0;

// The message loop starts the render thread; the LFO then plays the rendered sine grid.
void waitForGrid (int waveType)
{
    // Gives up after 500 turns of 10 ms, about five seconds, and returns either way, so a grid
    // that never comes can't hang the bench. The check comes before the pump, so a grid already
    // published costs no wait.
    const auto manager = WavetableManager::getInstance();
    for (int i = 0; i < 500 && manager->findPublished (waveType) == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// One block of the LFO modulator (sine, 1 Hz) for one consumer.
void lfoModulatorBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    WaveGenMod::Ptr lfo (new WaveGenMod());
    waitForGrid (WaveGenerator::sine);
    AutoMod::ModState::Ptr consumer (new AutoMod::ModState());
    consumer->sampleRate = oscillatorSampleRate;
    consumer->numSamples = blockSize;
    lfo->addState (consumer.get());

    for (auto _ : state)
    {
        lfo->process (consumer.get());
        benchmark::DoNotOptimize (consumer->output.data());
        benchmark::ClobberMemory();
    }
    tamberlo::bench::reportRealtime (state, blockSize, oscillatorSampleRate);
}

// JUCE's lookup-table oscillator filling the same block.
void juceLookupOscillatorBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    // std::sin is sampled into a table of 128 points here; the timed loop then reads and
    // interpolates that table.
    juce::dsp::Oscillator<float> oscillator ([] (float x)
                                             { return std::sin (x); },
                                             128);
    oscillator.prepare ({ oscillatorSampleRate, (juce::uint32) blockSize, 1 });
    // The second argument forces the value at once; without it the frequency would glide to 1 Hz
    // over the first samples.
    oscillator.setFrequency (1.0f, true);
    std::vector<float> out ((size_t) blockSize);

    for (auto _ : state)
    {
        // processSample adds its input to the wave, so 0 leaves the plain oscillator.
        for (auto& sample : out)
            sample = oscillator.processSample (0.0f);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    tamberlo::bench::reportRealtime (state, blockSize, oscillatorSampleRate);
}

// One block of the envelope follower, its input level changing every block.
void envelopeFollowerBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    EnvFollMod::Ptr follower (new EnvFollMod());
    follower->attackParam.setRealValue (5.0f);
    follower->releaseParam.setRealValue (100.0f);
    AutoMod::ModState::Ptr consumer (new AutoMod::ModState());
    consumer->sampleRate = oscillatorSampleRate;
    consumer->numSamples = blockSize;
    follower->addState (consumer.get());
    // Seed 5 here and in the ballistics run gives both the same sequence of levels between 0 and
    // 1.
    juce::Random random (5);

    for (auto _ : state)
    {
        consumer->inputLevel = random.nextFloat();
        follower->process (consumer.get());
        benchmark::DoNotOptimize (consumer->output.data());
        benchmark::ClobberMemory();
    }
    tamberlo::bench::reportRealtime (state, blockSize, oscillatorSampleRate);
}

// JUCE's ballistics filter following a block of the same length, sample by sample.
void juceBallisticsFilterBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::BallisticsFilter<float> filter;
    filter.prepare ({ oscillatorSampleRate, (juce::uint32) blockSize, 1 });
    filter.setAttackTime (5.0f);
    filter.setReleaseTime (100.0f);
    filter.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);
    std::vector<float> out ((size_t) blockSize);
    juce::Random random (5);

    for (auto _ : state)
    {
        // One level held for the whole block matches the follower's single inputLevel per process
        // call.
        const auto level = random.nextFloat();
        for (auto& sample : out)
            sample = filter.processSample (0, level);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    tamberlo::bench::reportRealtime (state, blockSize, oscillatorSampleRate);
}

// One formula grid: 65 frames x 11 levels of 2048-point FFT round trips.
void wavetableGridRender (benchmark::State& state)
{
    // Kept outside the loop, so that building the grid object isn't timed and the passes write
    // into the same one.
    WavetableGrid grid;
    for (auto _ : state)
    {
        WavetableManager::renderAlgorithmic (WaveGenerator::square, grid, {});
        benchmark::DoNotOptimize (grid.data.data());
    }
}
} // namespace

BENCHMARK (lfoModulatorBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceLookupOscillatorBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (envelopeFollowerBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceBallisticsFilterBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (wavetableGridRender)->Unit (benchmark::kMillisecond);
