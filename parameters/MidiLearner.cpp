/*
 * Learns which MIDI notes, controllers and computer key drive a parameter, and turns incoming MIDI
 * events into values for it. startMidiLearn arms a flag; handleMidiBuffer then puts the next
 * fitting message into a lock-free queue, and a timer on the message thread moves it into the
 * mapping list and the saved tree. mappingLock guards the list: the MIDI side only tries it and
 * gives up when it is taken, while the editing side waits. Queued messages already count as
 * mappings in the meantime, since findMapping searches list and queue together.
 */
#include "parameters/MidiLearner.h"

#include "parameters/ParameterNotices.h"
#include "parameters/ShortMidi.h"

#include <cmath>

namespace
{
constexpr float glowRadius = 2.0f;
const auto glowColour = juce::Colour (0xff3fc7ff);
const auto keyItemColour = juce::Colour (0xffe8b44c);
const auto midiItemColour = juce::Colour (0xff5cc8e6);

const juce::Identifier midiMapId { "midiMap" };
const juce::Identifier mappedKeyId { "mappedKey" };
const juce::Identifier noIdentifier { "none" };

const juce::String waitingForMidiNotice { " Waiting for Midi " };
const juce::String pressAnyKeyNotice { "Press any key to map it to this parameter" };

MidiLearner::MenuShower& menuShower()
{
    static MidiLearner::MenuShower shower;
    return shower;
}

constexpr double coarseSteps = 127.0;
constexpr int messageThreadWorkIntervalMs = 20;

// The first mapping that satisfies the predicate: the held ones, then the learned entries
// waiting for the message thread (last, as they will be once added); null when none does.
template <typename Waiting, typename Predicate>
auto findMapping (const juce::OwnedArray<MidiMapEntry>& held, Waiting& waiting, const juce::AbstractFifo& fifo,
                  Predicate&& predicate) noexcept -> decltype (&waiting[0])
{
    for (auto* entry : held)
        if (predicate (*entry))
            return entry;

    // The ready entries may wrap round the end of the ring and so come in two runs: with 8 slots,
    // 4 ready and a start at 6, the loop visits 6, 7, 0 and 1. Nothing is consumed here, as
    // finishedRead is not called.
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    for (int i = 0; i < size1 + size2; ++i)
        if (auto& entry = waiting[(size_t) (i < size1 ? start1 + i : start2 + i - size1)]; predicate (entry))
            return &entry;

    return nullptr;
}
} // namespace

MidiLearner::MidiLearner()
    : glowEffect (glowRadius, glowColour)
    , learned ((size_t) learnedQueueSize, MidiMapEntry (juce::MidiMessage(), juce::String()))
{
}

MidiLearner::~MidiLearner()
{
    // The timer goes first, since its callback works on the owner. Clearing the references then
    // turns the weak pointer of an open menu into null.
    stopMessageThreadWork();
    masterReference.clear();
}

