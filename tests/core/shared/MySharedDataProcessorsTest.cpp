/*
 * Checks how audio processors own and use the one MySharedData object. Each processor built here
 * holds a shared owner, so the object lives until the last of them is gone, and a later processor
 * gets a fresh one. The second test follows the focus through that object, from the call that sets
 * it to the callback in each registered processor.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "core/processor/InternalPlugin.h"
#include "support/MessagePump.h"

using tamberlo::test::SharedDataTest;

namespace
{
// The smallest processor: it only counts the focus changes it is told about.
class FocusCountingProcessor : public InternalPlugin
{
public:
    explicit FocusCountingProcessor (juce::String nameToUse)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        , name (std::move (nameToUse))
    {
        registerParameters();
    }

    // The shut-down runs in this destructor, while the overrides and members of this class still
    // exist; in the base destructor virtual calls would no longer reach them.
    ~FocusCountingProcessor() override { shutDownProcessor(); }

    const juce::String getName() const override { return name; }
    void prepare (double, int) override { }
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
    juce::Component* createPanel() override { return new juce::Component(); }
    void focusChanged() override { ++focusChanges; }

    const juce::String name;
    int focusChanges = 0;
};
} // namespace

class MySharedDataProcessorsTest : public SharedDataTest
{
};

TEST_F (MySharedDataProcessorsTest, TwoProcessorsShareOneObjectAndAThirdAfterBothGetsANewOne)
{
    // Watches without owning, so the watcher does not itself prolong the life of the object.
    std::weak_ptr<MySharedData> firstObject;
    {
        auto a = std::make_unique<FocusCountingProcessor> ("A");
        auto b = std::make_unique<FocusCountingProcessor> ("B");
        ASSERT_NE (a->getSharedData(), nullptr);
        EXPECT_EQ (a->getSharedData(), b->getSharedData());
        firstObject = a->getSharedData();

        // With a gone, b is the only processor left to keep the object alive.
        a.reset();
        EXPECT_FALSE (firstObject.expired());
        b.reset();
    }

    // Posted calls of the processors may hold an owner until they run.
    tamberlo::test::pumpUntil ([&]
                               { return firstObject.expired(); },
                               2000);
    ASSERT_TRUE (firstObject.expired()) << "the object goes with its last owner";

    FocusCountingProcessor c ("C");
    EXPECT_NE (c.getSharedData(), nullptr);
    // An expired weak pointer stays expired even if the new object lands at the same address,
    // where comparing raw addresses could mislead.
    EXPECT_TRUE (firstObject.expired());
    EXPECT_EQ (MySharedData::getExisting(), c.getSharedData());
}

TEST_F (MySharedDataProcessorsTest, FocusIsToldToEveryRegisteredProcessorAndNamesTheSettings)
{
    // On the heap so that it can be destroyed in mid-test, while b lives to the end.
    auto a = std::make_unique<FocusCountingProcessor> ("Alpha");
    FocusCountingProcessor b ("Beta");
    auto shared = b.getSharedData();

    ASSERT_TRUE (shared->isRegistered (a.get()));
    ASSERT_TRUE (shared->isRegistered (&b));
    EXPECT_EQ (shared->getCurrentSettingsName(), "") << "no focus and no application object";

    shared->setFocusedProcessor (a.get());
    EXPECT_EQ (shared->getFocusedProcessor(), a.get());
    // Both counters rise, so the processor that did not get the focus is told as well.
    EXPECT_EQ (a->focusChanges, 1);
    EXPECT_EQ (b.focusChanges, 1);
    EXPECT_EQ (shared->getCurrentSettingsName(), "Alpha");

    // A focused processor that goes leaves no dangling focus behind.
    a.reset();
    EXPECT_EQ (shared->getFocusedProcessor(), nullptr);
    EXPECT_TRUE (shared->isRegistered (&b));

    shared->setFocusedProcessor (nullptr);
    // One call came from focusing a; destroying a and clearing the focus together add exactly one
    // more.
    EXPECT_EQ (b.focusChanges, 2);
}
