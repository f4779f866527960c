#include "MasterEditorFixture.h"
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
#include "ui/sampler/SamplerPad.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/ColorShifter.h"
#include "ui/shell/ControlsContainer.h"
#include "ui/shell/EffectRowUI.h"
#include "ui/shell/PluginWindow.h"
#include "ui/shell/TamberloEditor.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/store/PresetBrowserLayout.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/TriggerButton.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace main_editor_reach
{
/** The instrument's own editor in its frame on a desktop window, reached from there with
    synthesised presses only: the bar's toggles, the rack's rows, the popup menus. */
class MainEditorReach : public MasterEditorTest
{
protected:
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
        // The item's left end: a pointer headed for an open submenu (to the right) would
        // leave that submenu's item highlighted.
        const auto itemBounds = found.second->getScreenBounds();
        sendMouse (*found.first, { itemBounds.getX() + 4, itemBounds.getCentreY() }, false);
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
            {
                ADD_FAILURE() << "the load button did not eject " << row.getSlot()->getEffectName();
                return false;
            }
        }
        clickOn (row.loadButton);
        if (! chooseMenuItem (maker, true) || ! chooseMenuItem (name))
        {
            ADD_FAILURE() << "no plug-in menu showed " << maker << " / " << name;
            return false;
        }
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

    /** A right-button press and release, as the X server hands them over. */
    static void rightClickAt (juce::Component& onDesktop, juce::Point<int> screenPosition)
    {
        auto* peer = onDesktop.getPeer();
        ASSERT_NE (peer, nullptr);
        juce::Desktop::setMousePosition (screenPosition);
        for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screenPosition.toFloat()), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        pumpMessages (10);
    }

    static void snapshotWindow (juce::Component& window, const juce::String& name)
    {
        pumpMessages (50);
        saveSnapshot (window.createComponentSnapshot (window.getLocalBounds()), "reach-" + name);
    }

};
} // namespace main_editor_reach

using namespace main_editor_reach;

// Every effect the factory builds, under the name the rack's plug-in menu shows it.
juce::StringArray builtInMenuNames()
{
    juce::StringArray names;
    for (const auto& entry : BuiltInEffectList::getEntries())
        if (BuiltInEffectList::isMadeByFactory (entry.typeId))
            names.add (entry.listName);
    for (const auto& entry : BuiltInEffectList::getUnlistedEntries())
        names.add (entry.listName);
    return names;
}

// Each built-in loads through the plug-in menu into the first row of the master rack and of the
// deck's rack, one after another into the same row, and opens its editor window from the row's
// "view".
TEST_F (MainEditorReach, EveryBuiltInsEditorOpensFromTheMasterAndTheDecksRackGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    openRack();
    snapshotWindow (*frame, "master-rack");
    const auto names = builtInMenuNames();
    ASSERT_EQ (names.size(), 27);

    struct Rack
    {
        const char* prefix;
        EffectsHost* host;
    };
    const Rack racks[] = {
        { "", instrument().getEffectsHost() },
        { "deck-", &instrument().getTurntable()->getTurntableEffectsHost() },
    };
    for (const auto& rack : racks)
    {
        EffectRowUI* row = nullptr;
        for (auto* r : rackRows<EffectRowUI>())
            if (r->getSlot() == rack.host->getSlot (0).get())
                row = r;
        ASSERT_NE (row, nullptr) << rack.prefix << " first slot's row is in the rack";

        for (const auto& name : names)
        {
            SCOPED_TRACE (rack.prefix + name);
            bar().rackList->getViewport().setViewPosition (row->getX(), 0);
            pumpMessages (20);
            ASSERT_TRUE (loadThroughMenu (*row, SharedConstants::manufacturerName, name));
            auto* window = openEditorOf (*row);
            ASSERT_NE (window, nullptr);
            EXPECT_GT (window->getContentComponent()->getWidth(), 50);
            snapshotWindow (*window, rack.prefix + name.removeCharacters (" "));
            clickOn (*window->getCloseButton());
            ASSERT_TRUE (pumpUntil ([&]
                                    { return PluginWindow::openWindows().isEmpty(); }));
        }
    }
}

// The tests' own gain plug-in, once known, loads from the same menu under its maker and shows
// its editor in the window.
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
    ASSERT_NE (window->getContentComponent(), nullptr);
    // The plug-in's own editor when it has one; the gain plug-in has none, so the framework's
    // generic editor over its parameters.
    const auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent());
    EXPECT_EQ (generic != nullptr, ! row.getSlotProcessor()->hasEditor());
    EXPECT_GT (window->getContentComponent()->getHeight(), 20);
    snapshotWindow (*window, "TestGain");
    shared->getKnownPlugins().removeType (*found[0]);
}

// "Manage Plugins" in a rack row's plug-in menu opens the plug-in list window over the known
// list, where a user scans for plug-ins; its close button closes it.
TEST_F (MainEditorReach, ManagePluginsOpensThePluginListFromARackRowGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    openRack();
    auto& row = *rackRows<EffectRowUI>().getFirst();

    const auto openList = [&]
    {
        juce::Component::SafePointer<juce::DocumentWindow> list;
        clickOn (row.loadButton);
        if (! chooseMenuItem ("Manage Plugins"))
            return list;
        pumpUntil ([&]
                   {
                       auto& desktop = juce::Desktop::getInstance();
                       for (int i = 0; i < desktop.getNumComponents(); ++i)
                           if (auto* w = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i));
                               w != nullptr && w->isShowing() && w->getName() == "Available Plugins")
                               list = w;
                       return list != nullptr; });
        return list;
    };

    auto list = openList();
    ASSERT_NE (list, nullptr);
    auto* content = dynamic_cast<juce::PluginListComponent*> (list->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_GE (content->getTableListBox().getModel()->getNumRows(), BuiltInEffectList::numRegisteredEffects);
    snapshotWindow (*list, "PluginList");

    ASSERT_NE (list->getCloseButton(), nullptr);
    clickOn (*list->getCloseButton());
    EXPECT_TRUE (pumpUntil ([&]
                            { return list == nullptr; }));

    // Left open, it goes with the shared state and keeps no part of it alive.
    list = openList();
    ASSERT_NE (list, nullptr);
    frame.reset();
    processor->releaseResources();
    processor.reset();
    shared.reset();
    EXPECT_TRUE (pumpUntil ([]
                            { return MySharedData::getExisting() == nullptr; },
                            slowWorkLimitMs));
    EXPECT_EQ (list, nullptr);
}

