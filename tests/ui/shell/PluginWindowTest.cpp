/*
 * Checks the windows that show a processor's editor: one per processor and kind, either its own
 * editor or the generic one, and none left once the processor is gone. Tests open them through
 * show(), whose SafePointer reads null as soon as a window has been closed from elsewhere. Windows
 * are closed by replacing a slot, loading a chain, destroying the processor, pressing the close
 * button and calling from another thread. The list of open windows is static and shared by all
 * tests, so the fixture closes what is left after each one. Tests that need a real plug-in are
 * built only where a macro gives its path.
 */
#include "core/chain/EffectSlotTestSupport.h"
#include "core/chain/GainProcessor.h"

#include "UiSnapshot.h"
#include "support/TestProcessor.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/PluginWindow.h"

#include <thread>

using namespace tamberlo::test;

namespace
{
class PluginWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        PluginWindow::closeAllWindows();
        // Runs whatever the closing has posted, so that it does not reach into the next test.
        pumpPostedCalls();
    }

    static juce::Component::SafePointer<PluginWindow> show (juce::AudioProcessor* p, bool generic = false)
    {
        return juce::Component::SafePointer<PluginWindow> (PluginWindow::showFor (p, generic));
    }

    // Looks at what the window really contains. isGeneric() tells only what was asked for, and the
    // two differ when a plug-in has no editor to show.
    static bool showsGeneric (PluginWindow& window)
    {
        return dynamic_cast<juce::GenericAudioProcessorEditor*> (window.getContentComponent()) != nullptr;
    }
};

#ifdef TAMBERLO_TEST_GAIN_VST3
// A chain whose first slot holds the hosted test plug-in, loaded once the chain has been prepared.
struct HostedSlotWindow : PluginWindowTest
{
    void SetUp() override
    {
        testGain = scanTestGain();
        // Stops here when the scan finds something else, so that a missing plug-in is not reported
        // as a fault of the windows.
        ASSERT_EQ (testGain.name, "TestGain") << "scanning " << TAMBERLO_TEST_GAIN_VST3;
        chain.prepare (slotTestRate, slotTestBlock);
        slot = chain.getSlot (0);
        ASSERT_TRUE (loadIntoSlot (*slot, testGain, "TestGain"));
    }

    // Looked up anew on each call, because a replaced slot has another processor and a pointer
    // kept from before would dangle.
    juce::AudioPluginInstance* hosted() const { return slot->getEffect()->getProcessor(); }

    juce::PluginDescription testGain;
    EffectsHost chain;
    // Declared after chain, so this reference is released before the chain is destroyed.
    PluginReferencer::Ptr slot;
};
#endif
} // namespace

#ifdef TAMBERLO_TEST_GAIN_VST3
// The same slot twice gives one window; a plug-in without an editor gets the generic one in a
// window 10 px larger each way; the slot's next processor closes it.
TEST_F (HostedSlotWindow, OneGenericWindowPerSlotClosedWhenTheSlotIsReplacedGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto window = show (hosted());
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_EQ (PluginWindow::showFor (hosted(), false), window.getComponent());
    EXPECT_EQ (PluginWindow::openWindows().size(), 1);
    EXPECT_TRUE (showsGeneric (*window));
    EXPECT_FALSE (window->isGeneric()) << "asked for the plug-in's own editor";
    EXPECT_EQ (window->getName(), "TestGain");
    EXPECT_EQ (window->getTitleBarHeight(), 15);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isAlwaysOnTop());

    {
        // The expected size is taken from a generic editor made for the same processor, not
        // written down as numbers. The block ends its life before the next steps.
        const juce::GenericAudioProcessorEditor reference (*hosted());
        EXPECT_EQ (window->getWidth(), reference.getWidth() + 10);
        EXPECT_EQ (window->getHeight(), reference.getHeight() + 10);
    }
    saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "PluginWindow generic");

    // The first window already shows a generic editor, but it was asked for as the plug-in's own,
    // so this request opens a second window.
    auto generic = show (hosted(), true);
    EXPECT_NE (generic.getComponent(), window.getComponent()) << "a window per kind";
    EXPECT_EQ (PluginWindow::openWindows().size(), 2);

    // Both windows belong to the processor that is replaced, so both kinds have to go.
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (GainProcessor::typeId), "Gain"));
    EXPECT_EQ (window.getComponent(), nullptr);
    EXPECT_EQ (generic.getComponent(), nullptr);
    EXPECT_TRUE (PluginWindow::openWindows().isEmpty());
}

TEST_F (HostedSlotWindow, AChainLoadThatReplacesTheSlotClosesItsWindowGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::ValueTree saved ("session");
    // Saved while the slot still holds TestGain. The slot then gets Gain, so loading the saved
    // state has to replace the very processor the window is on.
    chain.saveChain (saved);
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (GainProcessor::typeId), "Gain"));
    auto window = show (slot->getEffect()->getProcessor());
    ASSERT_NE (window.getComponent(), nullptr);

    chain.loadChain (saved);
    // The load finishes later, while messages run, and bringing up a plug-in can take long, so the
    // longer limit applies.
    EXPECT_TRUE (pumpUntil ([&]
                            { return loadedName (*slot) == "TestGain"; },
                            slowWorkLimitMs));
    EXPECT_EQ (window.getComponent(), nullptr);
}
#endif

