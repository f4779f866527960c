#include "effects/time/Vocoder.h"

#include "core/shared/MySharedData.h"
#include "dsp/BitPick.h"
#include "effects/EffectPanels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
const juce::Colour vocoderAccent = juce::Colour (0xff7fffd4).interpolatedWith (juce::Colour (0xffdaa520), 0.8f);
constexpr int vocoderChangePollMs = 40;
// Hann analysis and synthesis windows at a quarter-frame hop overlap to 1.5.
constexpr float vocoderOverlapGain = 0.6666667f;
constexpr float silentBin = 0.00001f;
// Below this distance from 1 the ratio counts as no shift: bins pass through as analysed.
constexpr float unityRatioTolerance = 0.001f;
// The longest run of a block taken at once: its hops and reads stay inside the rings.
constexpr int vocoderChunk = 8192;
constexpr float vocoderTwoPi = juce::MathConstants<float>::twoPi;

/** floor for |x| below 2^31 through a conversion, which a loop runs in vector registers. */
inline float floorOf (float x) noexcept
{
    const auto t = (float) (int) x;
    return t - tamberlo::pick (t > x, 1.0f, 0.0f);
}

float wrapPhase (float d) noexcept
{
    return d - vocoderTwoPi * floorOf (d / vocoderTwoPi + 0.5f);
}

/** atan2 (y, x) as the C library's float version works it out, step for step (the same
    folding into five ranges, the same eleven-term polynomial, the same unfolding): the
    recordings were made through it, and a phase a unit in the last place away moves the
    rounding of the phase advances after it. Every range is worked out and chosen by selects,
    so a loop of these keeps no branch and no call and runs in vector registers. */
inline float atan2Of (float y, float x) noexcept
{
    using tamberlo::pick;
    constexpr float pi = 3.1415927410e+00f, piLow = -8.7422776573e-08f;
    constexpr float quarterTurnHigh = 1.5707962513e+00f, quarterTurnLow = 7.5497894159e-08f;

    const auto a = std::abs (y / x);
    std::uint32_t bits;
    std::memcpy (&bits, &a, sizeof (bits));
    const bool below0 = bits < 0x3ee00000u; // 7 / 16
    const bool below1 = bits < 0x3f300000u; // 11 / 16
    const bool below2 = bits < 0x3f980000u; // 19 / 16
    const bool below3 = bits < 0x401c0000u; // 39 / 16
    const bool huge = bits >= 0x4c000000u; // 2^25 and above: a quarter turn

    // (p a - q) / (p + q a) gives each range's folded argument exactly as its own formula does.
    const auto p = pick (below0, 1.0f, pick (below1, 2.0f, pick (below3, 1.0f, 0.0f)));
    const auto q = pick (below0, 0.0f, pick (below2, 1.0f, pick (below3, 1.5f, 1.0f)));
    const auto t = (p * a - q) / (p + q * a);

    const auto z = t * t;
    const auto w = z * z;
    const auto s1 = z * (3.3333334327e-01f + w * (1.4285714924e-01f + w * (9.0908870101e-02f + w * (6.6610731184e-02f + w * (4.9768779427e-02f + w * 1.6285819933e-02f)))));
    const auto s2 = w * (-2.0000000298e-01f + w * (-1.1111110449e-01f + w * (-7.6918758452e-02f + w * (-5.8335702866e-02f + w * -3.6531571299e-02f))));
    const auto high = pick (below1, 4.6364760399e-01f, pick (below2, 7.8539812565e-01f, pick (below3, 9.8279368877e-01f, quarterTurnHigh)));
    const auto low = pick (below1, 5.0121582440e-09f, pick (below2, 3.7748947079e-08f, pick (below3, 3.4473217170e-08f, quarterTurnLow)));
    const auto folded = high - ((t * (s1 + s2) - low) - t);
    // y = 0 leaves 0 even at the origin, where a / 0 read as huge.
    const auto angle = pick (y == 0.0f, 0.0f, pick (huge, quarterTurnHigh + quarterTurnLow, pick (below0, t - t * (s1 + s2), folded)));

    const bool negativeY = std::signbit (y);
    const auto right = pick (negativeY, -angle, angle);
    const auto left = pick (negativeY, (angle - piLow) - pi, pi - (angle - piLow));
    return pick (std::signbit (x), left, right);
}

