#pragma once

#include "core/processor/AudioNode.h"
#include "parameters/MidiParam.h"
#include "turntable/VinylSignalDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

class Turntable;

/** The analyser of a control-signal record on a deck's input.

    Each block it takes the two input channels that carry the control signal (from "channel"
    on) through its "vinyl" node into its detector, which turns the tone's period into one
    speed per sample; the platter multiplies its own speed by it while a vinyl type is
    chosen. Its settings travel with the deck's MIDI map.

    Threads: prepare runs with processing stopped; process on the audio thread, holding the
    analyser's lock, which loadState takes while it changes the type; a block that finds the
    lock taken repeats the last speed. Parameter changes re-design the filters on the
    message thread.
*/
class VinylAdaptor : public juce::ChangeBroadcaster,
                     private juce::ChangeListener
{
public:
    enum ParameterIndex
    {
        bendIndex = 0,
        cutoffIndex,
        sharpnessIndex,
        rmsSizeIndex,
        avgSizeIndex,
        thresholdIndex,
        freqIndex,
        bwIndex,
        numParameters
    };

    static constexpr int initialSpeedCapacity = 1024;

    explicit VinylAdaptor (Turntable& owningDeck);
    ~VinylAdaptor() override;

    void prepare (double sampleRate, int blockSize);
    void process (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& midi) noexcept;
    bool isPrepared() const noexcept { return rate.load (std::memory_order_relaxed) != 0; }

    /** The first of the two input channels of the control signal; -1 for none. */
    void setChannel (int firstChannel) noexcept { channel.store (firstChannel, std::memory_order_relaxed); }
    int getChannel() const noexcept { return channel.load (std::memory_order_relaxed); }

    /** 1..7 choose a record; anything else switches the analysis off (stored as 0). */
    void setVinylType (int newType);
    int getVinylType() const noexcept { return detector.getType(); }

    /** The per-sample speed of the last block (audio thread, after process). */
    const float* getSpeedBuffer() const noexcept { return speedCopy.data(); }
    int getSpeedBufferSize() const noexcept { return speedCount; }

    void setBandFiltering (bool shouldFilter) noexcept { bandFiltering.store (shouldFilter, std::memory_order_relaxed); }
    bool isBandFiltering() const noexcept { return bandFiltering.load (std::memory_order_relaxed); }
    void setOutputFiltering (bool shouldFilter) noexcept { outputFiltering.store (shouldFilter, std::memory_order_relaxed); }
    bool isOutputFiltering() const noexcept { return outputFiltering.load (std::memory_order_relaxed); }

    /** Peak of the control channels over the last block, before the node's gain. */
    float getInputLevel() const noexcept { return inputLevel.load (std::memory_order_relaxed); }
    const juce::AudioBuffer<float>& getWorkBuffer() const noexcept { return work; }

    MidiParam& getParam (int index) noexcept { return *params[index]; }
    AudioNode& getVinylNode() noexcept { return vinylNode; }
    VinylSignalDetector& getDetector() noexcept { return detector; }
    /** What process holds; whoever changes the detector's type from another thread takes it. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** The child "VinylAdaptor" of the deck's MIDI-map child. */
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);

private:
    void buildParameters();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void repeatLastSpeed (int numSamples) noexcept;
    void copyControlChannels (const juce::AudioBuffer<float>& input, int numSamples) noexcept;

    Turntable& deck;
    VinylSignalDetector detector;
    juce::CriticalSection lock;
    std::vector<float> speedCopy;
    int speedCount = 0;
    std::atomic<int> rate { 0 };
    juce::OwnedArray<MidiParam> params;
    AudioNode vinylNode { "vinyl" };
    std::atomic<int> channel { -1 };
    std::atomic<bool> bandFiltering { true }, outputFiltering { true };
    juce::AudioBuffer<float> work;
    juce::MidiBuffer midiScratch;
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<bool> enabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylAdaptor)
};