// Every page of the deck and of a player opens from its page container in the rack, one after
// another, and the container's load button goes back to the page list.
TEST_F (MainEditorReach, EveryDeckAndPlayerPageOpensFromItsContainerGui)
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
        for (int i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE (owner + " " + names[i]);
            auto* button = container->pageButtons[i];
            bar().rackList->getViewport().setViewPosition (container->getX(), 0);
            pumpMessages (20);
            ASSERT_TRUE (button->isShowing()) << "container " << container->getBounds().toString();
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

// The learn menu is the one way to map a key or a MIDI control to a combo: a right click on the
// left part of a combo trigger opens it, and the key or the MIDI control learned through it
// fires that combo.
TEST_F (MainEditorReach, AComboTriggersLearnMenuMapsAKeyAndAMidiControlGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    auto* editor = dynamic_cast<TamberloEditor*> (bar().getContent());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->comboTriggers.size(), TamberloProcessor::numCombos);

    struct Case
    {
        const char* item;
        int combo;
    };
    const Case cases[] = { { "Add Keyboard Trigger", 6 }, { "Add Midi Trigger", 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        auto& trigger = *editor->comboTriggers[c.combo];
        const auto bounds = trigger.getScreenBounds();
        // Selects another combo first, so that the learned control's firing shows.
        clickOn (*editor->comboTriggers[0]);
        ASSERT_TRUE (pumpUntil ([&]
                                { return instrument().getCurrentCombo() == 0; }));

        rightClickAt (*frame, { bounds.getX() + bounds.getWidth() / 5, bounds.getCentreY() });
        EXPECT_NE (instrument().getCurrentCombo(), c.combo) << "the right click only opens the menu";
        ASSERT_TRUE (chooseMenuItem (c.item)) << "no learn menu";

        if (juce::String (c.item).contains ("Keyboard"))
        {
            ASSERT_TRUE (pumpUntil ([&]
                                    { return trigger.getParameter()->isKeyLearning(); }));
            const juce::KeyPress key ('k');
            frame->getPeer()->handleKeyPress (key);
            pumpMessages (20);
            ASSERT_EQ (trigger.getParameter()->getMappedKey(), key);
            frame->getPeer()->handleKeyPress (key);
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([&]
                                    { return trigger.getParameter()->isMidiLearning(); }));
            const auto controller = juce::MidiMessage::controllerEvent (1, 21, 127);
            juce::AudioBuffer<float> audio (2, 512);
            for (int block = 0; block < 2; ++block)
            {
                juce::MidiBuffer midi;
                midi.addEvent (controller, 0);
                audio.clear();
                processor->processBlock (audio, midi);
                pumpMessages (20);
            }
        }
        EXPECT_TRUE (pumpUntil ([&]
                                { return instrument().getCurrentCombo() == c.combo; },
                                slowWorkLimitMs))
            << "combo " << instrument().getCurrentCombo() << " is current";
    }
}

// A knob and a sampler pad of the editor offer the same learning from their right-click menus'
// "Learn" submenu; "Add Midi Trigger" there sets their parameter waiting for MIDI.
TEST_F (MainEditorReach, AKnobAndAPadOfferLearningFromTheirMenusGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    auto* editor = dynamic_cast<TamberloEditor*> (bar().getContent());
    ASSERT_NE (editor, nullptr);
    ASSERT_FALSE (editor->paramSliders.isEmpty());
    ASSERT_FALSE (editor->pads.isEmpty());

    BW_Slider* knob = nullptr;
    for (auto* s : editor->paramSliders)
        if (knob == nullptr && s->isShowing() && s->getParameter() != nullptr && s->getWidth() > 10 && s->getHeight() > 10)
            knob = s;
    ASSERT_NE (knob, nullptr);
    auto& pad = *editor->pads.getFirst();
    ASSERT_NE (pad.trigger, nullptr);

    struct Case
    {
        const char* what;
        juce::Component* control;
        MidiParam* param;
        juce::Point<int> at;
    };
    const auto padArea = pad.getScreenBounds();
    const Case cases[] = {
        { "knob", knob, knob->getParameter(), knob->getScreenBounds().getCentre() },
        // The pad's trigger region is its top-left part.
        { "pad", &pad, pad.trigger, padArea.getPosition() + juce::Point<int> (padArea.getWidth() / 4, padArea.getHeight() / 4) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_FALSE (c.param->isMidiLearning());
        const auto before = c.param->getNormalisedValue();
        rightClickAt (*frame, c.at);
        ASSERT_TRUE (chooseMenuItem ("Learn", true)) << "no Learn submenu";
        ASSERT_TRUE (chooseMenuItem ("Add Midi Trigger"));
        EXPECT_TRUE (pumpUntil ([&]
                                { return c.param->isMidiLearning(); }));
        EXPECT_EQ (c.param->getNormalisedValue(), before) << "the right click leaves the value alone";
    }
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
