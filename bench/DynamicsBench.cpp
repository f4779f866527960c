/*
 * Times the project's compressor, equalisers, crossover and multiband compressor against JUCE
 * building blocks set up for comparable work. Each benchmark builds and prepares its processors
 * first, so only the per-block work falls inside the timed loop. All but juceSplitDetectorAndCurve
 * hand a block callback to runSignalBlocks, which refills a stereo buffer from one shared test
 * signal before each call, since the processors overwrite the buffer in place. That last one runs
 * its own loop on noise. Both loops end by reporting audio time against processing time, so rows
 * can be compared directly.
 */
#include "BenchSupport.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// Processors are prepared with this same rate that the test signal is computed at; changing it
// moves the filter corners relative to Nyquist but not the tone's pitch.
constexpr double dynamicsRate = 48000.0;
// Also the step of nextBlock and the size of the scratch buffers, so one constant keeps the
// preparation, the copying and the per-sample loops in agreement.
constexpr int dynamicsBlock = 512;
constexpr int eqBands = 10;

// A 1 kHz sine at -6 dBFS with a slow level swing, the same for every contender.
juce::AudioBuffer<float> dynamicsSignal()
{
    // The length is a whole number of blocks, 64 x 512 = 32768 samples or about 0.68 s, which lets
    // nextBlock wrap without a partial block. It covers about two cycles of the 3 Hz swing, so a
    // compressor sees the level both rise and fall.
    juce::AudioBuffer<float> signal (2, dynamicsBlock * 64);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto t = (double) i / dynamicsRate;
        // The swing factor runs from 0.6 - 0.4 = 0.2 to 1.0, so the peaks move between 0.1 and
        // 0.5, about -20 to -6 dBFS. Compressors with a -20 dB threshold therefore have varying
        // work instead of one settled gain.
        const auto x = (float) (0.5 * (0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t))
                                * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
        signal.setSample (0, i, x);
        // The right channel is the same tone a little lower, 0.4 at its loudest, so the two
        // channels are not identical.
        signal.setSample (1, i, 0.8f * x);
    }
    return signal;
}

// Copies the next block of the signal into the buffer, cycling through it.
void nextBlock (const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& buffer, int& position)
{
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, signal, ch, position, dynamicsBlock);
    // From the last block, 32256 + 512 = 32768 wraps to 0. The position stays a multiple of the
    // block size, so the copy above never reads past the end of the signal.
    position = (position + dynamicsBlock) % signal.getNumSamples();
}

// The shared timed loop: the callback gets a fresh stereo block and processes it in place. It is a
// template so that each lambda is called directly, without the indirection of a std::function.
template <typename Process>
void runSignalBlocks (benchmark::State& state, Process&& process)
{
    const auto signal = dynamicsSignal();
    juce::AudioBuffer<float> buffer (2, dynamicsBlock);
    int position = 0;
    for (auto _ : state)
    {
        // Refilling inside the timed loop costs every contender the same copy, and keeps a
        // processor from being fed its own output of the iteration before.
        nextBlock (signal, buffer, position);
        process (buffer);
        // Makes the result count as used, so the optimiser cannot drop the processing.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, dynamicsBlock, dynamicsRate);
}

// Threshold -20 dB, 2:1, 1 ms attack, 50 ms release, hard knee: as close as the two allow.
void compressorBlock (benchmark::State& state)
{
    CompressorProcessor compressor;
    compressor.setRateAndBufferSizeDetails (dynamicsRate, dynamicsBlock);
    compressor.prepareToPlay (dynamicsRate, dynamicsBlock);
    compressor.getParamIfExists (CompressorProcessor::thresholdIndex)->setRealValue (-20.0f);
    // This parameter takes the 2:1 ratio as 0.5, where juceCompressorBlock passes 2.0; the two
    // numbers are not interchangeable. Attack and release are not set here, so they stay at
    // whatever the processor starts with.
    compressor.getParamIfExists (CompressorProcessor::ratioIndex)->setRealValue (0.5f);
    compressor.getParamIfExists (CompressorProcessor::kneeIndex)->setRealValue (0.0f);
    compressor.getParamIfExists (CompressorProcessor::usePeakIndex)->setRealValue (1.0f);
    juce::MidiBuffer midi;
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     { compressor.processBlock (buffer, midi); });
}

