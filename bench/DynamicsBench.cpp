#include "BenchSupport.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr double dynamicsRate = 48000.0;
constexpr int dynamicsBlock = 512;
constexpr int eqBands = 10;

// A 1 kHz sine at -6 dBFS with a slow level swing, the same for every contender.
juce::AudioBuffer<float> dynamicsSignal()
{
    juce::AudioBuffer<float> signal (2, dynamicsBlock * 64);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto t = (double) i / dynamicsRate;
        const auto x = (float) (0.5 * (0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t))
                                * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
        signal.setSample (0, i, x);
        signal.setSample (1, i, 0.8f * x);
    }
    return signal;
}

// Copies the next block of the signal into the buffer, cycling through it.
void nextBlock (const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& buffer, int& position)
{
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, signal, ch, position, dynamicsBlock);
    position = (position + dynamicsBlock) % signal.getNumSamples();
}

template <typename Process>
void runSignalBlocks (benchmark::State& state, Process&& process)
{
    const auto signal = dynamicsSignal();
    juce::AudioBuffer<float> buffer (2, dynamicsBlock);
    int position = 0;
    for (auto _ : state)
    {
        nextBlock (signal, buffer, position);
        process (buffer);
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
    return 60.0f * std::pow (2.0f, (float) band * 0.9f);
}

void ambivoTenPeaks (benchmark::State& state)
{
    AmbivoEQAP eq;
    eq.setRateAndBufferSizeDetails (dynamicsRate, dynamicsBlock);
    eq.prepareToPlay (dynamicsRate, dynamicsBlock);
    for (int b = 0; b < eqBands; ++b)
    {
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
    std::vector<std::unique_ptr<Filter>> filters;
    for (int b = 0; b < eqBands; ++b)
    {
        auto& f = *filters.emplace_back (std::make_unique<Filter>());
        f.state = juce::dsp::IIR::Coefficients<float>::makePeakFilter (dynamicsRate, bandFrequency (b), 0.707f, juce::Decibels::decibelsToGain (6.0f));
        f.prepare ({ dynamicsRate, (juce::uint32) dynamicsBlock, 2 });
    }
    runSignalBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                     {
                         juce::dsp::AudioBlock<float> block (buffer);
                         for (auto& f : filters)
                             f->process (juce::dsp::ProcessContextReplacing<float> (block)); });
}
} // namespace

// Splits 200 / 1265 / 8000 Hz with the band gains apart from unity, so every band is summed.
void crossoverBlock (benchmark::State& state)
{
    MultiBandEQProcessor eq;
    eq.setRateAndBufferSizeDetails (dynamicsRate, dynamicsBlock);
    eq.prepareToPlay (dynamicsRate, dynamicsBlock);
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
                                 middle.processSample (ch, x[i], lowHalf, highHalf);
                                 lower.processSample (ch, lowHalf, b0, b1);
                                 upper.processSample (ch, highHalf, b2, b3);
                                 x[i] = gains[0] * b0 + gains[1] * b1 + gains[2] * b2 + gains[3] * b3;
                             }
                         }
                     });
}

BENCHMARK (compressorBlock);
BENCHMARK (juceCompressorBlock);
BENCHMARK (ambivoTenPeaks);
BENCHMARK (juceTenPeaks);
BENCHMARK (crossoverBlock);
BENCHMARK (juceLinkwitzRileyTree);