/** Sine and cosine of a wrapped phase to about a unit in the last place: the quarter turn
    nearest x taken out in three parts, then the usual minimax polynomials on what is left.
    Free of branches and calls, so a loop of them runs in vector registers. */
inline void sinCosOf (float x, float& s, float& c) noexcept
{
    const auto scaled = x * 0.63661977236758134f;
    const auto q = (int) (scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
    const auto qf = (float) q;
    const auto r = ((x - qf * 1.5703125f) - qf * 4.837512969970703125e-4f) - qf * 7.54978995489188216e-8f;
    const auto z = r * r;
    const auto sr = r + r * z * (-1.6666654611e-1f + z * (8.3321608736e-3f + z * -1.9515295891e-4f));
    const auto cr = 1.0f - 0.5f * z + z * z * (4.166664568298827e-2f + z * (-1.388731625493765e-3f + z * 2.443315711809948e-5f));
    const bool swap = (q & 1) != 0;
    const auto a = swap ? cr : sr, b = swap ? sr : cr;
    s = (q & 2) != 0 ? -a : a;
    c = ((q + 1) & 2) != 0 ? -b : b;
}
} // namespace

Vocoder::Vocoder()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    engine.loadDefaultPresetOnPrepare = false;

    for (auto* p : { &pitchShift, &pitchShift2 })
    {
        p->setUnits ("semis");
        p->setRealValue (0.0f);
        p->setDefault (0.5f, true);
    }

    for (auto* p : { &mixAlias, &pitchShift, &pitchShift2 })
        addParam (p);
    registerParameters();
    startTimer (vocoderChangePollMs);
}

Vocoder::~Vocoder()
{
    shutDownProcessor();
    stopTimer();
}

juce::AudioProcessorEditor* Vocoder::createEditor()
{
    return EffectPanels::createSeededEditor (*this, vocoderAccent);
}

juce::Component* Vocoder::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void Vocoder::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    engine.setPlayHead (newPlayHead);
}

void Vocoder::parameterValueChanged (int, float)
{
    if (getSharedData()->getSampleRate() == 0.0)
        return;
    // Automation may arrive on the audio thread, where posting a message is not allowed.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread())
        sendChangeMessage();
    else
        changePending.store (true, std::memory_order_relaxed);
}

void Vocoder::timerCallback()
{
    if (changePending.exchange (false))
        sendChangeMessage();
}

//==============================================================================
int Vocoder::frameSizeFor (int blockSize) noexcept
{
    return juce::jlimit (minFrameSize, maxFrameSize, juce::nextPowerOfTwo (juce::jmax (1, blockSize)));
}

void Vocoder::Channel::resize (int n)
{
    for (auto* v : { &analysisFrame, &outputFrame, &magnitude, &phase, &lastPhase, &trueFrequency, &synthMagnitude,
                     &synthFrequency, &synthPhase, &accumulator })
        v->assign ((size_t) n, 0.0f);
    spectrum.assign ((size_t) n, {});
    outputSpectrum.assign ((size_t) n, {});
}

void Vocoder::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    frameSize = frameSizeFor (blockSize);
    hop = frameSize / osamp;

    engine.setRateAndBufferSizeDetails (sampleRate, blockSize);
    engine.prepareToPlay (sampleRate, blockSize);
    engine.setFftSize (frameSize, true);
    window = FFTProcessor::makeHannWindow (frameSize);

    inputRing.setSize (2, ringSize);
    outputRing.setSize (2, ringSize);
    inputRing.clear();
    outputRing.clear();
    for (auto& c : channels)
        c.resize (frameSize);

    // The output starts hop - 1 silent samples ahead of the first hop: together with the
    // frame's own N - hop, every output sample is N - 1 samples behind its input.
    inputWrite = inputRead = pending = 0;
    hopCount = 0;
    outputRead = 0;
    outputWrite = available = hop - 1;
    setLatencySamples (frameSize - 1);
}

