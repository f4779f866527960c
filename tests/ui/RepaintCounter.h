#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamberlo::test
{
/** The image of a holder component that stands in for its painting: it counts every repaint
    request that reaches the holder (with its area, while counting) and every paint of it, and
    paints the holder's children as the holder would. */
struct CountingImage : juce::CachedComponentImage
{
    explicit CountingImage (juce::Component& ownerToPaint)
        : owner (ownerToPaint)
    {
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        for (auto* child : owner.getChildren())
        {
            if (! child->isVisible())
                continue;
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (child->getPosition());
            g.reduceClipRegion (child->getLocalBounds());
            child->paintEntireComponent (g, false);
        }
    }

    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        if (counting)
            requests.add (area);
        return true;
    }

    void releaseResources() override { }

    juce::Component& owner;
    juce::Array<juce::Rectangle<int>> requests;
    int paints = 0;
    bool counting = false;
};
} // namespace tamberlo::test
