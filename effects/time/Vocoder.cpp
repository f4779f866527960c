#include "effects/time/Vocoder.h"

#include "core/shared/MySharedData.h"
#include "effects/EffectPanels.h"

#include <cmath>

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

float wrapPhase (float d) noexcept
{
    return d - vocoderTwoPi * std::floor (d / vocoderTwoPi + 0.5f);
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
    for (int i = 0; i < hop; ++i)
        frame[n - hop + i] = in[(inputRead + i) % ringSize];

    engine.performForwardFft (frame, c.spectrum, true);
    shiftSpectrum (c, ratio);
    engine.performInverseFft (c.outputFrame.data(), c.outputSpectrum);

    auto* out = c.outputFrame.data();
    auto* acc = c.accumulator.data();
    for (int i = 0; i < n; ++i)
        acc[i] += out[i] * window[(size_t) i] * vocoderOverlapGain;

    float* ring = outputRing.getWritePointer (ch);
    for (int i = 0; i < hop; ++i)
        ring[(outputWrite + i) % ringSize] = acc[i];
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
    std::fill (c.outputSpectrum.begin(), c.outputSpectrum.end(), Complex());

    for (int k = 0; k < half; ++k)
    {
        const auto bin = c.spectrum[(size_t) k];
        const float m = std::hypot (bin.real(), bin.imag());
        if (m < silentBin)
        {
            c.magnitude[(size_t) k] = 0.0f;
            c.phase[(size_t) k] = 0.0f;
            c.trueFrequency[(size_t) k] = (float) k;
            c.lastPhase[(size_t) k] = 0.0f;
            continue;
        }
        const float p = std::atan2 (bin.imag(), bin.real());
        const float d = wrapPhase (p - c.lastPhase[(size_t) k] - (float) k * expectedAdvance);
        c.magnitude[(size_t) k] = m;
        c.phase[(size_t) k] = p;
        c.trueFrequency[(size_t) k] = (float) k + d * (float) osamp / vocoderTwoPi;
        c.lastPhase[(size_t) k] = p;
    }

    const auto writeBin = [&c, n] (int k, float magnitude, float angle)
    {
        const Complex value = std::polar (magnitude, angle);
        c.outputSpectrum[(size_t) k] = value;
        if (k > 0)
            c.outputSpectrum[(size_t) (n - k)] = std::conj (value);
    };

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
            writeBin (k, m, c.phase[(size_t) k]);
        }
        return;
    }

    for (int k = 0; k < half; ++k)
    {
        const float m = c.magnitude[(size_t) k];
        if (m == 0.0f)
            continue;
        const int t = (int) std::floor ((float) k * ratio + 0.5f);
        if (t < 0 || t >= n)
            continue;
        c.synthMagnitude[(size_t) t] += m;
        if (c.synthMagnitude[(size_t) t] < silentBin)
            c.synthPhase[(size_t) t] = 0.0f;
        c.synthFrequency[(size_t) t] = c.trueFrequency[(size_t) k] * ratio;
    }

    // Targets at N / 2 and above are never synthesised.
    for (int k = 0; k < half; ++k)
    {
        const float m = c.synthMagnitude[(size_t) k];
        if (m == 0.0f)
            continue;
        auto& accumulated = c.synthPhase[(size_t) k];
        accumulated = wrapPhase (accumulated + (c.synthFrequency[(size_t) k] - (float) k) * vocoderTwoPi / (float) osamp
                                 + (float) k * expectedAdvance);
        writeBin (k, m, accumulated);
    }
}