juce::String MidiLearner::toIdentifierText (const juce::String& text)
{
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::Identifier MidiLearner::getStateIdentifier() const
{
    if (identifier.isValid() && identifier.toString().isNotEmpty())
        return identifier;
    return "invalid";
}

juce::ValueTree MidiLearner::getOwnMappingChild()
{
    // The child is created on first use, so asking for it can change the tree; no undo manager
    // records it.
    return mappingTree.getOrCreateChildWithName (getStateIdentifier(), nullptr);
}

//==============================================================================
bool MidiLearner::isMapped() const
{
    return ! mappings.isEmpty() || mappedKey.getKeyCode() != 0;
}

bool MidiLearner::isKeyLearning() const
{
    return keyLearning;
}

void MidiLearner::setKeyLearning (bool shouldLearn)
{
    keyLearning = shouldLearn;
    sendChangeMessage();
}

juce::KeyPress MidiLearner::getMappedKey() const
{
    return mappedKey;
}

void MidiLearner::setMappedKey (const juce::KeyPress& key)
{
    mappedKey = key;
    keyLearning = false;
    getOwnMappingChild().setProperty (mappedKeyId, key.getTextDescription(), nullptr);
    sendChangeMessage();
}

const juce::OwnedArray<MidiMapEntry>& MidiLearner::getMappings() const
{
    return mappings;
}

void MidiLearner::addMapping (const MidiMapEntry& entry)
{
    {
        // The lock taken here covers only the list that the MIDI side reads; the tree and the
        // notification follow after it. finishAudioThreadWork calls in with the lock already held,
        // which works because a juce::CriticalSection can be entered again by its own thread.
        const juce::ScopedLock sl (mappingLock);
        mappings.add (new MidiMapEntry (entry));
        runMessageThreadWork();
    }

    midiLearning.store (false, std::memory_order_relaxed);
    devices.addIfNotAlreadyThere (entry.device);

    // Newest first in the saved list.
    getOwnMappingChild().getOrCreateChildWithName (midiMapId, nullptr).addChild (entry.toValueTree(), 0, nullptr);
    sendChangeMessage();
}

// Called for each event that hits a mapping, with the new value and the event's sample position as
// its time. Here it does nothing.
void MidiLearner::handleMappedValue (float, double) { }

int MidiLearner::getMidiValue() const { return 0; }

void MidiLearner::clearMappings()
{
    {
        // List and queue are emptied under one lock; otherwise a message still queued would come
        // back as a mapping at the next timer callback.
        const juce::ScopedLock sl (mappingLock);
        mappings.clear();
        discardLearnedMessages();
    }

    auto child = getOwnMappingChild();
    child.getOrCreateChildWithName (midiMapId, nullptr).removeAllChildren (nullptr);
    child.removeProperty (mappedKeyId, nullptr);
    mappedKey = juce::KeyPress();
    midiLearning.store (false, std::memory_order_relaxed);
    keyLearning = false;
}

//==============================================================================
void MidiLearner::setName (const juce::String& newName, bool forceDisplayName)
{
    paramName = newName;

    if (newName.isEmpty())
        return;

    if (displayName.isEmpty() || forceDisplayName)
        displayName = newName;

    // Only the first name fixes the identifier, so saved children keep their names.
    if (identifier == noIdentifier)
        if (const auto filtered = toIdentifierText (newName); filtered.isNotEmpty())
            identifier = filtered;

    sendChangeMessage();
}

//==============================================================================
void MidiLearner::startMidiLearn()
{
    midiLearning.store (true, std::memory_order_relaxed);
    // The timer has to run during a learn: the MIDI side only queues the message and does not
    // start the timer itself.
    runMessageThreadWork();
    ParameterNotices::show (waitingForMidiNotice);
    sendChangeMessage();
}

void MidiLearner::setMappingFine (const juce::MidiMessage& message, bool isFine)
{
    // Only the kind and the number are compared, so one call marks held mappings of controller 7
    // on every channel and device.
    const auto sameNumber = [&message] (const juce::MidiMessage& m)
    {
        if (m.isController() && message.isController())
            return m.getControllerNumber() == message.getControllerNumber();
        if (m.isNoteOnOrOff() && message.isNoteOnOrOff())
            return m.getNoteNumber() == message.getNoteNumber();
        return false;
    };

    {
        const juce::ScopedLock sl (mappingLock);
        for (auto* entry : mappings)
            if (sameNumber (entry->message))
                entry->fine = isFine;
    }

    const bool isController = message.isController();
    if (! isController && ! message.isNoteOnOrOff())
        return;

    const auto number = isController ? message.getControllerNumber() : message.getNoteNumber();
    const juce::Identifier key = isController ? "controllerNumber" : "number";
    auto midiMap = getOwnMappingChild().getOrCreateChildWithName (midiMapId, nullptr);

    for (auto entry : midiMap)
    {
        if (entry.hasProperty (key) && (int) entry.getProperty (key) == number)
        {
            entry.setProperty ("fine", isFine, nullptr);
            break;
        }
    }
}

void MidiLearner::restoreMappings (juce::ValueTree tree)
{
    if (! identifier.isValid() || identifier.toString().isEmpty())
        return;

    // A ValueTree is a shared handle, so from here on new mappings are written straight into the
    // caller's tree.
    mappingTree = tree;
    auto child = mappingTree.getOrCreateChildWithName (identifier, nullptr);

    if (const auto keyText = child.getProperty (mappedKeyId).toString(); keyText.isNotEmpty())
        mappedKey = juce::KeyPress::createFromDescription (keyText);

    auto midiMap = child.getOrCreateChildWithName (midiMapId, nullptr);

    const juce::ScopedLock sl (mappingLock);

    for (const auto saved : midiMap)
    {
        auto entry = MidiMapEntry::fromValueTree (saved);
        if (entry == nullptr)
            continue;

        // Restoring adds to what is held, so an equal mapping is skipped; restoring the same tree
        // twice leaves the list as it was.
        bool alreadyHeld = false;
        for (const auto* held : mappings)
            alreadyHeld = alreadyHeld || held->isSameMappingAs (*entry);

        if (alreadyHeld)
            continue;

        entry->fine = (bool) saved.getProperty ("fine", false);
        // The device is read before release hands the entry to the list and leaves the pointer
        // null.
        devices.addIfNotAlreadyThere (entry->device);
        mappings.add (entry.release());
    }

    if (! mappings.isEmpty())
        runMessageThreadWork();
}

void MidiLearner::keepMappingsIn (juce::ValueTree tree)
{
    if (! tree.isValid() || tree == mappingTree)
        return;
    const auto id = getStateIdentifier();
    // The learned child replaces the contents of the one in the new tree, as a deep copy, because
    // a ValueTree can have only one parent. restoreMappings then adopts the tree and skips the
    // mappings already held.
    if (const auto learned = mappingTree.getChildWithName (id); learned.isValid())
        tree.getOrCreateChildWithName (id, nullptr).copyPropertiesAndChildrenFrom (learned.createCopy(), nullptr);
    restoreMappings (tree);
}

//==============================================================================
void MidiLearner::runMessageThreadWork()
{
    // Starting a running timer would restart its countdown, so calls in quick succession could
    // keep putting the work off.
    if (! messageThreadWork.isTimerRunning())
        messageThreadWork.startTimer (messageThreadWorkIntervalMs);
}

void MidiLearner::stopMessageThreadWork()
{
    messageThreadWork.stopTimer();
}

bool MidiLearner::hasMessageThreadWork() const
{
    // Held mappings alone keep the timer running, so it stops only when the list and the queue are
    // empty and no learn is on.
    return isMidiLearning() || learnedFifo.getNumReady() > 0 || ! mappings.isEmpty();
}

void MidiLearner::MessageThreadWork::timerCallback()
{
    owner.finishAudioThreadWork();

    // Under the lock, so a restore on the loader that adds mappings cannot be missed.
    const juce::ScopedLock sl (owner.mappingLock);
    if (! owner.hasMessageThreadWork())
        stopTimer();
}

bool MidiLearner::queueLearnedMessage (const juce::MidiMessage& message, const juce::String& deviceName) noexcept
{
    int start1, size1, start2, size2;
    learnedFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 == 0)
        return false;

    // A note or controller message is stored in place, and the slot's device name is empty:
    // the assignment neither allocates nor frees.
    learned[(size_t) start1] = MidiMapEntry (message, deviceName);
    // Published last: the reader must not see the slot before it is filled.
    learnedFifo.finishedWrite (1);
    return true;
}

