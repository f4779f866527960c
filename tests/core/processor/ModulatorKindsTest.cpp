#include "core/processor/ModulationTestSupport.h"
#include "parameters/ADSRMod.h"
#include "parameters/AudioMod.h"
#include "parameters/CurveMod.h"
#include "parameters/SeqMod.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

using tamberlo::test::ModProcessor;

namespace
{
// One control of each kind, set away from its creation value, and how to read it back.
struct KindCase
{
    int kind;
    std::function<MidiParam&(AutoMod&)> control;
    float value;
};

const KindCase kindCases[] = {
    { AutoMod::adsr, [] (AutoMod& m) -> MidiParam&
      { return dynamic_cast<ADSRMod&> (m).attackParam; },
      222.0f },
    { AutoMod::sequencer, [] (AutoMod& m) -> MidiParam&
      { return dynamic_cast<SeqMod&> (m).stepsParam; },
      8.0f },
    { AutoMod::curve, [] (AutoMod& m) -> MidiParam&
      { return dynamic_cast<CurveMod&> (m).length; },
      2.0f },
    { AutoMod::audioRate, [] (AutoMod& m) -> MidiParam&
      { return dynamic_cast<AudioMod&> (m).depthParam; },
      70.0f },
};
} // namespace

// Each kind is made by the list operations and comes back from a saved session with its
// controls and links.
TEST (ModulatorKinds, MadeByKindAndRestoredByTheLoader)
{
    for (const auto& c : kindCases)
    {
        SCOPED_TRACE ("kind " + juce::String (c.kind));
        ModProcessor source (2);
        source.setModulatorType (0, c.kind);
        auto mod = source.getModulators()[0];
        ASSERT_NE (mod, nullptr);
        ASSERT_EQ (mod->getType(), c.kind);
        c.control (*mod).setRealValue (c.value);
        mod->addLink (source.getParamIfExists (1), 0.5f);

        if (auto* audio = dynamic_cast<AudioMod*> (mod.get()))
        {
            const auto sources = audio->getSources();
            ASSERT_EQ (sources.size(), 2);
            EXPECT_EQ (sources[0].identifier, "input");
            EXPECT_EQ (sources[1].firstChannel, 2);
        }

        const auto saved = source.save();
        ModProcessor restored (2);
        restored.load (saved);
        auto back = restored.getModulators()[0];
        ASSERT_NE (back, nullptr);
        ASSERT_EQ (back->getType(), c.kind);
        EXPECT_NEAR (c.control (*back).getRealValue(), c.value, 1e-3f);
        ASSERT_EQ (back->getNumLinks(), 1);
        EXPECT_EQ (back->getLink (0).target.get(), restored.getParamIfExists (1));
    }
}

// The tempo-following kinds count time at the rate of the consumer's state, which the
// processor sets to its own rate: at 96 kHz a one-measure pass lasts 192000 samples.
TEST (ModulatorKinds, PhaseRunsAtTheProcessorsRate)
{
    for (const int kind : { AutoMod::sequencer, AutoMod::curve })
    {
        SCOPED_TRACE ("kind " + juce::String (kind));
        ModProcessor p (1);
        p.setModulatorType (0, kind);
        auto mod = p.getModulators()[0];
        mod->syncParam.setRealValue (0.0f);
        p.setRateAndBufferSizeDetails (96000.0, 512);
        p.prepareToPlay (96000.0, 512);
        tamberlo::test::runBlocks (p, 96000 / 512, 512);
        tamberlo::test::runBlocks (p, 1, 96000 % 512);

        const auto state = p.getModulatorStates()[0];
        ASSERT_NE (state, nullptr);
        EXPECT_NEAR (state->stageTime, 0.5f, 1e-5f) << "the phase after the block";
    }
}

