#pragma once

#include "parameters/MidiGlowEffect.h"
#include "parameters/MidiMapEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

/** MIDI and key learning of a parameter, and the parameter's identity.

    It holds the identifier (the name of the parameter's children in state and settings
    trees), the name and display name, the learn flags, the learned key and the learned MIDI
    mappings. Every learned mapping is written at once into the mapping tree, which is the
    parameter's part of the per-plug-in settings once restoreMappings has handed it over.
    Its change messages tell widgets that the learning state, the name or the mappings changed.

    Threads: handleMidiBuffer runs on the audio thread. A message it learns goes into a
    lock-free queue of pre-built entries, where it already matches later messages; a timer on
    the message thread turns it into a mapping (list, devices, mapping tree, notice). The
    timer runs while learning, while learned messages wait and while mappings exist, so a
    subclass can finish other audio-thread work there too (finishAudioThreadWork). The menu,
    key learning, clearing and restoring run on the message thread (restoring also on the
    loader); they change the mapping list under the mapping lock, which the audio thread only
    try-locks.
*/
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner();
    ~MidiLearner() override;

    //==============================================================================
    virtual bool isMapped() const;
    virtual bool isKeyLearning() const;
    virtual void setKeyLearning (bool shouldLearn);
    virtual juce::KeyPress getMappedKey() const;
    virtual void setMappedKey (const juce::KeyPress& key);
    virtual const juce::OwnedArray<MidiMapEntry>& getMappings() const;
    virtual void addMapping (const MidiMapEntry& entry);
    /** Called for a matched MIDI message with the value it drives the parameter with. */
    virtual void handleMappedValue (float value, double time);
    virtual int getMidiValue() const;
    virtual void clearMappings();

    //==============================================================================
    /** Sets the name; the first name that leaves anything after filtering fixes the identifier. */
    void setName (const juce::String& newName, bool forceDisplayName);
    const juce::String& getName() const noexcept { return paramName; }
    const juce::String& getDisplayName() const noexcept { return displayName; }
    const juce::Identifier& getIdentifier() const noexcept { return identifier; }
    /** A text reduced to the characters of identifiers: a-z, A-Z, 0-9 and "_". */
    static juce::String toIdentifierText (const juce::String& text);
    /** The child name of the parameter in state trees: the identifier, or "invalid". */
    juce::Identifier getStateIdentifier() const;

    void setInverted (bool shouldInvert) noexcept { inverted.store (shouldInvert, std::memory_order_relaxed); }
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }

    void setMidiMappingDisabled (bool b) noexcept { midiMappingDisabled.store (b, std::memory_order_relaxed); }
    bool isMidiMappingDisabled() const noexcept { return midiMappingDisabled.load (std::memory_order_relaxed); }

    //==============================================================================
    void startMidiLearn();
    bool isMidiLearning() const noexcept { return midiLearning.load (std::memory_order_relaxed); }

    /** Marks the mappings of that controller or note number as the fine (or coarse) half. */
    void setMappingFine (const juce::MidiMessage& message, bool isFine);

    /** Makes the tree the mapping tree and reads the key and MIDI mappings saved in it. */
    void restoreMappings (juce::ValueTree tree);
    /** Makes the tree the mapping tree, carrying over into it what the present mapping tree
        holds for this parameter (a save into a settings tree the mappings were not read
        from); from then on learning writes straight into it. */
    void keepMappingsIn (juce::ValueTree tree);
    juce::ValueTree getMappingTree() const { return mappingTree; }

    //==============================================================================
    /** Learns the first note or controller message, or drives the parameter from the
        mappings that match. Returns whether a mapping fired. */
    bool handleMidiBuffer (const juce::MidiBuffer& buffer, juce::MidiBuffer& output, const juce::String& deviceName, float currentNormalisedValue);

    /** Records the value of a matching message in its mapping without driving the parameter. */
    bool captureMappedValue (const juce::MidiMessage& message, const juce::String& deviceName, bool compareAllBytes, bool includeFine);

    /** Audio thread: whether a held mapping matches the message by the rule of
        MidiMapEntry::messagesMatch. The list is only try-locked: a busy lock reads as none. */
    virtual bool hasMatchingMapping (const juce::MidiMessage& message, bool compareAllBytes) noexcept;
    /** Audio thread: copies the message of the first held mapping; false when there is none
        or the list is busy. */
    virtual bool getFirstMappedMessage (juce::MidiMessage& result) noexcept;

    /** True when a mapping last read exactly 1 (a held trigger). */
    bool anyMappingHeld() const noexcept;

    float getLastValue() const noexcept { return lastValue; }
    double getLastEventTime() const noexcept { return lastEventTime; }
    const juce::StringArray& getDevices() const noexcept { return devices; }

    MidiGlowEffect& getGlowEffect() noexcept { return glowEffect; }

    //==============================================================================
    enum MenuIds
    {
        addMidiTriggerId = 221,
        clearTriggersId = 222,
        addKeyboardTriggerId = 223,
        mappedKeyItemId = 9999,
        // Mapping rows have no action: their ids keep clear of every other item of the
        // parameter menus (which use 11..13, 1111.., 30000..69999 and 200000..).
        firstMappingItemId = 70000,
        lastMappingItemId = 79999
    };

    void addLearnMenuItems (juce::PopupMenu& menu);
    /** Keeps MIDI learning on when it already is; otherwise opens the learn menu at the
        component, asynchronously, for a right-button press only. Returns false when nothing
        was done (without the UI's menu shower, no menu opens). */
    bool showLearnMenu (juce::Component* target, juce::ModifierKeys mods = juce::ModifierKeys::getCurrentModifiers());
    void handleLearnMenuResult (int result);

    /** Opens a menu at the component, asynchronously, and calls chosen with the item picked
        (0 when dismissed). */
    using MenuShower = std::function<void (juce::PopupMenu menu, juce::Component* target, std::function<void (int)> chosen)>;
    /** Message thread: the UI's way of opening the learn menu (empty: none opens). */
    static void setMenuShower (MenuShower shower);

