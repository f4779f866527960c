/*
 * Shapes each sample with the rational saturator, then solves a two-pole feedback loop in closed
 * form and mixes its low, band and high parts by mode. setParameters turns the control values into
 * gains and calls updateCoefficients for the cutoff and feedback that processSample and the
 * response curve share. The second control value is read by the mode in force, so set the mode
 * first. The cutoff coefficient depends on the rate prepare stores.
 */
#include "dsp/filters/SallenKeyFilter.h"

using namespace SVFShared;

namespace
{
constexpr double sallenKeyStateLimit = 50.0;
constexpr float shelfResonance = 0.707f;
} // namespace

SallenKeyFilter::SallenKeyFilter()
{
    const juce::String cutoffTip = "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter.";
    normalParams[0] = { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", cutoffTip };
    normalParams[3] = { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                        "Saturation\nControls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content." };
    shelfParams[1].tooltip = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2].tooltip = "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition.";
    shelfParams[3] = { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                       "Saturation\nControls the intensity of the input waveshaper for the shelving filter." };
}

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (mode);
    reset();
}

void SallenKeyFilter::setFilterMode (int newMode)
{
    mode = newMode;
    // Mode 11 has no shelf mix here: it plays low-pass.
    setModeMixM1 (modeMix, mode == FilterMode::morphShelfPeakShelf ? FilterMode::lowPass : mode);
}

void SallenKeyFilter::setParameters (float cutoffHz, float res, float drive, float saturation)
{
    cutoff = cutoffHz;
    // 0 to 100 % maps to a gain of 1 to 10.
    saturationGain = saturation * 9.0f / 100.0f + 1.0f;
    driveGain = juce::jlimit (0.1f, 20.0f, drive * 9.0f / 100.0f + 1.0f);
    if (FilterMode::usesShelfSet (mode))
    {
        // The second value is the boost in dB; the loop keeps a plain resonance.
        resonance = shelfResonance;
        shelfGain = pow10 (res / 20.0f);
    }
    else
    {
        resonance = res;
        shelfGain = 1.0f;
    }
    updateCoefficients();
}

void SallenKeyFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;
    g = warpStoredCutoff();
    // Quality 0.707 gives 3 - 1.414 = 1.586; the 2.95 cap is reached at quality 20 and keeps the
    // damping 3 - feedback at 0.05 or more.
    feedback = juce::jlimit (0.0, 2.95, 3.0 - 1.0 / std::max ((double) resonance, 0.5));
}

float SallenKeyFilter::processSample (float x)
{
    const double f = saturate ((float) ((double) saturationGain * x));
    clearRunawayStates (sallenKeyStateLimit);

    double& s1 = state[0];
    double& s2 = state[1];
    const double gd = g, g2 = gd * gd;

    const double level = std::abs (f);
    // Rises fifty times faster than it falls.
    envelope += (level - envelope) * (level > envelope ? 0.05 : 0.001);
    envelope = flushTiny (envelope);

    // Below an envelope of 0.2 the lift grows with its square: drive gain 2 at 0.1 adds 0.05, at
    // 0.5 adds 0.5.
    double K = std::min (feedback, 2.98) + 0.5 * driveGain * envelope * std::min (5.0 * envelope, 1.0);
    const double loop = K * s2;
    // Saturation becomes an equivalent gain taken at the previous state, so the solve below stays
    // linear. At zero that ratio tends to 1, so K stands.
    if (loop != 0.0)
        K = K * (double) saturate ((float) loop) / loop;
    // Keeps the denominator below at 0.1 or more, even when the envelope pushes K past 3.
    K = std::min (K, 3.0 + (g2 + 0.9) / gd);

    const double LP = (g2 * f + gd * s1 + (2.0 * gd + 1.0) * s2) / ((3.0 - K) * gd + 1.0 + g2);
    // Above quality 2 the states leak slightly: quality 10 gives 0.9988.
    const double L = 1.0 - 0.00015 * std::max ((double) resonance - 2.0, 0.0);
    const double v = ((K + gd) * LP + gd * f + s1) / (2.0 * gd + 1.0);
    const double oldS1 = s1;
    s2 = flushTiny ((2.0 * LP - s2) * L);
    s1 = flushTiny ((2.0 * (v - K * LP) - oldS1) * L);

    // The damping factor brings the band-pass to unity at the cutoff; the three parts sum to f.
    const double BP = (v - LP) * (3.0 - K);
    const double HP = f - BP - LP;
    const auto mix = stageMix (modeMix, (double) shelfGain);
    return finiteOrZero (modeMix[mixInput] * f + mix.lowPass * LP + mix.bandPass * BP + mix.highPass * HP);
}

float SallenKeyFilter::getMagnitudeForFrequency (float hz, float rate)
{
    float W = 0.0f;
    if (! displayRatio (hz, rate, W))
        return 1.0f;
    // Uses the resting feedback, without the envelope lift or saturation.
    const float d = 3.0f - (float) feedback;
    const float W2 = W * W;
    const float m = d * d * W2 + (1.0f - W2) * (1.0f - W2);
    if (m < 1.0e-10f)
        return 1.0f;

    const float A = std::sqrt (m);
    const auto mix = [this] (int index)
    { return (float) modeMix[index]; };
    // Low-pass and high-pass are in opposite phase, so their sum is a notch, zero at W = 1.
    if (mix (mixLowPass) > 0.0f && mix (mixHighPass) > 0.0f && mix (mixInput) == 0.0f)
        return std::abs (1.0f - W2) / A;

    const float r = shelfGain - 1.0f;
    return (r * mix (mixPeak) + mix (mixBandPass)) * W * d / A + (r * mix (mixLowShelf) + mix (mixLowPass)) / A + mix (mixInput)
           + (r * mix (mixHighShelf) + mix (mixHighPass)) * W2 / A;
}

void SallenKeyFilter::processBlock (float* samples, int numSamples)
{
    processBlockOf (*this, samples, numSamples);
}