void Vocoder::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int processed = juce::jmin (2, buffer.getNumChannels());
    if (frameSize == 0 || n == 0 || processed == 0)
        return;

    const bool silent = buffer.hasBeenCleared();
    const float ratio = std::pow (2.0f, pitchShift.getRealValue() / 12.0f);
    for (int start = 0; start < n; start += vocoderChunk)
        processChunk (buffer, start, juce::jmin (vocoderChunk, n - start), processed, silent, ratio);
    buffer.setNotClear();
}

void Vocoder::processChunk (juce::AudioBuffer<float>& buffer, int start, int count, int processed, bool silent, float ratio)
{
    // 1. The input into its ring.
    for (int ch = 0; ch < processed; ++ch)
    {
        const int first = juce::jmin (count, ringSize - inputWrite);
        if (silent)
        {
            inputRing.clear (ch, inputWrite, first);
            inputRing.clear (ch, 0, count - first);
        }
        else
        {
            inputRing.copyFrom (ch, inputWrite, buffer, ch, start, first);
            inputRing.copyFrom (ch, 0, buffer, ch, start + first, count - first);
        }
    }
    inputWrite = (inputWrite + count) % ringSize;
    pending += count;

    // 2. Every complete hop through each channel's frame.
    while (pending >= hop)
    {
        for (int ch = 0; ch < processed; ++ch)
            runHop (channels[ch], ch, ratio);
        inputRead = (inputRead + hop) % ringSize;
        outputWrite = (outputWrite + hop) % ringSize;
        pending -= hop;
        available += hop;
        ++hopCount;
    }

    // 3. The output, always a full chunk behind the fixed latency.
    const int h = juce::jmin (available, count);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, start, count);
    for (int ch = 0; ch < processed; ++ch)
    {
        const int first = juce::jmin (h, ringSize - outputRead);
        buffer.copyFrom (ch, start, outputRing, ch, outputRead, first);
        buffer.copyFrom (ch, start + first, outputRing, ch, 0, h - first);
    }
    outputRead = (outputRead + h) % ringSize;
    available -= h;
}

void Vocoder::runHop (Channel& c, int ch, float ratio)
{
    const int n = frameSize;
    auto* frame = c.analysisFrame.data();
    std::copy (frame + hop, frame + n, frame);
    const float* in = inputRing.getReadPointer (ch);
    const int firstIn = juce::jmin (hop, ringSize - inputRead);
    std::copy_n (in + inputRead, firstIn, frame + n - hop);
    std::copy_n (in, hop - firstIn, frame + n - hop + firstIn);

    engine.performForwardFft (frame, c.spectrum, true);
    shiftSpectrum (c, ratio);
    engine.performInverseFft (c.outputFrame.data(), c.outputSpectrum);

    auto* out = c.outputFrame.data();
    auto* acc = c.accumulator.data();
    for (int i = 0; i < n; ++i)
        acc[i] += out[i] * window[(size_t) i] * vocoderOverlapGain;

    float* ring = outputRing.getWritePointer (ch);
    const int firstOut = juce::jmin (hop, ringSize - outputWrite);
    std::copy_n (acc, firstOut, ring + outputWrite);
    std::copy_n (acc + firstOut, hop - firstOut, ring);
    std::copy (acc + hop, acc + n, acc);
    std::fill (acc + n - hop, acc + n, 0.0f);
}

