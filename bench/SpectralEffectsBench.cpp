#include "core/shared/MySharedData.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/Vocoder.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double spectralBenchRate = 48000.0;

// The vocoder's block at a fifth up; the block size sets its frame N.
void vocoderBlock (benchmark::State& state)
{
    Vocoder vocoder;
    vocoder.pitchShift.setRealValue (7.0f);
    tamberlo::bench::runBlocks (state, vocoder, spectralBenchRate, (int) state.range (0));
}

// What the vocoder's transforms cost on their own: a block of N samples is four hops of
// N / 4 per channel, each one real forward and one real inverse transform of N points.
void bareFftRoundTrips (benchmark::State& state)
{
    const int n = (int) state.range (0);
    constexpr int transformsPerBlock = 2 * Vocoder::osamp;
    juce::dsp::FFT fft (juce::roundToInt (std::log2 ((double) n)));
    std::vector<float> work ((size_t) (2 * n), 0.0f), frame ((size_t) n);
    juce::Random random (1);
    for (auto& v : frame)
        v = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        for (int t = 0; t < transformsPerBlock; ++t)
        {
            std::copy (frame.begin(), frame.end(), work.begin());
            std::fill (work.begin() + n, work.end(), 0.0f);
            fft.performRealOnlyForwardTransform (work.data(), true);
            fft.performRealOnlyInverseTransform (work.data());
            benchmark::DoNotOptimize (work.data());
        }
    }
    tamberlo::bench::reportRealtime (state, n, spectralBenchRate);
}

// The visualiser's block: the engine's mono mix, queue push and bar recording (there is no
// framework peer). The shared rate is set, as a host's prepare would.
void visualiserBlock (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate ((float) spectralBenchRate);
    AudioVisualAP visual;
    tamberlo::bench::runBlocks (state, visual, spectralBenchRate, (int) state.range (0));
    shared->setHostSampleRate (0.0f);
}
} // namespace

BENCHMARK (vocoderBlock)->RangeMultiplier (2)->Range (512, 4096)->Unit (benchmark::kMicrosecond);
BENCHMARK (bareFftRoundTrips)->RangeMultiplier (2)->Range (512, 4096)->Unit (benchmark::kMicrosecond);
BENCHMARK (visualiserBlock)->Arg (64)->Arg (512)->Arg (2048)->Unit (benchmark::kMicrosecond);