protected:
    std::atomic<bool> midiLearning { false };
    bool keyLearning = false;
    juce::KeyPress mappedKey;
    MidiGlowEffect glowEffect;
    double lastEventTime = 0.0;
    juce::OwnedArray<MidiMapEntry> mappings;
    juce::StringArray devices;
    float lastValue = -1.0f;
    juce::Identifier identifier { "none" };
    juce::ValueTree mappingTree { "settings" };
    juce::String paramName, displayName;
    std::atomic<bool> inverted { false };
    std::atomic<bool> midiMappingDisabled { false };

    /** The identifier's child of the mapping tree, created when missing. */
    juce::ValueTree getOwnMappingChild();

    /** Message thread, from the timer: turns the learned messages waiting into mappings. */
    virtual void finishAudioThreadWork();
    /** Starts the message-thread timer unless it runs; it stops itself when idle. */
    void runMessageThreadWork();
    /** Stops the timer for good: a destructor calls it before its members go. */
    void stopMessageThreadWork();

    // Guards the mapping list: the audio thread only ever try-locks it and skips a block
    // when the message thread is restoring or clearing.
    juce::CriticalSection mappingLock;

private:
    bool queueLearnedMessage (const juce::MidiMessage& message, const juce::String& deviceName) noexcept;
    void discardLearnedMessages();
    bool hasMessageThreadWork() const;

    struct MessageThreadWork : public juce::Timer
    {
        explicit MessageThreadWork (MidiLearner& o) : owner (o) {}
        void timerCallback() override;
        MidiLearner& owner;
    };

    // Learned entries from the audio thread to the message thread. The audio thread writes
    // a free slot (the message thread has emptied its device name, so nothing is freed);
    // the message thread reads them under the mapping lock.
    static constexpr int learnedQueueSize = 8;
    juce::AbstractFifo learnedFifo { learnedQueueSize };
    std::vector<MidiMapEntry> learned;
    MessageThreadWork messageThreadWork { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearner)
};
