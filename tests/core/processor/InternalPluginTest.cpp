/*
 * Exercises the base processor through a small subclass and the full instrument: which parameters
 * the host sees, how becoming master sets up slots and posts one settings load, and how Live ties
 * Enabled to touched parameters. Construction enters a processor in the shared registry and
 * destruction takes it out. Work that the processor posts runs when the test pumps messages, so
 * checks on it wait through the helpers.
 */
#include "core/processor/InternalPlugin.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"
#include "support/ProcessorWaits.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

// The entry point that JUCE's plug-in wrappers call, declared here so that the test builds the
// instrument the same way; the caller owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// A processor with a given number of its own parameters, counting its settings loads.
class TestProcessor : public tamberlo::test::TestProcessor
{
public:
    explicit TestProcessor (int numOwnParams) : tamberlo::test::TestProcessor (numOwnParams) {}

    juce::Component* createPanel() override { return new juce::Component ("panel"); }
    // Counts instead of loading, so a test sees how often the base class asked; the atomic keeps
    // the count valid whichever thread calls.
    void loadSettings() override { ++settingsLoads; }

    std::atomic<int> settingsLoads { 0 };
};
} // namespace

TEST (InternalPlugin, HostSeesOnlyTheParametersASubclassAdds)
{
    TestProcessor bare (0);
    // Enabled, Mix and Live exist, as read below, yet stay out of the host's list.
    EXPECT_EQ (bare.getParameters().size(), 0);
    EXPECT_EQ (bare.getEnabledParam().getName (100), "Enabled");
    EXPECT_FLOAT_EQ (bare.getEnabledParam().getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (bare.getMixParam().getRealValue(), 100.0f);
    EXPECT_FLOAT_EQ (bare.getLiveParam().getRealValue(), 0.0f);

    TestProcessor three (3);
    ASSERT_EQ (three.getParameters().size(), 3);
    three.registerParameters();
    EXPECT_EQ (three.getParameters().size(), 3) << "a second registration must add nothing";

    // The host's parameter is the MidiParam's face: host changes move the parameter.
    three.getParameters()[1]->setValueNotifyingHost (0.25f);
    // The host sends a normalised value; this parameter's real value is the same number at 0.25.
    EXPECT_FLOAT_EQ (three.own[1]->getRealValue(), 0.25f);
    EXPECT_EQ (three.getParameters()[1]->getName (100), "Knob 1");
}

TEST (InternalPlugin, MasterSwitchRegistersOnceAndKeepsFourSlots)
{
    TestProcessor p (2);
    auto shared = p.getSharedData();
    EXPECT_TRUE (shared->isRegistered (&p));

    p.setAsMasterProcessor (true);
    p.setAsMasterProcessor (true);

    {
        // The lock covers the walk over the shared list, and the inner scope releases it before
        // the checks that follow.
        const juce::ScopedLock sl (shared->getRegistryLock());
        const auto& registry = shared->getRegisteredProcessors();
        EXPECT_EQ (std::count (registry.begin(), registry.end(), &p), 1);
    }
    ASSERT_NE (p.getEffectsHost(), nullptr);
    EXPECT_EQ (p.getEffectsHost()->getNumSlots(), 4);
    EXPECT_EQ (p.getEffectsHost()->getType(), "FXHost");
    EXPECT_TRUE (p.own[0]->modulationOffsetEnabled.load());

    // The posted settings request loads once; a settings tree that has properties is not reloaded.
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return p.settingsLoads.load() == 1; }));
    p.setAsMasterProcessor (true);
    // Waiting matters here: without it the count could still read 1 just because a second request
    // had not run yet.
    ASSERT_TRUE (tamberlo::test::waitForStateLoad (p)); // the posted request, and a load it might start
    EXPECT_EQ (p.settingsLoads.load(), 1);
}

TEST (InternalPlugin, LeavesTheRegistryWhenDestroyed)
{
    auto shared = MySharedData::getInstance();
    // Kept as a lookup key only; it is not dereferenced after p is destroyed at the end of the
    // inner scope.
    InternalPlugin* address = nullptr;
    {
        TestProcessor p (0);
        address = &p;
        EXPECT_TRUE (shared->isRegistered (address));
    }
    EXPECT_FALSE (shared->isRegistered (address));
}

