/*
 * Checks that the static opener hook on the sample player brings up a browser panel bound to that
 * player, and that deleting the player takes the panel down. The hook returns nothing the test
 * uses, so the panel is looked up among the desktop's top-level components.
 */
#include "StoreTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"

using namespace tamberlo::test;

namespace
{
PresetBrowserLayout* openBrowserPanel()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)); screen != nullptr && screen->getWindow() != nullptr)
            if (auto* panel = dynamic_cast<PresetBrowserLayout*> (screen->getWindow()->getContent()))
                return panel;
    return nullptr;
}
} // namespace

// The sample player's "Browse Online" opens the panel on that player; it goes with the player.
TEST (StoreOpeners, SamplePlayersBrowseOnlineOpensItsPanelGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (SamplePlayer::onBrowseOnline != nullptr) << "the UI installs the opener";
    auto player = std::make_unique<SamplePlayer>();
    SamplePlayer::onBrowseOnline (*player);
    // The safe pointer turns null once the panel is deleted, which lets the last check read it
    // after the player is gone.
    juce::Component::SafePointer<PresetBrowserLayout> panel (openBrowserPanel());
    ASSERT_NE (panel.getComponent(), nullptr);
    EXPECT_EQ (panel->processor, player.get());
    EXPECT_EQ (panel->browser.getClient()->query.kind, 0) << "a sample player browses clips";
    player.reset();
    pumpPostedCalls();
    EXPECT_EQ (panel.getComponent(), nullptr);
}
