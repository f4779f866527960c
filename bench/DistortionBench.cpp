/*
 * Times three distortion processors, each beside one or two chains built from JUCE parts that do
 * comparable work. The processors run through runBlocks, the peers through runNoiseBlocks, which
 * takes the chain as a callable that changes the block in place. Both loops refill the buffer from
 * the same kind of noise bank before each block, so processed output never feeds the next one and
 * the copying costs both sides alike. Filters, oversamplers and parameters are set up before the
 * timed loop.
 */
#include "BenchSupport.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "effects/dynamics/ZestoraProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double distortionRate = 48000.0;
// Also the size the oversamplers are initialised for, so blocks passed to them must not be longer.
constexpr int distortionBlock = 512;
// Stepping by three from 0 visits 0, 3 ... 30, eleven bands, both in the equaliser and in its
// peer.
constexpr int zestoraBands = 31;

// Noise at -12 dBFS into a prepared framework chain, as runBlocks does for the processors.
template <typename Process>
void runNoiseBlocks (benchmark::State& state, Process&& process)
{
    juce::AudioBuffer<float> buffer (2, distortionBlock);
    tamberlo::bench::NoiseBank noise (distortionBlock);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        process (block);
        // Makes the result count as used, so the compiler cannot drop the processing as dead work.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, distortionBlock, distortionRate);
}

// Every stage on: "Fatten" and the four shapers at 4x, then the crossover and the compressor.
void overdriveAllStages (benchmark::State& state)
{
    OverdriveProcessor o;
    o.getEnabledParam().setRealValue (1.0f);
    // Walks the whole index range, both ends included, and relies on the parameters lying next to
    // each other: one inserted between these two would be set to 50 too.
    for (int i = OverdriveProcessor::fattenIndex; i <= OverdriveProcessor::distEIndex; ++i)
        o.getParamIfExists (i)->setRealValue (50.0f);
    tamberlo::bench::runBlocks (state, o, distortionRate, distortionBlock);
}

// The same oversampler shaping with a wave shaper (tanh): one stage instead of four.
void juceOversampledWaveShaper (benchmark::State& state)
{
    // The second argument is an exponent: 2 means 2^2 = 4x, so 512 samples become 2048 per
    // channel.
    juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (distortionBlock);
    juce::dsp::WaveShaper<float, float (*) (float)> shaper { [] (float x)
                                                             { return std::tanh (x); } };
    runNoiseBlocks (state, [&] (juce::dsp::AudioBlock<float>& block)
                    {
                        // The returned block points into the oversampler's own storage. It is
                        // shaped there in place, and processSamplesDown then reads that storage
                        // and writes the result back to block.
                        auto up = oversampler.processSamplesUp (block);
                        shaper.process (juce::dsp::ProcessContextReplacing<float> (up));
                        oversampler.processSamplesDown (block); });
}

// The same work as the shapers of overdriveAllStages with framework parts: four 4x
// oversamplers, each shaping the clipped block with its own harmonic polynomial, summed back.
void juceFourOversampledShapers (benchmark::State& state)
{
    using Oversampler = juce::dsp::Oversampling<float>;
    // Each shaper has an oversampler of its own, because the filters carry state from block to
    // block and sharing one would mix the four signals' histories.
    std::vector<std::unique_ptr<Oversampler>> oversamplers;
    for (int s = 0; s < 4; ++s)
    {
        auto& o = *oversamplers.emplace_back (std::make_unique<Oversampler> (2, 2, Oversampler::filterHalfBandPolyphaseIIR, true, false));
        o.initProcessing (distortionBlock);
    }
    // Chebyshev polynomials of order 2 to 5, which turn a full-scale sine into its 2nd to 5th
    // harmonic. The even ones lack their constant term, so silence stays silence. For x = 0.5 they
    // give 0.5, -1, -1.5 and 0.5.
    const std::array<float (*) (float), 4> harmonics { [] (float x)
                                                       { return 2.0f * x * x; },
                                                       [] (float x)
                                                       { return x * (4.0f * x * x - 3.0f); },
                                                       [] (float x)
                                                       { return 8.0f * x * x * (x * x - 1.0f); },
                                                       [] (float x)
                                                       { return x * (16.0f * x * x * x * x - 20.0f * x * x + 5.0f); } };
    juce::AudioBuffer<float> clipped (2, distortionBlock), sum (2, distortionBlock);
    runNoiseBlocks (state, [&] (juce::dsp::AudioBlock<float>& block)
                    {
                        sum.clear();
                        for (size_t s = 0; s < oversamplers.size(); ++s)
                        {
                            // stage is a view of clipped, which is filled again from the input for
                            // each shaper because processSamplesDown overwrites it. The input
                            // block must stay untouched until all four have read it.
                            juce::dsp::AudioBlock<float> stage (clipped);
                            for (size_t ch = 0; ch < 2; ++ch)
                                juce::FloatVectorOperations::clip (stage.getChannelPointer (ch), block.getChannelPointer (ch), -1.0f, 1.0f, distortionBlock);
                            auto up = oversamplers[s]->processSamplesUp (stage);
                            for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
                            {
                                auto* x = up.getChannelPointer (ch);
                                for (size_t i = 0; i < up.getNumSamples(); ++i)
                                    x[i] = harmonics[s] (x[i]);
                            }
                            oversamplers[s]->processSamplesDown (stage);
                            for (int ch = 0; ch < 2; ++ch)
                                sum.addFrom (ch, 0, clipped, ch, 0, distortionBlock, 0.5f);
                        }
                        // The harmonics are added to the unclipped input, which therefore passes
                        // through at full level.
                        for (size_t ch = 0; ch < 2; ++ch)
                            juce::FloatVectorOperations::add (block.getChannelPointer (ch), sum.getReadPointer ((int) ch), distortionBlock); });
}