void MidiLearner::discardLearnedMessages()
{
    int start1, size1, start2, size2;
    learnedFifo.prepareToRead (learnedFifo.getNumReady(), start1, size1, start2, size2);
    // The names are dropped here, which keeps the condition queueLearnedMessage relies on: a free
    // slot holds an empty string.
    for (int i = 0; i < size1; ++i)
        learned[(size_t) (start1 + i)].device = {};
    for (int i = 0; i < size2; ++i)
        learned[(size_t) (start2 + i)].device = {};
    learnedFifo.finishedRead (size1 + size2);
}

void MidiLearner::finishAudioThreadWork()
{
    // One entry is handled per round, and the lock is let go between rounds, so the MIDI side gets
    // a chance at it and the notice is shown without it.
    for (;;)
    {
        juce::String notice;
        {
            const juce::ScopedLock sl (mappingLock);
            int start1, size1, start2, size2;
            learnedFifo.prepareToRead (1, start1, size1, start2, size2);
            if (size1 == 0)
                return;

            auto& entry = learned[(size_t) start1];
            notice = "Mapped " + entry.device + entry.message.getDescription();

            // Adding ends learning; a learn started after this message was learned goes on.
            const auto learning = isMidiLearning();
            // The entry is added to the list before its slot is freed, both under the lock, so a
            // search under the lock finds it in one place or the other.
            addMapping (entry);
            midiLearning.store (learning, std::memory_order_relaxed);

            entry.device = {};
            learnedFifo.finishedRead (1);
        }
        ParameterNotices::show (notice);
    }
}

