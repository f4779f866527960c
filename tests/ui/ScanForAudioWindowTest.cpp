#include "ui/library/ScanForAudioWindow.h"
#include "core/shared/MySharedData.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
juce::File snapshotFolder()
{
    // The build folder, beside the test programs' folder.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile ("ui-snapshots");
}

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
    for (int i = 0; i < 1500; ++i)
        writeLibraryWav ((i % 2 == 0 ? first : second).getChildFile ("c" + juce::String (i) + ".wav"), 10);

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
    ASSERT_GT (idleBrightness, 0.05f);
    const auto isVeiled = [idleBrightness] (const juce::Image& image)
    { return meanBrightness (image) < 0.6f * idleBrightness; };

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
            if (veiledLooks++ == 0)
            {
                snapshotFolder().createDirectory();
                juce::PNGImageFormat png;
                juce::FileOutputStream out (snapshotFolder().getChildFile ("ScanForAudioUI scanning.png"));
                if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
                    png.writeImageToStream (image, out);
            }
        }
        pumpMessages (5);
    }
    EXPECT_GT (veiledLooks, 0) << "the scan ended before a look";

    ASSERT_TRUE (pumpUntil ([&]
                            { return ! ui.isWatchingScan(); },
                            slowWorkLimitMs));
    const auto after = ui.createComponentSnapshot (ui.getLocalBounds());
    EXPECT_FALSE (isVeiled (after));
    snapshotFolder().createDirectory();
    juce::PNGImageFormat png;
    juce::FileOutputStream out (snapshotFolder().getChildFile ("ScanForAudioUI.png"));
    if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        png.writeImageToStream (after, out);

    const juce::ScopedLock sl (library.getLock());
    EXPECT_GE (libraryList (library, "Samples").getNumChildren(), 1500);
}
