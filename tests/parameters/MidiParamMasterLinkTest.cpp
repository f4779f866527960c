/*
 * Checks what happens when one parameter takes over the value object of another whose processor is
 * flagged as master. The sharing parameter then finds its counterpart, reads its colour from there
 * and makes key and MIDI mapping changes there. Replacing the value object or destroying the
 * processor ends the link. The last test uses the same sharing on an ordinary processor, where it
 * decides which entry of the parameter menu is ticked.
 */
#include "ParamTestSupport.h"
#include "core/processor/InternalPlugin.h"
#include "parameters/ObjectWithParamArray.h"
#include "support/Ranges.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
// A registered processor with a few parameters of its own; "master" only sets the flag,
// without the rest of what making the top-level processor does.
class ListedProcessor : public InternalPlugin
{
public:
    explicit ListedProcessor (bool master)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        isMaster = master;
        // The order of this list fixes the parameter indices, from gain at 0 to width at 5. The
        // group bounds and item ids in the menu test count on it.
        for (auto* p : { &gain, &pan, &cutoff, &resonance, &spare, &width })
            addParam (p);
        // With an empty name, index 4 gets no menu entry, so the ids skip 30004.
        spare.setName ({}, false);
    }

    void prepare (double, int) override { }
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
    juce::Component* createPanel() override { return nullptr; }

    MidiParam gain { "Gain", unitRange() };
    MidiParam pan { "Pan", unitRange() };
    MidiParam cutoff { "Cutoff", unitRange() };
    MidiParam resonance { "Resonance", unitRange() };
    MidiParam spare { "Spare", unitRange() };
    MidiParam width { "Width", unitRange() };
};
} // namespace

TEST (MidiParamMasterLink, SharingAMasterValueLinksToTheMasterParameter)
{
    ListedProcessor master (true);
    MidiParam slot ("Slot Gain", unitRange());

    EXPECT_TRUE (master.gain.isMasterParam());
    EXPECT_FALSE (slot.isMasterParam());
    EXPECT_EQ (slot.getMasterParam(), nullptr);

    slot.setValueObject (master.gain.getValueObject());
    EXPECT_EQ (slot.getMasterParam(), &master.gain);

    master.gain.setRingColour (juce::Colours::hotpink);
    EXPECT_EQ (slot.getDisplayColour(), juce::Colours::hotpink);

    // Learning on the slot's parameter is done on the master's.
    slot.setMappedKey (juce::KeyPress ('g', {}, 'g'));
    EXPECT_EQ (master.gain.getMappedKey(), juce::KeyPress ('g', {}, 'g'));
    EXPECT_TRUE (slot.isMapped());

    // The slot receives the controller, yet the mapping turns up on the master's parameter. The
    // wait allows for a mapping that arrives after learning has ended.
    slot.startMidiLearn();
    feedMidi (slot, { juce::MidiMessage::controllerEvent (1, 1, 10) });
    EXPECT_FALSE (slot.isMidiLearning());
    EXPECT_TRUE (pumpUntilMapped (master.gain, 1));
    EXPECT_EQ (&slot.getMappings(), &master.gain.getMappings());

    // The master parameter drives the shared value from the learned controller.
    feedMidi (master.gain, { juce::MidiMessage::controllerEvent (1, 1, 127) });
    EXPECT_EQ (slot.getRealValue(), 1.0f);

    slot.clearMappings();
    EXPECT_FALSE (master.gain.isMapped());

    // A value object of its own ends the link.
    slot.setValueObject (new ParameterValueObject());
    EXPECT_EQ (slot.getMasterParam(), nullptr);
}

TEST (MidiParamMasterLink, OnlyMasterProcessorsCount)
{
    ListedProcessor nested (false);
    MidiParam slot ("Slot", unitRange());
    // Sharing is done as in the first test; only the processor's flag differs, and without it no
    // link is found.
    slot.setValueObject (nested.gain.getValueObject());
    EXPECT_FALSE (nested.gain.isMasterParam());
    EXPECT_EQ (slot.getMasterParam(), nullptr);
}

TEST (MidiParamMasterLink, AVanishedMasterReadsAsNone)
{
    MidiParam slot ("Slot", unitRange());
    {
        // The slot is declared outside this block, so it outlives the processor and must answer
        // later without it.
        ListedProcessor master (true);
        slot.setValueObject (master.pan.getValueObject());
        // Proves that the link existed, since a null result afterwards would otherwise show
        // nothing.
        ASSERT_EQ (slot.getMasterParam(), &master.pan);
    }
    EXPECT_EQ (slot.getMasterParam(), nullptr);
    EXPECT_FALSE (slot.isMapped());
}

TEST (MidiParamMasterLink, ParamMenuOfAProcessorShowsGroups)
{
    ListedProcessor processor (false);
    // Both bounds are inclusive parameter indices: 2 to 3 covers cutoff and resonance, 5 to 5 only
    // width.
    processor.addParamGroup (0, 1, "Mix");
    processor.addParamGroup (2, 3, "Filter");
    processor.addParamGroup (5, 5, "Mix");
    MidiParam follower ("Follower", unitRange());
    // Sharing cutoff's value is what ticks cutoff's entry, items[4], below.
    follower.setValueObject (processor.cutoff.getValueObject());

    const auto menu = ObjectWithParamArray::buildParamMenu (&processor, &follower);
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());

    // The group split by "Filter" gets a second header; the unnamed parameter is left out.
    ASSERT_EQ (items.size(), 8u);
    EXPECT_TRUE (items[0].isSectionHeader);
    EXPECT_EQ (items[0].text, "Mix");
    // Item ids are 30000 plus the parameter index. Three headers and five named parameters make
    // the eight items.
    EXPECT_EQ (items[1].itemID, 30000);
    EXPECT_EQ (items[1].text, "Gain");
    EXPECT_EQ (items[2].itemID, 30001);
    EXPECT_EQ (items[3].text, "Filter");
    EXPECT_EQ (items[4].itemID, 30002);
    EXPECT_TRUE (items[4].isTicked);
    EXPECT_FALSE (items[5].isTicked);
    EXPECT_TRUE (items[6].isSectionHeader);
    EXPECT_EQ (items[6].text, "Mix");
    EXPECT_EQ (items[7].itemID, 30005);

    // Group colours come from palette colour 10006 with half saturation, a tenth of the hue
    // further for each header.
    const auto base = juce::LookAndFeel::getDefaultLookAndFeel().findColour (10006);
    EXPECT_EQ (items[1].colour, base.withSaturation (0.5f).withRotatedHue (0.1f));
    EXPECT_EQ (items[4].colour, base.withSaturation (0.5f).withRotatedHue (0.2f));
    EXPECT_EQ (items[7].colour, base.withSaturation (0.5f).withRotatedHue (0.3f));
}
