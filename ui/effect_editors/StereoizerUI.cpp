/*
 * Builds the panel from sliders for the processor's parameters and a goniometer fed by its left
 * and right display queues, then lays the knobs in one row across the goniometer's lower part.
 */
#include "ui/effect_editors/StereoizerUI.h"

#include "effects/time/StereoizerProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/effect_editors/GraphColourIds.h"

StereoizerUI::StereoizerUI (StereoizerProcessor& p)
    : processor (&p)
    , goniometer (p.getLeftDisplayQueue(), p.getRightDisplayQueue())
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    addAndMakeVisible (goniometer);
    p.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

StereoizerUI::~StereoizerUI()
{
    processor->removeChangeListener (this);
}

void StereoizerUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (GraphColourIds::base));
}

void StereoizerUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    goniometer.setBounds (4, 4, juce::jmax (0, w - 8), juce::jmax (0, h - 8));
    goniometer.toBack();

    const int n = juce::jmax (1, sliders.size());
    const int rowHeight = h - 20;
    // The knobs start below the first 150 pixels: in a panel 300 high they get 280 - 150 - 8 =
    // 122, and in a low one 0.
    const int t = juce::jmin (rowHeight, 150);
    const int width = (w - 20) / n - 8;
    const int height = rowHeight - t - 8 < 1 ? 0 : rowHeight - t - 8;
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (14 + i * (w - 20) / n, t + 14, juce::jmax (0, width), height);
}
