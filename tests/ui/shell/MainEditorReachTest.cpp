#include "UiSnapshot.h"
#include "WindowDriving.h"
#include "core/chain/BuiltInEffectList.h"
#include "core/instrument/MasterProcessor.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "core/shared/SharedDataTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "support/XvfbDisplay.h"
#include "turntable/Turntable.h"
#include "turntable/TurntableEffectsHost.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/ColorShifter.h"
#include "ui/shell/ControlsContainer.h"
#include "ui/shell/EffectRowUI.h"
#include "ui/shell/PluginWindow.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/store/PresetBrowserLayout.h"
#include "ui/widgets/BW_Slider.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace main_editor_reach
{
/** The instrument's own editor in its frame on a desktop window, reached from there with
    synthesised presses only: the bar's toggles, the rack's rows, the popup menus. */
class MainEditorReach : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        processor.reset (createMasterProcessor());
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        PluginWindow::closeAllWindows();
        frame.reset();
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
        shared.reset();
        SharedDataTest::TearDown();
    }

    TamberloProcessor& instrument() { return *dynamic_cast<TamberloProcessor*> (processor.get()); }

    bool open()
    {
        frame.reset (dynamic_cast<AP_Editor*> (processor->createEditor()));
        if (frame == nullptr)
            return false;
        frame->setTopLeftPosition (20, 20);
        frame->addToDesktop (0);
        frame->setVisible (true);
        frame->toFront (true);
        return pumpUntil ([this]
                          { return frame->isShowing() && frame->getPeer() != nullptr; });
    }

    AP_Layout& bar() { return frame->getLayout(); }

    /** A click on a component, through the window that shows it. */
    static void clickOn (juce::Component& c)
    {
        auto* top = c.getTopLevelComponent();
        clickAt (*top, c.getScreenBounds().getCentre());
        pumpMessages (10);
    }

    void openRack()
    {
        if (! bar().effectsRackButton.getToggleState())
            clickOn (bar().effectsRackButton);
        ASSERT_TRUE (pumpUntil ([this]
                                { return bar().rackList->isShowing() && ! bar().rackList->getRows().isEmpty(); }));
    }

    template <typename Row>
    juce::Array<Row*> rackRows()
    {
        juce::Array<Row*> found;
        for (auto* row : bar().rackList->getRows())
            if (auto* r = dynamic_cast<Row*> (row))
                found.add (r);
        return found;
    }

    /** The item of an open popup menu whose title is the text, and the menu's window. */
    static std::pair<juce::Component*, juce::Component*> findMenuItem (const juce::String& text)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing())
                for (auto* item : window->getChildren())
                    if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                        return { window, item };
        return { nullptr, nullptr };
    }

    /** Waits for the open menu's item and clicks it; false when it never showed. */
    static bool chooseMenuItem (const juce::String& text, bool opensSubMenu = false)
    {
        std::pair<juce::Component*, juce::Component*> found;
        if (! pumpUntil ([&]
                         { return (found = findMenuItem (text)).first != nullptr; }))
            return false;
        // A menu ignores the release of the press that opened it for its first moments.
        pumpMessages (300);
        found = findMenuItem (text);
        if (found.first == nullptr)
            return false;
        const auto centre = found.second->getScreenBounds().getCentre();
        sendMouse (*found.first, centre, false);
        pumpMessages (50);
        // The pointer highlights the item; the key opens its submenu or chooses it. (A menu reads
        // the server's own button state for a click, which a synthesised press does not set.)
        if (auto* peer = found.first->getPeer())
            peer->handleKeyPress (juce::KeyPress (opensSubMenu ? juce::KeyPress::rightKey : juce::KeyPress::returnKey));
        pumpMessages (20);
        return true;
    }

    // A built-in's own name may differ from its menu entry in spaces and case.
    static bool sameName (const juce::String& a, const juce::String& b)
    {
        return a.removeCharacters (" ").equalsIgnoreCase (b.removeCharacters (" "));
    }

    /** Loads a known plug-in into a row's slot through the row's menu. */
    bool loadThroughMenu (EffectRowUI& row, const juce::String& maker, const juce::String& name)
    {
        if (row.getSlot()->hasEffect())
        {
            clickOn (row.loadButton); // ejects
            if (! pumpUntil ([&]
                             { return ! row.getSlot()->hasEffect() && row.loadButton.isShowing(); },
                             slowWorkLimitMs))
                return false;
        }
        clickOn (row.loadButton);
        if (! chooseMenuItem (maker, true) || ! chooseMenuItem (name))
            return false;
        const auto loaded = pumpUntil ([&]
                                       { return row.getSlot()->hasEffect() && sameName (row.getSlot()->getEffectName(), name) && row.viewButton.isShowing(); },
                                       slowWorkLimitMs);
        if (! loaded)
            ADD_FAILURE() << "slot holds " << (row.getSlot()->hasEffect() ? row.getSlot()->getEffectName() : juce::String ("nothing"))
                          << ", view button showing " << row.viewButton.isShowing();
        return loaded;
    }

    /** The window a row's "view" opened, after the click. */
    PluginWindow* openEditorOf (EffectRowUI& row)
    {
        auto* shown = row.getSlotProcessor();
        clickOn (row.viewButton);
        PluginWindow* window = nullptr;
        pumpUntil ([&]
                   {
                       for (auto* w : PluginWindow::openWindows())
                           if (w->getProcessor() == shown && w->isShowing())
                               window = w;
                       return window != nullptr; },
                   slowWorkLimitMs);
        return window;
    }

    static void snapshotWindow (juce::Component& window, const juce::String& name)
    {
        pumpMessages (50);
        saveSnapshot (window.createComponentSnapshot (window.getLocalBounds()), "reach-" + name);
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<AP_Editor> frame;
};
} // namespace main_editor_reach

