#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** For each of `to` pixels along one side, the one of `from` pixels that the renderer's
    nearest-pixel stretch (Graphics::lowResamplingQuality) takes it from: a picture kept
    stretched by these maps looks as the stretched draw did, at the cost of a copy. */
std::vector<int> makeNearestStretchMap (int from, int to);

/** Copies the area of `destination` through the maps (one entry per destination column and
    row) from `source`; both ARGB, or the destination RGB for an opaque source. */
void stretchNearest (const juce::Image& source, juce::Image& destination, const std::vector<int>& columns, const std::vector<int>& rows,
                     juce::Rectangle<int> area);
