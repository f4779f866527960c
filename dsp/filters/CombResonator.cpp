/*
 * Runs two tuned resonators, each a feedback loop around one fractional delay line. setParameters
 * turns a pitch into a delay in samples; each sample then reads the line, filters what comes out,
 * blocks its DC and pushes it back together with the new input. The loop's filter delays the
 * signal too, so a compensation is taken off the line's length. prepare has to come first, because
 * the pitch limits and the size of the line follow from the sample rate.
 */
#include "dsp/filters/CombResonator.h"

#include "dsp/filters/SVFShared.h"

#include <cmath>

using namespace SVFShared;

namespace
{
constexpr float dcBlockerHz = 20.0f;
// A retune by more than 6 % either way is a jump: the old ringing would sound off-pitch.
constexpr float jumpRatio = 0.06f;
// At 48 kHz the highest pitch is 21600 Hz, a period of 1 / 0.45 = 2.2 samples.
constexpr float maxPitchRatio = 0.45f;
// Far beyond any ringing of a bounded input: the loop has run away.
constexpr float runawayLevel = 64.0f;
constexpr float combTwoPi = 2.0f * SVFShared::pi;
} // namespace

void CombModel::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // One second is ample: the lowest pitch setTargetPitch lets through is 20 Hz, 2400 samples at
    // 48 kHz.
    maxDelay = std::max ((int) sampleRate, 4);
    line.prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });
    line.setMaximumDelayInSamples (maxDelay);
    line.reset();

    const auto highPass = juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, dcBlockerHz);
    // A second-order section has exactly the five numbers that blockDc reads.
    jassert (highPass->getFilterOrder() == 2);
    std::copy_n (highPass->getRawCoefficients(), dcCoefficients.size(), dcCoefficients.begin());
    resetDcBlocker();
    clearLoopState();
}

void CombModel::reset()
{
    line.reset();
    resetDcBlocker();
    clearLoopState();
}

// The new delay is compared with the last one set, so a sweep in small steps keeps its ringing
// however far it goes. At 48 kHz, 440 Hz is 109.1 samples. A semitone up gives 103.0, a ratio of
// 0.944, and the buffer stays; a whole tone up gives 97.2, a ratio of 0.891, and it is cleared.
void CombModel::setTargetPitch (float hz)
{
    const float p = juce::jlimit (20.0f, maxPitchRatio * (float) sampleRate, hz);
    const float d = (float) sampleRate / p;
    // Also false for a stored delay that is no number, so the next good pitch simply replaces it.
    if (delay > 0.0f)
    {
        const float ratio = d / delay;
        if (ratio > 1.0f + jumpRatio || ratio < 1.0f - jumpRatio)
        {
            line.reset();
            resetDcBlocker();
            clearLoopState();
        }
    }
    pitch = p;
    delay = d;
}

float CombModel::readDelay (float compensation, float minimum) noexcept
{
    holdDelay (compensation, minimum);
    return readHeldDelay();
}

void CombModel::holdDelay (float compensation, float minimum) noexcept
{
    // The line's own rule for a delay passed with a read: one that is no number (a cutoff
    // that was none) leaves the delay in place instead of reading outside the line.
    const float d = std::max (delay - compensation, minimum);
    // std::max returns its first argument when the comparison fails, so a NaN delay is still NaN
    // here and the test is false. With the arguments swapped, the minimum would be set instead.
    if (d >= 0.0f)
        line.setDelay (d);
}

// Moves the line's read position on by one sample, so a push has to follow before the next read.
float CombModel::readHeldDelay() noexcept
{
    // A negative delay leaves the line's own in place.
    return line.popSample (0, -1.0f, true);
}

