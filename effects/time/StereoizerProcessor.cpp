/*
 * Widens a signal by giving the right channel the same spectrum as the left with its phases turned
 * inside a frequency band. process mixes the input to mono, collects it in the last quarter of
 * inputFrame and meanwhile plays the hop that runHop finished before. Each full hop makes runHop
 * transform the whole frame, turn the right spectrum, and overlap-add both channels into a ring
 * whose oldest quarter becomes the next output. A sample thus comes out one frame after it went
 * in, which is the latency reported and the length of the dry line.
 */
#include "effects/time/StereoizerProcessor.h"

#include "dsp/filters/FFTProcessor.h"
#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
// guardBand tells the two bounds apart by these indices, so they have to match the order in which
// the constructor adds the parameters.
constexpr int minFreqIndex = 2, maxFreqIndex = 3;
// In radians at full width. The wobble's sine repeats about every 314 bins (2 pi / 0.02) and every
// 3142 hops (2 pi / 0.002).
constexpr float wobbleShare = 0.15f;
constexpr float wobbleStep = 0.02f;
constexpr float driftPerHop = 0.002f;
constexpr int widenerDisplayStep = 10;
// Hann analysis and synthesis windows at a quarter-frame hop overlap to 1.5.
constexpr float overlapCorrection = 2.0f / 3.0f;
} // namespace

StereoizerProcessor::StereoizerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    width.setRealValue (0.5f);
    width.setDefault (0.5f, false);
    minFreq.setUnits ("Hz");
    minFreq.setRealValue (20.0f);
    minFreq.setDefault (200.0f, false);
    maxFreq.setUnits ("Hz");
    maxFreq.setRealValue (20000.0f);
    maxFreq.setDefault (8000.0f, false);

    // One phase per bin from -pi up to pi, drawn once, so that a bin keeps its offset from hop to
    // hop and only the drift moves it.
    juce::Random random;
    phaseTable.resize ((size_t) phaseTableSize);
    for (auto& p : phaseTable)
        p = random.nextFloat() * juce::MathConstants<float>::twoPi - juce::MathConstants<float>::pi;

    leftQueue = new LockFreeQueue (LockFreeQueue::defaultCapacity);
    rightQueue = new LockFreeQueue (LockFreeQueue::defaultCapacity);

    for (auto* p : { &mixAlias, &width, &minFreq, &maxFreq })
        addParam (p);
    registerParameters();
}

StereoizerProcessor::~StereoizerProcessor()
{
    shutDownProcessor();
}

juce::Component* StereoizerProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void StereoizerProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    guardBand (parameterIndex, newValue);
}

void StereoizerProcessor::loadExtraState (juce::ValueTree)
{
    // The stored Max Freq stands; Min Freq gives way below it.
    guardBand (maxFreqIndex, maxFreq.getNormalisedValue());
    // Matters when the first call stopped Min Freq at 0 with the gap still too small: then Max
    // Freq moves up after all.
    guardBand (minFreqIndex, minFreq.getNormalisedValue());
}

void StereoizerProcessor::guardBand (int parameterIndex, float newValue)
{
    // The guard's own move must not pull the other bound back.
    if (guarding)
        return;
    const juce::ScopedValueSetter<bool> inGuard (guarding, true);
    if (parameterIndex == minFreqIndex && newValue > maxFreq.getNormalisedValue() - bandGuard)
        maxFreq.setValueNormalised (juce::jlimit (0.0f, 1.0f, newValue + bandGuard), true);
    else if (parameterIndex == maxFreqIndex && newValue < minFreq.getNormalisedValue() + bandGuard)
        minFreq.setValueNormalised (juce::jlimit (0.0f, 1.0f, newValue - bandGuard), true);
}

void StereoizerProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    // A block of 480 gives frames of 512 and hops of 128, a block of 700 gives 1024 and 256. The
    // FFT takes its size as a power of two.
    frameSize = juce::jmax (512, juce::nextPowerOfTwo (juce::jmax (1, blockSize)));
    hop = frameSize / 4;
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) frameSize)));
    window = FFTProcessor::makeHannWindow (frameSize);

    inputFrame.assign ((size_t) frameSize, 0.0f);
    hopFill = 0;
    // The real-only transforms work in place and need room for two floats per frame sample.
    for (auto* s : { &analysis, &leftSpectrum, &rightSpectrum })
        s->assign ((size_t) (2 * frameSize), 0.0f);
    accumulator.setSize (2, frameSize);
    accumulator.clear();
    accumulatorStart = 0;
    ready.setSize (2, hop);
    ready.clear();
    dryLine.setSize (2, frameSize);
    dryLine.clear();
    dryPos = 0;
    mixRamp.reset (rate, 0.02);
    mixRamp.setCurrentAndTargetValue (mixParam.getRealValue() / 100.0f);
    displayPhase = 0;

    setLatencySamples (frameSize);
}

