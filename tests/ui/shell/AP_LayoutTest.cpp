#include "ui/shell/AP_Layout.h"

#include "ShellEvents.h"
#include "UiSnapshot.h"
#include "core/chain/BuiltInEffectList.h"
#include "core/chain/GainProcessor.h"
#include "core/shared/MySharedData.h"
#include "parameters/ProgramLook.h"
#include "support/MessagePump.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/ColorShifter.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace tamberlo::test;

namespace
{
juce::Component* makePanel (int width, int height = 300)
{
    auto* panel = new juce::Component ("panel");
    panel->setSize (width, height);
    return panel;
}

juce::Array<int> menuIds (const juce::PopupMenu& menu, bool& hasAdmin)
{
    juce::Array<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr && item.text == "Admin")
            hasAdmin = true;
        if (item.itemID != 0)
            ids.add (item.itemID);
    }
    return ids;
}

float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 3)
        for (int x = area.getX(); x < area.getRight(); x += 3, ++n)
            sum += image.getPixelAt (x, y).getBrightness();
    return n > 0 ? sum / (float) n : 0.0f;
}

class BarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (gain, nullptr);
        gain->getEnabledParam().setValueNormalised (1.0f, false);
        gain->getLiveParam().setValueNormalised (0.0f, false);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<InternalPlugin> gain { InternalPlugin::createEffect (GainProcessor::typeId) };
};
} // namespace

// The preset box takes 19 % of the bar, within 66..240 px; the bar is the panel's width plus 8.
TEST_F (BarTest, PresetBoxFollowsTheBarsWidth)
{
    const std::pair<int, int> cases[] = { { 1000, 190 }, { 200, 66 }, { 2000, 240 } };
    for (const auto& [barWidth, boxWidth] : cases)
    {
        SCOPED_TRACE (barWidth);
        // A panel narrower than 300 px is raised to 300: the bar is at least 308 wide.
        AP_Layout bar (makePanel (barWidth - 8), gain.get());
        EXPECT_EQ (bar.getWidth(), juce::jmax (barWidth, 308));
        EXPECT_EQ (bar.presetBox->getWidth(), boxWidth);
        EXPECT_EQ (bar.presetGroup->getWidth(), boxWidth + 5 * 24 + 4);
    }
}

// "favorites" puts the 35 px row between bar and panel (2 px under it); "Automation Tools" the
// 150 px modulator row under the panel with 2 px above and below.
TEST_F (BarTest, TogglesInsertTheirRows)
{
    AP_Layout bar (makePanel (600), gain.get());
    const auto plain = bar.getHeight();
    EXPECT_EQ (plain, 28 + 300 + 4);

    bar.favoritesButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return bar.getHeight() != plain; }));
    EXPECT_EQ (bar.getHeight(), plain + 37);
    EXPECT_TRUE (bar.quickLaunch->isVisible());
    EXPECT_EQ (bar.getContent()->getY(), 28 + 35 + 2);

    bar.automationToolsButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return bar.getHeight() != plain + 37; }));
    EXPECT_EQ (bar.getHeight(), plain + 37 + 154);
    EXPECT_TRUE (bar.modRow->isVisible());
    paintAndSnapshot (bar, "AP_Layout with both rows");
}

// Centre items sit in the middle; the left row is cut where they begin.
TEST_F (BarTest, ACentreItemSitsInTheMiddleAndCutsTheLeftRow)
{
    AP_Layout bar (makePanel (692), gain.get());
    ASSERT_EQ (bar.getWidth(), 700);
    juce::Component item;
    item.setSize (120, 10);
    item.setVisible (true);
    bar.addCentreItem (&item);
    EXPECT_EQ (item.getX(), (700 - 120) / 2);
    EXPECT_EQ (bar.presetGroup->getRight(), 290) << "the preset group would reach 335";
    EXPECT_EQ (bar.centreRects.size(), 1);
    paintAndSnapshot (bar, "AP_Layout centre item");
    bar.removeChildComponent (&item);
    bar.centreItems.clear();
}