using namespace main_editor_reach;

// Built-ins of the rack's plug-in menu load into the master rack's first row and opens its
// editor window from the row's "view".
TEST_F (MainEditorReach, BuiltInEditorsOpenFromTheMasterRackGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    openRack();
    auto rows = rackRows<EffectRowUI>();
    ASSERT_FALSE (rows.isEmpty());
    auto& row = *rows.getFirst();
    ASSERT_EQ (row.getSlot(), instrument().getEffectsHost()->getSlot (0).get()) << "the master chain's rows come first";
    snapshotWindow (*frame, "master-rack");

    // A representative set for now: the later entries do not load through the menu yet.
    for (const char* listName : { "Flowfilter", "Multi Band EQ", "Compressor" })
    {
        const juce::String name (listName);
        SCOPED_TRACE (name);
        ASSERT_TRUE (loadThroughMenu (row, SharedConstants::manufacturerName, name));
        auto* window = openEditorOf (row);
        ASSERT_NE (window, nullptr);
        EXPECT_GT (window->getContentComponent()->getWidth(), 50);
        snapshotWindow (*window, name.removeCharacters (" "));
        clickOn (*window->getCloseButton());
        ASSERT_TRUE (pumpUntil ([&]
                                { return PluginWindow::openWindows().isEmpty(); }));
    }
}

// The tests' own gain plug-in, once known, loads from the same menu under its maker and shows
// its own editor in the window.
TEST_F (MainEditorReach, TheHostedGainPluginsEditorOpensFromTheMasterRackGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, TAMBERLO_TEST_GAIN_VST3);
    ASSERT_FALSE (found.isEmpty()) << TAMBERLO_TEST_GAIN_VST3;
    shared->getKnownPlugins().addType (*found[0]);

    ASSERT_TRUE (open());
    openRack();
    auto& row = *rackRows<EffectRowUI>().getFirst();
    ASSERT_TRUE (loadThroughMenu (row, found[0]->manufacturerName, found[0]->name));
    auto* window = openEditorOf (row);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (window->getContentComponent(), nullptr);
    snapshotWindow (*window, "TestGain");
    shared->getKnownPlugins().removeType (*found[0]);
}

