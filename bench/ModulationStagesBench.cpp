/*
 * Times the flanger, tremolo, ring modulator and widener at 48 kHz, each followed by a JUCE
 * counterpart that does similar work. The project's processors take one or no setting and go
 * through the shared runBlocks. Three of the counterparts hand runPeer a callable that processes a
 * block in place, and runPeer supplies the noise, the timed loop and the report. The FFT
 * counterpart has its own loop, because it works on hops of prepared data instead of audio blocks.
 */
#include "effects/time/FlangerProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TremoloProcessor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace
{
constexpr double stagesBenchRate = 48000.0;

void fillStagesNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    // Uniform noise in [-0.25, 0.25), drawn from the caller's generator so that successive blocks
    // differ.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

juce::dsp::ProcessSpec stagesSpec (int blockSize)
{
    return { stagesBenchRate, (juce::uint32) blockSize, 2 };
}

// A JUCE processor on noise blocks, replacing.
template <typename Process>
void runPeer (benchmark::State& state, int blockSize, Process&& process)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    // The seed is fixed, so all peers receive the same noise blocks in the same order.
    juce::Random random (1);
    for (auto _ : state)
    {
        // The refill is part of the timed loop. It is needed because the previous pass left
        // processed audio in the buffer, which would otherwise be processed again and again.
        fillStagesNoise (buffer, random);
        juce::dsp::AudioBlock<float> block (buffer);
        // The block refers to the buffer's own samples, so the callable must write its result into
        // the block for DoNotOptimize to see it. The same callable runs in each iteration, so
        // filter and oscillator state carries on from block to block.
        process (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, stagesBenchRate);
}

// The flanger at 5 ms depth and 50 % feedback.
void flangerBlock (benchmark::State& state)
{
    FlangerProcessor flanger;
    flanger.feedback.setRealValue (50.0f);
    tamberlo::bench::runBlocks (state, flanger, stagesBenchRate, (int) state.range (0));
}

// JUCE's chorus as a flanger: 1.5 ms centre delay with feedback.
void juceChorusAsFlangerBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Chorus<float> chorus;
    chorus.prepare (stagesSpec (blockSize));
    // 1.5 ms is 72 samples at 48 kHz.
    chorus.setCentreDelay (1.5f);
    chorus.setDepth (0.5f);
    chorus.setRate (0.5f);
    chorus.setFeedback (0.5f);
    chorus.setMix (0.5f);
    // Capturing by reference is enough, since runPeer returns before the chorus goes out of scope.
    runPeer (state, blockSize, [&] (juce::dsp::AudioBlock<float>& block)
             { chorus.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

void tremoloBlock (benchmark::State& state)
{
    TremoloProcessor tremolo;
    tremolo.depthAlias.setRealValue (50.0f);
    tamberlo::bench::runBlocks (state, tremolo, stagesBenchRate, (int) state.range (0));
}

// JUCE's oscillator driving a gain: one gain value per sample.
void juceOscillatorGainBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    // Without a table size the oscillator calls std::sin for each sample instead of reading a
    // lookup table.
    juce::dsp::Oscillator<float> lfo ([] (float x)
                                      { return std::sin (x); });
    lfo.prepare (stagesSpec (blockSize));
    lfo.setFrequency (5.0f);
    juce::dsp::Gain<float> gain;
    gain.prepare (stagesSpec (blockSize));
    // With no ramp a new gain applies in full at the next sample. A ramp would make the gain lag
    // behind the oscillator, which sets a new target for each frame.
    gain.setRampDurationSeconds (0.0);
    runPeer (state, blockSize, [&] (juce::dsp::AudioBlock<float>& block)
             {
                 for (size_t i = 0; i < block.getNumSamples(); ++i)
                 {
                     // The sine is first mapped to 0 to 1 and then halved: -1 gives a gain of 0, 0
                     // gives 0.25 and 1 gives 0.5. It is set once per frame, so both channels get
                     // the same gain.
                     gain.setGainLinear (0.5f * (0.5f * lfo.processSample (0.0f) + 0.5f));
                     for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                         block.setSample ((int) ch, (int) i, gain.processSample (block.getSample ((int) ch, (int) i)));
                 } });
}

void ringModBlock (benchmark::State& state)
{
    RingModProcessor ring;
    ring.freqAlias.setRealValue (0.00390625f);
    tamberlo::bench::runBlocks (state, ring, stagesBenchRate, (int) state.range (0));
}

// JUCE's oscillator times the input.
void juceOscillatorTimesInputBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Oscillator<float> carrier ([] (float x)
                                          { return std::sin (x); });
    carrier.prepare (stagesSpec (blockSize));
    carrier.setFrequency (128.0f);
    // One channel of carrier serves both audio channels, so the sine is computed once per frame.
    juce::AudioBuffer<float> lfo (1, blockSize);
    runPeer (state, blockSize, [&] (juce::dsp::AudioBlock<float>& block)
             {
                 // The whole carrier block is written first, scaled to -2 to 2, so that each
                 // channel can then be multiplied in a single vector operation.
                 for (int i = 0; i < blockSize; ++i)
                     lfo.setSample (0, i, 2.0f * carrier.processSample (0.0f));
                 for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                     juce::FloatVectorOperations::multiply (block.getChannelPointer (ch), lfo.getReadPointer (0), blockSize); });
}

void widenerBlock (benchmark::State& state)
{
    StereoizerProcessor widener;
    widener.getEnabledParam().setRealValue (1.0f);
    tamberlo::bench::runBlocks (state, widener, stagesBenchRate, (int) state.range (0));
}

// The bare transforms the widener runs per hop: one forward, two inverse of N = 512, four
// hops of a 512-sample block.
void juceFftTransformsBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    // The size is a power of two of at least 512: blocks of 64 and 512 both give 512, and 1000
    // gives 1024.
    const int size = juce::jmax (512, juce::nextPowerOfTwo (blockSize));
    // The constructor takes the order, not the size: 512 gives 9.
    juce::dsp::FFT fft (juce::roundToInt (std::log2 ((double) size)));
    // JUCE's real-only transforms work in place and need room for twice the transform size, as the
    // spectrum is stored as pairs of real and imaginary parts.
    std::vector<float> a ((size_t) (2 * size)), b ((size_t) (2 * size)), c ((size_t) (2 * size));
    // Drawn before the run, as the processors' noise is.
    const int hops = 4 * blockSize / size;
    // A block of 512 gives 4 * 512 / 512 = 4 hops and so 2048 values. The lower bound keeps room
    // for one hop when the integer division gives 0.
    std::vector<float> source ((size_t) juce::jmax (1, hops) * (size_t) size);
    juce::Random random (1);
    for (auto& v : source)
        v = random.nextFloat();
    for (auto _ : state)
    {
        for (int hopIndex = 0; hopIndex < hops; ++hopIndex)
        {
            // Only the first half of the array is input; the forward transform writes its spectrum
            // over the whole of it.
            std::copy_n (source.begin() + hopIndex * size, size, a.begin());
            fft.performRealOnlyForwardTransform (a.data());
            // An inverse transform destroys the spectrum it is given, so each of the two gets its
            // own copy.
            std::copy (a.begin(), a.end(), b.begin());
            std::copy (a.begin(), a.end(), c.begin());
            fft.performRealOnlyInverseTransform (b.data());
            fft.performRealOnlyInverseTransform (c.data());
        }
        benchmark::DoNotOptimize (c.data());
    }
    tamberlo::bench::reportRealtime (state, blockSize, stagesBenchRate);
}
} // namespace

// The order of registration keeps each processor next to its JUCE counterpart in the results.
BENCHMARK (flangerBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceChorusAsFlangerBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (tremoloBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceOscillatorGainBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (ringModBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceOscillatorTimesInputBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (widenerBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceFftTransformsBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