void juceCompressorBlock (benchmark::State& state)
{
    juce::dsp::Compressor<float> compressor;
    // The three fields are sample rate, largest block and channel count. The times set below are
    // in milliseconds and turned into coefficients with this rate, so prepare comes first.
    compressor.prepare ({ dynamicsRate, (juce::uint32) dynamicsBlock, 2 });
    compressor.setThreshold (-20.0f);
    compressor.setRatio (2.0f);
    compressor.setAttack (1.0f);
    compressor.setRelease (50.0f);
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     {
                         juce::dsp::AudioBlock<float> block (buffer);
                         compressor.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

// Ten stereo peak bands spread over the spectrum, 6 dB each.
float bandFrequency (int band)
{
    // Bands sit 0.9 octave apart: band 0 at 60 Hz, band 9 at 60 x 2^8.1, about 16.5 kHz. An
    // eleventh band would land at 60 x 2^9 = 30720 Hz, above the 24 kHz Nyquist limit, so raising
    // eqBands needs a smaller step.
    return 60.0f * std::pow (2.0f, (float) band * 0.9f);
}

void ambivoTenPeaks (benchmark::State& state)
{
    AmbivoEQAP eq;
    eq.setRateAndBufferSizeDetails (dynamicsRate, dynamicsBlock);
    eq.prepareToPlay (dynamicsRate, dynamicsBlock);
    for (int b = 0; b < eqBands; ++b)
    {
        // A band is switched on and refreshed before its values are written. Of the band's
        // parameters, 0 takes the frequency and 1 the gain in dB; the others keep their defaults.
        eq.getBand (b).bandSet = eq.getBand (b).bandEnabled = true;
        eq.refreshBandParameters (b);
        eq.getBandParam (b, 0).setRealValue (bandFrequency (b));
        eq.getBandParam (b, 1).setRealValue (6.0f);
    }
    juce::MidiBuffer midi;
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     { eq.processBlock (buffer, midi); });
}

void juceTenPeaks (benchmark::State& state)
{
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    // One duplicator per band. Each holds a mono filter per channel, and both channels share one
    // set of coefficients.
    std::vector<std::unique_ptr<Filter>> filters;
    for (int b = 0; b < eqBands; ++b)
    {
        auto& f = *filters.emplace_back (std::make_unique<Filter>());
        // The coefficients are replaced before prepare, because prepare creates the per-channel
        // filters with the state pointer held at that moment; replacing it afterwards would leave
        // them on the old object.
        f.state = juce::dsp::IIR::Coefficients<float>::makePeakFilter (dynamicsRate, bandFrequency (b), 0.707f, juce::Decibels::decibelsToGain (6.0f));
        f.prepare ({ dynamicsRate, (juce::uint32) dynamicsBlock, 2 });
    }
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     {
                         // The block only refers to the buffer's samples, so the bands run in
                         // series, each filtering the output of the one before.
                         juce::dsp::AudioBlock<float> block (buffer);
                         for (auto& f : filters)
                             f->process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

// The same ten peaks followed by the framework's limiter at the equaliser limiter's -6 dB: the
// work the equaliser does behind its bands.
void juceTenPeaksWithLimiter (benchmark::State& state)
{
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    std::vector<std::unique_ptr<Filter>> filters;
    const juce::dsp::ProcessSpec spec { dynamicsRate, (juce::uint32) dynamicsBlock, 2 };
    for (int b = 0; b < eqBands; ++b)
    {
        auto& f = *filters.emplace_back (std::make_unique<Filter>());
        f.state = juce::dsp::IIR::Coefficients<float>::makePeakFilter (dynamicsRate, bandFrequency (b), 0.707f, juce::Decibels::decibelsToGain (6.0f));
        f.prepare (spec);
    }
    juce::dsp::Limiter<float> limiter;
    limiter.prepare (spec);
    limiter.setThreshold (-6.0f);
    // A release of 10000 samples written in milliseconds: 10000 / 48000 x 1000 is about 208 ms.
    limiter.setRelease (10000.0f / (float) dynamicsRate * 1000.0f);
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     {
                         juce::dsp::AudioBlock<float> block (buffer);
                         const juce::dsp::ProcessContextReplacing<float> context (block);
                         for (auto& f : filters)
                             f->process (context);
                         // The limiter comes last because ten boosts of 6 dB in series can raise
                         // the level well above its threshold.
                         limiter.process (context); });
}
} // namespace

// Splits 200 / 1265 / 8000 Hz with the band gains apart from unity, so every band is summed.
void crossoverBlock (benchmark::State& state)
{
    MultiBandEQProcessor eq;
    eq.setRateAndBufferSizeDetails (dynamicsRate, dynamicsBlock);
    eq.prepareToPlay (dynamicsRate, dynamicsBlock);
    // The equivalent of the 0.5 in the gains of juceLinkwitzRileyTree, since -6 dB is a factor of
    // about 0.5. Change both together.
    eq.getParamIfExists (MultiBandEQProcessor::midIndex)->setRealValue (-6.0f);
    juce::MidiBuffer midi;
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     { eq.processBlock (buffer, midi); });
}

