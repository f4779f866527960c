/*
 * Lays an FFTGraphView over a two-thirds opaque plate and compares its count of published frames
 * with the last count seen to decide whether a repaint is due.
 */
#include "ui/effect_editors/FFTScope.h"

FFTScope::FFTScope (FFTProcessor* analyser)
    : view (analyser)
{
    setInterceptsMouseClicks (false, false);
}

FFTScope::~FFTScope() = default;

void FFTScope::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034).withAlpha (0.66f));
    view.draw (g);
}

void FFTScope::resized()
{
    view.setRenderSize (getWidth(), getHeight());
}

bool FFTScope::hasNewFrame()
{
    const int published = view.getNumFramesPublished();
    if (published == framesShown)
        return false;
    // Stored before answering, so a second call without a newer frame returns false.
    framesShown = published;
    return true;
}
