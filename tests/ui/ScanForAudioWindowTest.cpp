/*
 * Drives the audio scan's user interface against the library manager in MySharedData, which it
 * shares with everything else in the process. Each test first waits until the library has loaded,
 * then works on a bare ScanForAudioUI or on the real window. Clicks and the end of a scan reach
 * the interface through the message loop, so the tests pump messages until a state is reached
 * instead of expecting it at once. The veil is judged by comparing the brightness of snapshots,
 * the window's lifetime by counting the owners of the shared state.
 */
#include "ui/library/ScanForAudioWindow.h"
#include "UiSnapshot.h"
#include "core/shared/MySharedData.h"
#include "support/LibraryFiles.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
// Averages every fourth pixel of every fourth row, a sixteenth of the image: 400 x 300 pixels give
// 100 x 75 = 7500 samples. An image without pixels gives 0 instead of a division by zero.
float meanBrightness (const juce::Image& image)
{
    float sum = 0.0f;
    int n = 0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4, ++n)
            sum += image.getPixelAt (x, y).getBrightness();
    return n > 0 ? sum / (float) n : 0.0f;
}
} // namespace

TEST (ScanWindow, ScanShowsTheVeilWhileTheScannerRunsAndItsTimerStopsAfter)
{
    const auto first = freshLibraryFolder ("tamberlo-scan-window-a");
    const auto second = freshLibraryFolder ("tamberlo-scan-window-b");
    // Even numbers go to the first folder and odd ones to the second, 750 files each. There are
    // this many so that the scan lasts long enough to be looked at while it runs.
    for (int i = 0; i < 1500; ++i)
        writeLibraryWav ((i % 2 == 0 ? first : second).getChildFile ("c" + juce::String (i) + ".wav"), 10);

    // Declared before the interface, so the library that ui refers to outlives it.
    auto shared = MySharedData::getInstance();
    auto& library = shared->getLibraryManager();
    ASSERT_TRUE (waitUntilLoaded (library));

    ScanForAudioUI ui (library);
    ui.setSize (ScanForAudioUI::defaultWidth, ScanForAudioUI::defaultHeight);
    juce::FileSearchPath folders;
    folders.add (first);
    folders.add (second);
    ui.getFolderList().setPath (folders);
    // The veil darkens the whole: black at 0.66 leaves about a third of the brightness.
    const auto idleBrightness = meanBrightness (ui.createComponentSnapshot (ui.getLocalBounds()));
    // A black or empty picture would make the comparison below meaningless. The limit is relative:
    // an idle brightness of 0.5 falls to about 0.17 under the veil, well below the limit of 0.3.
    ASSERT_GT (idleBrightness, 0.05f);
    const auto isVeiled = [idleBrightness] (const juce::Image& image)
    { return meanBrightness (image) < 0.6f * idleBrightness; };

    // triggerClick only posts a message, so nothing has started when it returns; the pumping below
    // delivers the click.
    ui.getScanButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ui.isWatchingScan(); },
                            slowWorkLimitMs));
    EXPECT_EQ (library.getScanFolders(), juce::StringArray (first.getFullPathName(), second.getFullPathName()));

    // Each look taken while the scan runs from before to after it shows the veil.
    int veiledLooks = 0;
    while (library.isScanning())
    {
        const auto image = ui.createComponentSnapshot (ui.getLocalBounds());
        if (library.isScanning())
        {
            EXPECT_TRUE (isVeiled (image));
            // The count goes up with every look, but only the first one is saved.
            if (veiledLooks++ == 0)
                saveSnapshot (image, "ScanForAudioUI scanning");
        }
        // Lets the interface's own messages and timers run between looks; this loop holds the
        // message thread, so they would otherwise wait until the scan is over.
        pumpMessages (5);
    }
    // Without this the test would pass with no picture judged whenever the scan finished too
    // early.
    EXPECT_GT (veiledLooks, 0) << "the scan ended before a look";

    // The scanner has finished by now, but the interface learns of it only later on the message
    // thread, so this is a second wait and not a plain check.
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! ui.isWatchingScan(); },
                            slowWorkLimitMs));
    const auto after = ui.createComponentSnapshot (ui.getLocalBounds());
    EXPECT_FALSE (isVeiled (after));
    saveSnapshot (after, "ScanForAudioUI");

    // The list is read under the library's lock. Being declared last, the lock is released before
    // ui and shared are destroyed. The count is a minimum because the shared library may hold
    // other samples as well.
    const juce::ScopedLock sl (library.getLock());
    EXPECT_GE (libraryList (library, "Samples").getNumChildren(), 1500);
}