// The same tree of three fourth-order splits from the framework, without retuning per sample.
void juceLinkwitzRileyTree (benchmark::State& state)
{
    juce::dsp::LinkwitzRileyFilter<float> middle, lower, upper;
    const juce::dsp::ProcessSpec spec { dynamicsRate, (juce::uint32) dynamicsBlock, 2 };
    // The list holds pointers, so the loop prepares the real filters and not copies. The first
    // pair names its type and the others convert to it. 1265 Hz is the geometric mean of the outer
    // two, the square root of 200 x 8000.
    for (auto [filter, hz] : { std::pair { &middle, 1265.0f }, { &lower, 200.0f }, { &upper, 8000.0f } })
    {
        filter->prepare (spec);
        filter->setCutoffFrequency (hz);
    }
    const float gains[] = { 1.0f, 0.5f, 1.0f, 1.0f };
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     {
                         for (int ch = 0; ch < 2; ++ch)
                         {
                             auto* x = buffer.getWritePointer (ch);
                             for (int i = 0; i < dynamicsBlock; ++i)
                             {
                                 float lowHalf, highHalf, b0, b1, b2, b3;
                                 // The middle split runs first and its halves feed the outer ones,
                                 // so b0 to b3 come out in rising order: below 200 Hz, up to 1265
                                 // Hz, up to 8000 Hz and above.
                                 middle.processSample (ch, x[i], lowHalf, highHalf);
                                 lower.processSample (ch, lowHalf, b0, b1);
                                 upper.processSample (ch, highHalf, b2, b3);
                                 x[i] = gains[0] * b0 + gains[1] * b1 + gains[2] * b2 + gains[3] * b3;
                             }
                         } });
}

// Every other band cut or boosted: sixteen band-passes per channel run.
void graphicEqBlock (benchmark::State& state)
{
    GraphicEQProcessor eq (31);
    eq.setRateAndBufferSizeDetails (dynamicsRate, dynamicsBlock);
    eq.prepareToPlay (dynamicsRate, dynamicsBlock);
    // The even bands 0 to 30 make sixteen. Multiples of four (0, 4 ... 28) are cut and the rest
    // (2, 6 ... 30) boosted, eight of each, while the odd bands keep their defaults.
    for (int b = 0; b < 31; b += 2)
        eq.getParamIfExists (GraphicEQProcessor::firstBandIndex + b)->setRealValue (b % 4 == 0 ? -6.0f : 6.0f);
    juce::MidiBuffer midi;
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     { eq.processBlock (buffer, midi); });
}

// The framework's peer: 62 biquad sections, two per band, on each channel.
void juceSixtyTwoBiquads (benchmark::State& state)
{
    constexpr int sections = 62;
    // Each section has a filter per channel, because a filter carries the history of one channel
    // only.
    std::vector<std::array<juce::dsp::IIR::Filter<float>, 2>> filters ((size_t) sections);
    for (int k = 0; k < sections; ++k)
        for (auto& f : filters[(size_t) k])
            f.coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (dynamicsRate, 20.0 * std::pow (1000.0, k / (double) sections), 0.707);
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     {
                         for (int ch = 0; ch < 2; ++ch)
                             for (auto& f : filters)
                             {
                                 auto* x = buffer.getWritePointer (ch);
                                 // Each section passes over the whole block before the next
                                 // starts, in series and in place. Only the amount of work is
                                 // meant to match the graphic equaliser, not the sound.
                                 for (int i = 0; i < dynamicsBlock; ++i)
                                     x[i] = f[(size_t) ch].processSample (x[i]);
                             } });
}

