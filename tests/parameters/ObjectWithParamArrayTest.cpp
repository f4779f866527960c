/*
 * Exercises a list of parameters: growth on demand, group names, mirroring, saving through value
 * trees and a popup menu. Mirroring makes a slot's entries share the value objects of a source
 * list, so a set on one side is read on the other, and entries without a counterpart go inactive.
 * Owner is the source that begins with the "Enabled" switch, which shifts the mirrored entries
 * down by one. The save tests write from a short-lived Owner and read into a fresh one.
 */
#include "parameters/ObjectWithParamArray.h"
#include "ParamTestSupport.h"
#include "support/Ranges.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
// An owner with three parameters of its own, the first the usual on/off switch.
struct Owner : ObjectWithParamArray
{
    Owner()
    {
        // The display name changes while the identifier stays "intPlugEnabled", which is the name
        // the saved child carries.
        enabled.setName ("Enabled", true);
        for (auto* p : { &enabled, &drive, &tone })
            addParam (p);
    }

    MidiParam enabled { "intPlugEnabled", unitRange() };
    MidiParam drive { "Drive", unitRange() };
    MidiParam tone { "Tone", unitRange() };
};
} // namespace

TEST (ObjectWithParamArray, GetParamCreatesNumberedPlaceholders)
{
    ObjectWithParamArray list;
    EXPECT_EQ (list.getParam (-1), nullptr);
    EXPECT_EQ (list.getParamIfExists (0), nullptr);
    EXPECT_EQ (list.getParamValueObject (0), nullptr);

    // Asking an empty list for index 3 creates 0 to 3 in one go, so the indices have no gaps; the
    // calls above gave null and created nothing.
    auto* last = list.getParam (3);
    ASSERT_EQ (list.getNumParams(), 4);
    EXPECT_EQ (last, list.getParamIfExists (3));

    for (int i = 0; i < 4; ++i)
    {
        auto* p = list.getParamIfExists (i);
        EXPECT_TRUE (p->getName().isEmpty());
        EXPECT_EQ (p->getName (100), "Parameter" + juce::String (i));
        EXPECT_EQ (p->getIdentifier().toString(), "Parameter" + juce::String (i));
        EXPECT_EQ (list.getParamValueObject (i), p->getValueObject());
    }

    EXPECT_EQ (list.getParam (1), list.getParamIfExists (1));
    EXPECT_EQ (list.getNumParams(), 4);
}

TEST (ObjectWithParamArray, GroupNamesComeFromTheLastGroupAdded)
{
    ObjectWithParamArray list;
    // Both ends of a group belong to it, and on an overlap the later group wins: 2 lies in 0..3
    // and in 2..5 and gives "Envelope", while 6 lies past both and gives an empty name.
    list.addParamGroup (0, 3, "Filter");
    list.addParamGroup (2, 5, "Envelope");
    EXPECT_EQ (list.getGroupName (1), "Filter");
    EXPECT_EQ (list.getGroupName (2), "Envelope");
    EXPECT_EQ (list.getGroupName (5), "Envelope");
    EXPECT_EQ (list.getGroupName (6), "");
}

TEST (ObjectWithParamArray, MirrorIntoAnEmptyListSkipsTheSwitch)
{
    Owner source;
    ObjectWithParamArray slot;
    // The slot grows to the source's full count of 3 although the skipped switch leaves two
    // parameters to mirror, so entry 2 exists without a counterpart.
    slot.mirrorParams (&source);

    // Created while the list is shorter than the source: numbered from 1.
    ASSERT_EQ (slot.getNumParams(), 3);
    EXPECT_EQ (slot.getParamIfExists (0)->getName (100), "Parameter1");
    EXPECT_EQ (slot.getParamIfExists (2)->getIdentifier().toString(), "Parameter3");

    // The source's "Enabled" is skipped: the slot's first parameter follows the second.
    EXPECT_EQ (slot.getParamIfExists (0)->getValueObject(), source.drive.getValueObject());
    EXPECT_EQ (slot.getParamIfExists (1)->getValueObject(), source.tone.getValueObject());
    // The plain name follows the mirrored parameter, whereas getName (100) and the identifier
    // above keep the slot's own numbering.
    EXPECT_EQ (slot.getParamIfExists (0)->getName(), "Drive");

    slot.getParamIfExists (0)->setRealValue (0.75f);
    EXPECT_FLOAT_EQ (source.drive.getRealValue(), 0.75f);
}