// Switched off, everything under the bar's first 24 px is dimmed and the enable button ringed.
TEST_F (BarTest, SwitchedOffDimsThePanelAndRingsTheEnableButton)
{
    AP_Layout bar (makePanel (600), gain.get());
    const auto panelArea = bar.getContent()->getBounds().reduced (20);
    const auto ringPoint = juce::Point<int> (bar.enableButton->getX() - 2, bar.enableButton->getBounds().getCentreY());

    const auto on = paintAndSnapshot (bar, "AP_Layout on");
    gain->getEnabledParam().setValueNormalised (0.0f, true);
    const auto off = paintAndSnapshot (bar, "AP_Layout off");

    EXPECT_LT (meanBrightness (off, panelArea), meanBrightness (on, panelArea) - 0.01f);
    EXPECT_NE (off.getPixelAt (ringPoint.x, ringPoint.y), on.getPixelAt (ringPoint.x, ringPoint.y));
}

// The light follows the window: a move of the top-level component redraws it within a timer tick.
TEST_F (BarTest, AMovedWindowRedrawsTheLight)
{
    juce::Component window;
    auto* bar = new AP_Layout (makePanel (600), gain.get());
    window.addAndMakeVisible (bar);
    window.setBounds (0, 0, bar->getWidth(), bar->getHeight());
    ASSERT_TRUE (pumpUntil ([&]
                            { return bar->isLightDirty(); }));
    paintAndSnapshot (window, "AP_Layout light");
    ASSERT_FALSE (bar->isLightDirty());

    window.setTopLeftPosition (120, 80);
    EXPECT_TRUE (pumpUntil ([&]
                            { return bar->isLightDirty(); },
                            2000));
    window.removeChildComponent (bar);
    delete bar;
}

// "Audio & Midi" only where the program drives its device: not for the instrument loaded as a
// VST3, but for an effect of the rack; "Admin" only for the administrator's account.
TEST_F (BarTest, MenuOffersAudioSettingsAndAdminOnlyWhereTheyApply)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessor> vst3 (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto* instrument = dynamic_cast<InternalPlugin*> (vst3.get());
    ASSERT_NE (instrument, nullptr);
    ASSERT_EQ (instrument->wrapperType, juce::AudioProcessor::wrapperType_VST3);

    bool admin = false;
    {
        AP_Layout bar (makePanel (600), instrument);
        const auto ids = menuIds (bar.buildMainMenu(), admin);
        EXPECT_FALSE (ids.contains (AP_Layout::audioMidiItem));
        EXPECT_TRUE (ids.contains (AP_Layout::colorsItem));
        EXPECT_TRUE (ids.contains (AP_Layout::aboutItem));
    }
    AP_Layout effectBar (makePanel (600), gain.get());
    auto ids = menuIds (effectBar.buildMainMenu(), admin);
    EXPECT_TRUE (ids.contains (AP_Layout::audioMidiItem));
    EXPECT_FALSE (admin);
    EXPECT_FALSE (ids.contains (AP_Layout::showDebugItem));

    const auto previousAccounts = shared->getAdministratorAccounts();
    auto user = shared->getUserData();
    const auto previousEmail = user.getProperty ("email");
    shared->setAdministratorAccounts ({ "admin@example.org" });
    user.setProperty ("email", "someone@example.org", nullptr);
    ids = menuIds (effectBar.buildMainMenu(), admin);
    EXPECT_FALSE (admin) << "another account";

    user.setProperty ("email", "admin@example.org", nullptr);
    ids = menuIds (effectBar.buildMainMenu(), admin);
    EXPECT_TRUE (admin);
    for (int id = AP_Layout::showDebugItem; id <= AP_Layout::noAudioProcessingItem; ++id)
        EXPECT_TRUE (ids.contains (id)) << id;

    shared->setAdministratorAccounts (previousAccounts);
    if (previousEmail.isVoid())
        user.removeProperty ("email", nullptr);
    else
        user.setProperty ("email", previousEmail, nullptr);
    instrument->stopLoaderThread();
}

