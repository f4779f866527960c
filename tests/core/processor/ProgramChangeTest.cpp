/*
 * Checks how MIDI program changes move a processor through its preset list. A SteppingProcessor is
 * given a list of names, then blocks whose program changes go in through processBlock, which
 * compares each number with the one before it. The block leaves the index alone and only posts
 * steps to the message thread, so a test pumps messages before it reads the new index and the name
 * of the requested preset.
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/SharedConstants.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A processor with a preset list of its own; program changes reach it through processBlock.
class SteppingProcessor : public InternalPlugin
{
public:
    explicit SteppingProcessor (bool master = true)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        registerParameters();
        loadDefaultPresetOnPrepare = false;
        if (master)
        {
            // Becoming master can start the loader; pumping until it is idle keeps start-up work
            // out of the steps a test counts.
            setAsMasterProcessor (true);
            tamberlo::test::pumpUntil ([this] { return ! getLoader().isThreadRunning(); });
        }
        prepareToPlay (48000.0, blockSize);
    }

    // The shut-down runs while this class's overrides still exist; once the base destructor runs,
    // virtual calls no longer reach them.
    ~SteppingProcessor() override { shutDownProcessor(); }

    const juce::String getName() const override { return "Stepping"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createPanel() override { return nullptr; }

    // Steps skip names without a file: each name gets one.
    void setPresets (const juce::StringArray& names, int current)
    {
        const auto folder = SharedConstants::userPresetsFolder().getChildFile ("Stepping").getChildFile ("User");
        folder.createDirectory();
        for (const auto& n : names)
            folder.getChildFile (n + ".fx").replaceWithText ("<Preset name=\"" + n + "\"><asset/><asset/></Preset>");
        // List and index are set directly, so a test can also start from -1, which stands for no
        // current preset.
        presetNames = names;
        currentPresetIndex = current;
    }

    void setLoadedPresetName (const juce::String& name) { metaTree.setProperty ("name", name, nullptr); }

    // One block carrying the program changes in order, on the given MIDI channel.
    void sendProgramChanges (const std::vector<int>& programs, int channel = 1)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        // One sample position per event, 0, 1, 2 and so on, keeps them in the given order; a list
        // must stay shorter than blockSize to fit the block.
        int position = 0;
        for (auto program : programs)
            midi.addEvent (juce::MidiMessage::programChange (channel, program), position++);
        processBlock (buffer, midi);
    }

    bool wasPresetLoadRequested() const noexcept { return presetLoadRequested; }

    // Pumps until the message thread has taken the posted steps, however loaded the machine.
    void deliverSteps()
    {
        tamberlo::test::pumpUntil ([this] { return ! hasPendingPresetSteps(); });
        tamberlo::test::pumpMessages (5);
    }

    static constexpr int blockSize = 64;
};

const juce::StringArray presets { "Alpha", "Beta", "Gamma", "Delta", "Echo" };
} // namespace

TEST (ProgramChanges, StepThroughThePresetListOnTheMessageThread)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<int>> blocks; // the program numbers of each block
        int startIndex;
        int expectedIndex;
        bool steps;
    };
    // Last row traced: 0 sets the reference, 1 moves the index from 2 to 3, 127 is a jump that
    // only moves the reference, and 126 goes one down to 2. The index ends where it began, so
    // steps is needed to tell that a load was requested. From -1, previous gives -2, which wraps
    // in five names to 3.
    const Case cases[] = {
        { "the first program change only sets the reference", { { 4 } }, 2, 2, false },
        { "one up loads the next preset", { { 4 }, { 5 } }, 2, 3, true },
        { "ten up is still a step", { { 4 }, { 14 } }, 2, 3, true },
        { "eleven up is a jump, not a step", { { 4 }, { 15 } }, 2, 2, false },
        { "one down loads the previous preset", { { 4 }, { 3 } }, 2, 1, true },
        { "ten down is still a step", { { 14 }, { 4 } }, 2, 1, true },
        { "eleven down is a jump, not a step", { { 15 }, { 4 } }, 2, 2, false },
        { "the same number again does nothing", { { 4 }, { 4 }, { 4 } }, 2, 2, false },
        { "a jump becomes the new reference", { { 4 }, { 20 }, { 21 } }, 2, 3, true },
        { "steps in one block add up", { { 4, 5, 6 } }, 0, 2, true },
        { "repeated numbers in one block step once", { { 4, 5, 5, 5 } }, 0, 1, true },
        { "steps in separate blocks add up", { { 4 }, { 5 }, { 6 }, { 7 } }, 0, 3, true },
        { "next after the last preset wraps to the first", { { 4 }, { 5 } }, 4, 0, true },
        { "previous before the first preset wraps to the last", { { 4 }, { 3 } }, 0, 4, true },
        { "two steps past the end wrap", { { 4, 5, 6 } }, 4, 1, true },
        { "with no current preset, next is the first", { { 4 }, { 5 } }, -1, 0, true },
        { "with no current preset, previous is the one before the last", { { 4 }, { 3 } }, -1, 3, true },
        { "from program 0 and up to 127", { { 0 }, { 1 }, { 127 }, { 126 } }, 2, 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each row, because the reference number lives on between blocks and
        // would leak into the next row.
        SteppingProcessor master;
        master.setPresets (presets, c.startIndex);
        for (const auto& block : c.blocks)
        {
            const int before = master.getCurrentPresetIndex();
            master.sendProgramChanges (block);
            EXPECT_EQ (master.getCurrentPresetIndex(), before) << "the block itself only posts the step";
            master.deliverSteps();
        }

        EXPECT_EQ (master.getCurrentPresetIndex(), c.expectedIndex);
        EXPECT_EQ (master.wasPresetLoadRequested(), c.steps);
        EXPECT_EQ (master.getRequestedPresetName(), c.steps ? presets[c.expectedIndex] : juce::String());
    }
}

TEST (ProgramChanges, AnyChannelCountsAndOnlyTheMasterSteps)
{
    SteppingProcessor master;
    master.setPresets (presets, 1);
    master.sendProgramChanges ({ 9 }, 16);
    // One above the 9 sent on channel 16: both channels share one reference, so the index goes
    // from 1 to 2.
    master.sendProgramChanges ({ 10 }, 3);
    master.deliverSteps();
    EXPECT_EQ (master.getCurrentPresetIndex(), 2);

    SteppingProcessor nested (false);
    nested.setPresets (presets, 1);
    // The same pair would step a master; here there is nothing to wait for, so a fixed pump gives
    // a wrong step time to show.
    nested.sendProgramChanges ({ 4 });
    nested.sendProgramChanges ({ 5 });
    tamberlo::test::pumpMessages (20);
    EXPECT_EQ (nested.getCurrentPresetIndex(), 1);
    EXPECT_FALSE (nested.wasPresetLoadRequested());
}

TEST (ProgramChanges, WithoutAnIndexTheLoadedPresetIsTheStart)
{
    SteppingProcessor master;
    master.setPresets (presets, -1);
    master.setLoadedPresetName ("gamma"); // the list is searched ignoring case
    // 4 sets the reference and 5 steps on from Gamma at 2 to Delta at 3.
    master.sendProgramChanges ({ 4, 5 });
    master.deliverSteps();
    EXPECT_EQ (master.getCurrentPresetIndex(), 3);
    EXPECT_EQ (master.getRequestedPresetName(), "Delta");
}

TEST (ProgramChanges, AnEmptyListOrAGoneProcessorDoesNothing)
{
    {
        SteppingProcessor master;
        master.sendProgramChanges ({ 4, 5 });
        master.deliverSteps();
        EXPECT_EQ (master.getCurrentPresetIndex(), -1);
        EXPECT_FALSE (master.wasPresetLoadRequested());
    }

    // The step is posted, then the processor goes before the message thread gets to it.
    {
        SteppingProcessor master;
        master.setPresets (presets, 0);
        master.sendProgramChanges ({ 4, 5 });
    }
    // The posted step falls due here with its processor gone, so the check is that this pump
    // returns without a crash.
    tamberlo::test::pumpMessages (20);
}