// Thresholds within reach of the signal and a lookahead on the low band.
void multibandCompressorBlock (benchmark::State& state)
{
    MBandCompressorProcessor m;
    m.setRateAndBufferSizeDetails (dynamicsRate, dynamicsBlock);
    m.prepareToPlay (dynamicsRate, dynamicsBlock);
    // Each band's parameters form a group of paramsPerBand entries, so adding b groups to the low
    // band's threshold index reaches the same parameter in band b.
    for (int b = 0; b < MBandCompressorProcessor::numBands; ++b)
        m.getParamIfExists (MBandCompressorProcessor::loThresholdIndex + b * MBandCompressorProcessor::paramsPerBand)->setRealValue (-20.0f);
    // Offset 4 within the low band's group is the lookahead; the other bands keep their default
    // for it.
    m.getParamIfExists (MBandCompressorProcessor::loThresholdIndex + 4)->setRealValue (5.0f);
    juce::MidiBuffer midi;
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     { m.processBlock (buffer, midi); });
}

// The framework's tree of three fourth-order splits feeding three compressors.
void juceTreeWithThreeCompressors (benchmark::State& state)
{
    // Two splits are enough for three bands: the first cuts at 200 Hz and the second divides what
    // lies above it at 8000 Hz.
    juce::dsp::LinkwitzRileyFilter<float> lower, upper;
    std::array<juce::dsp::Compressor<float>, 3> compressors;
    const juce::dsp::ProcessSpec spec { dynamicsRate, (juce::uint32) dynamicsBlock, 2 };
    lower.prepare (spec);
    lower.setCutoffFrequency (200.0f);
    upper.prepare (spec);
    upper.setCutoffFrequency (8000.0f);
    for (auto& c : compressors)
    {
        c.prepare (spec);
        c.setThreshold (-20.0f);
        c.setRatio (2.0f);
        c.setAttack (1.0f);
        c.setRelease (50.0f);
    }
    // Sized once before the loop, so no allocation is timed. The compressors work on whole stereo
    // blocks, hence the split is written out to a buffer per band instead of being summed sample
    // by sample.
    std::array<juce::AudioBuffer<float>, 3> bands;
    for (auto& b : bands)
        b.setSize (2, dynamicsBlock);
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     {
                         for (int ch = 0; ch < 2; ++ch)
                             for (int i = 0; i < dynamicsBlock; ++i)
                             {
                                 float low, rest, mid, high;
                                 lower.processSample (ch, buffer.getSample (ch, i), low, rest);
                                 upper.processSample (ch, rest, mid, high);
                                 bands[0].setSample (ch, i, low);
                                 bands[1].setSample (ch, i, mid);
                                 bands[2].setSample (ch, i, high);
                             }
                         for (int b = 0; b < 3; ++b)
                         {
                             juce::dsp::AudioBlock<float> block (bands[(size_t) b]);
                             compressors[(size_t) b].process (juce::dsp::ProcessContextReplacing<float> (block));
                         }
                         for (int ch = 0; ch < 2; ++ch)
                         {
                             // The first band overwrites the input still in the buffer and the
                             // other two are added to it. The copy has to come first, or it would
                             // erase what was added.
                             buffer.copyFrom (ch, 0, bands[0], ch, 0, dynamicsBlock);
                             buffer.addFrom (ch, 0, bands[1], ch, 0, dynamicsBlock);
                             buffer.addFrom (ch, 0, bands[2], ch, 0, dynamicsBlock);
                         } });
}

