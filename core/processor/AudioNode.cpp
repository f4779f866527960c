#include "core/processor/AudioNode.h"

namespace
{
constexpr int toggleTriggerMode = 1;

float dbToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db, AudioNode::silenceDb);
}

void setUpToggle (MidiParam& param)
{
    param.setRealValue (0.0f);
    param.setButtonMode (toggleTriggerMode);
    param.setRange (0.0f, 1.0f);
    param.setBeatQuantisation (ParameterValueObject::wholeNumberBeats); // the mute and solo toggles hold whole values only
    param.setDefault (0.0f, false);
}
} // namespace

AudioNode::AudioNode (const juce::String& nodeName)
    : name (nodeName)
{
    volume.setRanges (-80.0f, 6.0f);
    volume.setSkewForCentre (-12.0f);
    volume.setUnits ("dB");
    volume.setRealValue (0.0f);
    volume.setDefault (0.0f, false);
    if (auto valueObject = volume.getValueObject())
        valueObject->setAudioRate (true);

    pan.setRanges (-100.0f, 100.0f);
    pan.setUnits ("%");
    pan.setRealValue (0.0f);
    pan.setDefault (0.5f, true);

    solo.setName ("S", false);
    setUpToggle (solo);
    setUpToggle (mute);
}

AudioNode::~AudioNode() = default;

void AudioNode::prepare (double newSampleRate, int maximumBlockSize)
{
    gainRamp.assign ((size_t) juce::jmax (1, maximumBlockSize), 0.0f);

    const auto windowLength = (int) (newSampleRate * levelWindowSeconds);
    for (auto& window : levelWindows)
        window.setWindowLength (windowLength);

    sampleRate.store (newSampleRate > 0.0 ? newSampleRate : 0.0, std::memory_order_relaxed);
}

float AudioNode::slewStep() const noexcept
{
    // One step per sample moves the gain by 1 / (rate x 20 ms): a full 0..1 change takes 20 ms.
    return (float) (1.0 / (sampleRate.load (std::memory_order_relaxed) * slewSeconds));
}

void AudioNode::computeGainRamp (int c, float nonVolumeGain, const float* audioRateValues, int count) noexcept
{
    const auto step = slewStep();
    auto previous = lastGains[c];
    auto* ramp = gainRamp.data();

    for (int i = 0; i < count; ++i)
    {
        // The rendered audio-rate value already contains the parameter's own value, so it
        // replaces the block's volume instead of multiplying it again.
        const auto target = nonVolumeGain * dbToGain (audioRateValues[i]);
        previous = juce::jlimit (previous - step, previous + step, target);
        ramp[i] = previous;
    }

    lastGains[c] = previous;
}

void AudioNode::applySlewedGain (int c, float target, float* data, int count) noexcept
{
    const auto previous = lastGains[c];
    int ramped = 0;

    if (previous != target)
    {
        // Each sample moves the gain one step towards the target until a step would reach it:
        // the n-th sample of the slew is previous +- n steps, computed directly instead of
        // summed so that the loop has no chain from sample to sample.
        const auto step = slewStep();
        const auto distance = std::abs (target - previous);
        const auto direction = target > previous ? step : -step;

        ramped = (int) std::min ((double) count, std::floor ((double) distance / (double) step));
        while (ramped > 0 && (float) ramped * step >= distance)
            --ramped;
        while (ramped < count && (float) (ramped + 1) * step < distance)
            ++ramped;

        if (data != nullptr)
            for (int i = 0; i < ramped; ++i)
                data[i] *= previous + (float) (i + 1) * direction;

        if (ramped == count)
        {
            lastGains[c] = previous + (float) count * direction;
            return;
        }
    }

    lastGains[c] = target;
    // Unity is the common case of a strip at rest; multiplying by it would change nothing.
    if (target != 1.0f && data != nullptr)
        juce::FloatVectorOperations::multiply (data + ramped, target, count - ramped);
}

void AudioNode::feedScope (LockFreeQueue* feed, const float* samples, int count) noexcept
{
    // The counter reaches the step first at this sample, then at every step-th one after it.
    const auto step = getControlStep();
    const auto first = juce::jmax (0, step - 1 - feedCounter);
    if (first >= count)
    {
        feedCounter += count;
        return;
    }

    auto last = first;
    for (auto i = first; i < count; i += step)
    {
        feed->writeValue (samples[i]);
        last = i;
    }
    feedCounter = count - 1 - last;
}