//==============================================================================
bool MidiLearner::handleMidiBuffer (const juce::MidiBuffer& buffer, juce::MidiBuffer&, const juce::String& deviceName, float currentNormalisedValue)
{
    if (isMidiMappingDisabled())
        return false;

    // This is the base that a fine message refines when no coarse one has come before it in the
    // buffer.
    lastValue = currentNormalisedValue;

    const juce::ScopedTryLock tl (mappingLock);
    if (! tl.isLocked())
        return false;

    if ((! isMidiLearning() && mappings.isEmpty() && learnedFifo.getNumReady() == 0) || buffer.isEmpty())
        return false;

    bool fired = false;

    for (const auto metadata : buffer)
    {
        // Tested before getMessage, which would allocate for a long message such as a sysex.
        if (! isShortMidiEvent (metadata))
            continue;
        auto message = metadata.getMessage();
        message.setTimeStamp ((double) metadata.samplePosition);

        if (! message.isNoteOnOrOff() && ! message.isController())
            continue;

        // The message thread adds the mapping and shows the notice; with the queue full the
        // learn waits for a later message.
        if (isMidiLearning() && queueLearnedMessage (message, deviceName))
        {
            // One start learns one message, which is not applied as a value itself. A later event
            // in the same buffer can already match it in the queue.
            midiLearning.store (false, std::memory_order_relaxed);
            lastEventTime = message.getTimeStamp();
            continue;
        }

        const auto deviceFits = [&deviceName] (const MidiMapEntry& e)
        { return deviceName.isEmpty() || e.device == deviceName; };
        const auto messageValue = MidiMapEntry::getMessageValue (message);

        // Coarse mappings are tried first, so the second search can only end at a fine one.
        if (auto* coarse = findMapping (mappings, learned, learnedFifo, [&] (const MidiMapEntry& e)
                                        { return ! e.fine && deviceFits (e) && e.matches (message, false); }))
        {
            coarse->lastValue = messageValue;
            lastValue = messageValue;
        }
        else if (auto* fine = findMapping (mappings, learned, learnedFifo, [&] (const MidiMapEntry& e)
                                           { return deviceFits (e) && e.matches (message, false); }))
        {
            // The fine half refines the value on the coarse grid of 1/127.
            fine->lastValue = messageValue;
            // From 0.5 the grid gives floor (63.5) = 63, and a fine value of 0.25 makes 63.25 /
            // 127, about 0.498. The small addition keeps a grid value such as 64 / 127 from
            // falling to 63 through float rounding.
            const auto coarseValue = std::floor ((double) lastValue * coarseSteps + 1.0e-4) / coarseSteps;
            lastValue = (float) (coarseValue + (double) messageValue / coarseSteps);
        }
        else
        {
            continue;
        }

        handleMappedValue (lastValue, message.getTimeStamp());
        lastEventTime = message.getTimeStamp();
        fired = true;
    }

    return fired;
}

