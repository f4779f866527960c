#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** The effects chain of a processor: a row of effect slots. */
class EffectsHost : public juce::ChangeBroadcaster
{
public:
    explicit EffectsHost (InternalPlugin& owner);
    ~EffectsHost() override;

    void setType (const juce::String& newType) { type = newType; }
    const juce::String& getType() const noexcept { return type; }
    void setName (const juce::String& newName) { name = newName; }
    const juce::String& getName() const noexcept { return name; }

    int getNumSlots() const noexcept { return numSlots; }
    void addEmptySlot() { ++numSlots; }

    /** The processor held by a slot, or null for an empty slot. */
    InternalPlugin* getSlotProcessor (int) const noexcept { return nullptr; }

    /** Hands a description to the first free slot; takes ownership of it. */
    void loadIntoFreeSlot (std::unique_ptr<juce::PluginDescription>) {}

    bool isLoadingEffect() const noexcept { return false; }

    void prepare (double, int) {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) noexcept {}

private:
    InternalPlugin& owner;
    juce::String type, name;
    int numSlots = 0;

    JUCE_DECLARE_NON_COPYABLE (EffectsHost)
};