// "Show Debug" toggles debug mode in every editor, the instrument's too, whose debug hook
// switches it on by itself.
TEST_F (BarTest, ShowDebugTogglesInEveryEditor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* instrument = dynamic_cast<InternalPlugin*> (processor.get());
    ASSERT_NE (instrument, nullptr);

    for (auto* p : { instrument, gain.get() })
    {
        SCOPED_TRACE (p->getName());
        shared->showDebug = false;
        AP_Layout bar (makePanel (600), p);
        bar.handleMenuResult (AP_Layout::showDebugItem);
        EXPECT_TRUE (shared->showDebug.load());
        EXPECT_TRUE (bar.debugButton.isVisible());
        bar.handleMenuResult (AP_Layout::showDebugItem);
        EXPECT_FALSE (shared->showDebug.load());
        EXPECT_FALSE (bar.debugButton.isVisible());
    }
    instrument->stopLoaderThread();
}

// The theme editor opens over the bar's top centre; the bar deletes it with itself only when it
// has not closed itself already.
TEST_F (BarTest, TheThemeEditorIsDeletedWithTheBarOnlyWhileItLives)
{
    {
        AP_Layout bar (makePanel (600), gain.get());
        bar.handleMenuResult (AP_Layout::colorsItem);
        auto* shifter = bar.getColorShifter();
        ASSERT_NE (shifter, nullptr);
        EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (bar.getWidth() / 2 - 105, 0, 210, 280));
        paintAndSnapshot (bar, "AP_Layout theme editor");
    }
    AP_Layout bar (makePanel (600), gain.get());
    bar.handleMenuResult (AP_Layout::colorsItem);
    juce::Component::SafePointer<ColorShifter> shifter (bar.getColorShifter());
    ASSERT_NE (shifter, nullptr);
    // Nothing holds the focus headless: the panel stays all the same, until Escape closes it.
    pumpPostedCalls();
    pumpMessages (20);
    ASSERT_NE (shifter, nullptr) << "losing the focus closes nothing";
    EXPECT_TRUE (shifter->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([&]
                            { return shifter == nullptr; }));
    EXPECT_EQ (bar.getColorShifter(), nullptr);
}

TEST_F (BarTest, MenuChoicesOfSwitchesAndRows)
{
    AP_Layout bar (makePanel (600), gain.get());
    const auto before = shared->noGraphPainting.load();
    bar.handleMenuResult (AP_Layout::noGraphPaintingItem);
    EXPECT_NE (shared->noGraphPainting.load(), before);
    bar.handleMenuResult (AP_Layout::noGraphPaintingItem);
    EXPECT_EQ (shared->noGraphPainting.load(), before);

    bar.handleMenuResult (AP_Layout::modsItem);
    EXPECT_TRUE (bar.automationToolsButton.getToggleState());
    EXPECT_TRUE (bar.modRow->isVisible());
    bar.handleMenuResult (0);
    bar.handleMenuResult (999);
}

// The bar's enable and "Live" buttons show the look's power and lightning icons, not their cut
// names, on every built-in's bar and on the instrument's.
TEST_F (BarTest, EnableAndLiveButtonsShowTheirIcons)
{
    auto* look = ProgramLook::findDefault();
    ASSERT_NE (look, nullptr);
    const auto power = look->getIconPath (ProgramLook::enableIconIndex).getBounds();
    const auto bolt = look->getIconPath (ProgramLook::liveIconIndex).getBounds();

    std::vector<std::unique_ptr<InternalPlugin>> processors;
    for (const auto& entry : BuiltInEffectList::getEntries())
        if (BuiltInEffectList::isMadeByFactory (entry.typeId))
            processors.emplace_back (InternalPlugin::createEffect (entry.typeId));
    processors.emplace_back (dynamic_cast<InternalPlugin*> (createPluginFilter()));
    for (auto& processor : processors)
    {
        ASSERT_NE (processor, nullptr);
        SCOPED_TRACE (processor->getName());
        AP_Layout bar (makePanel (600), processor.get());
        for (const auto& [button, icon] : { std::pair { bar.enableButton.get(), power }, std::pair { bar.liveButton.get(), bolt } })
        {
            ASSERT_NE (button, nullptr);
            auto* param = button->getParameter();
            ASSERT_NE (param, nullptr);
            EXPECT_EQ (param->getValueObject()->getOffIcon().getBounds(), icon) << param->getName (20);
        }
        EXPECT_EQ (bar.enableButton->getParameter()->getValueObject()->getOnIcon().getBounds(), power);
        if (processor == processors.front())
            paintAndSnapshot (bar, "AP_Layout enable and live icons");
    }
}