namespace
{
// Hands gestures to the processor as the host faces of its parameters do.
class TouchProcessor : public ModProcessor
{
public:
    using ModProcessor::ModProcessor;
    void touch (int index, bool starting) { parameterGestureChanged (index, starting); }
};

// A gesture on the parameter's value store and the processor's gesture call.
void beginTouch (TouchProcessor& p, int index)
{
    p.getParamIfExists (index)->beginGesture();
    p.touch (index, true);
}

void endTouch (TouchProcessor& p, int index)
{
    p.getParamIfExists (index)->endGesture();
    p.touch (index, false);
}

SeqMod* findSequencer (ModProcessor& p)
{
    for (auto* mod : p.getModulators())
        if (auto* seq = dynamic_cast<SeqMod*> (mod))
            return seq;
    return nullptr;
}
} // namespace

// Touching a parameter with touch recording on finds or makes its sequencer, gives it the
// processor's rate and sync option, arms it for the parameter and links it at depth 1.
TEST (TouchRecording, AGestureArmsTheParametersSequencer)
{
    TouchProcessor p (2);
    p.touchRecordMode = 1;
    p.getTouchRecordRate().setRealValue (2.0f);
    p.getTouchRecordOption().setRealValue (1.0f);
    auto& knob = *p.getParamIfExists (0);

    beginTouch (p, 0);
    auto* seq = findSequencer (p);
    ASSERT_NE (seq, nullptr) << "the empty slot became the sequencer";
    EXPECT_EQ (p.getNumMods(), 1);
    EXPECT_FLOAT_EQ (seq->lengthParam.getRealValue(), 2.0f);
    EXPECT_FLOAT_EQ (seq->syncParam.getRealValue(), 1.0f);
    EXPECT_TRUE (seq->isRecordArmed());
    EXPECT_EQ (seq->getRecordTarget(), &knob);
    ASSERT_EQ (seq->getNumLinks(), 1);
    EXPECT_FLOAT_EQ (seq->getLink (0).depth, 1.0f);
    endTouch (p, 0);

    // A second touch reuses it and restores the link's depth.
    seq->setLinkDepth (0, 0.3f);
    beginTouch (p, 0);
    EXPECT_EQ (findSequencer (p), seq);
    EXPECT_EQ (seq->getNumLinks(), 1);
    EXPECT_FLOAT_EQ (seq->getLink (0).depth, 1.0f);
    endTouch (p, 0);

    // Without touch recording a gesture makes nothing.
    p.touchRecordMode = 0;
    beginTouch (p, 1);
    EXPECT_EQ (p.getNumMods(), 1);
    endTouch (p, 1);
}

// A gesture that starts on another thread is armed on the message thread.
TEST (TouchRecordingThreads, AGestureFromAnotherThreadIsArmedOnTheMessageThread)
{
    TouchProcessor p (1);
    p.touchRecordMode = 1;
    std::thread other ([&]
                       { p.touch (0, true); });
    other.join();
    EXPECT_EQ (findSequencer (p), nullptr) << "nothing is made off the message thread";
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return findSequencer (p) != nullptr; }));
    p.touch (0, false);
}

// While the gesture runs the blocks write the parameter's offset from where it was touched
// into the step under the play position, and mark its store as recorded.
TEST (TouchRecording, BlocksRecordTheTouchedParameter)
{
    TouchProcessor p (1);
    p.touchRecordMode = 1;
    auto& knob = *p.getParamIfExists (0);
    knob.setValueNormalised (0.5f, false);
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    beginTouch (p, 0);
    auto* seq = findSequencer (p);
    ASSERT_NE (seq, nullptr);
    seq->syncParam.setRealValue (0.0f);
    knob.setValueNormalised (0.9f, false);
    tamberlo::test::runBlocks (p, 1, 256);
    EXPECT_NEAR (seq->getCell (0), 0.4f, 1e-5f);
    EXPECT_TRUE (knob.getValueObject()->isRecorded());

    endTouch (p, 0);
    tamberlo::test::runBlocks (p, 1, 256);
    EXPECT_FALSE (knob.getValueObject()->isRecorded());
}
