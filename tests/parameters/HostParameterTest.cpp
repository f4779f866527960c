/*
 * Checks the link between a MidiParam and the host-facing object it creates: index and
 * description, automation coming in, changes and gestures going out, typed text, and either side
 * being destroyed first. A minimal plug-in instance registers the faces of two parameters, and a
 * listener on it logs each event as a letter so that whole sequences can be compared. Direct
 * gestures and notified sets are heard during the call, while mapped MIDI and the late gesture
 * messages are heard only after the message loop has been pumped.
 */
#include "parameters/HostParameter.h"
#include "ParamTestSupport.h"
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamberlo::test;

namespace
{
// A processor the way a host sees one: its MidiParams are members, the framework owns the
// host faces that registering hands over.
class HostedProcessor : public juce::AudioPluginInstance
{
public:
    // The order of registration decides the host index: drive becomes 0 and tone 1, and the tests
    // rely on that when they index getParameters().
    HostedProcessor()
    {
        drive.setUnits ("dB");
        addHostedParameter (drive.createHostParameter());
        addHostedParameter (tone.createHostParameter());
    }

    // These members are destroyed before the base class that owns the faces, so for a moment each
    // face outlives its parameter and must not reach into it.
    MidiParam drive { "Drive", juce::NormalisableRange<float> (0.0f, 10.0f) };
    MidiParam tone { "Tone", juce::NormalisableRange<float> (0.0f, 1.0f) };

    void fillInPluginDescription (juce::PluginDescription&) const override { }
    const juce::String getName() const override { return "Hosted"; }
    void prepareToPlay (double, int) override { }
    void releaseResources() override { }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override { }
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override { }
    void getStateInformation (juce::MemoryBlock&) override { }
    void setStateInformation (const void*, int) override { }
};

// What a host wrapper hears through the processor.
struct HostEars : juce::AudioProcessorListener
{
    // The index is the one given at registration and the value is the normalised one from 0 to 1,
    // not the real value.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
        order += 'v';
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        begins.push_back (index);
        order += 'b';
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ends.push_back (index);
        order += 'e';
    }

    std::vector<std::pair<int, float>> changes;
    std::vector<int> begins, ends;
    std::string order; // b(egin), v(alue), e(nd) as heard
};

// Puts the process-wide switch back whatever a test does to it.
struct GestureSwitchGuard
{
    // Sets the switch to true and not to the value it found, so on is taken as the normal state.
    // As a destructor it also runs when a failed ASSERT leaves the test early.
    ~GestureSwitchGuard() { MidiParam::hostGestureNotifications = true; }
};
} // namespace

TEST (HostParameter, RegisteringGivesHostIndexes)
{
    MidiParam loose ("Loose", juce::NormalisableRange<float> (0.0f, 1.0f));
    // An index of -1 means that no host knows the parameter.
    EXPECT_EQ (loose.getHostIndex(), -1);

    HostedProcessor processor;
    EXPECT_EQ (processor.drive.getHostIndex(), 0);
    EXPECT_EQ (processor.tone.getHostIndex(), 1);
    ASSERT_EQ (processor.getParameters().size(), 2);
    // The link has to hold in both directions: the parameter finds the face that the processor
    // owns, and the face finds its parameter.
    EXPECT_EQ (processor.drive.getHostParameter(), processor.getParameters()[0]);
    EXPECT_EQ (processor.drive.getHostParameter()->getSource(), &processor.drive);
}

