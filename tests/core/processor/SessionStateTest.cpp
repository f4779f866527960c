/*
 * Exercises saving and restoring a processor: parameters, node volumes, meta, extra state,
 * modulator links and plugin settings, first in whole round trips, then with old, damaged and
 * badly timed input. Most tests save from one processor, edit the tree or the bytes, and restore
 * into another, so a value cannot pass by merely staying where it was. A restore is applied by a
 * loader thread that the message loop starts, so startLoad leaves work pending and waitUntilLoaded
 * sees it through. The settings file belongs to a processor name, so tests that depend on its
 * content use names of their own.
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SettingsFiles.h"
#include "core/shared/SharedConstants.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <vector>

namespace
{
// Has parameters for the different ways of being kept: gain and rate go into the session, while
// the persistence modes of the other two keep them out of what save writes. The order of the
// addParam calls matters, because saved modulator links name a parameter by its index, gain being
// 0 and rate 1.
class SessionProcessor : public tamberlo::test::TestProcessor
{
public:
    explicit SessionProcessor (const juce::String& processorName = "Session Test")
        : TestProcessor (0, processorName)
    {
        // Replaces the declared range of 0 to 1 first, because the tests use values such as -40
        // and -12 that lie outside it.
        gain.setRange (-60.0f, 6.0f);
        gain.setRealValue (0.0f);
        sessionOnly.persistenceMode = 1;
        fromSettings.persistenceMode = 2;
        addParam (&gain);
        addParam (&rate);
        addParam (&sessionOnly);
        addParam (&fromSettings);
        registerParameters();
    }

    // The parameters are members of this class and are destroyed before the base classes, so the
    // shut-down has to come here, while a loader that is still at work can find them.
    ~SessionProcessor() override { shutDownProcessor(); }

    void saveExtraState (juce::ValueTree tree) override { tree.setProperty ("extra", extra, nullptr); }
    // The fallback of -1 differs from the initial 0, so a tree that came without the property can
    // be told from one that was never read.
    void loadExtraState (juce::ValueTree tree) override { extra = tree.getProperty ("extra", -1); }

    MidiParam gain { "Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam rate { "Rate", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam sessionOnly { "Session Only", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam fromSettings { "From Settings", juce::NormalisableRange<float> (0.0f, 1.0f) };
    int extra = 0;
};

// Empty, one byte, cut short, every third byte flipped and random bytes.
std::vector<juce::MemoryBlock> damagedBlobsOf (const juce::MemoryBlock& good)
{
    // XOR with a mask that is not zero changes each byte it meets. The loop starts at 0, so the
    // damage begins at the front of the stream, where a ValueTree writes its type name.
    juce::MemoryBlock flipped (good);
    for (size_t i = 0; i < flipped.getSize(); i += 3)
        flipped[i] = (char) (flipped[i] ^ 0x5a);
    juce::MemoryBlock random (4096);
    // A fixed seed gives the same 4096 bytes in each run, so a failure can be repeated.
    juce::Random r (99);
    r.fillBitsRandomly (random.getData(), random.getSize());

    // The good blob must hold at least one byte: the third entry copies its first byte, and for an
    // empty block the size less one would wrap round to a huge count.
    return { {},
             juce::MemoryBlock (1, true),
             juce::MemoryBlock (good.getData(), 1),
             juce::MemoryBlock (good.getData(), good.getSize() / 2),
             juce::MemoryBlock (good.getData(), good.getSize() - 1),
             flipped,
             random };
}

// Gives the binary form that load and readFromData take without going through save, so a test can
// restore a tree it has edited by hand.
juce::MemoryBlock toBlock (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}
} // namespace

TEST (SessionState, HostRoundTripRestoresParametersNodesMetaAndExtraState)
{
    SessionProcessor source;
    source.gain.setRealValue (-12.0f);
    source.rate.setRealValue (0.75f);
    source.getOutNode().getVolume().setRealValue (-6.0f);
    source.extra = 42;
    source.getMetaTree().setProperty ("name", "Crunchy", nullptr);
    source.getMetaTree().appendChild (juce::ValueTree ("asset").setProperty ("id", 7, nullptr), nullptr);

    const auto saved = source.save();
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    ASSERT_TRUE (tree.hasType ("state"));
    EXPECT_EQ (tree.getProperty ("name").toString(), "Crunchy");
    EXPECT_TRUE (tree.getChild (0).hasType ("asset")) << "the asset copy comes first";
    // The child is named after the processor with the space taken out: "Session Test" becomes
    // "SessionTest". Parameter children follow the same rule, hence "SessionOnly" below.
    const auto session = tree.getChildWithName ("SessionTest");
    ASSERT_TRUE (session.isValid());
    EXPECT_EQ (session.getProperty ("loaded_preset").toString(), "Crunchy");
    EXPECT_TRUE (session.getChild (0).hasType ("intPlugEnabled")) << "the switch is written first";
    EXPECT_FALSE (session.getChildWithName ("SessionOnly").isValid()) << "persistence mode 1 stays out";
    EXPECT_FALSE (session.getChildWithName ("FromSettings").isValid()) << "persistence mode 2 stays out";

    SessionProcessor restored;
    restored.load (saved);
    EXPECT_NEAR (restored.gain.getRealValue(), -12.0f, 1e-4f);
    EXPECT_NEAR (restored.rate.getRealValue(), 0.75f, 1e-5f);
    EXPECT_NEAR (restored.getOutNode().getVolume().getRealValue(), -6.0f, 1e-4f);
    EXPECT_EQ (restored.extra, 42);
    EXPECT_EQ (restored.getMetaTree().getProperty ("name").toString(), "Crunchy");
    EXPECT_EQ ((int) restored.getMetaTree().getChildWithName ("asset").getProperty ("id"), 7);

    // Comparing whole blocks also catches what the single checks above miss, such as children in
    // another order or a float that drifts a little on each round trip.
    EXPECT_EQ (restored.save(), saved) << "a second save of the restored state is identical";
}

TEST (SessionState, LegacyFormsAreAccepted)
{
    SessionProcessor source;
    source.gain.setRealValue (-24.0f);
    // The copy is detached from the state around it, so the legacy forms below can carry the
    // session without its usual parent.
    juce::ValueTree session = [&]
    {
        juce::ValueTree state ("state");
        source.saveState (state);
        return state.getChildWithName ("SessionTest").createCopy();
    }();

    // The session as hexadecimal text of its binary stream.
    {
        juce::ValueTree legacy ("state");
        // A group size of 0 puts no spaces between the bytes, so the text is one run of digits,
        // two for each byte. The two toBlock temporaries live to the end of the statement, which
        // keeps the data pointer valid while the text is made.
        legacy.setProperty ("state", juce::String::toHexString (toBlock (session).getData(), (int) toBlock (session).getSize(), 0), nullptr);
        SessionProcessor restored;
        restored.load (toBlock (legacy));
        EXPECT_NEAR (restored.gain.getRealValue(), -24.0f, 1e-4f);
    }

    // A child beats a hexadecimal property.
    {
        SessionProcessor other;
        other.gain.setRealValue (-3.0f);
        juce::ValueTree both ("state");
        other.saveState (both);
        // The child holds -3 and the text holds -24, so the gain read back tells which of the two
        // was used.
        both.setProperty ("state", juce::String::toHexString (toBlock (session).getData(), (int) toBlock (session).getSize(), 0), nullptr);
        SessionProcessor restored;
        restored.load (toBlock (both));
        EXPECT_NEAR (restored.gain.getRealValue(), -3.0f, 1e-4f);
    }

    // "AutoFilter" sessions restore into "FlowFilter", not the other way round.
    {
        SessionProcessor old ("AutoFilter");
        old.gain.setRealValue (-9.0f);
        const auto saved = old.save();

        SessionProcessor flow ("FlowFilter");
        flow.load (saved);
        EXPECT_NEAR (flow.gain.getRealValue(), -9.0f, 1e-4f);

        SessionProcessor newer ("FlowFilter");
        newer.gain.setRealValue (-15.0f);
        SessionProcessor autoFilter ("AutoFilter");
        autoFilter.load (newer.save());
        // The initial gain of 0 is still there, where a session that had been taken would have
        // left -15.
        EXPECT_NEAR (autoFilter.gain.getRealValue(), 0.0f, 1e-4f);
    }
}

TEST (SessionState, SessionOnlyParametersNeedAFullSession)
{
    SessionProcessor source;
    juce::ValueTree state ("state");
    source.saveState (state);
    auto session = state.getChildWithName ("SessionTest");
    source.sessionOnly.setRealValue (0.6f);
    // Mode 1 keeps this parameter out of saveState for the whole processor, so its value is put
    // into the session by hand.
    source.sessionOnly.saveState (session);

    SessionProcessor without;
    without.load (toBlock (state));
    // The 0.6 is in the session but is passed over, since nothing marks the session as a full one
    // yet.
    EXPECT_FLOAT_EQ (without.sessionOnly.getRealValue(), 0.0f);

    // An empty child of type "session" is the mark of a full session. The variable refers to the
    // same node that sits inside state, so the child added here is in the bytes written next.
    session.appendChild (juce::ValueTree ("session"), nullptr);
    SessionProcessor with;
    with.load (toBlock (state));
    EXPECT_NEAR (with.sessionOnly.getRealValue(), 0.6f, 1e-5f);
}

TEST (SessionState, MasterKeepsItsSwitchANestedProcessorTakesTheSavedOne)
{
    SessionProcessor source;
    source.getEnabledParam().setRealValue (0.0f);
    const auto saved = source.save();

    SessionProcessor nested;
    nested.load (saved);
    EXPECT_FLOAT_EQ (nested.getEnabledParam().getRealValue(), 0.0f);

    SessionProcessor master;
    master.setAsMasterProcessor (true);
    // The start-up load has to be over first, so that the load of the saved state is the only one
    // that could move the switch.
    master.waitUntilLoaded();
    master.load (saved);
    EXPECT_FLOAT_EQ (master.getEnabledParam().getRealValue(), 1.0f);
}

TEST (SessionState, DamagedBlobsLeaveTheProcessorAsItWas)
{
    SessionProcessor source;
    source.gain.setRealValue (-30.0f);
    source.rate.setRealValue (0.2f);
    source.getMetaTree().setProperty ("name", "Source", nullptr);
    const auto good = source.save();

    for (const auto& blob : damagedBlobsOf (good))
    {
        SCOPED_TRACE ("blob of " + juce::String ((int) blob.getSize()) + " bytes");

        // A state that differs from the defaults everywhere a load could touch it: a picked
        // session, meta with an asset, parameters and nodes moved after that load, modulator
        // links and the class's extra state.
        SessionProcessor target;
        // A good load comes first, so that there is a picked session for the damaged blob to
        // disturb; the edits after it make the current values differ from that session too. A
        // failed load that fell back to either the defaults or the last session would therefore
        // show.
        target.load (good);
        target.gain.setRealValue (-6.0f);
        target.rate.setRealValue (0.8f);
        target.sessionOnly.setRealValue (0.4f);
        target.getInNode().getVolume().setRealValue (-3.0f);
        target.getOutNode().getVolume().setRealValue (-9.0f);
        target.extra = 17;
        target.getMetaTree().setProperty ("name", "Before", nullptr);
        target.getMetaTree().appendChild (juce::ValueTree ("asset").setProperty ("id", 3, nullptr), nullptr);
        target.setModulatorCount (2);
        target.getModulators()[1]->addLink (&target.rate, 0.4f);

        // Three views are kept, because the saved bytes alone would not show whether the meta tree
        // or the picked session tree had been replaced.
        const auto before = target.save();
        const auto metaBefore = target.getMetaTree().toXmlString();
        const auto stateBefore = target.getStateTree().toXmlString();

        target.load (blob);

        const auto after = target.save();
        // The XML is compared first because a mismatch then prints as readable text; the byte
        // comparison after it is the stricter one.
        EXPECT_EQ (juce::ValueTree::readFromData (after.getData(), after.getSize()).toXmlString(),
                   juce::ValueTree::readFromData (before.getData(), before.getSize()).toXmlString());
        EXPECT_TRUE (after == before) << "the saved state is the same byte for byte";
        EXPECT_EQ (target.getMetaTree().toXmlString(), metaBefore);
        EXPECT_EQ (target.getStateTree().toXmlString(), stateBefore) << "the picked session stays";
        // This value never reaches the saved bytes, as its persistence mode keeps it out, so it
        // needs a check of its own.
        EXPECT_NEAR (target.sessionOnly.getRealValue(), 0.4f, 1e-5f);
    }
}

TEST (SessionState, DamagedBlobsLeaveASamplePlayerAsItWas)
{
    const auto saveOf = [] (SamplePlayer& player)
    {
        juce::MemoryBlock block;
        player.getStateInformation (block);
        return block;
    };

    SamplePlayer source;
    source.setLoopMode (false);
    source.setCue (2, 0.3f);
    const auto good = saveOf (source);

    for (const auto& blob : damagedBlobsOf (good))
    {
        SCOPED_TRACE ("blob of " + juce::String ((int) blob.getSize()) + " bytes");
        SamplePlayer target;
        target.setStateInformation (good.getData(), (int) good.getSize());
        // The restore only posts the start of its loader, so a thread that is not running may
        // simply not have begun. Pumping first lets it start, and the wait after that then means
        // the load has ended.
        tamberlo::test::pumpMessages (30);
        ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! target.getLoader().isThreadRunning(); }));
        // The good blob has cue 2 set; cue 5 and the two values below are set after its load, so
        // falling back to that blob would change the bytes.
        target.setCue (5, 0.6f);
        target.getLoopOut().setRealValue (0.4f);
        target.getParamIfExists (SamplePlayer::tempoIndex)->setRealValue (2.0f);
        const auto before = saveOf (target);

        target.setStateInformation (blob.getData(), (int) blob.getSize());
        tamberlo::test::pumpMessages (30);
        // Both waits are needed again here: if the damaged blob did start a load, it has to finish
        // before the states are compared.
        ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! target.getLoader().isThreadRunning(); }));

        EXPECT_TRUE (saveOf (target) == before) << "the saved state is the same byte for byte";
        EXPECT_EQ (target.getPlayMode(), SamplePlayer::sampleMode);
        EXPECT_FLOAT_EQ (target.getCueControl().getCue (5), 0.6f);
        EXPECT_FLOAT_EQ (target.getLoopOut().getRealValue(), 0.4f);
    }
}

TEST (SessionState, SaveDuringALoadWritesThePendingSession)
{
    SessionProcessor source;
    source.gain.setRealValue (-18.0f);
    const auto saved = source.save();

    // A master that has been playing waits for its fade before applying; with no more blocks
    // coming that takes about 500 ms, which leaves time to save in the middle of the load.
    SessionProcessor master;
    master.setAsMasterProcessor (true);
    master.waitUntilLoaded();
    master.prepareToPlay (96000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Twenty blocks of 512 samples at 96000 Hz are 10240 samples, a little over 100 ms of playing,
    // to bring the fade up from silence.
    for (int block = 0; block < 20; ++block)
        master.processBlock (buffer, midi);
    // At -100 dB there would be no fade for the load to wait for, and the save below might come
    // after the load had been applied.
    ASSERT_GT (master.getBypassFadeDb(), -100.0f);
    master.setStateInformation (saved.getData(), (int) saved.getSize());
    // The pump gives up at its time limit, so the assertion after it is what makes sure that the
    // loader really is running.
    tamberlo::test::pumpUntil ([&] { return master.getLoader().isThreadRunning(); });
    ASSERT_TRUE (master.getLoader().isThreadRunning());

    const auto duringLoad = master.save();
    // Checked straight after the save: with the loader still running, the -18 found below comes
    // from the pending session and not from a load that had already finished.
    EXPECT_TRUE (master.getLoader().isThreadRunning()) << "saving does not stop the load";
    const auto tree = juce::ValueTree::readFromData (duringLoad.getData(), duringLoad.getSize());
    const auto gainChild = tree.getChildWithName ("SessionTest").getChildWithName ("Gain");
    // Read from the saved tree and not from the master, whose own gain need not have changed yet.
    EXPECT_NEAR ((double) gainChild.getProperty ("value"), -18.0, 1e-4);

    master.waitUntilLoaded();
    EXPECT_NEAR (master.gain.getRealValue(), -18.0f, 1e-4f);
}

// A restore only posts the start of its loader: a save before that start, as a host may make
// right after restoring (or a rack saving a slot it has just restored), writes the restored
// session, not the values the processor still holds.
TEST (SessionState, SaveBeforeTheLoaderStartsWritesTheRestoredSession)
{
    SessionProcessor source;
    source.gain.setRealValue (-18.0f);
    source.extra = 7;
    const auto saved = source.save();
    // The tree that is read is a temporary, but ValueTree nodes are counted by reference, so the
    // session child returned stays alive without its parent.
    const auto sessionOf = [] (const juce::MemoryBlock& block)
    { return juce::ValueTree::readFromData (block.getData(), block.getSize()).getChildWithName ("SessionTest"); };

    for (const bool fromHost : { true, false })
    {
        SCOPED_TRACE (fromHost ? "restored by the host" : "reloaded");
        SessionProcessor target;
        // Ends whatever load may be under way, so that the check of the loader below speaks only
        // of the restore that follows.
        target.waitUntilLoaded();
        if (fromHost)
            target.startLoad (saved);
        else
            target.reloadState (juce::ValueTree::readFromData (saved.getData(), saved.getSize()));
        // Messages must not be pumped between the restore and the save: the loader could then
        // start, and the moment under test would be gone.
        ASSERT_FALSE (target.getLoader().isThreadRunning()) << "the loader starts from the message loop";

        const auto early = sessionOf (target.save());
        EXPECT_NEAR ((double) early.getChildWithName ("Gain").getProperty ("value"), -18.0, 1e-4);
        // The extra state is checked as well, because it is written by an override of the class
        // and the target's own member need not hold 7 yet.
        EXPECT_EQ ((int) early.getProperty ("extra"), 7);

        target.waitUntilLoaded();
        EXPECT_NEAR (target.gain.getRealValue(), -18.0f, 1e-4f);
        EXPECT_EQ (target.extra, 7);
        EXPECT_NEAR ((double) sessionOf (target.save()).getChildWithName ("Gain").getProperty ("value"), -18.0, 1e-4);
    }
}

TEST (SessionState, ASecondLoadReplacesTheFirst)
{
    SessionProcessor a, b;
    a.gain.setRealValue (-40.0f);
    b.gain.setRealValue (-2.0f);

    SessionProcessor master;
    master.setAsMasterProcessor (true);
    master.waitUntilLoaded();
    const auto first = a.save(), second = b.save();
    master.setStateInformation (first.getData(), (int) first.getSize());
    // Gives the first loader time to start, so the second restore meets a load that has begun and
    // not just a start still waiting in the message queue.
    tamberlo::test::pumpMessages (30);
    master.setStateInformation (second.getData(), (int) second.getSize());
    master.waitUntilLoaded();
    EXPECT_NEAR (master.gain.getRealValue(), -2.0f, 1e-4f);
}

TEST (SessionLoaderThreads, ALoadInFlightIsWaitedForNeverKilled)
{
    // A load step that takes longer than any stop limit and does not look at the exit flag
    // runs to its end: the loader is joined, not killed, both when the processor goes and
    // when a second load replaces the first.
    struct Case
    {
        const char* what;
        int stepMs;
        bool destroyDuringLoad;
    };
    const Case cases[] = {
        { "processor destroyed during the load", 6500, true },
        { "second load during the load", 3500, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The callback captures both shared pointers by value, so the flags outlive the target and
        // can be read after it has been destroyed.
        auto started = std::make_shared<std::atomic<bool>> (false);
        auto finished = std::make_shared<std::atomic<bool>> (false);

        tamberlo::test::TestProcessor source (1, "Slow Load");
        source.own[0]->setRealValue (0.25f);
        const auto first = source.save();
        source.own[0]->setRealValue (0.75f);
        const auto second = source.save();

        auto target = std::make_unique<tamberlo::test::TestProcessor> (1, "Slow Load");
        const int stepMs = c.stepMs;
        // Has to be in place before startLoad, since the loader thread is what calls it.
        target->onLoadExtraState = [started, finished, stepMs] (juce::ValueTree)
        {
            // exchange returns the old value: the first load finds false and goes on to sleep, a
            // later one finds true and returns at once, so only one load is slow.
            if (started->exchange (true))
                return;
            juce::Thread::sleep (stepMs);
            finished->store (true);
        };

        target->startLoad (first);
        // Without this wait the target could be destroyed or loaded again before the slow step had
        // begun, and neither case would test a load in flight.
        ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return started->load(); }, tamberlo::test::slowWorkLimitMs));

        if (c.destroyDuringLoad)
        {
            // Has to block until the loader has left its sleep of 6500 ms; finished is set as the
            // last thing in that step.
            target.reset();
            EXPECT_TRUE (finished->load()) << "the processor went while its loader was still running";
            continue;
        }

        // Asked for while the first load sleeps. The first has to run to its end, and the second
        // then moves the value from 0.25 to 0.75.
        target->load (second);
        EXPECT_TRUE (finished->load()) << "the first load was cut off";
        EXPECT_FLOAT_EQ (target->own[0]->getRealValue(), 0.75f) << "the second load was not applied";
    }
}

TEST (PluginSettings, FirstStartThenSaveAndRestart)
{
    const auto file = SettingsFiles::settingsFileFor ("Settings Test");
    file.deleteRecursively();
    file.createDirectory(); // a folder in the file's place is replaced by the file

    {
        SessionProcessor master ("Settings Test");
        master.setAsMasterProcessor (true);
        master.waitUntilLoaded();
        EXPECT_EQ (master.getSettingsTree().getProperty ("pluginName").toString(), "Settings Test");
        EXPECT_FALSE (master.armToRec);
        EXPECT_TRUE (master.getQuickLaunchName (3).isEmpty());

        master.armToRec = true;
        master.setQuickLaunchName (2, "Big Beat");
        master.fromSettings.setRealValue (0.8f);
        // The master goes at the end of this block, and the file is read only after that, as a
        // restart would find it.
        master.getLiveParam().setRealValue (1.0f);
    }

    ASSERT_TRUE (file.existsAsFile());
    const auto saved = SettingsFiles::readTree (file);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (saved.hasProperty ("favorite" + juce::String (i))) << i;

    SessionProcessor restarted ("Settings Test");
    restarted.setAsMasterProcessor (true);
    restarted.waitUntilLoaded();
    EXPECT_TRUE (restarted.armToRec);
    EXPECT_EQ (restarted.getQuickLaunchName (2), "Big Beat");
    EXPECT_NEAR (restarted.fromSettings.getRealValue(), 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ (restarted.getLiveParam().getRealValue(), 1.0f);

    // A session does not touch a parameter that lives in the settings.
    SessionProcessor other;
    other.fromSettings.setRealValue (0.1f);
    restarted.load (other.save());
    EXPECT_NEAR (restarted.fromSettings.getRealValue(), 0.8f, 1e-5f);
}

// A settings load asked for before a host restore can still be writing values while the
// restore puts its own in place: here its first write waits until the host has restored. The
// values the restore set stay; the rest of the settings load.
TEST (SettingsLoaderThreads, ARestoreWinsOverASettingsLoadAskedForBeforeIt)
{
    const juce::String name ("Restore Settings Test");
    // A file left by an earlier run would bring its own values, so the only settings are those the
    // first processor leaves behind.
    SettingsFiles::settingsFileFor (name).deleteFile();
    {
        SessionProcessor last (name);
        last.setAsMasterProcessor (true);
        ASSERT_TRUE (last.waitUntilLoaded());
        last.fromSettings.setRealValue (0.8f);
        last.armToRec = true;
    }

    SessionProcessor project (name);
    project.fromSettings.setRealValue (0.3f);
    const auto restored = project.save();

    // The event and the flag are declared before the master because its callback holds references
    // to them: locals are destroyed in reverse order, so both outlast the processor and its
    // loader.
    juce::WaitableEvent hostRestored;
    std::atomic<bool> loaderWaits { false };
    SessionProcessor master (name);
    // Set before the callback is attached, so this change does not run it.
    master.sessionOnly.setRealValue (0.6f);
    master.sessionOnly.onChange = [&]
    {
        // Only the first change made off the message thread waits. The message thread must never
        // stop here, as it is the one that makes the restore and gives the signal.
        if (! juce::MessageManager::existsAndIsCurrentThread() && ! loaderWaits.exchange (true))
            hostRestored.wait (tamberlo::test::slowWorkLimitMs);
    };
    master.setAsMasterProcessor (true);
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return loaderWaits.load(); }));
    // Asked for while the settings loader is held in the callback, which fixes the order: settings
    // load begun, host restore made, settings load resumed.
    master.startLoad (restored);
    hostRestored.signal();
    // To its end: the restore's own load, which the message loop starts, would stop it.
    ASSERT_TRUE (master.getLoader().waitForThreadToExit (tamberlo::test::slowWorkLimitMs));
    // This wait serves the message loop again, so the restore's own load can now start and finish.
    ASSERT_TRUE (master.waitUntilLoaded());

    EXPECT_NEAR (master.fromSettings.getRealValue(), 0.3f, 1e-5f) << "the settings load wrote over the restore";
    // Guards against passing by dropping the settings load altogether: the flag is true only if
    // that load was carried on.
    EXPECT_TRUE (master.armToRec) << "the rest of the settings load";
}

TEST (ModulatorList, CountRemoveAndKindsWithoutAClass)
{
    SessionProcessor p;
    p.setModulatorCount (3);
    EXPECT_EQ (p.getModulators().size(), 3);
    EXPECT_EQ (p.getModulatorStates().size(), 3);

    // A count of 0 does empty the list, unlike removing the last entry further down, which leaves
    // one of type none without links.
    p.setModulatorCount (0);
    EXPECT_EQ (p.getModulators().size(), 0);

    p.setModulatorCount (1);
    // The link gives the check for zero links after the removal something to prove.
    p.getModulators()[0]->addLink (&p.gain, 0.5f);
    p.removeModulator (0);
    ASSERT_EQ (p.getModulators().size(), 1) << "the list never empties";
    EXPECT_EQ (p.getModulators()[0]->getType(), AutoMod::none);
    EXPECT_EQ (p.getModulators()[0]->getNumLinks(), 0);

    // These two kinds are refused with a null pointer and the list keeps its size; a meta
    // modulator comes from addMetaModulator instead.
    EXPECT_EQ (p.addModulator (AutoMod::meta), nullptr);
    EXPECT_EQ (p.addModulator (AutoMod::midi), nullptr);
    EXPECT_EQ (p.getModulators().size(), 1);

    auto meta = p.addMetaModulator();
    ASSERT_NE (meta, nullptr);
    EXPECT_EQ (meta->getType(), AutoMod::meta);
}

TEST (ModulatorList, LinksAndMetaModulatorsSurviveASession)
{
    SessionProcessor source;
    source.setModulatorCount (2);
    MidiParam alias ("Gain Alias", &source.gain);
    MidiParam foreign ("Foreign", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto mod1 = source.getModulators()[1];
    mod1->addLink (&source.rate, 0.5f);
    mod1->addLink (&alias, 0.25f);   // resolves to the parameter that shares its value store
    mod1->addLink (&foreign, 0.75f); // not a parameter of the processor: written empty
    auto meta = source.addMetaModulator();
    meta->addLink (&source.gain, -0.5f);

    const auto saved = source.save();
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    const auto session = tree.getChildWithName ("SessionTest");
    // The meta modulator is not in this count, as it is kept in a list apart.
    EXPECT_EQ ((int) session.getProperty ("numOfMods"), 2);
    EXPECT_FALSE (session.getChildWithName ("mod0").getChildWithName ("modLinks").isValid()) << "no links, no child";
    const auto links = session.getChildWithName ("mod1").getChildWithName ("modLinks");
    ASSERT_EQ (links.getNumChildren(), 3);
    EXPECT_EQ ((int) links.getChild (0).getProperty ("paramIndex"), 1);
    EXPECT_EQ ((int) links.getChild (1).getProperty ("paramIndex"), 0);
    // The foreign link still takes its place as an empty child, so three links give three children
    // and only two of them come back on restoring.
    EXPECT_EQ (links.getChild (2).getNumProperties(), 0);

    SessionProcessor restored;
    restored.load (saved);
    const auto mods = restored.getModulators();
    ASSERT_EQ (mods.size(), 2);
    ASSERT_EQ (mods[1]->getNumLinks(), 2) << "the empty link is ignored";
    EXPECT_EQ (mods[1]->getLink (0).target.get(), &restored.rate);
    EXPECT_FLOAT_EQ (mods[1]->getLink (0).depth, 0.5f);
    // The link made through the alias returns on the gain parameter itself, because only index 0
    // was saved.
    EXPECT_EQ (mods[1]->getLink (1).target.get(), &restored.gain);

    const auto metas = restored.getMetaModulators();
    ASSERT_EQ (metas.size(), 1);
    ASSERT_EQ (metas[0]->getNumLinks(), 1);
    EXPECT_EQ (metas[0]->getLink (0).target.get(), &restored.gain);
    // The sign of the depth has to survive too, hence a negative one.
    EXPECT_FLOAT_EQ (metas[0]->getLink (0).depth, -0.5f);
}

TEST (ModulatorList, OlderSessions)
{
    // No "numOfMods": four modulators. Depths kept per parameter as "mod_scalars" text.
    SessionProcessor source;
    juce::ValueTree state ("state");
    source.saveState (state);
    auto session = state.getChildWithName ("SessionTest");
    session.removeProperty ("numOfMods", nullptr);
    // The place in the text is the number of the modulator: 0.5 stands second and becomes a link
    // of modulator 1. The leading 0 makes no link for modulator 0, and the sixth value, 0.9, would
    // belong to modulator 5, which a list of four does not have.
    session.getChildWithName ("Rate").setProperty ("mod_scalars", "0 0.5 0 0 0 0.9", nullptr);

    SessionProcessor restored;
    restored.load (toBlock (state));
    const auto mods = restored.getModulators();
    ASSERT_EQ (mods.size(), 4);
    EXPECT_EQ (mods[0]->getNumLinks(), 0);
    ASSERT_EQ (mods[1]->getNumLinks(), 1);
    EXPECT_EQ (mods[1]->getLink (0).target.get(), &restored.rate);
    EXPECT_FLOAT_EQ (mods[1]->getLink (0).depth, 0.5f);
}

TEST (ModulatorList, CountsBeyondTheSavedEntriesBuildNoMoreThanTheEntries)
{
    // A count raised to 2^31 - 1 once built modulators for minutes under the modulator lock.
    for (const char* key : { "numOfMods", "numOfMetaMods", "numOfMidiMods" })
    {
        SCOPED_TRACE (key);
        SessionProcessor source;
        source.setModulatorCount (2);
        source.addMetaModulator();
        juce::ValueTree state ("state");
        source.saveState (state);
        auto session = state.getChildWithName ("SessionTest");
        // One count at a time is raised to the largest int, while the children saved for the
        // modulators stay as they were.
        session.setProperty (key, std::numeric_limits<int>::max(), nullptr);
        // A loose upper bound: the children of a session also include the switch and the
        // parameters, so there are more of them than modulators.
        const auto entries = session.getNumChildren();

        SessionProcessor restored;
        restored.load (toBlock (state));
        EXPECT_LE (restored.getModulators().size(), entries);
        EXPECT_LE (restored.getMetaModulators().size(), entries);
        // The lower bounds rule out the easy way of meeting the upper ones, which would be to
        // reject the session or to build no modulators at all.
        EXPECT_GE (restored.getModulators().size(), 2) << "the saved modulators still load";
        EXPECT_GE (restored.getMetaModulators().size(), 1);
    }
}