void Vocoder::shiftSpectrum (Channel& c, float ratio)
{
    const int n = frameSize;
    const int half = n / 2;
    const float expectedAdvance = vocoderTwoPi * (float) hop / (float) n;

    std::fill (c.synthMagnitude.begin(), c.synthMagnitude.end(), 0.0f);
    std::fill (c.synthFrequency.begin(), c.synthFrequency.end(), 0.0f);

    const auto* bins = reinterpret_cast<const float*> (c.spectrum.data());
    auto* magnitude = c.magnitude.data();
    for (int k = 0; k < half; ++k)
        magnitude[k] = std::sqrt (bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]);

    // Every bin is worked out and the silent ones are chosen away after, so the loop keeps no
    // call and no branch and runs in vector registers.
    auto* phase = c.phase.data();
    auto* lastPhase = c.lastPhase.data();
    auto* trueFrequency = c.trueFrequency.data();
    for (int k = 0; k < half; ++k)
    {
        const bool silent = magnitude[k] < silentBin;
        const float p = atan2Of (bins[2 * k + 1], bins[2 * k]);
        const float d = wrapPhase (p - lastPhase[k] - (float) k * expectedAdvance);
        const float frequency = (float) k + d * (float) osamp / vocoderTwoPi;
        magnitude[k] = tamberlo::pick (silent, 0.0f, magnitude[k]);
        phase[k] = tamberlo::pick (silent, 0.0f, p);
        trueFrequency[k] = tamberlo::pick (silent, (float) k, frequency);
        lastPhase[k] = tamberlo::pick (silent, 0.0f, p);
    }

    auto* angle = c.synthPhase.data();
    const float* sourceMagnitude = c.magnitude.data();
    if (std::abs (ratio - 1.0f) < unityRatioTolerance)
    {
        for (int k = 0; k < half; ++k)
        {
            const float m = c.magnitude[(size_t) k];
            if (m == 0.0f)
                continue;
            c.synthMagnitude[(size_t) k] = m;
            c.synthFrequency[(size_t) k] = c.trueFrequency[(size_t) k];
            c.synthPhase[(size_t) k] = c.phase[(size_t) k];
        }
        writeBins (c, sourceMagnitude, c.phase.data());
        return;
    }

    for (int k = 0; k < half; ++k)
    {
        const float m = c.magnitude[(size_t) k];
        if (m == 0.0f)
            continue;
        const int t = (int) floorOf ((float) k * ratio + 0.5f);
        if (t < 0 || t >= n)
            continue;
        c.synthMagnitude[(size_t) t] += m;
        if (c.synthMagnitude[(size_t) t] < silentBin)
            c.synthPhase[(size_t) t] = 0.0f;
        c.synthFrequency[(size_t) t] = c.trueFrequency[(size_t) k] * ratio;
    }

    // Targets at N / 2 and above are never synthesised; an empty target keeps its phase.
    const auto* synthMagnitude = c.synthMagnitude.data();
    const auto* synthFrequency = c.synthFrequency.data();
    for (int k = 0; k < half; ++k)
    {
        const auto advanced = wrapPhase (angle[k] + (synthFrequency[k] - (float) k) * vocoderTwoPi / (float) osamp
                                               + (float) k * expectedAdvance);
        angle[k] = tamberlo::pick (synthMagnitude[k] != 0.0f, advanced, angle[k]);
    }
    writeBins (c, synthMagnitude, angle);
}

void Vocoder::writeBins (Channel& c, const float* magnitude, const float* angle)
{
    // Bins of no magnitude come out as zeros of either sign, which the transform adds alike.
    const int n = frameSize;
    const int half = n / 2;
    auto* out = reinterpret_cast<float*> (c.outputSpectrum.data());
    for (int k = 0; k < half; ++k)
    {
        float s, co;
        sinCosOf (angle[k], s, co);
        out[2 * k] = magnitude[k] * co;
        out[2 * k + 1] = magnitude[k] * s;
    }
    out[n] = out[n + 1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        out[2 * (n - k)] = out[2 * k];
        out[2 * (n - k) + 1] = -out[2 * k + 1];
    }
}
