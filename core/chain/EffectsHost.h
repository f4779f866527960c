#pragma once

#include "core/chain/PluginReferencer.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class InternalPlugin;
class MySharedData;

/** The effects chain of a processor: an ordered row of effect slots that runs after the
    processor's own processing, with a dry/wet control ("FX Mix") and a switch ("FX Enable")
    over the whole chain, both faded over 50 ms.

    A chain has one slot from construction on and grows on demand; slots are emptied, never
    removed. The message thread (or a loader thread restoring a saved chain) adds slots and
    changes what they hold; the audio thread runs process over a fixed table of the slots that
    addSlot publishes with a count, so it takes no lock and reads no array that may grow.
*/
class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray
{
public:
    static constexpr int maxRestoredSlots = 12;
    /** A chain holds at most this many slots; addSlot refuses more. */
    static constexpr int maxSlots = 64;
    static constexpr double mixRampSeconds = 0.05;

    explicit EffectsHost (InternalPlugin* owner = nullptr);
    explicit EffectsHost (InternalPlugin& owner)
        : EffectsHost (&owner)
    {
    }
    ~EffectsHost() override;

    //==============================================================================
    /** The names of the owner's control pages; none here. */
    virtual juce::StringArray getControlNames() { return {}; }
    /** The component of one control page; none here. */
    virtual juce::Component* createControl (int) { return nullptr; }
    virtual void controlsChanged() { }
    /** Appends the chain's rack: its mix strip, the chain's own row and one row per slot, in
        slot order. Without the UI only the mix strip. */
    virtual void createUI (juce::OwnedArray<juce::Component>& list);
    /** Appends the chain's page container and one row per slot, as the UI makes them. */
    void appendRackRows (juce::Array<juce::Component*>& list);

    /** The chain's mix strip in the rack. */
    class EffectsMixUI : public juce::Component
    {
    public:
        EffectsMixUI();
        void paint (juce::Graphics& g) override;
    };

    //==============================================================================
    /** Appends an empty slot; false when the message-manager lock could not be gained
        (the calling thread is being stopped). */
    bool addSlot();
    /** The slot at the index, adding empty slots up to it; null when no slot could be added. */
    PluginReferencer::Ptr getSlot (int index);
    int getNumSlots() const noexcept { return publishedSlots.load (std::memory_order_acquire); }
    /** The built-in processor of a slot, or null for an empty slot, a hosted plug-in or an
        index past the end. */
    InternalPlugin* getSlotProcessor (int index) const;
    /** The processor of a slot, built-in or hosted, or null. */
    juce::AudioPluginInstance* getSlotAudioProcessor (int index) const;
    int indexOfEffect (const PluginEffect* effect) const;

    /** Gives the description to the first slot without a processor, or to a new last slot. */
    void loadIntoFreeSlot (const juce::PluginDescription& description);

    /** True when some slot's built-in is skipping its processing (loading); never waits. */
    bool isBusy() const;

    //==============================================================================
    /** Processing stopped: prepares every slot and jumps the mix ramp to its target. */
    void prepare (double sampleRate, int blockSize);
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

    /** Audio thread: runs the slots on the block and mixes the result with the dry signal. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    void setPlayHead (juce::AudioPlayHead* playHead);

    /** The type text, also given to every slot as its host text. */
    void setType (const juce::String& newType);
    juce::String getType() const { return type.getValue().toString(); }
    /** The display name; slots created afterwards take it as their host text. */
    void setName (const juce::String& newName) { displayName = newName; }
    const juce::String& getName() const noexcept { return displayName; }

    InternalPlugin* getOwner() const noexcept { return owner; }
    MidiParam& getFxMixParam() noexcept { return fxMix; }
    MidiParam& getFxEnableParam() noexcept { return fxEnable; }
    juce::ValueTree getUIState() const { return uiState; }

    //==============================================================================
    void saveChain (juce::ValueTree tree);
    void loadChain (juce::ValueTree tree);
    void saveMidiMap (juce::ValueTree tree);
    void loadMidiMap (juce::ValueTree tree);

    static int getPluginMenuSortMethod();
    static void setPluginMenuSortMethod (int method);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    /** Adds empty slots until there are that many; false when stopped early. */
    bool growTo (int count);
    static int readSlotCount (const juce::ValueTree& tree);

    std::shared_ptr<MySharedData> sharedData;
    juce::Value type;
    juce::ValueTree uiState { "UIState" };

    MidiParam fxMix { "FX Mix", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam fxEnable;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;

    juce::AudioBuffer<float> dryBuffer;
    juce::MidiBuffer slotMidi, midiScratch;
    juce::String displayName;
    InternalPlugin* owner = nullptr;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    juce::ReferenceCountedArray<PluginReferencer, juce::CriticalSection> slots;
    // What the audio thread walks: entry i is written before the count that covers it.
    // The array above keeps each slot alive until the chain goes.
    std::array<std::atomic<PluginReferencer*>, maxSlots> slotTable {};
    std::atomic<int> publishedSlots { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};