TEST (HostParameter, ForwardsTheParameterDescription)
{
    HostedProcessor processor;
    processor.drive.setRealValue (2.5f);
    // With false the current value is left alone: below, the value still reads 2.5 / 10 = 0.25
    // while the default reads 5 / 10 = 0.5.
    processor.drive.setDefault (5.0f, false);
    auto* host = processor.getParameters()[0];
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (host);
    ASSERT_NE (withId, nullptr);

    EXPECT_EQ (withId->getParameterID(), "Drive");
    EXPECT_EQ (host->getName (100), "Drive");
    EXPECT_EQ (host->getLabel(), "dB");
    EXPECT_FLOAT_EQ (host->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (host->getDefaultValue(), 0.5f);
    // The face is asked with a proportion, so 0.5 of the range 0 to 10 reads as 5.00. The unit is
    // not part of the text; it comes separately from getLabel().
    EXPECT_EQ (host->getText (0.5f, 100), "5.00");
    EXPECT_EQ (host->getCurrentValueAsText(), "2.50");
    EXPECT_EQ (host->getNumSteps(), processor.drive.getNumSteps());
    EXPECT_FALSE (host->isBoolean());
    EXPECT_FALSE (host->isDiscrete());
    EXPECT_FALSE (host->isMetaParameter());
    EXPECT_TRUE (host->isAutomatable());

    // Changed after the face was created, so the face has to follow its parameter and not keep the
    // orientation it started with.
    processor.drive.setInverted (true);
    EXPECT_TRUE (host->isOrientationInverted());
}

TEST (HostParameter, HostAutomationMovesTheParameter)
{
    HostedProcessor processor;
    auto* host = processor.getParameters()[0];

    host->setValue (0.3f);
    EXPECT_FLOAT_EQ (processor.drive.getValue(), 0.3f);
    EXPECT_FLOAT_EQ (processor.drive.getRealValue(), 3.0f);

    // Ignored while the user holds the control.
    processor.drive.beginGesture();
    host->setValue (0.9f);
    EXPECT_FLOAT_EQ (processor.drive.getRealValue(), 3.0f);
    processor.drive.endGesture();
}

TEST (HostParameter, ParameterChangesAndGesturesReachTheHost)
{
    HostedProcessor processor;
    HostEars ears;
    processor.addListener (&ears);
    // Sits on the face itself and not on the processor, so both ways by which JUCE reports a
    // change are covered.
    RecordingParameterListener faceListener;
    processor.getParameters()[1]->addListener (&faceListener);

    processor.tone.beginGesture();
    processor.tone.setValueNormalised (0.6f, true);
    processor.tone.endGesture();

    // An ASSERT, because the next lines index the vector and must not run when it is empty.
    ASSERT_EQ (ears.changes.size(), 1u);
    EXPECT_EQ (ears.changes[0].first, 1);
    EXPECT_FLOAT_EQ (ears.changes[0].second, 0.6f);
    EXPECT_EQ (ears.begins, std::vector<int> { 1 });
    EXPECT_EQ (ears.ends, std::vector<int> { 1 });
    EXPECT_EQ (faceListener.values.size(), 1u);
    EXPECT_EQ (faceListener.gestures, (std::vector<bool> { true, false }));

    // Without notify the host is not told.
    processor.tone.setValueNormalised (0.1f, false);
    EXPECT_EQ (ears.changes.size(), 1u);

    // A learned key runs a whole gesture.
    processor.tone.setMappedKey (juce::KeyPress ('g', {}, 'g'));
    // The press moves tone from 0.1 to its maximum of 1, and the host hears begin, value and end
    // as one complete group.
    processor.tone.handleKey (juce::KeyPress ('g', {}, 'g'), true);
    EXPECT_EQ (ears.begins.size(), 2u);
    EXPECT_EQ (ears.ends.size(), 2u);
    EXPECT_FLOAT_EQ (ears.changes.back().second, 1.0f);
    EXPECT_EQ (ears.order, "bvebve");

    // Mapped MIDI (the audio thread) sets the value at once; the host hears the gesture, the
    // value inside it, only from the message thread.
    processor.tone.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), {}));
    EXPECT_TRUE (feedMidi (processor.tone, { juce::MidiMessage::controllerEvent (1, 7, 64),
                                             juce::MidiMessage::controllerEvent (1, 7, 32) }));
    EXPECT_FLOAT_EQ (processor.tone.getRealValue(), 32.0f / 127.0f);
    EXPECT_FALSE (processor.tone.isGestureActive());
    EXPECT_EQ (ears.order, "bvebve");
    EXPECT_EQ (faceListener.gestures.size(), 4u);

    EXPECT_TRUE (pumpUntil ([&] { return ears.ends.size() == 3; }));
    // Two controller messages fed together reach the host as one gesture with one value, the last:
    // 32 / 127, about 0.252.
    EXPECT_EQ (ears.order, "bvebvebve");
    EXPECT_EQ (ears.begins.back(), 1);
    EXPECT_FLOAT_EQ (ears.changes.back().second, 32.0f / 127.0f);
    EXPECT_EQ (faceListener.gestures, (std::vector<bool> { true, false, true, false, true, false }));

    // Both listeners were declared after the processor and so are destroyed before it; detaching
    // them keeps it from holding pointers to dead objects.
    processor.getParameters()[1]->removeListener (&faceListener);
    processor.removeListener (&ears);
}

TEST (HostParameter, LateGestureMessagesWhenDirectOnesAreOff)
{
    // Declared first and so destroyed last: the processor is already gone when the switch goes
    // back on.
    GestureSwitchGuard guard;
    HostedProcessor processor;
    HostEars ears;
    processor.addListener (&ears);

    MidiParam::hostGestureNotifications = false;
    processor.tone.beginGesture();
    processor.tone.setValueNormalised (0.4f, true);
    processor.tone.endGesture();
    EXPECT_TRUE (ears.begins.empty());

    // The begin is posted to the message thread, the end follows at least 100 ms after the
    // last set from the timer.
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! ears.ends.empty(); },
                            3000));
    EXPECT_EQ (ears.begins, std::vector<int> { 1 });
    EXPECT_EQ (ears.ends, std::vector<int> { 1 });
    // The clock was read after the last set, so a delay of 100 ms can measure a little shorter
    // here; the limit of 90 leaves room for that.
    EXPECT_GE ((int) (juce::Time::getMillisecondCounter() - start), 90);

    processor.removeListener (&ears);
}

