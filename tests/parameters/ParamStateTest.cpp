/*
 * Checks how a MidiParam writes its state into a child tree named after its identifier and reads
 * it back. Ranges, units, quantisation and value go into a session tree; mappings, key and
 * inversion go into a settings tree, joined by the value when persistenceMode asks for it. Round
 * trips save from one parameter and load into a second of the same name, while hand-made children
 * supply particular keys or leave them out. The last test watches the parameter's own paramState
 * copy.
 */
#include "ParamTestSupport.h"
#include "parameters/MidiParam.h"
#include "support/Ranges.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamberlo::test;

namespace
{
// A saved child as older versions wrote it: the keys that are always there.
juce::ValueTree legacyChild (juce::ValueTree& session, const juce::String& id, float value, int beatType, const juce::String& units)
{
    // A ValueTree is a handle on shared data, so the properties land in the session even when the
    // caller drops the returned child. Beat and pitch current ranges are left out.
    auto child = session.getOrCreateChildWithName (id, nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_min", 0.0, nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_max", 1.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_min", 0.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 1.0, nullptr);
    child.setProperty ("units", units, nullptr);
    child.setProperty ("QIndex", beatType, nullptr);
    child.setProperty ("pitch_QIndex", 1, nullptr);
    child.setProperty ("value", (double) value, nullptr);
    return child;
}
} // namespace

TEST (ParamState, SaveWritesTheKeysOfTheValueState)
{
    MidiParam p ("Drive Amount", range (0.0f, 10.0f));
    p.setRange (2.0f, 8.0f);
    p.setUnits ("dB");
    p.setRealValue (6.0f);

    juce::ValueTree session ("session");
    p.saveState (session);
    const auto child = session.getChildWithName ("DriveAmount");
    ASSERT_TRUE (child.isValid());

    EXPECT_EQ ((double) child.getProperty ("UnQ_Prop_CurrentRange_min"), 2.0);
    EXPECT_EQ ((double) child.getProperty ("UnQ_Prop_CurrentRange_max"), 8.0);
    EXPECT_EQ ((double) child.getProperty ("UnQ_Prop_MaxRange_min"), 0.0);
    EXPECT_EQ ((double) child.getProperty ("UnQ_Prop_MaxRange_max"), 10.0);
    EXPECT_EQ (child.getProperty ("units").toString(), "dB");
    EXPECT_EQ ((int) child.getProperty ("QIndex"), 0);
    EXPECT_EQ ((int) child.getProperty ("pitch_QIndex"), 1);
    EXPECT_NEAR ((double) child.getProperty ("value"), 6.0, 1.0e-6);
    EXPECT_TRUE (child.getChildWithName ("Automator").isValid());

    // Beat and pitch current ranges equal to their maximum are not written.
    EXPECT_FALSE (child.hasProperty ("Beat_Prop_CurrentRange_min"));
    EXPECT_FALSE (child.hasProperty ("Beat_Prop_CurrentRange_max"));
    EXPECT_FALSE (child.hasProperty ("Pitch_Prop_CurrentRange_min"));
    EXPECT_FALSE (child.hasProperty ("Pitch_Prop_CurrentRange_max"));
}

TEST (ParamState, SaveThenLoadRestoresRangesUnitsAndValue)
{
    juce::ValueTree session ("session");
    {
        MidiParam p ("Drive", range (0.0f, 10.0f));
        p.setRange (2.0f, 8.0f);
        p.setUnits ("dB");
        p.setRealValue (6.0f);
        p.saveState (session);
    }

    MidiParam q ("Drive", range (0.0f, 10.0f));
    // Switched off first to show that a successful load turns the parameter on again.
    q.setActive (false);
    q.loadState (session);
    EXPECT_TRUE (q.isActive());
    EXPECT_NEAR (q.getRealValue(), 6.0f, 1.0e-5f);
    EXPECT_EQ (q.getCurrentRange().start, 2.0f);
    EXPECT_EQ (q.getCurrentRange().end, 8.0f);
    EXPECT_EQ (q.getUnits(), "dB");
    EXPECT_EQ (q.paramState.getType().toString(), "Drive");
    // Every set writes the host-space proportion into the copy.
    EXPECT_NEAR ((double) q.paramState.getProperty ("value"), 0.6, 1.0e-6);
}

TEST (ParamState, BeatAndPitchQuantisationRoundTrip)
{
    juce::ValueTree session ("session");
    {
        MidiParam p ("Rate", range (0.0f, 1.0f));
        p.setQuantisedRange (1, range (0.25f, 4.0f), 0, 0);
        p.setQuantisedRange (2, range (-12.0f, 12.0f), 0, 1);
        // Beat quantisation goes on before the current range is set, so that 0.5..2 narrows the
        // beat range and not the free one; the beat keys checked after the save depend on this
        // order.
        p.setBeatQuantisation (3);
        p.getValueObject()->setCurrentRange (0.5f, 2.0f);
        p.setValueNormalised (0.3f, true);
        p.saveState (session);
        EXPECT_TRUE (session.getChildWithName ("Rate").hasProperty ("Beat_Prop_CurrentRange_min"));
    }

    MidiParam q ("Rate", range (0.0f, 1.0f));
    q.setQuantisedRange (1, range (0.25f, 4.0f), 0, 0);
    q.setQuantisedRange (2, range (-12.0f, 12.0f), 0, 1);
    q.loadState (session);

    const auto* vo = q.getValueObject().get();
    EXPECT_EQ (vo->getBeatQuantisation(), 3);
    EXPECT_TRUE (vo->isBeatQuantised());
    EXPECT_EQ (q.getUnits(), "meas");
    EXPECT_EQ (q.getCurrentRange().start, 0.5f);
    EXPECT_EQ (q.getCurrentRange().end, 2.0f);
    // 0.3 of 0.25..4 is 1.375 measures, straight quantisation gives 1.
    EXPECT_FLOAT_EQ (q.getRealValue(), 1.0f);
}

TEST (ParamState, InvertedParameterSavesTheRealValueOfItsHostProportion)
{
    juce::ValueTree session ("session");
    MidiParam p ("p", range (0.0f, 10.0f));
    p.setInverted (true);
    p.setValueNormalised (0.3f, true); // stores 0.7, real 7
    ASSERT_FLOAT_EQ (p.getRealValue(), 7.0f);
    p.saveState (session);
    EXPECT_NEAR ((double) session.getChildWithName ("p").getProperty ("value"), 3.0, 1.0e-5);

    MidiParam q ("p", range (0.0f, 10.0f));
    // The inversion has to be in place before the load, because the session holds the host's side
    // of the value: 3.0 is 0.3 of 0..10, which flips to 0.7 and gives 7 again.
    q.setInverted (true);
    q.loadState (session);
    EXPECT_NEAR (q.getRealValue(), 7.0f, 1.0e-5f);
}

TEST (ParamState, ChildWithoutValueSetsOnlyTheDefault)
{
    MidiParam p ("p", range (0.0f, 10.0f));
    p.setRange (2.0f, 8.0f);
    p.setDefault (5.0f, false);
    p.setRealValue (3.0f);
    p.setActive (false);

    juce::ValueTree session ("session");
    auto child = session.getOrCreateChildWithName ("p", nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_min", 0.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 10.0, nullptr);
    child.setProperty ("QIndex", 3, nullptr);

    // Without a "value" key the rest of the child is ignored: the range 0..10 and QIndex 3 are not
    // taken over, the parameter stays inactive, and its value goes from 3.0 to the default 5.0.
    p.loadState (session);
    EXPECT_FLOAT_EQ (p.getRealValue(), 5.0f);
    EXPECT_EQ (p.getCurrentRange().start, 2.0f);
    EXPECT_EQ (p.getValueObject()->getBeatQuantisation(), 0);
    EXPECT_FALSE (p.isActive());
}

TEST (ParamState, MissingBeatKeysResetTheBeatCurrentRange)
{
    MidiParam p ("r", range (0.0f, 1.0f));
    p.setQuantisedRange (1, range (0.25f, 4.0f), 0, 0);
    p.setBeatQuantisation (3);
    p.getValueObject()->setCurrentRange (0.5f, 1.0f);

    juce::ValueTree session ("session");
    // The child has QIndex 3 but no beat range keys. Saving leaves those keys out when the current
    // range equals the maximum, so their absence means the full 0.25..4, and the 0.5..1 set above
    // must not survive the load.
    auto child = legacyChild (session, "r", 1.0f, 3, "meas");
    p.loadState (session);
    EXPECT_EQ (p.getCurrentRange().start, 0.25f);
    EXPECT_EQ (p.getCurrentRange().end, 4.0f);
}

TEST (ParamState, LegacyPercentMixLoadsWithAHundredRange)
{
    MidiParam mix ("Mix", range (0.0f, 1.0f));
    mix.setQuantisedRange (1, range (0.25f, 4.0f), 0, 0);
    mix.setUnits ("%");

    juce::ValueTree session ("session");
    // The saved ranges say 0..1 although the value is 50, so loading has to widen the maximum and
    // the current range to 0..100 for the value to fit. The saved QIndex 3 is dropped as well.
    legacyChild (session, "Mix", 50.0f, 3, "%");
    mix.loadState (session);

    EXPECT_EQ (mix.getMaxRange().start, 0.0f);
    EXPECT_EQ (mix.getMaxRange().end, 100.0f);
    EXPECT_EQ (mix.getCurrentRange().end, 100.0f);
    EXPECT_EQ (mix.getValueObject()->getBeatQuantisation(), 0);
    EXPECT_FLOAT_EQ (mix.getRealValue(), 50.0f);
}

TEST (ParamState, PanAnyCaseLoadsWithPlusMinusAHundred)
{
    MidiParam pan ("pAN", range (-1.0f, 1.0f));
    juce::ValueTree session ("session");
    // The same disagreement as with the mix: the ranges are saved as 0..1, the value is -50. The
    // odd spelling shows that case does not matter, and both ranges become -100..100.
    legacyChild (session, "pAN", -50.0f, 0, {});
    pan.loadState (session);

    EXPECT_EQ (pan.getMaxRange().start, -100.0f);
    EXPECT_EQ (pan.getMaxRange().end, 100.0f);
    EXPECT_EQ (pan.getCurrentRange().start, -100.0f);
    EXPECT_FLOAT_EQ (pan.getRealValue(), -50.0f);
}

TEST (ParamState, EmptyFreeCurrentRangeIsReplacedByTheMaximum)
{
    MidiParam p ("p", range (0.0f, 10.0f));
    juce::ValueTree session ("session");
    auto child = session.getOrCreateChildWithName ("p", nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_min", 0.0, nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_max", 10.0, nullptr);
    // A range from 5 to 5 has no width to map a value into, and the saved 7.0 lies outside it. The
    // saved maximum takes its place, so 7.0 loads unchanged.
    child.setProperty ("UnQ_Prop_CurrentRange_min", 5.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 5.0, nullptr);
    child.setProperty ("value", 7.0, nullptr);

    p.loadState (session);
    EXPECT_EQ (p.getCurrentRange().start, 0.0f);
    EXPECT_EQ (p.getCurrentRange().end, 10.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 7.0f);
}

TEST (ParamState, MetaParametersAndAStoppedLoaderDoNotLoad)
{
    juce::ValueTree session ("session");
    legacyChild (session, "m", 0.5f, 0, {});

    MidiParam meta ("m", range (0.0f, 1.0f));
    meta.setMeta (true);
    meta.loadState (session);
    EXPECT_EQ (meta.getRealValue(), 0.0f);

    MidiParam p ("m", range (0.0f, 1.0f));
    struct Loader : juce::Thread
    {
        explicit Loader (MidiParam& q, juce::ValueTree t)
            : juce::Thread ("loader")
            , param (q)
            , tree (t)
        {
        }
        void run() override
        {
            // The thread raises its own exit flag before loading, so loadState finds it set
            // without a race and the 0.5 is not applied.
            signalThreadShouldExit();
            param.loadState (tree);
        }
        MidiParam& param;
        juce::ValueTree tree;
    } loader (p, session);
    loader.startThread();
    loader.waitForThreadToExit (5000);
    EXPECT_EQ (p.getRealValue(), 0.0f);

    p.loadState (juce::ValueTree());
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

TEST (ParamState, MappingStateRoundTrip)
{
    juce::ValueTree settings ("settings");
    {
        MidiParam p ("Cutoff", range (0.0f, 1.0f));
        // Learned mappings are written to the settings at learning time, so the parameter is given
        // the tree before learning starts, even though there is nothing to load yet.
        p.loadMappingState (settings);
        p.startMidiLearn();
        feedMidi (p, { juce::MidiMessage::controllerEvent (1, 74, 20) }, "Keys");
        ASSERT_TRUE (pumpUntilMapped (p, 1));
        p.setMappedKey (juce::KeyPress ('c', {}, 'c'));
        p.setInverted (true);
        p.saveMappingState (settings);
    }

    const auto child = settings.getChildWithName ("Cutoff");
    EXPECT_TRUE ((bool) child.getProperty ("inverted"));
    // The learned mappings live one level further down, written at learning time.
    EXPECT_EQ (child.getChildWithName ("Cutoff").getChildWithName ("midiMap").getNumChildren(), 1);
    // Persistence mode 0 keeps the value state out of the settings.
    EXPECT_FALSE (child.getChildWithName ("Cutoff").hasProperty ("value"));

    MidiParam q ("Cutoff", range (0.0f, 1.0f));
    q.loadMappingState (settings);
    EXPECT_TRUE (q.isInverted());
    EXPECT_EQ (q.getMappings().size(), 1);
    EXPECT_EQ (q.getMappedKey(), juce::KeyPress ('c', {}, 'c'));
}

TEST (ParamState, PersistenceModesKeepTheValueWithTheSettings)
{
    juce::ValueTree settings ("settings");
    {
        MidiParam p ("Enabled", range (0.0f, 10.0f));
        // The mode matters on both sides, so it is set before the save here and before the loads
        // below; mode 1 keeps the current range along with the value.
        p.persistenceMode = 1;
        p.setRange (1.0f, 9.0f);
        p.setRealValue (4.0f);
        p.saveMappingState (settings);
    }

    MidiParam one ("Enabled", range (0.0f, 10.0f));
    one.persistenceMode = 1;
    one.loadMappingState (settings);
    EXPECT_FLOAT_EQ (one.getRealValue(), 4.0f);
    EXPECT_EQ (one.getCurrentRange().start, 1.0f);

    // Mode 2 restores the value and nothing else.
    MidiParam two ("Enabled", range (0.0f, 10.0f));
    // This loads what mode 1 saved: 4.0 arrives, but the current range stays at the 0..10 the
    // parameter was built with, so it starts at 0 and not at 1.
    two.persistenceMode = 2;
    two.loadMappingState (settings);
    EXPECT_FLOAT_EQ (two.getRealValue(), 4.0f);
    EXPECT_EQ (two.getCurrentRange().start, 0.0f);
}

// A value set on another thread (MIDI on the audio thread, a loader) reaches the state tree
// only through the message thread; one set on the message thread is there at once.
TEST (ParamState, ValuesSetOnOtherThreadsAreWrittenByTheMessageThread)
{
    struct WriterThreads : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            // A ValueTree calls its listeners on the thread that sets the property, so the check
            // here shows where the write came from.
            ++writes;
            if (! juce::MessageManager::existsAndIsCurrentThread())
                ++elsewhere;
        }
        int writes = 0, elsewhere = 0;
    };

    MidiParam p ("Cutoff", range (0.0f, 1.0f));
    WriterThreads writers;
    p.paramState.addListener (&writers);

    std::thread other ([&p] { p.setValueNormalised (0.7f, false); });
    other.join();
    // The store already has 0.7 once the thread is joined, while the tree needs the message loop
    // to run first, hence the pump on the next line.
    EXPECT_FLOAT_EQ (p.getValue(), 0.7f);
    EXPECT_TRUE (pumpUntil ([&p] { return (float) p.paramState.getProperty ("value") == 0.7f; }));

    p.setValueNormalised (0.2f, false);
    EXPECT_FLOAT_EQ ((float) p.paramState.getProperty ("value"), 0.2f);

    EXPECT_EQ (writers.writes, 2);
    EXPECT_EQ (writers.elsewhere, 0);
    // The listener is destroyed before p, so it is taken off first and the tree keeps no pointer
    // to it.
    p.paramState.removeListener (&writers);
}