namespace
{
// Finds the window in JUCE's list of open top-level windows. The pointer does not own it and is
// null when no such window is open.
ScanForAudioWindow* findScanWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<ScanForAudioWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;
    return nullptr;
}
} // namespace

// The window outlives every other owner of the shared state, as in a host whose last
// processor went; its close button takes it, and the shared state with it.
TEST (ScanWindow, KeepsTheSharedStateAliveAndGoesWithItsCloseButtonGui)
{
    TAMBERLO_REQUIRE_DISPLAY();

    // Watches the shared state without keeping it alive, so it does not disturb the owner counts
    // below.
    std::weak_ptr<MySharedData> weak;
    {
        auto shared = MySharedData::getInstance();
        weak = shared;
        ASSERT_TRUE (waitUntilLoaded (shared->getLibraryManager()));
        shared->getLibraryManager().showScanForAudioWindow();
    }
    // Becomes null by itself when the window is deleted, which is how the wait after the click
    // notices the closing.
    juce::Component::SafePointer<ScanForAudioWindow> window (findScanWindow());
    ASSERT_NE (window.getComponent(), nullptr);
    // Taken as a baseline because others in the process may also own the state. Closing must lower
    // it by exactly one, for example from 1 to 0.
    const auto ownersWithWindow = weak.use_count();
    EXPECT_GE (ownersWithWindow, 1) << "the window holds the shared state";
    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_TRUE (window->isAlwaysOnTop());
    ASSERT_NE (window->getContentComponent(), nullptr);
    // Centred 20 pixels larger each way than its content asked for.
    EXPECT_EQ (window->getContentComponent()->getWidth(), ScanForAudioUI::defaultWidth + 20);
    EXPECT_EQ (window->getContentComponent()->getHeight(), ScanForAudioUI::defaultHeight + 20);
    ASSERT_NE (window->getCloseButton(), nullptr);

    saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "ScanForAudioWindow");

    window->getCloseButton()->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return window.getComponent() == nullptr; },
                            slowWorkLimitMs));
    // Polled separately, so the window's share of the state may be released a little after the
    // window pointer turns null.
    EXPECT_TRUE (pumpUntil ([&]
                            { return weak.use_count() == ownersWithWindow - 1; }));
}

// Two long folders of one parent read apart: each row keeps the end of its path, fits its row,
// and its tooltip is the whole path.
TEST (ScanWindow, LongFoldersOfOneParentKeepTheirDifferingEnds)
{
    auto shared = MySharedData::getInstance();
    auto& library = shared->getLibraryManager();
    ASSERT_TRUE (waitUntilLoaded (library));
    ScanForAudioUI ui (library);
    ui.setSize (ScanForAudioUI::defaultWidth, ScanForAudioUI::defaultHeight);

    // The first two paths differ only in their last part, so a text cut off at its end would make
    // both rows look alike.
    const auto parent = juce::File ("/home/someone/Music/Sample Libraries/Drum Machines and Percussion/Classic Kits");
    const juce::File folders[] = { parent.getChildFile ("Kicks"), parent.getChildFile ("Snares"), juce::File ("/short") };
    juce::FileSearchPath path;
    for (const auto& folder : folders)
        path.add (folder);
    auto& list = ui.getFolderList();
    list.setPath (path);

    // The same width and height go to the font, the row text and the measurement, so the text is
    // measured in the font it was shortened for.
    const auto width = list.getWidth() - 2, height = 22;
    const auto font = ScanFolderList::getRowFont (height);
    juce::StringArray shown;
    for (int row = 0; row < path.getNumPaths(); ++row)
    {
        SCOPED_TRACE (row);
        const auto text = list.getRowText (row, width, height);
        EXPECT_LE (font.getStringWidthFloat (text), (float) width);
        EXPECT_TRUE (folders[row].getFullPathName().endsWith (text.fromFirstOccurrenceOf ("...", false, false)) || text == folders[row].getFullPathName());
        EXPECT_EQ (list.getTooltipForRow (row), folders[row].getFullPathName());
        shown.add (text);
    }
    EXPECT_TRUE (shown[0].endsWith ("Kicks") && shown[1].endsWith ("Snares")) << shown.joinIntoString (" | ");
    // This path is short enough to be shown whole, so it must come back unchanged.
    EXPECT_EQ (shown[2], "/short");
    paintAndSnapshot (ui, "ScanForAudioUI long folders");
}