TEST (InternalPlugin, LiveModeFollowsGesturesOnHostParameters)
{
    TestProcessor p (2);
    auto* knob0 = p.getParameters()[0];
    auto* knob1 = p.getParameters()[1];

    // Not live: gestures leave "Enabled" alone.
    knob0->beginChangeGesture();
    knob0->endChangeGesture();
    EXPECT_FLOAT_EQ (p.getEnabledParam().getRealValue(), 1.0f);

    p.getLiveParam().setRealValue (1.0f);
    // Both modes change within setRealValue, since nothing is pumped in between, and go back to 1
    // when Live is set to 0.
    EXPECT_EQ (p.getEnabledParam().triggerMode.load(), 2);
    EXPECT_EQ (p.getEnabledParam().buttonMode.load(), 2) << "its button is momentary too";

    // Enabled starts at 0 so that the first touch visibly turns it on. The gestures then overlap:
    // the number of open ones goes 1, 2, 1, 0, and Enabled drops only at the final 0.
    p.getEnabledParam().setRealValue (0.0f);
    knob0->beginChangeGesture();
    EXPECT_FLOAT_EQ (p.getEnabledParam().getRealValue(), 1.0f);
    knob1->beginChangeGesture();
    knob0->endChangeGesture();
    EXPECT_FLOAT_EQ (p.getEnabledParam().getRealValue(), 1.0f) << "one gesture is still open";
    knob1->endChangeGesture();
    EXPECT_FLOAT_EQ (p.getEnabledParam().getRealValue(), 0.0f);
    EXPECT_TRUE (p.getTouchedParameters().isEmpty());

    p.getLiveParam().setRealValue (0.0f);
    EXPECT_EQ (p.getEnabledParam().triggerMode.load(), 1);
    EXPECT_EQ (p.getEnabledParam().buttonMode.load(), 1);
}

TEST (InternalPlugin, EntryFunctionBuildsTheMasterInstrument)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* instrument = dynamic_cast<TamberloProcessor*> (processor.get());
    // Later lines use the pointer, so a processor of another type ends the test here.
    ASSERT_NE (instrument, nullptr);
    EXPECT_TRUE (instrument->isMasterProcessor());
    EXPECT_EQ (instrument->getName(), "Tamberlo");

    // One program, at index 0, named after the loaded preset.
    EXPECT_EQ (instrument->getNumPrograms(), 1);
    EXPECT_EQ (instrument->getCurrentProgram(), 0);
    EXPECT_EQ (instrument->getProgramName (0), "Default");

    juce::PluginDescription description;
    instrument->fillInPluginDescription (description);
    EXPECT_EQ (description.pluginFormatName, "custom");
    EXPECT_EQ (description.category, "Native");
    EXPECT_EQ (description.uniqueId, 27);
    EXPECT_EQ (description.version, "9.45");
    EXPECT_FLOAT_EQ (instrument->getVersionNumber(), 9.45f);

    // The editor comes from the UI (its tests frame the master's panel); the engine alone has none.
    EXPECT_FALSE (instrument->hasEditor());
    EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (instrument->createEditor()), nullptr);
    // Ends the loader before the processor goes out of scope.
    instrument->stopLoaderThread();
}

TEST (InternalPlugin, BusLayouts)
{
    TestProcessor p (0);
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // Input and output must match and be mono or stereo: mono to mono passes, mono to stereo fails
    // although each set is accepted in a matching pair, and equal quadraphonic sets fail too.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported);
    }

    TamberloProcessor instrument;
    juce::AudioProcessor::BusesLayout monoIn;
    monoIn.inputBuses.add (Set::mono());
    monoIn.outputBuses.add (Set::stereo());
    EXPECT_FALSE (instrument.checkBusesLayoutSupported (monoIn));
    EXPECT_EQ (instrument.getInputChannelName (2), "REC L");
    EXPECT_EQ (instrument.getInputChannelName (4), "none");
}
