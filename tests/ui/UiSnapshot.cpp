/*
 * Paints components or drawing functions into memory images and writes them as PNG files. Both
 * painters end in saveSnapshot and return the image, so a test can also examine its pixels.
 */
#include "UiSnapshot.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (TAMBERLO_UI_SNAPSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();

    const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".png");
    // A FileOutputStream appends to an existing file, so a picture from an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    EXPECT_TRUE (png.writeImageToStream (image, out)) << file.getFullPathName();
}

juce::Image paintAndSnapshot (juce::Component& component, const juce::String& name)
{
    // A component without a size still gets a valid image, of 1 x 1 pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
    }
    saveSnapshot (image, name);
    return image;
}

juce::Image drawAndSnapshot (int width, int height, const juce::String& name, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    {
        juce::Graphics g (image);
        draw (g);
    }
    saveSnapshot (image, name);
    return image;
}
} // namespace tamberlo::test