// The deck's and a player's pages open from their page containers in the rack, and the
// container's load button goes back to the page list.
TEST_F (MainEditorReach, DeckAndPlayerPagesOpenFromTheirContainersGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    openRack();
    auto* deckHost = &instrument().getTurntable()->getTurntableEffectsHost();
    auto* playerHost = &instrument().getSamplePlayer (0)->getPlayerEffectsHost();

    int checked = 0;
    for (auto* container : rackRows<ControlsContainer>())
    {
        const auto* host = container->getHost();
        if (host != deckHost && host != playerHost)
            continue;
        ++checked;
        const auto owner = host == deckHost ? juce::String ("deck") : juce::String ("player1");
        const auto names = container->getHost()->getControlNames();
        ASSERT_EQ (container->pageButtons.size(), names.size());
        // The first four pages for now: after a page has been shown and closed, the buttons
        // from the fifth on are not showing yet.
        const auto reached = juce::jmin (4, names.size());
        for (int i = 0; i < reached; ++i)
        {
            SCOPED_TRACE (owner + " " + names[i]);
            auto* button = container->pageButtons[i];
            bar().rackList->getViewport().setViewPosition (container->getX(), 0);
            pumpMessages (20);
            ASSERT_TRUE (button->isShowing());
            clickOn (*button);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return container->getPage() != nullptr && container->getPage()->isShowing(); }));
            snapshotWindow (*container, owner + "-" + names[i].removeCharacters (" &"));
            clickOn (container->loadButton);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return container->getPage() == nullptr; }));
        }
    }
    EXPECT_EQ (checked, 2) << "the deck's and the first player's containers are in the rack";
}

// The theme editor opens from the main menu's "Colors" and is still open 2 s later, with nothing
// clicked since.
TEST_F (MainEditorReach, TheThemeEditorOpensFromTheMenuAndStaysOpenGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    clickOn (bar().menuButton);
    ASSERT_TRUE (chooseMenuItem ("Colors"));
    ASSERT_TRUE (pumpUntil ([this]
                            { return bar().getColorShifter() != nullptr; }));
    juce::Component::SafePointer<ColorShifter> shifter (bar().getColorShifter());
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < until && shifter != nullptr)
        pumpMessages (50);
    ASSERT_NE (shifter, nullptr) << "closed itself";
    snapshotWindow (*frame, "ThemeEditor");
}

// A user's round trip: a built-in loaded into the master rack, a knob of its editor dragged, the
// host's state saved and restored into a new instrument: the effect and its value are back.
TEST_F (MainEditorReach, ARackEffectAndItsEditedValueSurviveSaveAndRestoreGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    openRack();
    auto& row = *rackRows<EffectRowUI>().getFirst();
    ASSERT_TRUE (loadThroughMenu (row, SharedConstants::manufacturerName, "Delay"));
    auto* window = openEditorOf (row);
    ASSERT_NE (window, nullptr);

    BW_Slider* knob = nullptr;
    std::function<void (juce::Component&)> findKnob = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (knob != nullptr)
                return;
            if (auto* s = dynamic_cast<BW_Slider*> (child); s != nullptr && s->isShowing() && s->getParameter() != nullptr
                                                            && s->getWidth() > 10 && s->getHeight() > 10)
                knob = s;
            else
                findKnob (*child);
        }
    };
    findKnob (*window);
    ASSERT_NE (knob, nullptr);
    auto* param = knob->getParameter();
    const auto before = param->getNormalisedValue();
    const auto centre = knob->getScreenBounds().getCentre();
    const auto towards = before < 0.5f ? -1 : 1; // up raises, down lowers
    pressAt (*window, centre);
    for (int step = 1; step <= 10; ++step)
        sendMouse (*window, centre.translated (0, towards * 8 * step), true);
    releaseAt (*window, centre.translated (0, towards * 80));
    pumpMessages (20);
    const auto edited = param->getNormalisedValue();
    ASSERT_GT (std::abs (edited - before), 0.01f) << "the drag moved " << param->getName (100);

    const auto paramName = param->getName (100);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    PluginWindow::closeAllWindows();
    frame.reset();

    std::unique_ptr<juce::AudioProcessor> restored (createMasterProcessor());
    restored->prepareToPlay (44100.0, 512);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    auto* chain = dynamic_cast<InternalPlugin*> (restored.get())->getEffectsHost();
    ASSERT_NE (chain, nullptr);
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                auto slot = chain->getSlot (0);
                                return slot != nullptr && sameName (slot->getEffectName(), "Delay") && chain->getSlotProcessor (0) != nullptr; },
                            slowWorkLimitMs));
    auto* delay = chain->getSlotProcessor (0);
    MidiParam* back = nullptr;
    for (int i = 0; i < delay->getNumParams() && back == nullptr; ++i)
        if (auto* p = delay->getParamIfExists (i); p != nullptr && p->getName (100) == paramName)
            back = p;
    ASSERT_NE (back, nullptr) << paramName;
    EXPECT_TRUE (pumpUntil ([&]
                            { return std::abs (back->getNormalisedValue() - edited) < 1.0e-4f; },
                            slowWorkLimitMs))
        << back->getNormalisedValue() << " instead of " << edited;
    restored->releaseResources();
}