TEST (ObjectWithParamArray, MirrorWithoutSwitchSharesEveryValue)
{
    ObjectWithParamArray source;
    source.getParam (2);
    ObjectWithParamArray slot;
    // The source's first parameter is an unnamed placeholder and no switch, so nothing is skipped
    // and index i shares with index i.
    slot.mirrorParams (&source);
    ASSERT_EQ (slot.getNumParams(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (slot.getParamValueObject (i), source.getParamValueObject (i));
}

TEST (ObjectWithParamArray, MirrorResetsWhatTheSourceDoesNotHave)
{
    ObjectWithParamArray slot;
    slot.getParam (3);

    ObjectWithParamArray shortSource;
    shortSource.getParam (1);
    slot.mirrorParams (&shortSource);
    EXPECT_EQ (slot.getParamValueObject (1), shortSource.getParamValueObject (1));
    EXPECT_FALSE (slot.getParamIfExists (2)->isActive());
    EXPECT_FALSE (slot.getParamIfExists (3)->isActive());

    // Without a source, every parameter gets a value of its own and goes inactive.
    slot.mirrorParams (nullptr);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (slot.getParamIfExists (i)->isActive());
        EXPECT_TRUE (slot.getParamIfExists (i)->getName().isEmpty());
    }
    // Entry 1 shared this store a moment ago. Clearing the mirror has to replace the store as well
    // as the active flag, or the slot would still write into its former source.
    EXPECT_NE (slot.getParamValueObject (1), shortSource.getParamValueObject (1));
}

// A source with "Enabled" fills one entry fewer than it has: that entry, like the ones past
// the source, must not keep sharing a store of what the list showed before.
TEST (ObjectWithParamArray, MirrorOfASwitchedSourceLeavesNoStoreOfTheOneBefore)
{
    ObjectWithParamArray longer;
    longer.getParam (4);
    ObjectWithParamArray slot;
    slot.mirrorParams (&longer);

    Owner source;
    slot.mirrorParams (&source);
    ASSERT_EQ (slot.getNumParams(), 5);
    EXPECT_EQ (slot.getParamValueObject (0), source.drive.getValueObject());
    EXPECT_EQ (slot.getParamValueObject (1), source.tone.getValueObject());
    // Entry 2 is the edge case: its index is below the source's count of 3, but after the shift by
    // one no source parameter is left for it. Entries 3 and 4 lie past the source outright.
    for (int i = 2; i < 5; ++i)
    {
        EXPECT_NE (slot.getParamValueObject (i), longer.getParamValueObject (i)) << i;
        EXPECT_FALSE (slot.getParamIfExists (i)->isActive()) << i;
    }

    longer.getParamIfExists (2)->setValueNormalised (0.25f, false);
    slot.getParamIfExists (2)->setValueNormalised (0.75f, false);
    EXPECT_FLOAT_EQ (longer.getParamIfExists (2)->getValue(), 0.25f);
}

TEST (ObjectWithParamArray, SaveAndLoadEveryParameterInOrder)
{
    juce::ValueTree session ("session");
    {
        Owner owner;
        owner.drive.setRealValue (0.25f);
        owner.tone.setRealValue (0.5f);
        owner.saveParams (session);
    }
    EXPECT_EQ (session.getNumChildren(), 3);
    EXPECT_EQ (session.getChild (0).getType().toString(), "intPlugEnabled");

    Owner restored;
    restored.loadParams (session);
    EXPECT_FLOAT_EQ (restored.drive.getRealValue(), 0.25f);
    EXPECT_FLOAT_EQ (restored.tone.getRealValue(), 0.5f);
}

TEST (ObjectWithParamArray, MappingStatesOfEveryParameter)
{
    juce::ValueTree settings ("settings");
    {
        Owner owner;
        owner.loadMappingStates (settings);
        owner.tone.setMappedKey (juce::KeyPress ('t', {}, 't'));
        owner.drive.setInverted (true);
        owner.saveMappingStates (settings);
    }

    Owner restored;
    restored.loadMappingStates (settings);
    EXPECT_TRUE (restored.drive.isInverted());
    EXPECT_FALSE (restored.tone.isInverted());
    EXPECT_EQ (restored.tone.getMappedKey(), juce::KeyPress ('t', {}, 't'));
}

TEST (ObjectWithParamArray, ParamMenuOfAListWithoutAProcessor)
{
    ObjectWithParamArray slot;
    slot.getParam (2);
    slot.getParamIfExists (1)->setName ("Ignored", true);
    MidiParam follower ("follower", unitRange());
    // The follower is not in the list; it gets entry 2 ticked because it shares that entry's
    // store, so the match is by value object and not by parameter.
    follower.setValueObject (slot.getParamValueObject (2));

    const auto menu = ObjectWithParamArray::buildParamMenu (&slot, &follower);
    std::vector<std::pair<int, juce::String>> items;
    std::vector<bool> ticks;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        items.emplace_back (it.getItem().itemID, it.getItem().text);
        ticks.push_back (it.getItem().isTicked);
    }

    // A hosted plug-in's slot: items carry the display names.
    ASSERT_EQ (items.size(), 3u);
    // Item ids are 30000 plus the index in the list, so a chosen id leads back to its parameter by
    // subtraction.
    EXPECT_EQ (items[0], std::make_pair (30000, juce::String ("Parameter0")));
    EXPECT_EQ (items[1], std::make_pair (30001, juce::String ("Ignored")));
    EXPECT_EQ (items[2].first, 30002);
    EXPECT_FALSE (ticks[0]);
    EXPECT_TRUE (ticks[2]);

    EXPECT_EQ (ObjectWithParamArray::buildParamMenu (nullptr, nullptr).getNumItems(), 0);
}
