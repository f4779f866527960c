#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tamberlo::test
{
/** True when both images have the same size and every pixel the same. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The component and its children painted into an ARGB image of its size. */
inline juce::Image paintedPicture (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** For a view that keeps pictures between paints: paints `kept`, makes the change to it and to
    `fresh` (not painted yet, then given kept's size), and expects kept's new picture to show the
    change and to be the fresh view's picture. */
template <typename View, typename Change>
void expectKeptPictureFollows (
    View& kept, View& fresh, const Change& change,
    const std::function<juce::Image (View&)>& paint = [] (View& v)
    { return paintedPicture (v); })
{
    const auto before = paint (kept);
    change (kept);
    change (fresh);
    fresh.setSize (kept.getWidth(), kept.getHeight());
    const auto after = paint (kept);
    EXPECT_FALSE (samePixels (before, after)) << "the change shows";
    EXPECT_TRUE (samePixels (after, paint (fresh))) << "the kept picture is a fresh one";
}
} // namespace tamberlo::test