// The equaliser with every third band cut, the clipper and the low-pass on.
void zestoraBlock (benchmark::State& state)
{
    ZestoraProcessor z;
    z.getEnabledParam().setRealValue (1.0f);
    z.getParamIfExists (ZestoraProcessor::useLimiterIndex)->setRealValue (1.0f);
    // Cuts bands 0, 3 ... 30, the same eleven that juceBandsWithTanh builds filters for.
    for (int b = 0; b < zestoraBands; b += 3)
        z.getParamIfExists (ZestoraProcessor::firstBandIndex + b)->setRealValue (-12.0f);
    tamberlo::bench::runBlocks (state, z, distortionRate, distortionBlock);
}

// Eleven framework band-passes (the bands that move) with tanh and a low-pass after them.
void juceBandsWithTanh (benchmark::State& state)
{
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    std::vector<std::unique_ptr<Filter>> filters;
    const juce::dsp::ProcessSpec spec { distortionRate, (juce::uint32) distortionBlock, 2 };
    for (int b = 0; b < zestoraBands; b += 3)
    {
        auto& f = *filters.emplace_back (std::make_unique<Filter>());
        // Centres run from 20 Hz at b = 0 through about 632 Hz at b = 15 to 20 kHz at b = 30,
        // roughly an octave per step of three. The state is replaced before prepare, since prepare
        // hands these coefficients to the filter of each channel.
        f.state = juce::dsp::IIR::Coefficients<float>::makeBandPass (distortionRate, 20.0 * std::pow (1000.0, b / 30.0), 0.707);
        f.prepare (spec);
    }
    // Kept as the last element, which the band loop below leaves out. The reference holds because
    // the vector stores pointers, not the filters themselves.
    auto& lowPass = *filters.emplace_back (std::make_unique<Filter>());
    lowPass.state = juce::dsp::IIR::Coefficients<float>::makeLowPass (distortionRate, 8000.0);
    lowPass.prepare (spec);
    runNoiseBlocks (state, [&] (juce::dsp::AudioBlock<float>& block)
                    {
                        // Stops one short of the end, so the eleven band-passes run here, one
                        // after another on the same block, and the low-pass waits until after
                        // tanh.
                        for (size_t k = 0; k + 1 < filters.size(); ++k)
                            filters[k]->process (juce::dsp::ProcessContextReplacing<float> (block));
                        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                        {
                            auto* x = block.getChannelPointer (ch);
                            for (size_t i = 0; i < block.getNumSamples(); ++i)
                                x[i] = std::tanh (x[i]);
                        }
                        lowPass.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

// Splits at 300 / 3000 Hz, the detector in RMS mode, the default banks.
void sculptaneBlock (benchmark::State& state)
{
    SculptaneAP s;
    s.getEnabledParam().setRealValue (1.0f);
    // The same 300 and 3000 Hz splits as in juceSplitWithBallistics, so both sides divide the
    // noise into the same ranges.
    s.getParamIfExists (SculptaneAP::loCrossoverIndex)->setRealValue (300.0f);
    s.getParamIfExists (SculptaneAP::hiCrossoverIndex)->setRealValue (3000.0f);
    tamberlo::bench::runBlocks (state, s, distortionRate, distortionBlock);
}

// A framework three-way split with a ballistics follower on the middle band and a gain from it.
void juceSplitWithBallistics (benchmark::State& state)
{
    juce::dsp::LinkwitzRileyFilter<float> lower, upper;
    juce::dsp::BallisticsFilter<float> follower;
    const juce::dsp::ProcessSpec spec { distortionRate, (juce::uint32) distortionBlock, 2 };
    // The first pair spells out its type so that the braced one after it can convert to it; the
    // pointers let the loop set up the filters themselves, not copies.
    for (auto [filter, hz] : { std::pair { &lower, 300.0f }, { &upper, 3000.0f } })
    {
        filter->prepare (spec);
        filter->setCutoffFrequency (hz);
    }
    follower.prepare (spec);
    follower.setAttackTime (10.0f);
    follower.setReleaseTime (100.0f);
    follower.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);
    runNoiseBlocks (state, [&] (juce::dsp::AudioBlock<float>& block)
                    {
                        for (int ch = 0; ch < (int) block.getNumChannels(); ++ch)
                        {
                            auto* x = block.getChannelPointer ((size_t) ch);
                            for (size_t i = 0; i < block.getNumSamples(); ++i)
                            {
                                float low, rest, mid, high;
                                // The splits are chained: lower parts the signal at 300 Hz, then
                                // upper divides what lies above it at 3000 Hz into mid and high.
                                // The channel index picks the filter state, so it must match the
                                // channel being read.
                                lower.processSample (ch, x[i], low, rest);
                                upper.processSample (ch, rest, mid, high);
                                const float level = follower.processSample (ch, mid);
                                // The level is never negative, so the gain stays between 0 and 1:
                                // a silent middle band gives 1, a level of 0.25 gives 0.5. Low and
                                // high are added back unscaled.
                                const float gain = 1.0f / (1.0f + 4.0f * level);
                                x[i] = low + gain * mid + high;
                            }
                        } });
}
} // namespace

// None of these takes an argument, as block size and rate are fixed above; the functions must not
// read state.range.
BENCHMARK (overdriveAllStages);
BENCHMARK (juceOversampledWaveShaper);
BENCHMARK (juceFourOversampledShapers);
BENCHMARK (zestoraBlock);
BENCHMARK (juceBandsWithTanh);
BENCHMARK (sculptaneBlock);
BENCHMARK (juceSplitWithBallistics);
