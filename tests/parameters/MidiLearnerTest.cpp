/*
 * Checks how a MidiParam learns MIDI and keyboard triggers, matches later messages against them,
 * saves and restores them, and offers them in a menu. Messages go in through feedMidi, whose
 * result tells whether a mapping took one of them. A learned message can match at once, but it
 * becomes a listed and saved mapping only on the message thread, so most tests pump with
 * pumpUntilMapped before they look at the mappings. The saved form is a ValueTree child named
 * after the parameter's identifier, with a midiMap child that holds one entry per mapping.
 */
#include "parameters/MidiLearner.h"
#include "ParamTestSupport.h"
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }

// Returns the temporary directly, so from C++17 on the caller's object is built in place and the
// parameter is neither copied nor moved.
MidiParam makeParam (const juce::String& name = "Cutoff")
{
    return MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
}

struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, header;
};

// Copies the items into plain values in menu order, section headers included, so that they can
// still be compared when the menu itself has gone.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isSectionHeader });
    }
    return items;
}
} // namespace

TEST (MidiLearner, LearnsTheFirstControllerAndMatchesOnlyItsChannel)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.startMidiLearn();
    EXPECT_TRUE (p.isMidiLearning());
    EXPECT_TRUE (pumpUntil ([]
                            { return getLastDisplayWindowText() == " Waiting for Midi "; }));

    // Events that are neither notes nor controllers never learn.
    EXPECT_FALSE (feedMidi (p, { juce::MidiMessage::programChange (1, 3), cc (1, 7, 10) }, "Pad"));
    // Learning ends when the message is taken, which is before the mapping exists; that is why the
    // next line has to pump.
    EXPECT_FALSE (p.isMidiLearning());
    ASSERT_TRUE (pumpUntilMapped (p, 1));
    EXPECT_EQ (p.getRealValue(), 0.0f); // the learned message does not drive the value
    EXPECT_EQ (p.getMappings()[0]->device, "Pad");
    EXPECT_TRUE (pumpUntil ([]
                            { return getLastDisplayWindowText() == "Mapped Pad" + cc (1, 7, 10).getDescription(); }));

    EXPECT_TRUE (feedMidi (p, { cc (1, 7, 64) }, "Pad"));
    EXPECT_FLOAT_EQ (p.getRealValue(), 64.0f / 127.0f);

    // Each of these two messages differs from the learned one in a single part, first the channel
    // and then the controller number, and neither may move the value.
    EXPECT_FALSE (feedMidi (p, { cc (2, 7, 100) }, "Pad"));
    EXPECT_FALSE (feedMidi (p, { cc (1, 8, 100) }, "Pad"));
    EXPECT_FLOAT_EQ (p.getRealValue(), 64.0f / 127.0f);

    EXPECT_TRUE (feedMidi (p, { cc (1, 7, 127) }, "Pad"));
    EXPECT_EQ (p.getRealValue(), 1.0f);
}

TEST (MidiLearner, LearnedDeviceIsKeptForMatching)
{
    auto p = makeParam();
    p.startMidiLearn();
    // The first event of the first device wins.
    feedMidi (p, { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) }, "DeviceA");
    // DeviceA's note has already ended the learning, so this one is neither learned nor matched.
    feedMidi (p, { juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100) }, "DeviceB");
    ASSERT_TRUE (pumpUntilMapped (p, 1));
    EXPECT_EQ (p.getDevices(), juce::StringArray ("DeviceA"));

    // The very note that was learned is refused when it names another device.
    EXPECT_FALSE (feedMidi (p, { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127) }, "DeviceB"));
    EXPECT_EQ (p.getRealValue(), 0.0f);
    // An empty device name on the incoming message matches a mapping learned from a named device.
    EXPECT_TRUE (feedMidi (p, { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127) }, {}));
    EXPECT_EQ (p.getRealValue(), 1.0f);

    // A note-off matches the learned note-on and gives 0.
    EXPECT_TRUE (feedMidi (p, { juce::MidiMessage::noteOff (1, 36) }, "DeviceA"));
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

