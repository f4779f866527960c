/*
 * Compares the vinyl analyser with framework code on the same input, a 1200 Hz stereo tone in
 * 512-sample blocks. One benchmark runs the analyser, one runs only four band filters, and one
 * builds a similar speed detector from JUCE parts. Each fills its tone once, then copies it into a
 * work block on every iteration, so the copy is part of all three timings. They share only the
 * constants and the tone generator, and can run in any order.
 */
#include "turntable/Turntable.h"
#include "turntable/VinylAdaptor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr double vinylBenchRate = 48000.0;
constexpr int vinylBenchBlock = 512;

// Writes a sine on the left and a cosine on the right. When the left rises through zero the right
// is at its positive peak, which the detector below reads as forward motion. One cycle is 48000 /
// 1200 = 40 samples. The phase is passed by reference, so a further call would continue the tone.
void fillControlTone (juce::AudioBuffer<float>& block, double& phase)
{
    const auto step = juce::MathConstants<double>::twoPi * 1200.0 / vinylBenchRate;
    for (int i = 0; i < block.getNumSamples(); ++i, phase += step)
    {
        block.setSample (0, i, 0.5f * (float) std::sin (phase));
        block.setSample (1, i, 0.5f * (float) std::cos (phase));
    }
}

// One block of a 1200 Hz control tone through the analyser with the first record type.
void vinylAdaptorBlock (benchmark::State& state)
{
    Turntable deck;
    VinylAdaptor adaptor (deck);
    adaptor.prepare (vinylBenchRate, vinylBenchBlock);
    adaptor.setVinylType (1);
    adaptor.setChannel (0);
    juce::AudioBuffer<float> tone (2, vinylBenchBlock), block (2, vinylBenchBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;
    fillControlTone (tone, phase);
    for (auto _ : state)
    {
        // The second argument asks the buffer to reuse its storage, which keeps allocation out of
        // the timed loop.
        block.makeCopyOf (tone, true);
        adaptor.process (block, midi);
        benchmark::DoNotOptimize (adaptor.getSpeedBuffer());
    }
    state.SetItemsProcessed (state.iterations() * vinylBenchBlock);
}
BENCHMARK (vinylAdaptorBlock);

// The nearest framework peer: the analyser's four band biquads alone on the same block.
void vinylBandFiltersBlock (benchmark::State& state)
{
    juce::IIRFilter filters[4];
    // Filters 0 and 1 serve the left channel, 2 and 3 the right, as k / 2 selects below. Each pair
    // is a low-pass at 5400 Hz followed by a high-pass at 266 Hz, so the tone passes. A filter
    // carries state between blocks and cannot be shared by the channels.
    for (int k = 0; k < 4; ++k)
        filters[k].setCoefficients (k % 2 == 0 ? juce::IIRCoefficients::makeLowPass (vinylBenchRate, 5400.0, 1.4142)
                                                : juce::IIRCoefficients::makeHighPass (vinylBenchRate, 266.0, 1.4142));
    juce::AudioBuffer<float> tone (2, vinylBenchBlock), block (2, vinylBenchBlock);
    double phase = 0.0;
    fillControlTone (tone, phase);
    for (auto _ : state)
    {
        block.makeCopyOf (tone, true);
        for (int k = 0; k < 4; ++k)
            filters[k].processSamples (block.getWritePointer (k / 2), vinylBenchBlock);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * vinylBenchBlock);
}
BENCHMARK (vinylBandFiltersBlock);

// The same job from framework parts: the four band filters, a running mean per channel
// over a delay line of the analyser's window, rising crossings of the left channel through
// it timed to a fraction of a sample, an RMS follower read at each measurement, and the
// speed ramped over 5 ms and smoothed by a 10 Hz low-pass into one value per sample.
void vinylDetectionFromJuceParts (benchmark::State& state)
{
    const juce::dsp::ProcessSpec spec { vinylBenchRate, (juce::uint32) vinylBenchBlock, 1 };
    // Truncates 81.6 to 81 samples, about two cycles of the tone, so the running mean stays near
    // zero.
    const int windowLength = (int) (vinylBenchRate * 0.0017);
    juce::IIRFilter filters[4];
    for (int k = 0; k < 4; ++k)
        filters[k].setCoefficients (k % 2 == 0 ? juce::IIRCoefficients::makeLowPass (vinylBenchRate, 5400.0, 1.4142)
                                                : juce::IIRCoefficients::makeHighPass (vinylBenchRate, 266.0, 1.4142));
    using Window = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;
    Window windows[2] { Window (windowLength + 1), Window (windowLength + 1) };
    for (auto& w : windows)
    {
        w.prepare (spec);
        w.setDelay ((float) windowLength);
    }
    juce::dsp::BallisticsFilter<float> level;
    level.prepare (spec);
    level.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);
    level.setAttackTime (1.7f);
    level.setReleaseTime (1.7f);
    // Starts at normal speed. A change of target is spread over 240 samples, so a reversal glides
    // through zero instead of jumping.
    juce::SmoothedValue<float> ramp (1.0f);
    ramp.reset (vinylBenchRate, 0.005);
    juce::IIRFilter smoothing;
    smoothing.setCoefficients (juce::IIRCoefficients::makeLowPass (vinylBenchRate, 10.0, 0.7071));

    juce::AudioBuffer<float> tone (2, vinylBenchBlock), block (2, vinylBenchBlock);
    std::vector<float> speeds ((size_t) vinylBenchBlock);
    double phase = 0.0;
    fillControlTone (tone, phase);
    // The sums and the delay lines both start at zero and so agree from the first sample. Double
    // precision limits the rounding error that builds up as samples are added and removed.
    double sums[2] {};
    float previousLeft = 0.0f, sinceCrossing = 0.0f, lastLevel = 0.0f;
    bool above[2] {};
    for (auto _ : state)
    {
        block.makeCopyOf (tone, true);
        for (int k = 0; k < 4; ++k)
            filters[k].processSamples (block.getWritePointer (k / 2), vinylBenchBlock);
        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);
        for (int i = 0; i < vinylBenchBlock; ++i)
        {
            const float x[2] { left[i], right[i] };
            bool rises[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                // This is the mean of the 81 samples before the current one, because the new
                // sample is pushed further down.
                const auto mean = (float) (sums[ch] / windowLength);
                const bool now = x[ch] > mean;
                // Must be worked out before the stored state is overwritten, or no rise would be
                // seen.
                rises[ch] = now && ! above[ch];
                above[ch] = now;
                windows[ch].pushSample (0, x[ch]);
                // The new sample goes in and the one from 81 pushes ago comes out, so the sum
                // covers exactly one window.
                sums[ch] += (double) x[ch] - (double) windows[ch].popSample (0);
            }
            const auto rms = level.processSample (0, x[0]);
            // A rise on both channels at once is ignored because it gives no direction. The
            // minimum gap of 5 samples rejects quick repeats and limits the measured speed to
            // 48000 / 5 / 1200 = 8.
            if (rises[0] && ! rises[1] && sinceCrossing >= 5.0f)
            {
                const auto span = std::abs (x[0]) + std::abs (previousLeft);
                // Places the crossing on the straight line between the two samples: from -0.1 to
                // 0.3 it gives 0.25. The span test avoids dividing zero by zero.
                const auto fraction = span > 0.0f ? std::abs (previousLeft) / span : 0.0f;
                const auto speed = (float) vinylBenchRate / (sinceCrossing + fraction) / 1200.0f;
                // The right channel's state was already updated for this sample, so it gives the
                // direction at the moment of the crossing.
                ramp.setTargetValue (above[1] ? speed : -speed);
                lastLevel = rms;
                // Carries over the part of the sample after the crossing. With a fraction of 0.25
                // the count restarts at 0.75, reaches 39.75 after 39 more samples, and adding the
                // next 0.25 gives 40, which is speed 1.
                sinceCrossing = 1.0f - fraction;
            }
            else
            {
                sinceCrossing += 1.0f;
            }
            previousLeft = x[0];
            speeds[(size_t) i] = ramp.getNextValue();
        }
        smoothing.processSamples (speeds.data(), vinylBenchBlock);
        benchmark::DoNotOptimize (speeds.data());
        benchmark::DoNotOptimize (lastLevel);
    }
    state.SetItemsProcessed (state.iterations() * vinylBenchBlock);
}
BENCHMARK (vinylDetectionFromJuceParts);
} // namespace
