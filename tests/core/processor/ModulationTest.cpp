/*
 * Checks how a processor turns modulator output into parameter movement, block by block. Most
 * tests share one path: build a ModProcessor, give it RampMod modulators whose output is known in
 * advance, link them to parameters, call prepareToPlay, run blocks on the test thread and read the
 * result from the parameter's value object. Link and list edits go to the processor's locked
 * lists, while blocks work from copies refreshed when a pending bit is set and the lock is free,
 * so several tests depend on the order of edits, locks and blocks. The last test runs blocks on a
 * second thread while the lists are being edited.
 */
#include "core/processor/ModulationTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

using tamberlo::test::ModProcessor;
using tamberlo::test::RampMod;
using tamberlo::test::runBlocks;

namespace
{
constexpr double modulationRate = 48000.0;
constexpr int blockSize = 64;
} // namespace

// The expected value is start + depth * output * (currentEnd - currentStart), clamped to the
// current range. The first row gives 0.3 + 0.5 * 0.4 * 1 = 0.5 and the restricted row gives 50 +
// 0.5 * 60 = 80. The offset is depth * output without the range and without the clamp: the bottom
// row stops at value 0 but keeps its offset of -0.5.
TEST (Modulation, LinkMovesItsParameterByDepthTimesOutputWithinTheCurrentRange)
{
    struct Case
    {
        const char* name;
        bool flagged;
        float depth, output;
        float maxEnd, currentStart, currentEnd, startValue;
        float expectedValue, expectedOffset;
    };
    const Case cases[] = {
        { "unflagged moves the value only", false, 0.5f, 0.4f, 1.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.0f },
        { "flagged also takes the offset", true, 0.5f, 0.4f, 1.0f, 0.0f, 1.0f, 0.3f, 0.5f, 0.2f },
        { "clamped at the top", false, 1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.8f, 1.0f, 0.0f },
        { "negative depth clamped at the bottom", true, -1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.2f, 0.0f, -0.5f },
        { "restricted current range", true, 1.0f, 0.5f, 100.0f, 20.0f, 80.0f, 50.0f, 80.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModProcessor p (1);
        auto& param = *p.own[0];
        param.modulationOffsetEnabled = c.flagged;
        // Only the row with a wider maximum needs this call, because the parameters start with a
        // unit range. It comes before the 20 to 80 range, which must lie inside the wider one.
        if (c.maxEnd != 1.0f)
            param.setRange (0.0f, c.maxEnd);
        param.setRange (c.currentStart, c.currentEnd);
        param.setRealValue (c.startValue);
        // Taken after the start value is set and before a block runs, so it is the reference for
        // showing that modulation leaves the host's value alone.
        const float hostValue = param.getValue();

        // The processor takes a counted reference through AutoMod::Ptr, so this raw pointer stays
        // good while the modulator is in the list.
        auto* mod = p.addMod (new RampMod (c.output));
        mod->addLink (&param, c.depth);
        p.prepareToPlay (modulationRate, blockSize);
        // Two blocks show that modulation is applied afresh to the parameter's own value each
        // time. If it piled up, the first row would read 0.7 after the second block instead of
        // 0.5.
        runBlocks (p, 2, blockSize);

        auto vo = param.getValueObject();
        EXPECT_NEAR (vo->getValue(), c.expectedValue, 1e-5f);
        EXPECT_NEAR (vo->getModulationOffset(), c.expectedOffset, 1e-6f);
        EXPECT_FLOAT_EQ (param.getValue(), hostValue) << "the host value is not modulated";
        EXPECT_EQ (vo->getBlockModulationSum(), 0.0f) << "the sum is consumed by the commit";

        // Once the modulation ends the parameter is back at its own value.
        mod->start = 0.0f;
        // The link stays active here; only the output is now 0. The target must therefore return
        // to its start value because of a zero sum, not because a link was removed.
        runBlocks (p, 1, blockSize);
        EXPECT_NEAR (vo->getValue(), c.startValue, 1e-5f);
        EXPECT_EQ (vo->getModulationOffset(), 0.0f);
    }
}

// Contributions are depth times output, summed over both lists: 0.2 * 1 and 0.5 * 0.5 from the
// regular modulators, plus 0.1 from the meta knob, which makes 0.55. The start value of 0.1 leaves
// room for the total of 0.65, so no clamp hides a missing part.
TEST (Modulation, LinksFromSeveralModulatorsAndListsAddUp)
{
    ModProcessor p (1);
    auto& param = *p.own[0];
    param.modulationOffsetEnabled = true;
    param.setRealValue (0.1f);
    p.addMod (new RampMod (0.2f))->addLink (&param, 1.0f);
    p.addMod (new RampMod (0.5f))->addLink (&param, 0.5f);
    auto* meta = p.addMetaMod();
    // The meta modulator's output is its knob value divided by 100, so 10 contributes 0.1 at depth
    // 1.
    meta->getMetaParam().setRealValue (10.0f);
    meta->addLink (&param, 1.0f);

    p.prepareToPlay (modulationRate, blockSize);
    runBlocks (p, 1, blockSize);
    EXPECT_NEAR (param.getValueObject()->getModulationOffset(), 0.2f + 0.25f + 0.1f, 1e-6f);
    EXPECT_NEAR (param.getRealValue(), 0.1f + 0.55f, 1e-5f);
}

// Each row has one reason for a link to have no effect. The modulator's output is 0.5 throughout,
// so a link that did act at depth 1 would lift the value from 0.4 to 0.9.
TEST (Modulation, InactiveModulatorsAndLinksLeaveTheirTargetsAlone)
{
    struct Case
    {
        const char* name;
        int kind;
        bool enabled;
        float depth;
    };
    const Case cases[] = {
        { "depth 0", AutoMod::lfo, true, 0.0f },
        { "empty kind", AutoMod::none, true, 1.0f },
        { "disabled", AutoMod::lfo, false, 1.0f },
        { "audio rate", AutoMod::audioRate, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModProcessor p (1);
        auto& param = *p.own[0];
        param.modulationOffsetEnabled = true;
        param.setRealValue (0.4f);
        // Read before the link exists, so that the later comparison shows that an inactive link
        // does not change the ring either.
        const auto ring = param.getRingColour();

        auto* mod = p.addMod (new RampMod (0.5f, 0.0f, c.kind));
        mod->setEnabled (c.enabled);
        mod->addLink (&param, c.depth);
        // A second list entry keeps the lists running even when the modulator is empty.
        p.addMod (new RampMod (0.5f));

        p.prepareToPlay (modulationRate, blockSize);
        runBlocks (p, 2, blockSize);

        auto vo = param.getValueObject();
        EXPECT_FLOAT_EQ (vo->getValue(), 0.4f);
        EXPECT_EQ (vo->getModulationOffset(), 0.0f);
        EXPECT_EQ (param.getRingColour(), ring);
        EXPECT_EQ (vo->getModulationBuffer()[0], 0.0f);
    }
}

// The sample buffer holds depth * (start + step * i), so with these numbers sample 0 is 0.05 and
// sample 255 is 0.5 * (0.1 + 0.0255) = 0.06275. The second target has the same link but no flag,
// and its buffer must stay at zero.
TEST (Modulation, FlaggedTargetsGetThisBlocksOutputSampleBySample)
{
    ModProcessor p (2);
    auto& flagged = *p.own[0];
    auto& plain = *p.own[1];
    flagged.modulationOffsetEnabled = true;
    auto* mod = p.addMod (new RampMod (0.1f, 0.0001f));
    mod->addLink (&flagged, 0.5f);
    mod->addLink (&plain, 0.5f);

    // The repeated 256 must give the same values as the first pass rather than twice as much. The
    // 10000 pass covers a long block.
    for (const int n : { 256, 256, 10000 })
    {
        SCOPED_TRACE (n);
        p.prepareToPlay (modulationRate, n);
        runBlocks (p, 1, n);

        const float* buffer = flagged.getValueObject()->getModulationBuffer();
        // Limits the checked indexes to what the buffer can hold when the block is longer than it.
        const int covered = juce::jmin (n, ParameterValueObject::modulationBufferSize);
        for (const int i : { 0, 1, covered / 2, covered - 1 })
            EXPECT_NEAR (buffer[i], 0.5f * (0.1f + 0.0001f * (float) i), 1e-5f) << "sample " << i;

        const float* untouched = plain.getValueObject()->getModulationBuffer();
        // A minimum and maximum that are both 0 prove that every sample in the buffer is 0.
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (untouched, ParameterValueObject::modulationBufferSize), juce::Range<float> (0.0f, 0.0f));
    }
}

TEST (Modulation, ListsReachTheAudioThreadOnlyWithThePendingBitAndAFreeLock)
{
    ModProcessor p (1);
    p.prepareToPlay (modulationRate, blockSize);
    runBlocks (p, 1, blockSize);
    ASSERT_EQ (p.getPendingListCopies(), 0) << "the first block copies every list";

    auto* mod = new RampMod (0.5f);
    mod->addLink (p.own[0], 1.0f);
    // Adds to the list under its lock but sets no pending bit, so the next block has no sign that
    // the list changed.
    p.appendWithoutMarking (mod);
    runBlocks (p, 1, blockSize);
    EXPECT_EQ (mod->processCalls.load(), 0) << "no pending bit, no copy";

    {
        // The lock has to be held by another thread: juce::CriticalSection is re-entrant, so a
        // lock taken on this thread would not keep processBlock out. The helper lets go after ten
        // seconds at the latest, and the blocks must finish before that.
        const tamberlo::test::LockHeldElsewhere busy (p.getModsLock());
        // Sets the bit for the regular modulator list. It is an atomic operation that needs no
        // lock, so it works while the list is held.
        p.setPendingListCopies (1);
        runBlocks (p, 3, blockSize);
        EXPECT_EQ (mod->processCalls.load(), 0) << "a busy list keeps the old copy";
        EXPECT_EQ (p.getPendingListCopies() & 1, 1) << "and the bit stays for the next block";
    }
    // The helper's destructor has released the lock by now, and the bit left over from the busy
    // blocks is enough to trigger the copy.
    runBlocks (p, 1, blockSize);
    EXPECT_EQ (mod->processCalls.load(), 1);
    EXPECT_EQ (p.getPendingListCopies(), 0);
    EXPECT_NEAR (p.own[0]->getRealValue(), 0.5f, 1e-6f);
}

TEST (Modulation, EveryWayALinkGoesReturnsItsTargetToItsOwnValue)
{
    // Each edit happens between blocks; the block after it runs with the list locked, so the
    // audio thread still holds its old copy of the list (as it does when an edit lands in the
    // middle of a block). Once the copy is fresh, the target must be back at its own value.
    struct Case
    {
        const char* edit;
        std::function<void (ModProcessor&, RampMod&)> apply;
    };
    // Index 1 is the test's modulator, since a new processor already has an empty one in slot 0.
    // For the same reason a count of 1 drops the test's modulator, and removeModLinks (0, 1)
    // covers parameter 0 but leaves the link to parameter 1.
    const Case cases[] = {
        { "removeModulator", [] (ModProcessor& p, RampMod&) { p.removeModulator (1); } },
        { "setModulatorType", [] (ModProcessor& p, RampMod&) { p.setModulatorType (1, AutoMod::none); } },
        { "setModulatorCount", [] (ModProcessor& p, RampMod&) { p.setModulatorCount (1); } },
        { "removeLink", [] (ModProcessor&, RampMod& m) { m.removeLink (0); } },
        { "depth 0", [] (ModProcessor&, RampMod& m) { m.setLinkDepth (0, 0.0f); } },
        { "clearLinks", [] (ModProcessor&, RampMod& m) { m.clearLinks(); } },
        { "removeModLinks", [] (ModProcessor& p, RampMod&) { p.removeModLinks (0, 1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.edit);
        ModProcessor p (2);
        auto& param = *p.own[0];
        param.modulationOffsetEnabled = true;
        param.setRealValue (0.2f);
        p.own[1]->setRealValue (0.1f);
        // Holds a reference of its own, because some edits take the modulator out of the processor
        // and its call count is read afterwards.
        juce::ReferenceCountedObjectPtr<RampMod> mod (p.addMod (new RampMod (0.3f)));
        mod->addLink (&param, 1.0f);
        mod->addLink (p.own[1], 1.0f);

        p.prepareToPlay (modulationRate, blockSize);
        runBlocks (p, 1, blockSize);
        // Makes sure that modulation really reached the target, 0.2 + 0.3, before the edit.
        // Otherwise a return to 0.2 would prove nothing.
        ASSERT_NEAR (param.getRealValue(), 0.5f, 1e-6f);

        c.apply (p, *mod);

        {
            const tamberlo::test::LockHeldElsewhere busy (p.getModsLock());
            runBlocks (p, 1, blockSize);
        }

        // Counted after the block with the stale list, in which the old modulator may still run.
        // From here on the lock is free and the copy gets refreshed.
        const int callsBefore = mod->processCalls.load();
        runBlocks (p, 2, blockSize);
        const auto vo = param.getValueObject();
        EXPECT_NEAR (vo->getValue(), 0.2f, 1e-6f);
        EXPECT_EQ (vo->getModulationOffset(), 0.0f);
        EXPECT_EQ (vo->getDisplayModulation(), 0.0f);

        // The prefix matches setModulatorType and setModulatorCount. The link edits keep the
        // modulator in the list, so its call count may go on rising and is not checked.
        const bool modulatorGone = juce::String (c.edit).startsWith ("set") || juce::String (c.edit) == "removeModulator";
        if (modulatorGone)
            EXPECT_EQ (mod->processCalls.load(), callsBefore) << "the old modulator still runs";
        else if (juce::String (c.edit) == "removeModLinks")
            EXPECT_NEAR (p.own[1]->getRealValue(), 0.4f, 1e-6f) << "a link outside the range stays";
    }
}

// The range runs from first up to, but not including, first + count, and parts outside the
// parameter list are ignored: 5 + 3 removes only parameter 5, and -1 + 2 removes only parameter 0.
// Both the regular and the meta list must lose the same links.
TEST (Modulation, RemoveModLinksTakesARangeOfParametersFromEveryList)
{
    struct Case
    {
        int first, count;
        std::vector<int> remaining; // parameter indexes still linked from the regular modulator
    };
    const Case cases[] = {
        { 2, 2, { 0, 1, 4, 5 } },
        { 5, 3, { 0, 1, 2, 3, 4 } },
        { -1, 2, { 1, 2, 3, 4, 5 } },
        { 0, 0, { 0, 1, 2, 3, 4, 5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " + " + juce::String (c.count));
        ModProcessor p (6);
        auto* mod = p.addMod (new RampMod (0.1f));
        auto* meta = p.addMetaMod();
        for (int i = 0; i < 6; ++i)
        {
            mod->addLink (p.own[i], 0.5f);
            meta->addLink (p.own[i], 0.5f);
        }

        struct Counter : juce::ChangeListener
        {
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
            int messages = 0;
        } counter;
        p.getModulatorBroadcaster().addChangeListener (&counter);

        p.removeModLinks (c.first, c.count);

        // The casts give both pointers one type, which the braced list needs to be iterated.
        for (auto* list : { static_cast<AutoMod*> (mod), static_cast<AutoMod*> (meta) })
        {
            std::vector<int> linked;
            for (const auto& link : list->getLinks())
                linked.push_back (p.indexOfParam (link.target.get()));
            EXPECT_EQ (linked, c.remaining) << list->getDisplayName();
        }

        // A ChangeBroadcaster delivers its messages later on the message thread, so the queue has
        // to be pumped before the counter can move.
        EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return counter.messages > 0; }, 2000));
        // The counter is destroyed before the processor at the end of each pass, so leaving it
        // registered would give the broadcaster a dangling pointer.
        p.getModulatorBroadcaster().removeChangeListener (&counter);
    }
}

// With a 44100 host the modulator must see 88200 and twice the samples, 256 for a block of 128. At
// 96000 the factor is 1 and both stay as the host gave them.
TEST (Modulation, MasterModulatorsRunAtTheProcessingRateAndLatchTheirDisplay)
{
    struct Case
    {
        double hostRate;
        double expectedRate;
        int factor;
    };
    for (const auto& c : { Case { 44100.0, 88200.0, 2 }, Case { 96000.0, 96000.0, 1 } })
    {
        SCOPED_TRACE (c.hostRate);
        ModProcessor p (1, false);
        p.setAsMasterProcessor (true);
        auto& param = *p.own[0];
        // Unlike in the other tests nothing here sets the flag by hand, so it must already be on.
        // Without it the offset checks below could not hold.
        ASSERT_TRUE (param.modulationOffsetEnabled.load());

        auto* mod = p.addMod (new RampMod (0.25f));
        mod->addLink (&param, 1.0f);
        p.prepareToPlay (c.hostRate, 128);
        runBlocks (p, 1, 128);

        EXPECT_DOUBLE_EQ (mod->lastSampleRate.load(), c.expectedRate);
        EXPECT_EQ (mod->lastNumSamples.load(), 128 * c.factor);
        EXPECT_FLOAT_EQ (param.getValueObject()->getModulationOffset(), 0.25f);
        EXPECT_FLOAT_EQ (param.getDisplayModulation(), 0.25f) << "the master latches what it committed";
    }
}

// The knob feeds parameter 0 and is itself moved by a regular modulator in the same block, which
// makes the order of reading and committing visible. Parameter 0 gets 50 / 100 = 0.5; reading the
// knob after its modulation would give 0.9.
TEST (Modulation, MetaKnobIsBothASourceAndAFlaggedTarget)
{
    ModProcessor p (1);
    auto* meta = p.addMetaMod();
    meta->getMetaParam().setRealValue (50.0f);
    meta->addLink (p.own[0], 1.0f);
    p.addMod (new RampMod (0.2f))->addLink (&meta->getMetaParam(), 1.0f);

    p.prepareToPlay (modulationRate, blockSize);
    runBlocks (p, 1, blockSize);

    // The knob's own value is read before this block's modulation reaches it.
    EXPECT_NEAR (p.own[0]->getRealValue(), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (meta->getMetaParam().getValueObject()->getModulationOffset(), 0.2f);
    // The knob's range is 200 wide, so an offset of 0.2 moves it by 40, from 50 to 90.
    EXPECT_NEAR (meta->getMetaParam().getValueObject()->getValue(), 90.0f, 1e-3f);
}

// Each row also sets the input that its mode must ignore: the silent effect gets a note, and the
// instrument without notes gets audio at 0.5. A held note counts as 1.0 whatever its velocity,
// here 0.8.
TEST (Modulation, InputLevelIsTheBlockRmsOrTheHeldNotesOfAnInstrument)
{
    struct Case
    {
        const char* name;
        bool instrument;
        bool noteHeld;
        float level, expected;
    };
    const Case cases[] = {
        { "effect: rms of channel 0", false, false, 0.5f, 0.5f },
        { "effect: silence", false, true, 0.0f, 0.0f },
        { "instrument without notes", true, false, 0.5f, 0.0f },
        { "instrument with a held note", true, true, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModProcessor p (1);
        p.setInstrument (c.instrument);
        // RampMod's recorded level starts at -1, so a modulator that never ran would fail every
        // row. No link is needed for it to be processed.
        auto* mod = p.addMod (new RampMod (0.0f));
        p.prepareToPlay (modulationRate, blockSize);

        // Filled by hand because runBlocks passes an empty MIDI buffer and could not deliver the
        // note.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), c.level, blockSize);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), c.level, blockSize);
        juce::MidiBuffer midi;
        if (c.noteHeld)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        p.processBlock (buffer, midi);

        EXPECT_NEAR (mod->lastInputLevel.load(), c.expected, 1e-6f);
    }
}

// Both parameters are linked at depth 1, but only the first has audio rate switched on. RampMod
// adds its value to the targets that offer an audio-rate input and skips the others, so the second
// link has no effect at all.
TEST (Modulation, AudioRateModulatorsFeedOnlyTheAudioRatePath)
{
    ModProcessor p (2);
    auto& fast = *p.own[0];
    auto& slow = *p.own[1];
    fast.getValueObject()->setAudioRate (true);
    fast.setRealValue (0.3f);
    slow.setRealValue (0.3f);

    auto* mod = p.addMod (new RampMod (0.25f, 0.0f, AutoMod::audioRate));
    mod->addLink (&fast, 1.0f);
    mod->addLink (&slow, 1.0f);

    p.prepareToPlay (modulationRate, blockSize);
    runBlocks (p, 3, blockSize);

    EXPECT_EQ (mod->audioRateCalls.load(), 3);
    EXPECT_EQ (mod->processCalls.load(), 3) << "its per-block processing still runs (and does nothing in the real kind)";
    EXPECT_TRUE (fast.getValueObject()->isAudioRateRendered());
    EXPECT_EQ (fast.getValueObject()->getModulationColour(), mod->colour);
    // A block sum would have shown up here as 0.3 + 0.25 = 0.55.
    EXPECT_FLOAT_EQ (fast.getValueObject()->getValue(), 0.3f) << "no block sum for audio-rate links";
    EXPECT_FLOAT_EQ (slow.getValueObject()->getValue(), 0.3f);
    EXPECT_EQ (slow.getValueObject()->getAudioRateInput(), nullptr);
}

// This thread does all the editing while the other one only calls processBlock, so raw modulator
// pointers fetched here cannot be removed by someone else between lookup and use.
TEST (ModulationThreads, EditingLinksAndListsWhileBlocksRun)
{
    ModProcessor p (8);
    for (auto* param : p.own)
        param->modulationOffsetEnabled = true;
    p.prepareToPlay (modulationRate, blockSize);

    // Both are shared between the threads, hence atomic, and they are declared before the thread
    // that captures them by reference.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           while (! stop.load())
                           {
                               buffer.clear();
                               p.processBlock (buffer, midi);
                               blocks.fetch_add (1);
                           }
                       });

    // The fixed seed repeats the same random numbers on every run; only the timing against the
    // audio thread differs.
    std::mt19937 random (11);
    // The argument must be above 0, as it is the divisor of the remainder. Callers keep to this by
    // checking counts first or by never emptying the modulator list.
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };

    for (int round = 0; round < 400; ++round)
    {
        switch (pick (6))
        {
            case 0:
                if (p.getNumMods() < 12)
                    p.addMod (new RampMod (0.01f * (float) pick (50), 0.0001f))->addLink (p.own[pick (8)], 0.5f);
                break;
            case 1:
                // Picks from index 1 upwards and only when there is more than one modulator, so
                // slot 0 stays and getNumMods never falls to 0.
                if (p.getNumMods() > 1)
                    p.removeModulator (1 + pick (p.getNumMods() - 1));
                break;
            case 2:
                // Depths run from -0.5 to 0.5 in steps of 0.25, including 0, so inactive links are
                // mixed in too.
                if (auto* mod = p.getMod (pick (p.getNumMods())))
                    mod->addLink (p.own[pick (8)], 0.25f * (float) (pick (5) - 2));
                break;
            case 3:
                if (auto* mod = p.getMod (pick (p.getNumMods())))
                    if (mod->getNumLinks() > 0)
                        mod->setLinkDepth (pick (mod->getNumLinks()), 0.1f);
                break;
            case 4:
                // The range may run past the last parameter, for example 7 + 3 with 8 parameters.
                p.removeModLinks (pick (8), 1 + pick (3));
                break;
            default:
                if (round % 50 == 0)
                    p.addMetaMod()->addLink (p.own[pick (8)], 1.0f);
                break;
        }

        if (round % 20 == 0)
            tamberlo::test::pumpMessages (2);
    }

    // Waits for 20 more blocks after the last edit, so the audio thread also runs with the final
    // state of the lists before it is stopped.
    const auto target = blocks.load() + 20;
    while (blocks.load() < target)
        std::this_thread::yield();
    stop = true;
    // Must come before the blocks below, so that only one thread ever calls processBlock at a
    // time.
    audio.join();

    // After the edits the lists still work: a fresh modulator moves its target.
    for (int i = 0; i < p.getNumMods(); ++i)
        p.getMod (i)->clearLinks();
    auto* last = p.addMod (new RampMod (0.25f));
    last->addLink (p.own[0], 1.0f);
    runBlocks (p, 2, blockSize);
    EXPECT_GT (last->processCalls.load(), 0);
    EXPECT_FLOAT_EQ (p.own[0]->getValueObject()->getModulationOffset(), 0.25f);
}