// A learned note, like a controller, is the note on its own channel: the same key on another
// channel neither presses nor releases it.
TEST (MidiLearner, LearnsANoteAndMatchesOnlyItsChannel)
{
    auto p = makeParam();
    p.startMidiLearn();
    feedMidi (p, { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) }, "Pad");
    ASSERT_TRUE (pumpUntilMapped (p, 1));

    EXPECT_FALSE (feedMidi (p, { juce::MidiMessage::noteOn (2, 36, (juce::uint8) 127) }, "Pad"));
    EXPECT_EQ (p.getRealValue(), 0.0f);
    EXPECT_TRUE (feedMidi (p, { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127) }, "Pad"));
    EXPECT_EQ (p.getRealValue(), 1.0f);
    // The value is still 1 from the press above; had this note-off matched, it would have dropped
    // to 0.
    EXPECT_FALSE (feedMidi (p, { juce::MidiMessage::noteOff (16, 36) }, "Pad"));
    EXPECT_EQ (p.getRealValue(), 1.0f);
    EXPECT_TRUE (feedMidi (p, { juce::MidiMessage::noteOff (1, 36) }, "Pad"));
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

TEST (MidiLearner, LearningIsFollowedByMatchingInTheSameBlock)
{
    auto p = makeParam();
    p.startMidiLearn();
    // The first message is learned and the second matched without any pumping between them, so
    // matching cannot depend on the finished mapping. A result of 5 / 127 would mean that the
    // learned message itself had driven the value.
    EXPECT_TRUE (feedMidi (p, { cc (1, 20, 5), cc (1, 20, 127) }));
    EXPECT_EQ (p.getRealValue(), 1.0f);
    EXPECT_EQ (p.getLastEventTime(), 1.0);
}

// A learned message waits for the message thread to become a mapping; what the user does
// meanwhile on the message thread still counts.
TEST (MidiLearner, LearnedMessageWaitsForTheMessageThread)
{
    auto p = makeParam();
    p.startMidiLearn();
    feedMidi (p, { cc (1, 7, 10) }, "Pad");
    EXPECT_TRUE (p.getMappings().isEmpty()) << "the mapping is added on the message thread";
    // The saved tree has to wait as well, since it is written together with the mapping and not
    // when the message is learned.
    EXPECT_FALSE (p.getMappingTree().getChildWithName ("Cutoff").getChildWithName ("midiMap").isValid());

    // A learn started before the first one is taken over stays on.
    p.startMidiLearn();
    ASSERT_TRUE (pumpUntilMapped (p, 1));
    EXPECT_TRUE (p.isMidiLearning());
    EXPECT_EQ (p.getMappings()[0]->device, "Pad");
    EXPECT_EQ (p.getDevices(), juce::StringArray ("Pad"));

    // Clearing drops a learned message that has not been taken over yet.
    feedMidi (p, { cc (1, 8, 10) });
    // The message fed just before is still waiting at this point, so clearing has to empty the
    // waiting messages as well as the list of mappings.
    p.clearMappings();
    ASSERT_TRUE (pumpTimersDue (20)); // the learner's message-thread work has had its turn
    EXPECT_TRUE (p.getMappings().isEmpty());
    EXPECT_EQ (p.getMappingTree().getChildWithName ("Cutoff").getChildWithName ("midiMap").getNumChildren(), 0);
    // The dropped message must not go on matching either, although it never became a mapping.
    EXPECT_FALSE (feedMidi (p, { cc (1, 8, 127) }));
}

TEST (MidiLearner, FineMappingRefinesTheCoarseValue)
{
    auto p = makeParam();
    p.addMapping (MidiMapEntry (cc (1, 7, 0), juce::String()));
    // MIDI pairs controller 39 with controller 7, 32 below it, as the fine part of the same value.
    p.addMapping (MidiMapEntry (cc (1, 39, 0), juce::String()));
    p.setMappingFine (cc (1, 39, 0), true);
    EXPECT_FALSE (p.getMappings()[0]->fine);
    EXPECT_TRUE (p.getMappings()[1]->fine);

    feedMidi (p, { cc (1, 7, 64) });
    ASSERT_FLOAT_EQ (p.getRealValue(), 64.0f / 127.0f);

    feedMidi (p, { cc (1, 39, 100) });
    // A fine mapping adds its value divided by 127 x 127 = 16129 to the coarse one: 0.50394 + 100
    // / 16129 = 0.50394 + 0.00620, about 0.51014.
    EXPECT_NEAR (p.getRealValue(), 64.0f / 127.0f + 100.0f / 16129.0f, 1.0e-6f);

    // The saved entry of controller 39 is marked fine as well.
    const auto midiMap = p.getMappingTree().getChildWithName (p.getIdentifier()).getChildWithName ("midiMap");
    bool savedFine = false;
    // Searched by controller number, because the order of the saved entries need not be the order
    // in which the mappings were added.
    for (const auto entry : midiMap)
        if ((int) entry.getProperty ("controllerNumber") == 39)
            savedFine = (bool) entry.getProperty ("fine");
    EXPECT_TRUE (savedFine);
}

