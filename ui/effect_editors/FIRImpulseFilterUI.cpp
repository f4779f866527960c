/*
 * Shows an opaque strip with a lit edge, and a small panel that holds it beside a parameter
 * slider. The strip's timer is re-evaluated on each tick and when visibility or the parent chain
 * changes; a tick repaints only when the light key or the frame colour differs from the last look.
 */
#include "ui/effect_editors/FIRImpulseFilterUI.h"

#include "effects/time/ConvolutionProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/widgets/ShowingTimer.h"

IR_Histogram::IR_Histogram (ConvolutionProcessor& p)
    : processor (&p)
{
    setOpaque (true);
    runTimerWhileShowing (*this, *this, timerMs);
}

IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

void IR_Histogram::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, timerMs);
}

void IR_Histogram::parentHierarchyChanged()
{
    runTimerWhileShowing (*this, *this, timerMs);
}

void IR_Histogram::timerCallback()
{
    runTimerWhileShowing (*this, *this, timerMs);
    const auto light = lightSpotKey (*this, 1.0f);
    // The key goes in as its upper and lower 32 bits because a double holds whole numbers exactly
    // only up to 2^53; one conversion of the full key could round a small change away.
    if (shown.changed ({ (double) (light >> 32), (double) (juce::uint32) light, (double) findColour (10020).getARGB() }))
        repaint();
}

void IR_Histogram::paint (juce::Graphics& g)
{
    juce::Rectangle<float> area;
    drawLightEdge (g, *this, area, 2.0f, 1.0f, false);
}

//==============================================================================
FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor& p)
    : irDisplay (p)
    , processor (&p)
{
    addAndMakeVisible (irDisplay);
    EffectPanelParts::addParamSliders (*this, p, sliders);
    setSize (defaultWidth, defaultHeight);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI() = default;

void FIRImpulseFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    EffectPanelParts::place (sliders, 0, { 10, 10, 20, 100 });
    irDisplay.setBounds (10, h - 72, w - 20, 70);
    EffectPanelParts::hideUnplaced (sliders);
}