TEST (HostParameter, AnswersSafelyOnceTheParameterHasGone)
{
    // Held by pointer so that the parameter can be destroyed while its face lives on, as happens
    // when a processor's members go before its base class.
    auto param = std::make_unique<MidiParam> ("Gone", juce::NormalisableRange<float> (0.0f, 1.0f));
    param->setRealValue (0.7f);
    auto face = param->createHostParameter();
    EXPECT_FLOAT_EQ (face->getValue(), 0.7f);

    // From here on the face has no source. Numbers fall back to 0 and texts to empty, but the name
    // still has to be there, so the face needs a copy of its own.
    param.reset();
    EXPECT_EQ (face->getValue(), 0.0f);
    EXPECT_EQ (face->getDefaultValue(), 0.0f);
    EXPECT_EQ (face->getName (100), "Gone");
    EXPECT_EQ (face->getLabel(), "");
    EXPECT_EQ (face->getCurrentValueAsText(), "");
    EXPECT_EQ (face->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    // There is nothing to expect from this call except that it returns without touching the
    // deleted parameter.
    face->setValue (0.5f);
    EXPECT_EQ (dynamic_cast<HostParameter*> (face.get())->getSource(), nullptr);
}

TEST (HostParameter, TheParameterOutlivesItsFace)
{
    MidiParam param ("Stays", juce::NormalisableRange<float> (0.0f, 1.0f));
    {
        auto face = param.createHostParameter();
        EXPECT_EQ (param.getHostParameter(), face.get());
    }
    // The dying face has to clear the pointer in its parameter, which would otherwise dangle and
    // be used by the next gesture.
    EXPECT_EQ (param.getHostParameter(), nullptr);
    EXPECT_EQ (param.getHostIndex(), -1);

    // Gestures and values still work without a host.
    param.beginGesture();
    param.setValueNormalised (0.5f, true);
    param.endGesture();
    EXPECT_FLOAT_EQ (param.getRealValue(), 0.5f);
}

TEST (HostParameter, TypedTextBecomesTheProportionTheHostSets)
{
    struct Case
    {
        const char* what;
        float start, end, centre; // centre 0: no skew
        bool inverted;
        const char* text;
        float expectedReal;
    };
    // The typed text is in real units. In the linear case -10.21 lies at (-10.21 + 16) / 32, about
    // 0.181 of the range; a number outside the range lands on the nearer end, so 40 becomes 16.
    const Case cases[] = {
        { "linear", -16.0f, 16.0f, 0.0f, false, "-10.21", -10.21f },
        { "skewed", -80.0f, 0.0f, -6.0f, false, "-12", -12.0f },
        { "inverted", 0.0f, 10.0f, 0.0f, true, "2.5", 2.5f },
        { "skewed and inverted", 50.0f, 200.0f, 80.0f, true, "150", 150.0f },
        { "above the range", -16.0f, 16.0f, 0.0f, false, "40", 16.0f },
        { "below the range", -80.0f, 0.0f, -6.0f, false, "-500", -80.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiParam param ("Typed", juce::NormalisableRange<float> (0.0f, 1.0f));
        // The range goes first, because a centre such as -6 lies inside it only once 0 to 1 has
        // been replaced.
        param.setRange (c.start, c.end);
        if (c.centre != 0.0f)
            param.setSkewForCentre (c.centre);
        param.setInverted (c.inverted);
        // Starts in the middle of the range, which is not the expected result of any case, so a
        // setValue without effect cannot pass.
        param.setRealValue (c.start + 0.5f * (c.end - c.start));
        auto face = param.createHostParameter();

        // The parameter's own reading stays the real value.
        EXPECT_FLOAT_EQ (param.getValueForText (c.text), juce::String (c.text).getFloatValue());

        // The same text gives a proportion here and a real value on the parameter, because a host
        // passes the result straight on to setValue.
        const auto proportion = face->getValueForText (c.text);
        EXPECT_GE (proportion, 0.0f);
        EXPECT_LE (proportion, 1.0f);

        // What a host does with it: set it, and read the same proportion back.
        face->setValue (proportion);
        // The tolerance scales with the range, a thousandth of its width: 0.032 for -16 to 16.
        EXPECT_NEAR (param.getRealValue(), c.expectedReal, 1.0e-3f * (c.end - c.start));
        EXPECT_NEAR (face->getValue(), proportion, 1.0e-6f);
    }

    // Once the parameter has gone the face answers with a safe proportion.
    auto gone = std::make_unique<MidiParam> ("Gone", juce::NormalisableRange<float> (0.0f, 10.0f));
    auto face = gone->createHostParameter();
    gone.reset();
    EXPECT_EQ (face->getValueForText ("5"), 0.0f);
}