bool MidiLearner::captureMappedValue (const juce::MidiMessage& message, const juce::String& deviceName, bool compareAllBytes, bool includeFine)
{
    const juce::ScopedTryLock tl (mappingLock);
    if (! tl.isLocked())
        return false;

    auto* entry = findMapping (mappings, learned, learnedFifo, [&] (const MidiMapEntry& e)
                               { return (includeFine || ! e.fine) && (deviceName.isEmpty() || e.device == deviceName) && e.matches (message, compareAllBytes); });
    if (entry == nullptr)
        return false;

    // Only the entry remembers the value: the learner's own lastValue stays as it is and
    // handleMappedValue is not called.
    entry->lastValue = MidiMapEntry::getMessageValue (message);
    return true;
}

bool MidiLearner::hasMatchingMapping (const juce::MidiMessage& message, bool compareAllBytes) noexcept
{
    // A false answer can also mean that the lock was taken. Messages still in the queue are not
    // looked at.
    const juce::ScopedTryLock tl (mappingLock);
    if (! tl.isLocked())
        return false;
    for (auto* entry : mappings)
        if (entry->matches (message, compareAllBytes))
            return true;
    return false;
}

bool MidiLearner::getFirstMappedMessage (juce::MidiMessage& result) noexcept
{
    const juce::ScopedTryLock tl (mappingLock);
    if (! tl.isLocked() || mappings.isEmpty())
        return false;
    // Learned mappings are short messages: the copy stays in place.
    result = mappings.getUnchecked (0)->message;
    return true;
}

bool MidiLearner::anyMappingHeld() const noexcept
{
    // Held means a last value of exactly 1.0; an entry at 0.99 does not count.
    return findMapping (mappings, learned, learnedFifo, [] (const MidiMapEntry& e)
                        { return e.lastValue == 1.0f; })
           != nullptr;
}

//==============================================================================
void MidiLearner::addLearnMenuItems (juce::PopupMenu& menu)
{
    menu.addItem (addMidiTriggerId, "Add Midi Trigger");
    menu.addItem (addKeyboardTriggerId, "Add Keyboard Trigger");
    menu.addItem (clearTriggersId, "Clear Triggers");

    if (const auto key = getMappedKey(); key.getKeyCode() != 0)
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        menu.addColouredItem (mappedKeyItemId, "Key: " + key.getTextDescription(), keyItemColour, false);
    }

    const auto& all = getMappings();
    if (! all.isEmpty())
    {
        menu.addSectionHeader ("Mapped MIDI:");
        // Runs backwards, so the later of the listed mappings stand on top. The cap keeps item
        // numbers within the range set aside for mappings; when there are more, the last ones are
        // left out.
        for (int i = juce::jmin (all.size(), lastMappingItemId - firstMappingItemId + 1); --i >= 0;)
            menu.addColouredItem (i + firstMappingItemId, all.getUnchecked (i)->message.getDescription(), midiItemColour, true);
    }
}

bool MidiLearner::showLearnMenu (juce::Component* target, juce::ModifierKeys mods)
{
    // During a learn any click, whatever its button, repeats the notice and counts as handled.
    if (isMidiLearning())
    {
        ParameterNotices::show (waitingForMidiNotice);
        sendChangeMessage();
        return true;
    }

    if (! mods.isRightButtonDown())
        return false;

    // A copy, so the shower stays alive even if it is replaced while it runs. Without one no menu
    // is offered.
    const auto shower = menuShower();
    if (shower == nullptr)
        return false;

    juce::PopupMenu menu;
    addLearnMenuItems (menu);

    // The menu may answer after the learner has gone; the weak reference then lets the result
    // drop.
    juce::WeakReference<MidiLearner> weakThis (this);
    shower (std::move (menu), target, [weakThis] (int result)
            {
                if (auto* learner = weakThis.get())
                    learner->handleLearnMenuResult (result); });
    return true;
}

void MidiLearner::setMenuShower (MenuShower shower)
{
    menuShower() = std::move (shower);
}

void MidiLearner::handleLearnMenuResult (int result)
{
    switch (result)
    {
        case addMidiTriggerId:
            startMidiLearn();
            break;

        // Clears the mapped key along with the MIDI mappings.
        case clearTriggersId:
            clearMappings();
            break;

        case addKeyboardTriggerId:
            setKeyLearning (true);
            ParameterNotices::show (pressAnyKeyNotice);
            break;

        default:
            break;
    }
}
