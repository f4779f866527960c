#pragma once

#include "core/processor/LevelWindow.h"
#include "dsp/filters/LockFreeQueue.h"
#include "parameters/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

/** A channel strip: "Volume", "Pan", "Mute" and "Solo", level meters and scope feeds.

    Every processor has an "in" and an "out" node, every effect slot is one. process applies
    the node's gain to the first two channels of a buffer in place, with a 20 ms slew per
    channel, then meters the result over 100 ms sliding windows (once a level has been asked
    for) and feeds one decimated sample queue per channel (once a scope has asked for it).
    "Solo" takes no part in the gain: it is stored, saved and learnable only.

    prepare (message thread, processing stopped) sizes every buffer for the largest block;
    process and processMidi run on the audio thread and never allocate. A block longer than
    the prepared size is processed in prepared-size pieces. Level queries and feed requests
    come from the message thread.
*/
class AudioNode
{
public:
    explicit AudioNode (const juce::String& nodeName);
    ~AudioNode();

    /** Takes the processing rate and the largest block the owner will pass; sizes the gain
        ramp and the level windows (100 ms). Until it has run with a rate above 0, process
        leaves buffers untouched. */
    void prepare (double sampleRate, int maximumBlockSize);
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    /** Applies the gain to channels 0 and 1, meters them and feeds the scopes. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Hands the block's MIDI to the learned mappings of Volume, Pan, Mute and Solo. */
    void processMidi (const juce::MidiBuffer& midi, juce::MidiBuffer& output);

    void setName (const juce::String& newName) { name = newName; }
    const juce::String& getName() const noexcept { return name; }

    /** Every how many samples one value goes to the scope feeds (2 ms set by the owner). */
    void setControlStep (int samples) noexcept { controlStep.store (juce::jmax (1, samples), std::memory_order_relaxed); }
    int getControlStep() const noexcept { return controlStep.load (std::memory_order_relaxed); }

    /** A linear factor multiplied into the node's gain (the sample player's own level). */
    void setExtraGain (float gain) noexcept { extraGain.store (gain, std::memory_order_relaxed); }
    float getExtraGain() const noexcept { return extraGain.load (std::memory_order_relaxed); }

    /** Off when the owner multiplies its block by Volume itself (sample-accurately, before
        its effects): the node then leaves Volume out of its gain. On by default. */
    void setAppliesVolume (bool applies) noexcept { appliesVolume.store (applies, std::memory_order_relaxed); }
    bool isApplyingVolume() const noexcept { return appliesVolume.load (std::memory_order_relaxed); }

    /** RMS of channel 0 or 1, or their mean for -1; 0 for any other channel. Switches
        metering on. */
    float getLevel (int channel) noexcept;
    /** Peak of channel 0 or 1, or their mean for -1; 0 for any other channel. Switches
        metering on. */
    float getChannelLevel (int channel) noexcept;
    bool isMetered() const noexcept { return metered.load (std::memory_order_relaxed); }

    /** The scope feed of channel 0 or 1 (other values are clamped), created with 256 places
        on the first call. Message thread only. */
    LockFreeQueue::Ptr getOrCreateFifo (int channel);

    /** The four parameters as children of the tree, in the order Volume, Pan, Mute, Solo. */
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    /** Restores the learned mappings of the four parameters from a settings tree. */
    void restoreMidiMappings (juce::ValueTree tree);

    MidiParam& getVolume() noexcept { return volume; }
    MidiParam& getPan() noexcept { return pan; }
    MidiParam& getMute() noexcept { return mute; }
    MidiParam& getSolo() noexcept { return solo; }

    static constexpr int numMeteredChannels = 2;
    static constexpr int defaultControlStep = 1024;
    static constexpr int scopeFeedCapacity = 256;
    static constexpr double slewSeconds = 0.02;
    static constexpr double levelWindowSeconds = 0.1;
    static constexpr float silenceDb = -100.0f;

private:
    float slewStep() const noexcept;
    /** Fills gainRamp[0..count) for channel c from audio-rate volume values, sample by sample. */
    void computeGainRamp (int c, float nonVolumeGain, const float* audioRateValues, int count) noexcept;
    /** Multiplies count samples of channel c by its gain slewing towards a fixed target; null
        data moves the gain alone (a silent block). */
    void applySlewedGain (int c, float target, float* data, int count) noexcept;
    void feedScope (LockFreeQueue* feed, const float* samples, int count) noexcept;
    /** Switches metering on and reads one channel's window, or the mean of both for -1. */
    float readWindows (int channel, float (LevelWindow::*reading)() const noexcept) noexcept;

    LevelWindow levelWindows[numMeteredChannels];
    LockFreeQueue::Ptr scopeFeeds[numMeteredChannels];
    std::atomic<LockFreeQueue*> scopeFeedsForAudio[numMeteredChannels] {};
    int feedCounter = 0;
    std::atomic<int> controlStep { defaultControlStep };
    std::atomic<float> extraGain { 1.0f };
    std::atomic<bool> appliesVolume { true };
    float targetGains[numMeteredChannels] {};
    std::vector<float> gainRamp;
    float lastGains[numMeteredChannels] { 1.0f, 1.0f };
    float lastVolumeDb = 0.0f, lastVolumeGain = 1.0f;
    std::atomic<bool> metered { false };
    std::atomic<double> sampleRate { 0.0 };
    juce::String name;

    MidiParam volume { "Volume", juce::NormalisableRange<float> (-80.0f, 6.0f) };
    MidiParam pan { "Pan", juce::NormalisableRange<float> (-100.0f, 100.0f) };
    MidiParam mute { "Mute", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam solo { "Solo", juce::NormalisableRange<float> (0.0f, 1.0f) };
    // process reads these every block: through its own references to their stores it takes
    // none while they keep them.
    MidiParam::StoreReader volumeStore { volume }, panStore { pan }, muteStore { mute };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNode)
};
