#pragma once

#include "ui/effect_editors/LevelHistory.h"

class SculptaneAP;

/** The transfer-curve effect's scrolling history: input and output levels (lower area) and
    the applied gain (upper area, +60 dB at the top, -60 dB at the bottom), a draggable
    separator, a zoom control for the effect's history rate and an "i" toggle for grids,
    labels and a readout under the pointer. Its level area uses the curve graph's warp, so
    the curve graph laid over it shares the scale. Message thread only. */
class HistoryGraph : public LevelHistoryGraph
{
public:
    explicit HistoryGraph (SculptaneAP* processor);
    ~HistoryGraph() override;

    void paint (juce::Graphics& g) override;
    void drawOverlay (juce::Graphics& g) override;

    float levelToY (float levelDb) const noexcept override;
    float gainToY (float gainDb) const noexcept override;

    SculptaneAP* processor;

private:
    void drawHistoryColours() override;
    void drawStaticOverlay (juce::Graphics& g) override;
    void addFrameInputs (juce::Array<double>& values) override;
    /** The glow band's brightness, from the output level. */
    float litFraction() const;
    std::vector<juce::Colour> rowColours;
    std::vector<juce::PixelARGB> rowPixels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
