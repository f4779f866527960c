#pragma once

#include "ui/effect_editors/LevelHistory.h"

class CompressorProcessor;
class MidiParam;

/** The compressor's scrolling history: input and output level (lower region) and gain change
    (upper region), one column per history point, over a background tinted by how hard the
    current settings act on each level. The threshold and the region boundary can be dragged;
    the "i" toggle shows scales and readouts; the zoom control sets the history rate. Message
    thread only. */
class CompHistGraph : public LevelHistoryGraph
{
public:
    explicit CompHistGraph (CompressorProcessor* compressor);
    ~CompHistGraph() override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void paintOverlay (juce::Graphics& g);
    /** The overlay without what follows the pointer or a held button (readouts, the held
        threshold's value). */
    void paintStaticOverlay (juce::Graphics& g);
    void drawOverlay (juce::Graphics& g) override { paintOverlay (g); }

    float levelToY (float levelDb) const noexcept override;
    float yToLevel (float y) const noexcept;
    float gainToY (float gainDb) const noexcept override;

    CompressorProcessor* compressor;
    /** -1 without a threshold drag, else the threshold's normalised value when it began. */
    float thresholdAtDragStart = -1.0f;

private:
    bool nearThreshold (float y) const;
    void drawHistoryColours() override;
    void paintBackground (juce::Graphics& g);
    MidiParam* thresholdParam() const;
    /** The frame without the framework's component effect: history, overlay, light and the
        buttons composed at one pixel per unit and faded at the edges. */
    void paintFaded (juce::Graphics& g);
    /** The slow frame: everything drawn into an image that the edge fade draws. */
    void paintThroughEffect (juce::Graphics& g);
    void paintButtons (juce::Graphics& g);

    void beforeHistoryUpdate() override;
    void addFrameInputs (juce::Array<double>& values) override;
    FrameInputs backgroundInputs;
    juce::Array<double> backgroundValues;
    void drawStaticOverlay (juce::Graphics& g) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
