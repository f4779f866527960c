#pragma once

#include "core/chain/PluginEffect.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class EffectsHost;
class MySharedData;

/** One slot of an effects chain as the chain, the rack and the saved form see it.

    It holds the description of the processor the slot wants and decides, when that changes,
    whether its PluginEffect must build, replace or drop a processor. Its ten own parameters
    ("FX" slot "." index) mirror the effect's parameters after every refresh, so outside
    controls can learn and automate whatever the slot holds.

    A new description takes effect asynchronously: setDescription sends a change message and
    the slot reloads when the message thread delivers it. Everything but process runs on the
    message thread (or on a loader thread restoring a chain), except saveState: a host saves
    from a thread of its own. The state lock keeps a save out of a reload, and a slot that has
    been restored but whose processor has not yet taken the state saves the restored form.
*/
class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::ChangeListener,
                         public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    static constexpr int numOwnParams = 10;

    PluginReferencer (EffectsHost* chain, int slotNumber);
    ~PluginReferencer() override;

    /** Asks for another processor; nothing for a description without a name. A fresh choice
        drops the stored state and switches the slot on. */
    void setDescription (const juce::PluginDescription& description, bool fresh);
    juce::PluginDescription getDescription() const { return holder.description; }

    bool hasEffect() const noexcept { return effect->hasProcessor(); }
    /** Never waits: false when the slot lock is taken, the slot is empty or hosts a plug-in. */
    bool isBusy();
    /** Drops the processor and the description. */
    void unload();

    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    void saveMidiMap (juce::ValueTree tree);
    void loadMidiMap (juce::ValueTree tree);

    void openEditorWindow();

    /** The effect's name, or "Effect" for an empty slot. */
    juce::String getEffectName() const;
    /** True when the slot holds a built-in (its description's category is "Native"). */
    bool isNative() const noexcept { return effect->isNative(); }
    /** Loads the known plug-in that a plug-in menu's result stands for; false for a result
        that names none. */
    bool setEffectFromMenu (int menuResult);
    /** The index of the slot's effect in its chain; -1 when the chain is gone. */
    int getHostIndex() const;

    /** Audio thread: hands the block's MIDI to the slot's own parameters and runs the effect. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    PluginEffect* getEffect() const noexcept { return effect.get(); }
    int getSlotNumber() const noexcept { return slotNumber; }
    const juce::String& getHostText() const noexcept { return holder.hostText; }
    void setHostText (const juce::String& text) { holder.hostText = text; }

    /** Called after each refresh of the slot; empty unless an owner sets it. */
    std::function<void()> onRefresh;

    /** The known-list entry for a saved identifier. A built-in is found by its category
        "Native" and its type id (the identifier's last field), because the names under which
        the built-ins are listed need not be the names their processors give themselves; one
        the factory builds without a list entry is described from the identifier. */
    static bool findKnownDescription (juce::KnownPluginList& list, const juce::String& identifier,
                                      juce::PluginDescription& result);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    struct DescriptionHolder : public juce::ChangeBroadcaster
    {
        juce::PluginDescription description;
        juce::String hostText { "host" };
    };

    void reload();
    /** The factory cannot make the wanted built-in: says so and keeps the saved form. */
    void keepUnmadeEffect (const juce::PluginDescription& wanted);
    void refresh (bool processorStateApplied);
    void unloadProcessor();
    void mirrorEffect();

    PluginEffect::Ptr effect;
    std::shared_ptr<MySharedData> sharedData;
    DescriptionHolder holder;
    juce::WeakReference<EffectsHost> chain;
    const int slotNumber;
    juce::OwnedArray<MidiParam> ownParams;
    juce::MidiBuffer midiScratch;
    juce::CriticalSection stateLock;
    bool restorePending = false; // the stored state came from a restore and is not yet applied

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginReferencer)
};