// A nested built-in effect shows its panel in the plain frame; when it goes, its windows go
// with it while it still has its members, and the windows of other processors stay.
TEST_F (PluginWindowTest, ANestedEffectsWindowGoesWithItAndOnlyItsOwnGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // Both effects are of the same type, so windows closed by type instead of by processor would
    // show up below.
    std::unique_ptr<InternalPlugin> first (InternalPlugin::createEffect (GainProcessor::typeId));
    std::unique_ptr<InternalPlugin> second (InternalPlugin::createEffect (GainProcessor::typeId));
    ASSERT_NE (first, nullptr);
    auto ofFirst = show (first.get());
    auto ofFirstGeneric = show (first.get(), true);
    auto ofSecond = show (second.get());
    ASSERT_NE (ofFirst.getComponent(), nullptr);
    auto* frame = dynamic_cast<AP_Editor*> (ofFirst->getContentComponent());
    ASSERT_NE (frame, nullptr) << "the panel in the plain frame";
    EXPECT_EQ (first->getActiveEditor(), nullptr) << "not made through the processor's own editor";
    EXPECT_TRUE (showsGeneric (*ofFirstGeneric));
    saveSnapshot (ofFirst->createComponentSnapshot (ofFirst->getLocalBounds()), "PluginWindow built-in");

    // Three windows are open here. The two on first must be gone when reset() returns, as no
    // messages are pumped before the checks.
    first.reset();
    EXPECT_EQ (ofFirst.getComponent(), nullptr);
    EXPECT_EQ (ofFirstGeneric.getComponent(), nullptr);
    ASSERT_NE (ofSecond.getComponent(), nullptr);
    EXPECT_EQ (PluginWindow::openWindows().size(), 1);

    // The top-level processor takes every window with it.
    {
        // Destroyed at the end of the block, and that is what closes the windows. The one left
        // belongs to second, which is still alive and was never part of this processor.
        TestProcessor master;
        master.setAsMasterProcessor (true);
    }
    EXPECT_EQ (ofSecond.getComponent(), nullptr);
    EXPECT_TRUE (PluginWindow::openWindows().isEmpty());
}

TEST_F (PluginWindowTest, CloseWindowsForFromAnotherThreadTakesTheMessageLockGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (GainProcessor::typeId));
    auto window = show (effect.get());
    std::atomic<bool> closed { false };
    // The other thread has to wait for the message lock, so this one must keep its messages
    // running. Joining straight away would leave each waiting for the other.
    std::thread closer ([&]
                        {
                            PluginWindow::closeWindowsFor (effect.get());
                            closed = true; });
    EXPECT_TRUE (pumpUntil ([&]
                            { return closed.load(); }));
    closer.join();
    EXPECT_EQ (window.getComponent(), nullptr);
}

#ifdef TAMBERLO_VST3_PATH
// The built instrument has an editor of its own; while that editor is active elsewhere, the
// window shows the generic one.
TEST_F (PluginWindowTest, TheBuiltPluginShowsItsEditorOrTheGenericOneWhileItsEditorIsElsewhereGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, TAMBERLO_VST3_PATH);
    ASSERT_EQ (found.size(), 1) << "no plug-in found in " << TAMBERLO_VST3_PATH;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());

    // Each round must give the editor back: if one stayed active after closing, the next window
    // would show the generic editor and the loop would stop.
    for (int i = 0; i < 50; ++i)
    {
        auto window = show (instance.get());
        ASSERT_NE (window.getComponent(), nullptr);
        ASSERT_FALSE (showsGeneric (*window));
        EXPECT_EQ (instance->getActiveEditor(), window->getContentComponent());
        if (i == 0)
            saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "PluginWindow Tamberlo");
        window->closeButtonPressed();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    // A processor has one active editor at a time. While this one is held here, the window cannot
    // have it and must neither take it over nor delete it.
    std::unique_ptr<juce::AudioProcessorEditor> elsewhere (instance->createEditorIfNeeded());
    ASSERT_NE (elsewhere, nullptr);
    auto window = show (instance.get());
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_TRUE (showsGeneric (*window));
    EXPECT_EQ (instance->getActiveEditor(), elsewhere.get()) << "the window leaves the other editor be";
    // The order counts: the window goes first, then the editor, then the instance both of them
    // refer to.
    PluginWindow::closeWindowsFor (instance.get());
    EXPECT_EQ (window.getComponent(), nullptr);
    elsewhere.reset();
    instance.reset();
    pumpPostedCalls();
}
#endif

// Each way of opening and closing, many times, with processors destroyed while windows are open
// on them (the sanitizer build watches the memory).
TEST_F (PluginWindowTest, OpenedAndClosed50TimesAndWithTheirProcessorGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // The two remainders give all four combinations: i = 0 closes an ordinary window by its
    // button, 1 leaves a generic one open, 3 leaves an ordinary one open and 4 closes a generic
    // one.
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (GainProcessor::typeId));
        auto window = show (effect.get(), i % 3 == 1);
        ASSERT_NE (window.getComponent(), nullptr);
        if (i % 2 == 0)
            window->closeButtonPressed();
        // For odd i the window is still open here and has to go with its processor; for even i it
        // has already been closed.
        effect.reset();
        EXPECT_EQ (window.getComponent(), nullptr);
    }
    EXPECT_TRUE (PluginWindow::openWindows().isEmpty());
}