TEST (MidiLearner, CaptureRecordsWithoutDrivingTheParameter)
{
    auto p = makeParam();
    p.addMapping (MidiMapEntry (cc (3, 10, 0), "Deck"));
    // The value goes into the mapping, where 127 is kept as 1, while the parameter stays at 0.
    EXPECT_TRUE (p.captureMappedValue (cc (3, 10, 127), "Deck", false, false));
    EXPECT_EQ (p.getMappings()[0]->lastValue, 1.0f);
    EXPECT_TRUE (p.anyMappingHeld());
    EXPECT_EQ (p.getRealValue(), 0.0f);
    EXPECT_FALSE (p.captureMappedValue (cc (3, 10, 1), "Other", false, false));
    // With the first flag set the whole message has to equal the mapped one. Channel, controller
    // and device agree here, but the value is 1 against the mapped 0.
    EXPECT_FALSE (p.captureMappedValue (cc (3, 10, 1), "Deck", true, false)); // all bytes differ in the value
}

TEST (MidiLearner, DisabledMappingIgnoresMidi)
{
    auto p = makeParam();
    p.addMapping (MidiMapEntry (cc (1, 7, 0), juce::String()));
    p.setMidiMappingDisabled (true);
    // An active mapping would take this message and set the parameter to 100 / 127, about 0.787.
    EXPECT_FALSE (feedMidi (p, { cc (1, 7, 100) }));
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

TEST (MidiLearner, MappingsAreSavedNewestFirst)
{
    auto p = makeParam();
    p.startMidiLearn();
    feedMidi (p, { cc (1, 7, 10) }, "Pad");
    // Started before the first message has become a mapping, so two learned messages wait at the
    // same time and both have to arrive.
    p.startMidiLearn();
    feedMidi (p, { juce::MidiMessage::noteOn (2, 48, 0.5f) }, "Pad");
    ASSERT_TRUE (pumpUntilMapped (p, 2));

    const auto midiMap = p.getMappingTree().getChildWithName ("Cutoff").getChildWithName ("midiMap");
    ASSERT_EQ (midiMap.getNumChildren(), 2);

    // The note was learned last and comes first in the tree, the reverse of the order in
    // getMappings(), where the first mapping added has index 0.
    const auto note = midiMap.getChild (0);
    EXPECT_EQ (note.getType().toString(), "mapEntry");
    EXPECT_EQ (note.getProperty ("type").toString(), "NoteOn");
    EXPECT_EQ ((int) note.getProperty ("channel"), 2);
    EXPECT_EQ ((int) note.getProperty ("number"), 48);
    EXPECT_NEAR ((float) note.getProperty ("midiValueNormalized"), 64.0f / 127.0f, 1.0e-6f); // velocity 0.5 is stored as 64
    // The controller number is written for controllers only; a note is described by the general
    // type, channel and number.
    EXPECT_FALSE (note.hasProperty ("controllerNumber"));

    const auto control = midiMap.getChild (1);
    EXPECT_EQ (control.getProperty ("device").toString(), "Pad");
    EXPECT_EQ (control.getProperty ("type").toString(), "Control");
    EXPECT_EQ ((int) control.getProperty ("channel"), 1);
    EXPECT_EQ ((int) control.getProperty ("number"), 7);
    EXPECT_EQ ((float) control.getProperty ("midiValueNormalized"), 10.0f); // a controller keeps its raw value
    EXPECT_EQ ((int) control.getProperty ("deviceMode"), 0);
    EXPECT_FALSE ((bool) control.getProperty ("fine"));
    EXPECT_EQ ((int) control.getProperty ("controllerNumber"), 7);
    EXPECT_EQ ((int) control.getProperty ("controllerValue"), 10);
}

TEST (MidiLearner, RestoringTwiceDoesNotDuplicateMappings)
{
    juce::ValueTree settings ("settings");
    {
        auto p = makeParam();
        // Restoring from a tree that is still empty ties the parameter to it, so the mapping and
        // the key set below are written into settings and remain there after p has gone.
        p.restoreMappings (settings);
        p.startMidiLearn();
        feedMidi (p, { cc (1, 7, 10) }, "Pad");
        ASSERT_TRUE (pumpUntilMapped (p, 1));
        p.setMappedKey (juce::KeyPress ('q', juce::ModifierKeys::shiftModifier, 0));
    }

    auto q = makeParam();
    q.restoreMappings (settings);
    // The second call reads the same entries again and must still leave one mapping, or one
    // controller move would be handled twice.
    q.restoreMappings (settings);
    ASSERT_EQ (q.getMappings().size(), 1);
    EXPECT_EQ (q.getMappings()[0]->device, "Pad");
    EXPECT_TRUE (q.getMappings()[0]->message.isController());
    EXPECT_EQ (q.getMappings()[0]->message.getControllerNumber(), 7);
    // The modifier has to survive the saving too, since Shift and Q is a different key press from
    // Q alone.
    EXPECT_EQ (q.getMappedKey(), juce::KeyPress ('q', juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (q.getDevices(), juce::StringArray ("Pad"));

    EXPECT_TRUE (feedMidi (q, { cc (1, 7, 127) }, "Pad"));
    EXPECT_EQ (q.getRealValue(), 1.0f);
}

TEST (MidiLearner, RestoresEveryKindOfSavedEntry)
{
    juce::ValueTree settings ("settings");
    // Builds the saved form by hand, with a child named after the parameter's identifier, so that
    // loading is checked independently of saving.
    auto midiMap = settings.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    const auto add = [&midiMap] (const juce::String& type, int number, float value, bool fine)
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("type", type, nullptr);
        // Not channel 1, so that a restore which ignored the stored channel and fell back to the
        // first one would be noticed.
        e.setProperty ("channel", 5, nullptr);
        e.setProperty ("number", number, nullptr);
        e.setProperty ("midiValueNormalized", value, nullptr);
        e.setProperty ("fine", fine, nullptr);
        midiMap.appendChild (e, nullptr);
    };
    add ("NoteOn", 60, 0.5f, false);
    add ("Control", 11, 0.0f, true);
    add ("Program", 4, 4.0f, false);
    add ("PitchWheel", 0, 0.25f, false);
    add ("Sysex", 0, 0.0f, false); // cannot be rebuilt: skipped

    auto p = makeParam();
    p.restoreMappings (settings);
    const auto& m = p.getMappings();
    // Five entries give four mappings, in the order of the tree. As learning saves the newest
    // first, a restored list can run opposite to the order in which its mappings were learned.
    ASSERT_EQ (m.size(), 4);
    EXPECT_TRUE (m[0]->message.isNoteOn());
    EXPECT_EQ (m[0]->message.getChannel(), 5);
    EXPECT_TRUE (m[1]->message.isController());
    EXPECT_TRUE (m[1]->fine);
    EXPECT_TRUE (m[2]->message.isProgramChange());
    EXPECT_TRUE (m[3]->message.isPitchWheel());
    EXPECT_EQ (m[3]->message.getPitchWheelValue(), 4032); // a quarter of 16129, rounded
}

TEST (MidiLearner, ClearTriggersRemovesEverythingButTheDevices)
{
    juce::ValueTree settings ("settings");
    auto p = makeParam();
    // Ties the parameter to settings, so that the effect of clearing on the saved tree can be
    // checked further down.
    p.restoreMappings (settings);
    p.startMidiLearn();
    feedMidi (p, { cc (1, 7, 10) }, "Pad");
    ASSERT_TRUE (pumpUntilMapped (p, 1));
    p.setMappedKey (juce::KeyPress ('x', {}, 'x'));
    ASSERT_TRUE (p.isMapped());

    p.handleLearnMenuResult (MidiLearner::clearTriggersId);
    EXPECT_FALSE (p.isMapped());
    EXPECT_TRUE (p.getMappings().isEmpty());
    // A key code of 0 is that of an empty KeyPress, which means no key is mapped.
    EXPECT_EQ (p.getMappedKey().getKeyCode(), 0);
    // The saved tree has to be cleared along with the live mappings, or the next restore would
    // bring the triggers back. The key's property is removed, while the list of MIDI entries only
    // has to be empty.
    const auto child = settings.getChildWithName ("Cutoff");
    EXPECT_FALSE (child.hasProperty ("mappedKey"));
    EXPECT_EQ (child.getChildWithName ("midiMap").getNumChildren(), 0);
    EXPECT_EQ (p.getDevices(), juce::StringArray ("Pad"));
}

TEST (MidiLearner, MenuResultsStartLearning)
{
    auto p = makeParam();
    // Hands in the id that a chosen menu item would deliver, so no menu has to be opened.
    p.handleLearnMenuResult (MidiLearner::addKeyboardTriggerId);
    EXPECT_TRUE (p.isKeyLearning());
    EXPECT_TRUE (pumpUntil ([]
                            { return getLastDisplayWindowText() == "Press any key to map it to this parameter"; }));

    p.handleLearnMenuResult (MidiLearner::addMidiTriggerId);
    EXPECT_TRUE (p.isMidiLearning());

    // While learning, the menu call keeps learning on and opens nothing.
    EXPECT_TRUE (p.showLearnMenu (nullptr, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (p.isMidiLearning());

    // This is not the id of an action, and an unknown result has to leave the learning as it was.
    p.handleLearnMenuResult (4711);
    EXPECT_TRUE (p.isMidiLearning());

    // Clearing ends the learning too: the same left-button call that was taken above now returns
    // false.
    p.clearMappings();
    EXPECT_FALSE (p.showLearnMenu (nullptr, juce::ModifierKeys::leftButtonModifier));
}

TEST (MidiLearner, LearnMenuItems)
{
    auto p = makeParam();
    p.addMapping (MidiMapEntry (cc (1, 7, 0), juce::String()));
    p.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, 1.0f), juce::String()));
    p.setMappedKey (juce::KeyPress ('m', {}, 'm'));

    juce::PopupMenu menu;
    p.addLearnMenuItems (menu);
    const auto items = itemsOf (menu);
    // Three actions, a header with the key, and a header with the two mappings: 3 + 2 + 3. Without
    // a key or mappings just the three actions remain, as the next test shows.
    ASSERT_EQ (items.size(), 8u);

    // The ids are written as plain numbers, so a change of the constants themselves shows up here.
    EXPECT_EQ (items[0].id, 221);
    EXPECT_EQ (items[0].text, "Add Midi Trigger");
    EXPECT_EQ (items[1].id, 223);
    EXPECT_EQ (items[1].text, "Add Keyboard Trigger");
    EXPECT_EQ (items[2].id, 222);
    EXPECT_EQ (items[2].text, "Clear Triggers");
    EXPECT_TRUE (items[3].header);
    EXPECT_EQ (items[3].text, "Keyboard Shortcut:");
    EXPECT_EQ (items[4].id, 9999);
    EXPECT_EQ (items[4].text, "Key: " + juce::KeyPress ('m', {}, 'm').getTextDescription());
    // The key is listed for information only; disabled, it cannot be chosen.
    EXPECT_FALSE (items[4].enabled);
    EXPECT_TRUE (items[5].header);
    EXPECT_EQ (items[5].text, "Mapped MIDI:");
    // From the last mapping to the first, each with an id of the mapping range.
    EXPECT_EQ (items[6].id, MidiLearner::firstMappingItemId + 1);
    EXPECT_EQ (items[6].text, juce::MidiMessage::noteOn (1, 60, 1.0f).getDescription());
    EXPECT_TRUE (items[6].enabled);
    // The id is the first id plus the index of the mapping: the controller was added first and has
    // index 0, the note has index 1.
    EXPECT_EQ (items[7].id, MidiLearner::firstMappingItemId);
}

TEST (MidiLearner, TheRightButtonHandsTheLearnMenuToTheUi)
{
    // Records one request for a menu. The items are copied during the call, and the callback is
    // kept so that the test can answer later, even after the parameter has gone.
    struct Shown
    {
        std::vector<MenuItem> items;
        juce::Component* target;
        std::function<void (int)> chosen;
    };
    std::vector<Shown> shown;
    // The menu shower is shared by all learners and its lambda refers to the local vector, so it
    // has to be removed on every way out, a failed ASSERT included. Declared after that vector,
    // this object is destroyed before it.
    struct ForgetShower
    {
        ~ForgetShower() { MidiLearner::setMenuShower ({}); }
    } forget;

    auto p = makeParam();
    // Without the UI no menu opens and the press is not taken.
    EXPECT_FALSE (p.showLearnMenu (nullptr, juce::ModifierKeys::rightButtonModifier));

    MidiLearner::setMenuShower ([&shown] (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> chosen)
                                { shown.push_back ({ itemsOf (menu), target, std::move (chosen) }); });
    juce::Component anchor;
    // The left button opens nothing while no learning is on, and the false result leaves the press
    // to the control itself.
    EXPECT_FALSE (p.showLearnMenu (&anchor, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (shown.empty());

    EXPECT_TRUE (p.showLearnMenu (&anchor, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].target, &anchor);
    ASSERT_EQ (shown[0].items.size(), 3u);
    EXPECT_EQ (shown[0].items[0].id, MidiLearner::addMidiTriggerId);
    EXPECT_EQ (shown[0].items[0].text, "Add Midi Trigger");

    // Dismissed, nothing happens; the first item starts learning.
    shown[0].chosen (0);
    EXPECT_FALSE (p.isMidiLearning());
    shown[0].chosen (MidiLearner::addMidiTriggerId);
    EXPECT_TRUE (p.isMidiLearning());

    // An answer that comes after its parameter is gone reaches nobody.
    {
        // Lives in this block only, while the recorded callback stays behind in the vector.
        auto gone = makeParam ("Gone");
        EXPECT_TRUE (gone.showLearnMenu (nullptr, juce::ModifierKeys::rightButtonModifier));
    }
    ASSERT_EQ (shown.size(), 2u);
    // The callback has to notice that its parameter no longer exists; the check is that the call
    // returns without touching it.
    shown[1].chosen (MidiLearner::addKeyboardTriggerId);
}

TEST (MidiLearner, TheFirstUsableNameFixesTheIdentifier)
{
    MidiLearner learner;
    EXPECT_EQ (learner.getIdentifier().toString(), "none");
    // No character of this name can be used in an identifier, so it stays at none and a later name
    // can still set it.
    learner.setName ("%%", false);
    EXPECT_EQ (learner.getIdentifier().toString(), "none");
    // The blanks and the # are dropped to form the identifier. The display name is still the first
    // one given, because false does not replace a name that is already there.
    learner.setName ("Low Cut #2", false);
    EXPECT_EQ (learner.getIdentifier().toString(), "LowCut2");
    EXPECT_EQ (learner.getDisplayName(), "%%");
    // True replaces the displayed name only. The identifier stays, so settings saved under it are
    // still found after a renaming.
    learner.setName ("High Cut", true);
    EXPECT_EQ (learner.getIdentifier().toString(), "LowCut2");
    EXPECT_EQ (learner.getDisplayName(), "High Cut");
    EXPECT_EQ (learner.getName(), "High Cut");
}

TEST (MidiLearner, MessageValues)
{
    // A controller is learned with its raw value, 3 and not 3 / 127, the same form in which its
    // entry is saved.
    EXPECT_EQ (MidiMapEntry::getLearnedValue (cc (1, 1, 3)), 3.0f);
    EXPECT_EQ (MidiMapEntry::getMessageValue (juce::MidiMessage::programChange (1, 9)), 9.0f);
    // The wheel is divided by 16129 although it reaches 16383, so its top gives about 1.0157 and a
    // caller cannot count on a limit of 1.
    EXPECT_NEAR (MidiMapEntry::getMessageValue (juce::MidiMessage::pitchWheel (1, 16383)), 16383.0f / 16129.0f, 1.0e-6f);
    // Channel pressure is not turned into a value: it gives 0 although the message carries 5.
    EXPECT_EQ (MidiMapEntry::getMessageValue (juce::MidiMessage::channelPressureChange (1, 5)), 0.0f);
}
