#include "parameters/MidiLearner.h"

#include "ui/shell/DisplayWindow.h"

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

constexpr double coarseSteps = 127.0;
} // namespace

MidiLearner::MidiLearner()
    : glowEffect (glowRadius, glowColour)
{
}

MidiLearner::~MidiLearner()
{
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
        const juce::ScopedLock sl (mappingLock);
        mappings.add (new MidiMapEntry (entry));
    }

    midiLearning.store (false, std::memory_order_relaxed);
    devices.addIfNotAlreadyThere (entry.device);

    // Newest first in the saved list.
    getOwnMappingChild().getOrCreateChildWithName (midiMapId, nullptr).addChild (entry.toValueTree(), 0, nullptr);
    sendChangeMessage();
}

void MidiLearner::handleMappedValue (float, double) { }

int MidiLearner::getMidiValue() const { return 0; }

void MidiLearner::clearMappings()
{
    {
        const juce::ScopedLock sl (mappingLock);
        mappings.clear();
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
    showDisplayWindow (waitingForMidiNotice);
    sendChangeMessage();
}

void MidiLearner::setMappingFine (const juce::MidiMessage& message, bool isFine)
{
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

        bool alreadyHeld = false;
        for (const auto* held : mappings)
            alreadyHeld = alreadyHeld || held->isSameMappingAs (*entry);

        if (alreadyHeld)
            continue;

        entry->fine = (bool) saved.getProperty ("fine", false);
        devices.addIfNotAlreadyThere (entry->device);
        mappings.add (entry.release());
    }
}

//==============================================================================
bool MidiLearner::handleMidiBuffer (const juce::MidiBuffer& buffer, juce::MidiBuffer&, const juce::String& deviceName, float currentNormalisedValue)
{
    if (isMidiMappingDisabled())
        return false;

    lastValue = currentNormalisedValue;

    const juce::ScopedTryLock tl (mappingLock);
    if (! tl.isLocked())
        return false;

    if ((! isMidiLearning() && mappings.isEmpty()) || buffer.isEmpty())
        return false;

    bool fired = false;

    for (const auto metadata : buffer)
    {
        auto message = metadata.getMessage();
        message.setTimeStamp ((double) metadata.samplePosition);

        if (! message.isNoteOnOrOff() && ! message.isController())
            continue;

        if (isMidiLearning())
        {
            midiLearning.store (false, std::memory_order_relaxed);
            addMapping (MidiMapEntry (message, deviceName));
            showDisplayWindow ("Mapped " + deviceName + message.getDescription());
            lastEventTime = message.getTimeStamp();
            continue;
        }

        const auto deviceFits = [&deviceName] (const MidiMapEntry& e)
        { return deviceName.isEmpty() || e.device == deviceName; };
        const auto messageValue = MidiMapEntry::getMessageValue (message);
        bool mappingFired = false;

        for (auto* entry : mappings)
        {
            if (! entry->fine && deviceFits (*entry) && entry->matches (message, false))
            {
                entry->lastValue = messageValue;
                lastValue = messageValue;
                mappingFired = true;
                break;
            }
        }

        if (! mappingFired)
        {
            for (auto* entry : mappings)
            {
                if (deviceFits (*entry) && entry->matches (message, false))
                {
                    // The fine half refines the value on the coarse grid of 1/127.
                    entry->lastValue = messageValue;
                    const auto coarse = std::floor ((double) lastValue * coarseSteps + 1.0e-4) / coarseSteps;
                    lastValue = (float) (coarse + (double) messageValue / coarseSteps);
                    mappingFired = true;
                    break;
                }
            }
        }

        if (mappingFired)
        {
            handleMappedValue (lastValue, message.getTimeStamp());
            lastEventTime = message.getTimeStamp();
            fired = true;
        }
    }

    return fired;
}

bool MidiLearner::captureMappedValue (const juce::MidiMessage& message, const juce::String& deviceName, bool compareAllBytes, bool includeFine)
{
    const juce::ScopedTryLock tl (mappingLock);
    if (! tl.isLocked())
        return false;

    for (auto* entry : mappings)
    {
        if (! includeFine && entry->fine)
            continue;

        if ((deviceName.isEmpty() || entry->device == deviceName) && entry->matches (message, compareAllBytes))
        {
            entry->lastValue = MidiMapEntry::getMessageValue (message);
            return true;
        }
    }

    return false;
}

bool MidiLearner::anyMappingHeld() const noexcept
{
    for (const auto* entry : mappings)
        if (entry->lastValue == 1.0f)
            return true;

    return false;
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
        for (int i = all.size(); --i >= 0;)
            menu.addColouredItem (i + firstMappingItemId, all.getUnchecked (i)->message.getDescription(), midiItemColour, true);
    }
}

bool MidiLearner::showLearnMenu (juce::Component* target, juce::ModifierKeys mods)
{
    if (isMidiLearning())
    {
        showDisplayWindow (waitingForMidiNotice);
        sendChangeMessage();
        return true;
    }

    if (! mods.isRightButtonDown())
        return false;

    juce::PopupMenu menu;
    addLearnMenuItems (menu);

    juce::WeakReference<MidiLearner> weakThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [weakThis] (int result)
                        {
                            if (auto* learner = weakThis.get())
                                learner->handleLearnMenuResult (result);
                        });
    return true;
}

void MidiLearner::handleLearnMenuResult (int result)
{
    switch (result)
    {
        case addMidiTriggerId:
            startMidiLearn();
            break;

        case clearTriggersId:
            clearMappings();
            break;

        case addKeyboardTriggerId:
            setKeyLearning (true);
            showDisplayWindow (pressAnyKeyNotice);
            break;

        default:
            break;
    }
}