// The transfer-curve dynamics' own work from framework parts, against sculptaneBlock (noise at
// -12 dBFS, 48 kHz, splits at 300 / 3000 Hz): the two splits and the upper split's all-pass on
// the low band, a four-sample RMS window (a moving average of the squares) under an attack and
// release follower, the level in dB through a 1000-point curve table back to a gain, smoothed
// over 1 ms, the bands summed, then a limiter.
void juceSplitDetectorAndCurve (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) dynamicsBlock, 2 };
    juce::dsp::LinkwitzRileyFilter<float> lower, upper, allPass;
    for (auto [filter, hz] : { std::pair { &lower, 300.0f }, { &upper, 3000.0f }, { &allPass, 3000.0f } })
    {
        filter->prepare (spec);
        filter->setCutoffFrequency (hz);
    }
    // The low band never passes the 3 kHz split, so it lacks the phase shift which that split
    // gives the other two. This all-pass at the same corner supplies it, so that the three bands
    // line up when summed.
    allPass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
    constexpr int window = 4;
    std::array<juce::dsp::FIR::Filter<float>, 2> meanSquare;
    for (auto& f : meanSquare)
    {
        // Four taps of 0.25 average the last four squares. The reference-counted pointer takes
        // ownership of the new object, and it is set before prepare, which sizes the filter's
        // history from it.
        f.coefficients = new juce::dsp::FIR::Coefficients<float> ((size_t) window);
        std::fill_n (f.coefficients->getRawCoefficients(), window, 1.0f / (float) window);
        f.prepare (spec);
    }
    juce::dsp::BallisticsFilter<float> follower, smoother;
    follower.prepare (spec);
    follower.setAttackTime (10.0f);
    follower.setReleaseTime (100.0f);
    smoother.prepare (spec);
    // Equal attack and release make the gain glide at the same speed up and down.
    smoother.setAttackTime (1.0f);
    smoother.setReleaseTime (1.0f);
    // The default bank's corners: -60 dB stays, -40 dB comes out at -20 dB, 0 dB at -3 dB.
    const juce::dsp::LookupTableTransform<float> curve ([] (float db)
                                                         { return db < -40.0f ? -60.0f + (db + 60.0f) * 2.0f : -20.0f + (db + 40.0f) * (17.0f / 40.0f); },
                                                         -60.0f, 0.0f, 1000);
    juce::dsp::Limiter<float> limiter;
    limiter.prepare (spec);
    limiter.setThreshold (-6.0f);
    limiter.setRelease (100.0f);

    juce::AudioBuffer<float> buffer (2, dynamicsBlock);
    tamberlo::bench::NoiseBank noise (dynamicsBlock);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < dynamicsBlock; ++i)
            {
                float low, rest, mid, high;
                lower.processSample (ch, x[i], low, rest);
                upper.processSample (ch, rest, mid, high);
                const float rms = std::sqrt (juce::jmax (0.0f, meanSquare[(size_t) ch].processSample (mid * mid)));
                // The limits match the table's range, and the same limited value is subtracted
                // below. Silence reads as -100 dB, is raised to -60 and maps to -60, giving a gain
                // of 1; subtracting the raw -100 would give a 40 dB boost.
                const float db = juce::jlimit (-60.0f, 0.0f, juce::Decibels::gainToDecibels (follower.processSample (ch, rms), -100.0f));
                // Output level minus input level is the gain in dB, from +20 at -40 dB to -3 at 0
                // dB. Smoothing acts on the linear gain, after the conversion.
                const float gain = smoother.processSample (ch, juce::Decibels::decibelsToGain (curve.processSample (db) - db, -100.0f));
                // Only the middle band is shaped; the low and high bands are summed at unity.
                x[i] = allPass.processSample (ch, low) + gain * mid + high;
            }
        }
        juce::dsp::AudioBlock<float> block (buffer);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, dynamicsBlock, rate);
}

// Registration order is the order of the output rows, so each processor is listed directly before
// its framework peers.
BENCHMARK (compressorBlock);
BENCHMARK (juceCompressorBlock);
BENCHMARK (ambivoTenPeaks);
BENCHMARK (juceTenPeaks);
BENCHMARK (juceTenPeaksWithLimiter);
BENCHMARK (crossoverBlock);
BENCHMARK (juceLinkwitzRileyTree);
BENCHMARK (graphicEqBlock);
BENCHMARK (juceSixtyTwoBiquads);
BENCHMARK (multibandCompressorBlock);
BENCHMARK (juceTreeWithThreeCompressors);
BENCHMARK (juceSplitDetectorAndCurve);
