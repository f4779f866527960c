/*
 * Opens the scan window through the shared library manager, gives up the test's own reference to
 * the shared state and checks that the window alone still holds it. A weak pointer watches the
 * state and a SafePointer the window, so both can be seen to go after the close button is clicked.
 * The library has to finish loading before the window is asked for.
 */
#include "ui/library/ScanForAudioWindow.h"
#include "core/shared/MySharedData.h"
#include "standalone/XvfbDisplay.h"
#include "support/LibraryFiles.h"
#include "ui/shell/UiFactories.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
ScanForAudioWindow* findScanWindow()
{
    // Walks JUCE's list of open top-level windows and gives the first of this type, or null when
    // there is none.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<ScanForAudioWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;
    return nullptr;
}
} // namespace

// The window outlives every other owner of the shared state, as in a host whose last
// processor went; its close button takes it, and the shared state with it.
TEST (ScanForAudioWindowGui, KeepsTheSharedStateAliveAndGoesWithItsCloseButton)
{
    TAMBERLO_REQUIRE_DISPLAY();
    registerUiFactories();
    ASSERT_EQ (MySharedData::getExisting(), nullptr) << "an earlier test left the shared state alive";

    // Weak, so that watching the state does not prolong it; the strong reference ends with the
    // block below.
    std::weak_ptr<MySharedData> weak;
    {
        auto shared = MySharedData::getInstance();
        weak = shared;
        ASSERT_TRUE (waitUntilLoaded (shared->getLibraryManager()));
        shared->getLibraryManager().showScanForAudioWindow();
    }
    juce::Component::SafePointer<ScanForAudioWindow> window (findScanWindow());
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_FALSE (weak.expired());
    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_TRUE (window->isAlwaysOnTop());
    ASSERT_NE (window->getContentComponent(), nullptr);
    // Centred 20 pixels larger each way than its content asked for.
    EXPECT_EQ (window->getContentComponent()->getWidth(), ScanForAudioUI::defaultWidth + 20);
    EXPECT_EQ (window->getContentComponent()->getHeight(), ScanForAudioUI::defaultHeight + 20);
    ASSERT_NE (window->getCloseButton(), nullptr);

    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile ("ui-snapshots");
    folder.createDirectory();
    const auto image = window->createComponentSnapshot (window->getLocalBounds());
    juce::PNGImageFormat png;
    // FileOutputStream opens an existing file at its end, so an image from an earlier run has to
    // be cut away first.
    juce::FileOutputStream out (folder.getChildFile ("ScanForAudioWindow.png"));
    if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        png.writeImageToStream (image, out);

    window->getCloseButton()->triggerClick();
    // triggerClick only posts the click, so the window goes while messages are pumped.
    ASSERT_TRUE (pumpUntil ([&]
                            { return window.getComponent() == nullptr; },
                            slowWorkLimitMs));
    EXPECT_TRUE (pumpUntil ([&]
                            { return weak.expired(); }));
}
