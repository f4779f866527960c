/*
 * Runs a signal through a cascade of second-order sections and works out the cascade's response
 * for display. setParameters stores the values and raises recompute; the next processSample sees
 * the flag and rebuilds the stored section through updateCoefficients, so several changes between
 * two samples cost one rebuild. makeSection holds the design for both paths: the audio path keeps
 * its result, while getMagnitudeForFrequency makes one for the rate it is given and leaves the
 * stored one alone. The sections share their coefficients but not their state.
 */
#include "dsp/filters/BiquadFilter.h"

#include <complex>

using namespace SVFShared;

namespace
{
constexpr float minimumQ = 0.01f;
constexpr float peakAndGainCeilingDb = 24.0f;
constexpr float butterworthQ = 0.707f;

bool shapesByGain (int mode) noexcept
{
    return mode == FilterMode::lowShelf || mode == FilterMode::highShelf || mode == FilterMode::peak;
}
} // namespace

BiquadFilter::BiquadFilter()
{
    // The slots follow the argument order of setParameters, so Q and gain trade places between the
    // two sets. Reordering one side alone would send a value to the wrong use.
    normalParams[0] = { "Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
                        "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter." };
    normalParams[1] = { "Q", 0.01f, 10.0f, 0.707f, 2.0f, "",
                        "Q Factor\nControls the sharpness of the filter resonance. Higher Q creates a more pronounced peak at the cutoff." };
    normalParams[2] = { "Gain", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
                        "Gain\nAdjusts the output level of the filter. Positive values boost, negative values cut." };
    normalParams[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
                        "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation." };
    shelfParams[0] = { "Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency\nDetermines the center frequency of the shelving filter." };
    shelfParams[1] = { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut\nShelving boost or cut at the cutoff frequency." };
    shelfParams[2] = { "Q", 0.01f, 10.0f, 0.707f, 2.0f, "", "Q Factor\nControls the sharpness of the shelving resonance." };
    shelfParams[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope\nControls the steepness of the shelving filter roll-off." };
}

void BiquadFilter::setParameters (float cutoffHz, float second, float third, float slopeDb)
{
    // Normal modes: Q and the output gain in dB; shelf modes: the boost in dB, then Q.
    const bool shelfSet = FilterMode::usesShelfSet (mode);
    cutoff = cutoffHz;
    // The floor keeps Q above zero, since the section makers divide by it.
    q = std::max (shelfSet ? third : second, minimumQ);
    gainDb = shelfSet ? second : third;
    // The fraction is kept: a slope of 30 dB gives 2.5 stages.
    stageCount = juce::jlimit (1.0f, (float) maxStages, slopeDb / 12.0f);
    recompute = true;
}

float BiquadFilter::getOutputGainDb() const noexcept
{
    // In these modes makeSection already spends the gain as the height of the shelf or peak, so
    // none is left as output level.
    if (shapesByGain (mode))
        return 0.0f;
    if (mode == FilterMode::lowPass || mode == FilterMode::highPass)
    {
        // The stages' peaks add up in dB. A Q of 4 peaks at about 12.04 dB in one stage, which
        // caps the gain at 11.96 dB; two stages peak at 24.08 dB, so even a gain of 0 is lowered
        // to -0.08 dB.
        const float peakDb = q > butterworthQ ? 20.0f * std::log10 (q) * stageCount : 0.0f;
        return std::min (gainDb, peakAndGainCeilingDb - peakDb);
    }
    return gainDb;
}

BiquadFilter::Section BiquadFilter::makeSection (double rate) const noexcept
{
    using Makers = juce::dsp::IIR::ArrayCoefficients<double>;
    const double fc = limitCutoff (cutoff, rate);
    const double Q = q;
    // The dB are divided by the stage count because the sections' gains multiply: 12 dB over two
    // stages is 6 dB each, a factor of about 1.995.
    const double shelfFactor = shapesByGain (mode) ? std::pow (10.0, gainDb / std::max (stageCount, 1.0f) / 20.0) : 1.0;

    std::array<double, 6> c;
    switch (mode)
    {
        case FilterMode::highPass:
            c = Makers::makeHighPass (rate, fc, Q);
            break;
        case FilterMode::bandPass:
            c = Makers::makeBandPass (rate, fc, Q);
            break;
        case FilterMode::notch:
            c = Makers::makeNotch (rate, fc, Q);
            break;
        case FilterMode::lowShelf:
            c = Makers::makeLowShelf (rate, fc, Q, shelfFactor);
            break;
        case FilterMode::highShelf:
            c = Makers::makeHighShelf (rate, fc, Q, shelfFactor);
            break;
        case FilterMode::peak:
            c = Makers::makePeakFilter (rate, fc, Q, shelfFactor);
            break;
        default:
            c = Makers::makeLowPass (rate, fc, Q);
            break;
    }

    const bool scaled = mode == FilterMode::lowPass || mode == FilterMode::highPass || mode == FilterMode::bandPass || mode == FilterMode::notch;
    const double t = scaled ? std::pow (10.0, getOutputGainDb() / std::max (stageCount, 1.0f) / 20.0) : 1.0;
    // The makers return b0, b1, b2, a0, a1, a2, so c[3] is a0. The output gain t goes on the b
    // values alone: scaling a1 and a2 would move the poles and change the filter's shape.
    const double inv = 1.0 / c[3];
    return { c[0] * inv * t, c[1] * inv * t, c[2] * inv * t, c[4] * inv, c[5] * inv };
}

void BiquadFilter::updateCoefficients()
{
    recompute = false;
    if (sampleRate <= 0.0)
        return;
    section = makeSection (sampleRate);
}

float BiquadFilter::processSample (float x)
{
    if (recompute)
        updateCoefficients();

    // A fractional count is rounded up to whole sections, so 2.5 runs three.
    const int N = (int) std::ceil (stageCount);
    if (N < 1)
        return x;

    // Transposed direct form II, as JUCE's IIR filter runs a section.
    const auto& c = section;
    double v = x;
    for (size_t i = 0; i < (size_t) std::min (N, maxStages); ++i)
    {
        // Section i owns the state pair 2i and 2i + 1, which is why the model reserves two values
        // per stage.
        double& z1 = state[2 * i];
        double& z2 = state[2 * i + 1];
        const double y = c.b0 * v + z1;
        // z1 takes in the old z2, so it has to be updated before z2 is overwritten.
        z1 = flushTiny (c.b1 * v - c.a1 * y + z2);
        z2 = flushTiny (c.b2 * v - c.a2 * y);
        v = y;
    }
    return finiteOrZero (v);
}

float BiquadFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    if (hz <= 0.0f)
        return mode == FilterMode::lowPass || mode == FilterMode::lowShelf ? 1.0f : 0.0f;

    const auto c = makeSection (rate);
    // The point on the unit circle for this frequency; its inverse is the one-sample delay in the
    // section's transfer function.
    const std::complex<double> z = std::polar (1.0, juce::MathConstants<double>::twoPi * hz / rate);
    const auto zi = 1.0 / z, zi2 = zi * zi;
    const double a = std::abs ((c.b0 + c.b1 * zi + c.b2 * zi2) / (1.0 + c.a1 * zi + c.a2 * zi2));

    // The display blends the responses of K and K + 1 stages by the fraction. With 2.5 stages and
    // a section magnitude of 0.5 that is 0.125 x 0.5 + 0.25 x 0.5 = 0.1875. At a whole count r is
    // 0 and the higher power drops out.
    const int K = (int) stageCount;
    const double r = stageCount - (float) K;
    return (float) (std::pow (a, std::min (K + 1, maxStages + 1)) * r + std::pow (a, K) * (1.0 - r));
}

void BiquadFilter::processBlock (float* samples, int numSamples)
{
    processBlockOf (*this, samples, numSamples);
}