void StereoizerProcessor::runHop (float w, float lowest, float highest)
{
    const int n = frameSize;
    std::fill (analysis.begin(), analysis.end(), 0.0f);
    juce::FloatVectorOperations::multiply (analysis.data(), inputFrame.data(), window.data(), n);
    fft->performRealOnlyForwardTransform (analysis.data());

    std::copy (analysis.begin(), analysis.end(), leftSpectrum.begin());
    std::copy (analysis.begin(), analysis.end(), rightSpectrum.begin());

    const auto binHz = rate / (double) n;
    const auto wobble = w * wobbleShare;
    // Bins 0 and n / 2 stay out: they have no mirror partner and must remain real. At 48 kHz and
    // 1024 samples a bin is 46.875 Hz wide, so a lower bound of 200 Hz starts at bin 5.
    for (int i = 1; i < n / 2; ++i)
    {
        const auto hz = (double) i * binHz;
        if (hz < lowest || hz > highest)
            continue;
        // Width 0.5 turns a bin by up to pi / 2, plus at most 0.075 of wobble; width 0 leaves both
        // channels equal. Bins beyond the table only wobble.
        const auto offset = (i < phaseTableSize ? phaseTable[(size_t) i] * w : 0.0f)
                            + std::sin ((float) i * wobbleStep + drift) * wobble;
        const auto c = std::cos (offset), s = std::sin (offset);
        const auto re = analysis[(size_t) (2 * i)], im = analysis[(size_t) (2 * i + 1)];
        const auto newRe = re * c - im * s, newIm = re * s + im * c;
        rightSpectrum[(size_t) (2 * i)] = newRe;
        rightSpectrum[(size_t) (2 * i + 1)] = newIm;
        // The mirror bin takes the conjugate, which keeps the inverse transform real.
        rightSpectrum[(size_t) (2 * (n - i))] = newRe;
        rightSpectrum[(size_t) (2 * (n - i) + 1)] = -newIm;
    }
    // Taking off whole turns leaves the sine unchanged, while a float growing without end would at
    // last swallow the small step.
    drift += driftPerHop;
    if (drift > juce::MathConstants<float>::twoPi * 1000.0f)
        drift -= juce::MathConstants<float>::twoPi * 1000.0f;

    fft->performRealOnlyInverseTransform (leftSpectrum.data());
    fft->performRealOnlyInverseTransform (rightSpectrum.data());

    std::vector<float>* frames[2] = { &leftSpectrum, &rightSpectrum };
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* frame = frames[ch]->data();
        auto* acc = accumulator.getWritePointer (ch);
        for (int k = 0; k < n; ++k)
            acc[(accumulatorStart + k) % n] += frame[k] * window[(size_t) k] * overlapCorrection;

        // The oldest hop has had every frame that covers it: it is done.
        auto* out = ready.getWritePointer (ch);
        for (int k = 0; k < hop; ++k)
        {
            // Emptied once read, because the same slots take the newest quarter of the next frame.
            auto& a = acc[(accumulatorStart + k) % n];
            out[k] = a;
            a = 0.0f;
        }
    }
    accumulatorStart = (accumulatorStart + hop) % n;
    // The last quarter keeps old samples here; process overwrites all of it before the next hop.
    std::copy (inputFrame.begin() + hop, inputFrame.end(), inputFrame.begin());
}

void StereoizerProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (enabledParam.getRealValue() == 0.0f || n == 0 || fft == nullptr || buffer.getNumChannels() == 0)
        return;

    const auto w = juce::jlimit (0.0f, 1.0f, width.getRealValue());
    const auto lowest = minFreq.getRealValue();
    const auto highest = maxFreq.getRealValue();
    const bool stereo = buffer.getNumChannels() > 1;
    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;
    const bool silentInput = buffer.hasBeenCleared();

    mixRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, mixParam.getRealValue() / 100.0f));
    auto* dryL = dryLine.getWritePointer (0);
    auto* dryR = dryLine.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const auto inL = silentInput ? 0.0f : left[i];
        const auto inR = silentInput ? 0.0f : (stereo ? right[i] : inL);
        inputFrame[(size_t) (frameSize - hop + hopFill)] = stereo ? (inL + inR) * 0.5f : inL;
        auto outL = ready.getSample (0, hopFill);
        auto outR = ready.getSample (1, hopFill);

        if (mixesDelayedDry)
        {
            const auto m = mixRamp.getNextValue();
            // The dry sample is read before its slot is overwritten, so it is exactly frameSize
            // samples old and lines up with the wet one.
            outL = m * outL + (1.0f - m) * dryL[dryPos];
            outR = m * outR + (1.0f - m) * dryR[dryPos];
            dryL[dryPos] = inL;
            dryR[dryPos] = inR;
            dryPos = (dryPos + 1) % frameSize;
        }

        left[i] = outL;
        if (stereo)
            right[i] = outR;

        // hopFill lives on between calls, so a hop may span several blocks, or one block may run
        // several hops.
        if (++hopFill == hop)
        {
            runHop (w, lowest, highest);
            hopFill = 0;
        }
    }
    pushDisplay (buffer, n);
}

void StereoizerProcessor::pushDisplay (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const int rightChannel = juce::jmin (1, buffer.getNumChannels() - 1);
    // Every tenth sample is kept across block borders: 512 samples from phase 0 end with i at 520,
    // so the next block starts at 8.
    int i = displayPhase % widenerDisplayStep;
    for (; i < n; i += widenerDisplayStep)
    {
        leftQueue->writeValue (buffer.getSample (0, i));
        rightQueue->writeValue (buffer.getSample (rightChannel, i));
    }
    displayPhase = i - n;
}