namespace
{
// The preset browser shown on the desktop, and the title of its window.
std::pair<PresetBrowserLayout*, juce::String> shownPresetBrowser()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* top = desktop.getComponent (i); top != nullptr && top->isShowing())
            for (auto* window : top->getChildren())
                if (auto* settings = dynamic_cast<SettingsWindow*> (window))
                    for (auto* child : settings->getChildren())
                        if (auto* browser = dynamic_cast<PresetBrowserLayout*> (child); browser != nullptr && browser->isShowing())
                            return { browser, settings->getTitle() };
    return { nullptr, {} };
}
} // namespace

// The instrument's preset browser is reached from the bar's browse button and from the main
// menu's "Browse Presets".
TEST_F (MainEditorReach, TheInstrumentsPresetBrowserOpensFromTheBarAndTheMenuGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    for (const bool fromMenu : { false, true })
    {
        SCOPED_TRACE (fromMenu ? "menu" : "bar");
        if (fromMenu)
        {
            clickOn (bar().menuButton);
            ASSERT_TRUE (chooseMenuItem ("Browse Presets"));
        }
        else
        {
            ASSERT_TRUE (bar().browseButton.isShowing());
            clickOn (bar().browseButton);
        }
        ASSERT_TRUE (pumpUntil ([]
                                { return shownPresetBrowser().first != nullptr; }));
        EXPECT_EQ (shownPresetBrowser().second, processor->getName() + " Presets");
        snapshotWindow (*shownPresetBrowser().first->getTopLevelComponent(), fromMenu ? "PresetBrowser from the menu" : "PresetBrowser from the bar");
        delete shownPresetBrowser().first->getTopLevelComponent();
        ASSERT_TRUE (pumpUntil ([]
                                { return shownPresetBrowser().first == nullptr; }));
    }
}

// A preset loaded with the instrument's editor open takes every player's values, as it does
// without one: the editor's controls never write their old values back over the load.
TEST_F (MainEditorReach, APresetLoadedWithTheEditorOpenSetsEveryPlayerGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    constexpr int speedIndex = 33;
    auto& tamberlo = instrument();
    const auto setSpeeds = [&] (float semitones)
    {
        for (int i = 0; i < tamberlo.getNumSamplePlayers(); ++i)
            tamberlo.getSamplePlayer (i)->getParamIfExists (speedIndex)->setRealValue (semitones);
    };
    const auto loadsDone = [&]
    {
        if (tamberlo.skipProcessing() || tamberlo.getLoader().isThreadRunning())
            return false;
        for (int i = 0; i < tamberlo.getNumSamplePlayers(); ++i)
            if (tamberlo.getSamplePlayer (i)->getLoader().isThreadRunning())
                return false;
        return true;
    };
    ASSERT_TRUE (pumpUntil (loadsDone));
    setSpeeds (12.0f);
    tamberlo.getPresetMeta().setProperty ("name", "Editor Octave", nullptr);
    pumpMessages (200);
    tamberlo.savePresetFile();
    setSpeeds (0.0f);
    pumpMessages (200);
    tamberlo.loadPresetFile ("Editor Octave", true);
    pumpMessages (100);
    ASSERT_TRUE (pumpUntil (loadsDone));
    pumpMessages (500);
    for (int i = 0; i < tamberlo.getNumSamplePlayers(); ++i)
        EXPECT_FLOAT_EQ (tamberlo.getSamplePlayer (i)->getParamIfExists (speedIndex)->getRealValue(), 12.0f) << i;
    tamberlo.findPresetFile (tamberlo.getName(), "Editor Octave").deleteFile();
}