void AudioNode::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (sampleRate.load (std::memory_order_relaxed) == 0.0 || gainRamp.empty())
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (numMeteredChannels, buffer.getNumChannels());
    if (numSamples <= 0 || numChannels <= 0)
        return;

    const auto* muteValues = muteStore.get();
    const auto muted = muteValues != nullptr && muteValues->getValue() != 0.0f;
    const auto balance = juce::jlimit (0.0f, 1.0f, MidiParam::normalisedValueOf (panStore.get()));
    const auto* volumeValues = volumeStore.get();
    // The volume rarely moves between blocks: the power is taken only when it has.
    if (const auto db = volumeValues != nullptr ? volumeValues->getValue() : 0.0f; db != lastVolumeDb)
    {
        lastVolumeDb = db;
        lastVolumeGain = dbToGain (db);
    }
    const bool withVolume = isApplyingVolume();
    const auto volumeGain = withVolume ? lastVolumeGain : 1.0f;
    const auto extra = getExtraGain();

    // Audio-rate values exist for this block only when an audio-rate modulator fed them; the
    // reader's reference keeps them to the block's end.
    const float* audioRateValues = nullptr;
    int audioRateCount = 0;
    if (withVolume && volumeValues != nullptr && volumeValues->isAudioRate() && volumeValues->isAudioRateFed()
        && volumeValues->getAudioRateOutput() != nullptr)
    {
        audioRateValues = volumeValues->getAudioRateOutput();
        audioRateCount = juce::jmin (numSamples, ParameterValueObject::audioRateBufferSize);
    }

    const auto meter = metered.load (std::memory_order_relaxed);
    const auto chunkSize = (int) gainRamp.size();
    // Silence stays silence under any gain: the gains move on, the block stays marked clear.
    const bool silent = buffer.hasBeenCleared();

    for (int c = 0; c < numChannels; ++c)
    {
        // A linear balance with unity at the centre.
        const auto panFactor = c == 0 ? (balance <= 0.5f ? 1.0f : 2.0f * (1.0f - balance))
                                      : (balance >= 0.5f ? 1.0f : 2.0f * balance);
        const auto nonVolumeGain = muted ? 0.0f : panFactor * extra;
        const auto blockGain = nonVolumeGain * volumeGain;
        targetGains[c] = blockGain;

        auto* data = silent ? nullptr : buffer.getWritePointer (c);

        // Modulated samples follow their own targets one by one, the rest the block's gain.
        for (int offset = 0; offset < audioRateCount; offset += chunkSize)
        {
            const auto count = juce::jmin (chunkSize, audioRateCount - offset);
            computeGainRamp (c, nonVolumeGain, audioRateValues + offset, count);
            if (data != nullptr)
                juce::FloatVectorOperations::multiply (data + offset, gainRamp.data(), count);
        }
        applySlewedGain (c, blockGain, data != nullptr ? data + audioRateCount : nullptr, numSamples - audioRateCount);

        const auto* samples = buffer.getReadPointer (c);
        if (meter)
            levelWindows[c].pushBlock (samples, numSamples);

        if (auto* feed = scopeFeedsForAudio[c].load (std::memory_order_acquire))
            feedScope (feed, samples, numSamples);
    }
}

void AudioNode::processMidi (const juce::MidiBuffer& midi, juce::MidiBuffer& output)
{
    // An empty block changes nothing in a mapping, and spares four try-locks.
    if (midi.isEmpty())
        return;

    for (auto* param : { &volume, &pan, &mute, &solo })
        param->handleMidiBuffer (midi, output, {}, -1.0f);
}

float AudioNode::readWindows (int channel, float (LevelWindow::*reading)() const noexcept) noexcept
{
    metered.store (true, std::memory_order_relaxed);
    if (channel == -1)
        return ((levelWindows[0].*reading)() + (levelWindows[1].*reading)()) * 0.5f;
    if (channel == 0 || channel == 1)
        return (levelWindows[channel].*reading)();
    return 0.0f;
}

float AudioNode::getLevel (int channel) noexcept
{
    return readWindows (channel, &LevelWindow::getRms);
}

float AudioNode::getChannelLevel (int channel) noexcept
{
    return readWindows (channel, &LevelWindow::getMax);
}

LockFreeQueue::Ptr AudioNode::getOrCreateFifo (int channel)
{
    channel = juce::jlimit (0, numMeteredChannels - 1, channel);
    if (scopeFeeds[channel] == nullptr)
    {
        scopeFeeds[channel] = new LockFreeQueue (scopeFeedCapacity);
        // The node keeps its reference for its whole life, so the audio thread's plain
        // pointer never dangles.
        scopeFeedsForAudio[channel].store (scopeFeeds[channel].get(), std::memory_order_release);
    }
    return scopeFeeds[channel];
}

void AudioNode::saveState (juce::ValueTree tree)
{
    for (auto* param : { &volume, &pan, &mute, &solo })
        param->saveState (tree);
}

void AudioNode::loadState (juce::ValueTree tree)
{
    for (auto* param : { &volume, &pan, &mute, &solo })
        param->loadState (tree);
}

void AudioNode::restoreMidiMappings (juce::ValueTree tree)
{
    for (auto* param : { &volume, &pan, &mute, &solo })
        param->restoreMappings (tree);
}