float CombModel::blockDc (float x) noexcept
{
    // The sums and the order of juce::dsp::IIR::Filter's sample step, without its per-sample
    // order check and call.
    const auto& c = dcCoefficients;
    const float y = (c[0] * x) + dcState0;
    // Needs dcState1 as the previous sample left it, so the two states must be updated in this
    // order.
    dcState0 = (c[1] * x) - (c[3] * y) + dcState1;
    dcState1 = (c[2] * x) - (c[4] * y);
    // The blocker's own states decay geometrically in silence; keep them out of the subnormals.
    juce::dsp::util::snapToZero (dcState0);
    juce::dsp::util::snapToZero (dcState1);
    return y;
}

float CombModel::combMagnitude (float fb, float hz, float rate) const noexcept
{
    // The squared length of 1 - fb e^(-jwD). With fb = 0.5 it is 0.25 on a peak, a gain of 2, and
    // 2.25 midway between peaks, a gain of 0.67.
    const float c = fb * fb + 1.0f - 2.0f * fb * std::cos (combTwoPi * hz * delay / rate);
    const float d = std::sqrt (std::max (c, 0.0f));
    return d <= 1.0e-10f ? 1.0f : 1.0f / d;
}

//==============================================================================
CombResonator::CombResonator()
{
    normalParams[0] = { "Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz", "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator." };
    normalParams[1] = { "Res", 0.1f, 20.0f, 1.0f, 2.0f, "",
                        "Resonance\nControls the feedback amount of the comb filter. Higher values create longer, more pronounced ringing." };
    normalParams[2] = { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Drive\nAdds saturation to the comb feedback path. Higher values warm up the resonance." };
    normalParams[3] = { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
                        "Brightness\nFilters the high-frequency content of the comb feedback. Lower values darken the resonance." };
    shelfParams[0] = normalParams[0];
    shelfParams[1] = { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut\nShelving boost or cut at the cutoff frequency." };
    shelfParams[2] = { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape\nAdjusts the contour of the shelving curve." };
    shelfParams[3] = { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%", "Brightness\nFilters the high-frequency content of the comb feedback." };
}

void CombResonator::setParameters (float cutoffHz, float res, float drive, float brightness)
{
    // In the shelf modes the "Boost" value is read as the resonance and "Shape" as the drive.
    setTargetPitch (cutoffHz);
    // Maps 0.1..20 onto 0..0.999, below unity so that the ringing dies away. A resonance of 1
    // gives 0.045; a boost of 0 dB or less in a shelf mode gives no feedback.
    feedback = (juce::jlimit (0.1f, 20.0f, res) - 0.1f) * 0.999f / 19.9f;

    // Both percentages span the whole travel: 0..100 % onto 0..10 (gain x10, 20 Hz..20 kHz).
    inputGain = juce::jlimit (0.1f, 10.0f, drive * 0.1f);
    const float bright = juce::jlimit (0.0f, 10.0f, brightness * 0.1f);
    // A brightness of 50 % gives 20 * sqrt (1000) = 632 Hz. At 44.1 kHz the upper limit is 19845
    // Hz, just short of the full 20 kHz.
    const float m = juce::jlimit (20.0f, maxPitchRatio * (float) sampleRate, 20.0f * std::pow (1000.0f, bright / 10.0f));

    const float w = combTwoPi * m / (float) sampleRate;
    damping = w / (w + 1.0f);
    // The one-pole's delay at low frequencies, which equals 1 / w. For 632 Hz at 48 kHz, w is
    // 0.083 and the line is read 12.1 samples earlier.
    compensation = (1.0f - damping) / damping;
}

float CombResonator::processSample (float x)
{
    return step (readDelay (compensation, 1.0f), x);
}

float CombResonator::step (float a, float x) noexcept
{
    dampingState += (a - dampingState) * damping;
    // The blocked value is stored back as the state, so the DC blocker sits inside the one-pole's
    // own recursion as well as the comb's.
    dampingState = flushTiny (blockDc (dampingState));
    float y = flushTiny (feedback * dampingState + x * inputGain);
    // The level test alone would let NaN through, since a comparison with NaN is false.
    if (! std::isfinite (y) || std::abs (y) > runawayLevel)
    {
        // Near the top pitch the interpolator's gain can lift the loop past unity.
        reset();
        y = 0.0f;
    }
    // The unsaturated value goes into the loop, so saturation does not bound the ringing; the
    // runaway test above does.
    line.pushSample (0, y);
    return saturate (y);
}

float CombResonator::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    const float oneMinusR = 1.0f - damping;
    // The one-pole's denominator. At 0 Hz it equals damping, so the factor below is 1 there.
    const float q = std::sqrt (std::max (0.0f, oneMinusR * oneMinusR + 1.0f - 2.0f * oneMinusR * std::cos (combTwoPi * hz / rate)));
    return combMagnitude (feedback, hz, rate) * (q <= 1.0e-10f ? 1.0f : damping / q);
}

bool CombResonator::hasUnhealthyState() const
{
    // Zero is not FP_NORMAL either, so it is let through first; what remains to be caught is a
    // subnormal.
    return ! std::isfinite (dampingState) || (dampingState != 0.0f && std::fpclassify (dampingState) != FP_NORMAL);
}

//==============================================================================
AdvancedComb::AdvancedComb()
{
    normalParams[1] = { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
                        "Tone\nControls the tonal character of the comb filter. Higher values brighten the metallic resonance." };
    normalParams[2] = { "Shape", 0.01f, 10.0f, 1.0f, 2.0f, "",
                        "Shape\nAdjusts the feedback structure of the comb. Higher values create more complex, ring-modulated textures." };
    normalParams[3] = { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "",
                        "Tuning\nFine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic relationships." };
    shelfParams[1] = { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%", "Tone\nControls the tonal character of the comb filter in shelf mode." };
    shelfParams[2] = { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut\nShelving boost or cut at the cutoff frequency." };
    shelfParams[3] = { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "", "Tuning\nFine-tunes the pitch of the comb resonators." };
    setModeMixM2 (modeMix, mode);
    updateLoopTerms();
}

// Changes the mix only. shelfGain and R keep their values until the next setParameters, which
// reads its third argument by the new mode.
void AdvancedComb::setFilterMode (int newMode)
{
    mode = newMode;
    setModeMixM2 (modeMix, mode);
    updateLoopTerms();
}

void AdvancedComb::updateLoopTerms() noexcept
{
    const double gd = g, Rd = R;
    // Solves the filter's feedback within the same sample; step multiplies by it instead of
    // dividing each time.
    invLoopDenominator = 1.0 / ((gd + Rd) * gd + 1.0);
    // Each shelf term adds (gain - 1) of its band to the pass term of that band.
    const double t = shelfGain - 1.0;
    mixInputWeight = modeMix[mixInput];
    mixLowWeight = modeMix[mixLowPass] + t * modeMix[mixLowShelf];
    mixBandWeight = modeMix[mixBandPass] + t * modeMix[mixPeak];
    mixHighWeight = modeMix[mixHighPass] + t * modeMix[mixHighShelf];
}

void AdvancedComb::setParameters (float cutoffHz, float tone, float third, float tuning)
{
    const float fc = juce::jlimit (20.0f, 0.48f * (float) sampleRate, cutoffHz);
    g = warpedCutoff (fc, (float) sampleRate);

    const bool shelf = FilterMode::usesShelfSet (mode);
    if (shelf)
    {
        // Decibels to a linear gain: 6 dB gives about 2, and -100 dB or less gives exactly 0.
        shelfGain = third <= -100.0f ? 0.0f : pow10 (0.05f * third);
        // No shape arrives here; a Butterworth damping keeps the loop filter stable at any boost.
        R = 0.707f;
    }
    else
    {
        R = 1.0f / juce::jlimit (0.01f, 10.0f, third);
    }

    const float w = combTwoPi * fc / (float) sampleRate;
    // At a low cutoff this can exceed the whole delay: 20 Hz with R = 1 at 48 kHz gives 764
    // samples. The minimum passed to readDelay then applies.
    compensation = 2.0f * R / w;
    // Stands for the loop filter's peak gain. A shape of 10 makes R 0.1 and the limit 10, which
    // holds the feedback to 0.099.
    const float limit = shelf && shelfGain > 1.0f ? (shelfGain - 1.0f) / R + 1.0f : std::max (1.0f / R, 1.0f);

    const float t = juce::jlimit (0.0f, 100.0f, tone) / 100.0f;
    // The cube leaves most of the travel to short ringing: a tone of 66 gives 0.285.
    feedback = 0.99f * t * t * t;

    // A tuning of 1 gives note 32.4, about 53 Hz.
    const float note = 24.0f + 84.0f * juce::jlimit (0.0f, 10.0f, tuning) / 10.0f;
    setTargetPitch (440.0f * std::exp2 ((note - 69.0f) / 12.0f));

    // Only the audio loop uses the limited value; the response curve is drawn with feedback
    // itself.
    limitedFeedback = std::min (0.99f / limit, feedback);
    updateLoopTerms();
}

float AdvancedComb::processSample (float x)
{
    return step (readDelay (compensation, 3.0f), x);
}

float AdvancedComb::step (double c, float x) noexcept
{
    const double gd = g, Rd = R;
    // The high-pass comes first, from the two stored states alone; band-pass and low-pass then
    // follow from it without a sample of delay.
    const double hp = (c - s2 - (gd + Rd) * s1) * invLoopDenominator;
    const double bp = gd * hp + s1;
    s1 = (2.0 * bp - s1) * 0.9999;
    const double lp = gd * bp + s2;
    s2 = (2.0 * lp - s2) * 0.9999;
    for (auto* s : { &s1, &s2 })
        *s = ! std::isfinite (*s) || std::abs (*s) > 10.0 ? 0.0 : flushTiny (*s);

    const double v = mixInputWeight * c + mixLowWeight * lp + mixBandWeight * bp + mixHighWeight * hp;
    // A NaN would pass through jlimit, so it is replaced before the clamp.
    float b = blockDc ((float) juce::jlimit (-2.0, 2.0, std::isfinite (v) ? v : 0.0));
    b = std::isfinite (b) ? flushTiny (b) : 0.0f;
    // The input goes into the line only, so it is first heard one trip through the delay later.
    line.pushSample (0, flushTiny (saturate (x + b * limitedFeedback)));
    return b;
}

float AdvancedComb::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    const float e = combMagnitude (feedback, hz, rate);
    // The frequency relative to the cutoff on the filter's warped scale: 1 at the cutoff itself.
    const float W = std::tan (pi * hz / rate) / g;
    const float l = std::sqrt ((1.0f - W * W) * (1.0f - W * W) + (W * R) * (W * R));
    if (l < 1.0e-10f)
        return e;
    const float t = shelfGain - 1.0f;
    const auto m = [this] (int i)
    { return (float) modeMix[i]; };
    return e * (m (mixLowPass) / l + m (mixInput) + m (mixBandPass) * W * R / l + m (mixHighPass) * W * W / l + t * (m (mixLowShelf) / l + m (mixPeak) * W * R / l + m (mixHighShelf) * W * W / l));
}

bool AdvancedComb::hasUnhealthyState() const
{
    for (const double s : { s1, s2 })
        if (! std::isfinite (s) || (s != 0.0 && std::fpclassify (s) != FP_NORMAL))
            return true;
    return false;
}

// The delay is steady over a block: the line takes it once, not again every sample.
void CombResonator::processBlock (float* samples, int numSamples)
{
    // The minimum must match the one in processSample, or block and single-sample processing would
    // differ.
    holdDelay (compensation, 1.0f);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = step (readHeldDelay(), samples[i]);
}

void AdvancedComb::processBlock (float* samples, int numSamples)
{
    holdDelay (compensation, 3.0f);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = step (readHeldDelay(), samples[i]);
}
