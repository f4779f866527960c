#include "BenchSupport.h"
#include "dsp/filters/FFTProcessor.h"
#include "dsp/filters/FilterTopology.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "dsp/filters/SVFShared.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double filterBenchRate = 44100.0;
constexpr int blockSize = 512;

void fillFilterNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
}

void reportRealtime (benchmark::State& state)
{
    // Seconds of audio per second of CPU, as the other benchmarks report it.
    const double audioSeconds = (double) state.iterations() * blockSize / filterBenchRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// One block's work as a call of its own, so a profile can give the cost of a block apart
// from the set-up.
template <typename Process>
[[gnu::noinline]] void filterOneBlock (Process& processBlock, float* data, int n)
{
    processBlock (data, n);
}

// Filters one noise block per iteration in place. Each iteration starts from the same noise:
// a filter run on its own output thousands of times gives what its gain above 1 makes of it,
// often infinities, and would time the recovery from those instead of the filtering.
template <typename Process>
void runInPlace (benchmark::State& state, Process&& processBlock)
{
    juce::AudioBuffer<float> noise (1, blockSize), buffer (1, blockSize);
    juce::Random random (1);
    fillFilterNoise (noise, random);
    for (auto _ : state)
    {
        auto* data = buffer.getWritePointer (0);
        std::copy (noise.getReadPointer (0), noise.getReadPointer (0) + blockSize, data);
        filterOneBlock (processBlock, data, blockSize);
        benchmark::DoNotOptimize (data);
    }
    reportRealtime (state);
}

// Filters one noise block per iteration, sample by sample.
template <typename Process>
void runPerSample (benchmark::State& state, Process&& processSample)
{
    runInPlace (state, [&] (float* data, int n)
                {
                    for (int i = 0; i < n; ++i)
                        data[i] = processSample (data[i]);
                });
}

// One channel model of a type (range 0) at a slope (range 1), low-pass at 1 kHz, through the
// block step the engine runs while its parameters hold still.
void filterModel (benchmark::State& state)
{
    auto model = createFilter ((int) state.range (0));
    model->prepare ({ filterBenchRate, blockSize, 1 });
    model->resetControlCounter();
    model->setParameters (1000.0f, 0.707f, 25.0f, (float) state.range (1));
    runInPlace (state, [&] (float* data, int n) { model->processBlock (data, n); });
}

// JUCE's own trapezoidal state-variable filter, one channel, one two-pole stage, in the same
// run: the floor the models are read against.
void juceStateVariableTPT (benchmark::State& state)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.prepare ({ filterBenchRate, blockSize, 1 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    filter.setCutoffFrequency (1000.0f);
    filter.setResonance (0.707f);
    runPerSample (state, [&] (float x) { return filter.processSample (0, x); });
}

// Chained double tanh calls a sample on the signal, kept from being optimised away: the count
// of a model's nonlinear solve, added to a peer that does not solve. The arguments stay small,
// so each call takes libm's shortest path: on noise a solve's calls cost about 0.8x (Oberheim)
// to 1.5x (the analog model) of these in instructions, and these stay off the filter's
// recursion, so the next sample's filtering overlaps them where a solve's steps cannot.
inline float tanhChain (float x, int calls) noexcept
{
    double t = 0.0;
    for (int i = 0; i < calls; ++i)
        t = std::tanh (0.1 * (t + (double) x));
    benchmark::DoNotOptimize (t);
    return x;
}

// JUCE's four-pole ladder, one channel, 24 dB low-pass, followed by as many tanh calls a
// sample as a solved ladder runs.
void runJuceLadder (benchmark::State& state, int calls)
{
    juce::dsp::LadderFilter<float> filter;
    filter.prepare ({ filterBenchRate, blockSize, 1 });
    filter.setMode (juce::dsp::LadderFilterMode::LPF24);
    filter.setCutoffFrequencyHz (1000.0f);
    filter.setResonance (0.5f);
    filter.setDrive (1.0f);
    runInPlace (state, [&] (float* data, int n)
                {
                    float* channels[] = { data };
                    juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);
                    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
                    if (calls > 0)
                        for (int i = 0; i < n; ++i)
                            data[i] = tanhChain (data[i], calls);
                });
}

// The peer of the ladder-type models.
void juceLadder (benchmark::State& state) { runJuceLadder (state, 0); }

// The same-work peer of the solved ladders: the tanh count a sample in range 0.
void juceLadderTanh (benchmark::State& state) { runJuceLadder (state, (int) state.range (0)); }

// The same-work peers of the cascaded and solved models: JUCE's state-variable filter with as
// many stages in series (range 0) and as many tanh calls a sample (range 1) as the model runs.
void juceStateVariableChain (benchmark::State& state)
{
    std::vector<juce::dsp::StateVariableTPTFilter<float>> stages ((size_t) state.range (0));
    for (auto& stage : stages)
    {
        stage.prepare ({ filterBenchRate, blockSize, 1 });
        stage.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        stage.setCutoffFrequency (1000.0f);
        stage.setResonance (0.707f);
    }
    const int calls = (int) state.range (1);
    runPerSample (state, [&] (float x)
                  {
                      for (auto& stage : stages)
                          x = stage.processSample (0, x);
                      return tanhChain (x, calls);
                  });
}

// JUCE's state-variable chain with the work the saturated-stage model adds to each stage, in
// double as the model runs it: the mix of the stage's output and input, the rational
// saturator (a division) around its operating point and a DC tracker taken off the result.
void juceStateVariableSaturatedChain (benchmark::State& state)
{
    const auto count = (size_t) state.range (0);
    std::vector<juce::dsp::StateVariableTPTFilter<float>> stages (count);
    for (auto& stage : stages)
    {
        stage.prepare ({ filterBenchRate, blockSize, 1 });
        stage.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        stage.setCutoffFrequency (1000.0f);
        stage.setResonance (0.707f);
    }
    std::vector<double> tracker (count);
    // Runtime values, as the model's mix and drive are, so none of the sums folds away.
    double outputMix = 1.0, inputMix = 0.0, drive = 1.3;
    benchmark::DoNotOptimize (outputMix);
    benchmark::DoNotOptimize (inputMix);
    benchmark::DoNotOptimize (drive);
    const double bias = 0.05 * drive, level = (double) SVFShared::saturate ((float) bias), invDrive = 1.0 / drive;
    constexpr double pole = 0.9995;
    runPerSample (state, [&] (float x)
                  {
                      double v = x;
                      for (size_t i = 0; i < count; ++i)
                      {
                          const double y = stages[i].processSample (0, (float) v);
                          const double m = outputMix * y + inputMix * v;
                          const double q = (double) SVFShared::saturate ((float) (m * drive + bias)) - level;
                          tracker[i] = tracker[i] * pole + q * (1.0 - pole);
                          v = (q - tracker[i]) * invDrive;
                      }
                      return (float) v;
                  });
}

// The biquad model with a section count (range 0) against as many of JUCE's IIR sections.
void biquadCascade (benchmark::State& state)
{
    auto model = createFilter (FilterType::biquad);
    model->prepare ({ filterBenchRate, blockSize, 1 });
    model->setParameters (1000.0f, 0.707f, 0.0f, 12.0f * (float) state.range (0));
    runPerSample (state, [&] (float x) { return model->processSample (x); });
}

void juceIirCascade (benchmark::State& state)
{
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (filterBenchRate, 1000.0f, 0.707f);
    std::vector<juce::dsp::IIR::Filter<float>> sections ((size_t) state.range (0));
    for (auto& section : sections)
    {
        section.coefficients = coefficients;
        section.reset();
    }
    runPerSample (state, [&] (float x)
                  {
                      for (auto& section : sections)
                          x = section.processSample (x);
                      return x;
                  });
}

// The whole filter effect, stereo, at its defaults, through its block road; beside it JUCE's
// ladder on the same stereo blocks.
void flowFilterEffect (benchmark::State& state)
{
    FlowFilterProcessor effect;
    effect.setTopology ((int) state.range (0));
    tamberlo::bench::runBlocks (state, effect, filterBenchRate, blockSize);
}

void runJuceLadderStereo (benchmark::State& state, int calls)
{
    juce::dsp::LadderFilter<float> filter;
    filter.prepare ({ filterBenchRate, blockSize, 2 });
    filter.setMode (juce::dsp::LadderFilterMode::LPF24);
    filter.setCutoffFrequencyHz (8000.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (auto _ : state)
    {
        fillFilterNoise (buffer, random);
        juce::dsp::AudioBlock<float> block (buffer);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        if (calls > 0)
            for (int c = 0; c < 2; ++c)
            {
                auto* data = buffer.getWritePointer (c);
                for (int i = 0; i < blockSize; ++i)
                    data[i] = tanhChain (data[i], calls);
            }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealtime (state);
}

void juceLadderStereo (benchmark::State& state) { runJuceLadderStereo (state, 0); }

// The same-work peer of the effect's solved ladder: as many tanh calls a sample on each
// channel (range 0) as its loop solve runs saturator steps.
void juceLadderStereoTanh (benchmark::State& state) { runJuceLadderStereo (state, (int) state.range (0)); }

constexpr int spectrumSize = 8192;
constexpr int spectrumPoints = 512;

// A fresh spectrum at N 8192: a queue of new samples drained, windowed, transformed and
// mapped onto the display points.
void spectrumEngine (benchmark::State& state)
{
    FFTProcessor engine;
    engine.prepare (filterBenchRate, spectrumSize);
    engine.setFftSize (spectrumSize);
    juce::AudioBuffer<float> buffer (2, spectrumSize / 4);
    juce::Random random (1);
    fillFilterNoise (buffer, random);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        engine.process (buffer, midi);
        state.ResumeTiming();
        benchmark::DoNotOptimize (engine.getSpectrum (spectrumPoints, true));
    }
}

// The bare floor: a Hann-windowed real transform of the same size with JUCE's FFT alone.
void juceHannFft (benchmark::State& state)
{
    juce::dsp::FFT fft (13);
    juce::dsp::WindowingFunction<float> window ((size_t) spectrumSize, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> samples ((size_t) spectrumSize), work ((size_t) (2 * spectrumSize));
    juce::Random random (1);
    for (auto& s : samples)
        s = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        std::copy (samples.begin(), samples.end(), work.begin());
        window.multiplyWithWindowingTable (work.data(), (size_t) spectrumSize);
        fft.performRealOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }
}

// A feedback comb on JUCE's Lagrange delay line at 440 Hz: the floor of the comb models.
void juceLagrangeComb (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line ((int) filterBenchRate);
    line.prepare ({ filterBenchRate, (juce::uint32) blockSize, 1 });
    const float delay = (float) (filterBenchRate / 440.0);
    runPerSample (state, [&] (float x)
                  {
                      const float y = x + 0.9f * line.popSample (0, delay);
                      line.pushSample (0, y);
                      return y;
                  });
}
// The Lagrange comb with the loop of the comb models: JUCE's IIR high-pass as the DC blocker
// and, with range 0 at 1, JUCE's state-variable filter in the loop as the metallic comb has.
void juceLagrangeCombInLoop (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line ((int) filterBenchRate);
    line.prepare ({ filterBenchRate, (juce::uint32) blockSize, 1 });
    juce::dsp::IIR::Filter<float> blocker;
    blocker.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (filterBenchRate, 20.0f);
    blocker.reset();
    juce::dsp::StateVariableTPTFilter<float> loopFilter;
    loopFilter.prepare ({ filterBenchRate, blockSize, 1 });
    loopFilter.setCutoffFrequency (1000.0f);
    const bool filtered = state.range (0) != 0;
    const float delay = (float) (filterBenchRate / 440.0);
    runPerSample (state, [&] (float x)
                  {
                      float c = line.popSample (0, delay);
                      if (filtered)
                          c = loopFilter.processSample (0, c);
                      const float y = x + 0.9f * blocker.processSample (c);
                      line.pushSample (0, y);
                      return y;
                  });
}
} // namespace

BENCHMARK (filterModel)->ArgsProduct ({ { 0, 1, 2, 13 }, { 12, 96 } });
BENCHMARK (juceStateVariableTPT);
// Metamorph, Formant, Mirror and Morph beside the same floor; the unified model at eight stages.
BENCHMARK (filterModel)->ArgsProduct ({ { 14, 15, 16, 17, 18 }, { 12, 48 } });
BENCHMARK (filterModel)->Args ({ 3, 96 });
// The two combs beside a plain Lagrange feedback comb.
BENCHMARK (filterModel)->ArgsProduct ({ { 9, 10 }, { 12 } });
BENCHMARK (juceLagrangeComb);
// Oberheim, Korg35, Sallen-Key and the two ladders beside JUCE's ladder.
BENCHMARK (filterModel)->ArgsProduct ({ { 4, 5, 7, 11, 12 }, { 12, 48 } });
BENCHMARK (juceLadder);
// The same-work peers: as many two-pole stages and tanh calls a sample as a model runs at the
// settings above, and JUCE's ladder with the tanh count of a four-pole solve.
BENCHMARK (juceStateVariableChain)->Args ({ 1, 0 })->Args ({ 4, 0 })->Args ({ 8, 0 })->Args ({ 10, 0 })->Args ({ 16, 0 });
BENCHMARK (juceStateVariableChain)->Args ({ 1, 2 })->Args ({ 8, 16 })->Args ({ 2, 2 })->Args ({ 5, 5 });
BENCHMARK (juceLadderTanh)->Arg (2)->Arg (3);
BENCHMARK (juceStateVariableSaturatedChain)->Arg (8);
BENCHMARK (juceLagrangeCombInLoop)->Arg (0)->Arg (1);
BENCHMARK (biquadCascade)->Arg (2)->Arg (8);
BENCHMARK (juceIirCascade)->Arg (2)->Arg (8);
BENCHMARK (flowFilterEffect)->Arg (13)->Arg (11);
BENCHMARK (juceLadderStereo);
BENCHMARK (juceLadderStereoTanh)->Arg (1)->Arg (2);
BENCHMARK (spectrumEngine);
BENCHMARK (juceHannFft);
