#pragma once

#include "parameters/ADSRMod.h"
#include "ui/modulation/ModEditorSupport.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <array>

/** An envelope drawn as one curve segment per stage, with a glowing handle where the
    envelope is now. Dragging vertically over a segment bends the attack, decay or release
    curve, or moves the sustain level (100 pixels cover a parameter's range), inside a host
    gesture. The owner keeps the envelope alive. Message thread only; the envelope's stage,
    time and level come from its display snapshot. */
class ADSR_GenGraph : public SyncRepaintComponent,
                      public juce::ChangeListener
{
public:
    explicit ADSR_GenGraph (ADSRMod* envelopeToShow);
    ~ADSR_GenGraph() override;

    void rebuildPath();

    /** Width shares of attack, decay, sustain and release (they sum to 1, or all 0). */
    const std::array<float, 4>& getShares() const noexcept { return shares; }
    float getTotalTime() const noexcept { return totalTime; }
    float getSustainY() const noexcept { return sustainY; }
    int getHoveredSegment() const noexcept { return hovered; }
    const juce::Path& getDrawnPath() const noexcept { return drawnPath; }

    void paint (juce::Graphics&) override;
    /** When the envelope's stage, its place in it or its level moved. */
    bool hasNewFrame() override;
    void resized() override { needsRebuild = true; }
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    MidiParam* parameterOfSegment (int segment) const;
    juce::Point<float> handlePoint (int stage, float q) const;

    ADSRMod* envelope;
    juce::Path path, drawnPath;
    ModEditorSupport::GraphCurveLayer curveLayer;
    juce::AffineTransform fit;
    bool needsRebuild = true;
    float attackSlope = 0.5f, decaySlope = 0.5f, releaseSlope = 0.5f;
    float sustainY = 0.0f, totalTime = 0.0f;
    std::array<float, 4> shares {};
    float dragStart = 0.0f;
    MidiParam* dragParam = nullptr;
    int hovered = 0, lastPaintedHover = 0;
    FrameInputs shownHandle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};
