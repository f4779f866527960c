/*
 * Lays out a distortion panel from left to right between two meters: an oscilloscope, the
 * crossover's spectrum and, where the compressor supplies one, its transfer curve, with rotary or
 * slider controls underneath. The constructor creates the sliders and views first and sets the
 * size last, because that triggers resized(). There the sections are chained, so a section's left
 * edge comes from the right edge of the one before it. paint() then derives the titles from the
 * views' bounds, so moving a view moves its title too.
 */
#include "ui/effect_editors/OverdriveUI.h"

#include "effects/dynamics/OverdriveProcessor.h"
#include "ui/effect_editors/ChanceSequenceUI.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace overdrive_view
{
using O = OverdriveProcessor;
constexpr int meterWidth = 35;
// The literal 39 in resized() is meterWidth plus gap, the room kept for the output meter, so a
// change to either constant has to be made there too.
constexpr int gap = 4;
constexpr int top = 12;
constexpr int titleHeight = 10;
} // namespace overdrive_view

using namespace overdrive_view;

OverdriveUI::OverdriveUI (OverdriveProcessor* p)
    : processor (p)
    , oscilloscope (p)
    , spectrum (&p->getCrossover().getAnalyser())
    , inputMeter (&p->getInNode(), "Drive")
    , outputMeter (&p->getOutNode(), "Post")
{
    // Must come before the lines below, which look sliders up by parameter index.
    EffectPanelParts::addParamSliders (*this, *p, sliders);
    for (int index : { O::mixIndex, O::fattenIndex, O::distBIndex, O::distCIndex, O::distDIndex, O::distEIndex })
        sliders[index]->forceRotary = true;
    const std::pair<int, const char*> shownNames[] = { { O::thresholdIndex, "Level" }, { O::attackIndex, "A" }, { O::releaseIndex, "R" } };
    for (const auto& [index, name] : shownNames)
        sliders[index]->setDisplayName (name);

    addAndMakeVisible (oscilloscope);
    // May be null, so later uses check it; the panel then has neither the curve nor its title.
    transferView.reset (p->getCompressor().createTransferCurve());
    if (transferView != nullptr)
        addAndMakeVisible (*transferView);
    addAndMakeVisible (spectrum);

    const std::pair<AudioLevelIndicator*, int> meters[] = { { &inputMeter, O::driveIndex }, { &outputMeter, O::postGainIndex } };
    for (const auto& [meter, index] : meters)
    {
        meter->setParameter (p->getParamIfExists (index), false);
        meter->floorDb = -80.0f;
        meter->topDb = 0.0f;
        addAndMakeVisible (meter);
    }
    // Calls resized() at once, so it stays behind the creation of the children placed there.
    setSize (fullWidth, fullHeight);
}

void OverdriveUI::resized()
{
    using EffectPanelParts::place;
    const int w = getWidth();
    const int h = getHeight();
    // Emptied first, so that a slider not placed below does not keep bounds from an earlier
    // layout.
    for (auto* slider : sliders)
        slider->setBounds ({});

    inputMeter.setBounds (0, 0, meterWidth, h);
    const int x0 = inputMeter.getRight() + gap;
    oscilloscope.setBounds (x0, top, (int) (0.4f * (float) w), (int) (0.6f * (float) h));
    // The width holds 5.2 knobs: five of width l plus a gap of 0.2 l after the first. At w = 600
    // the scope is 240 wide and l is about 46, so the last knob starts 193 in and ends at 239.
    const float l = 0.4f * (float) w / 5.2f;
    const int knobTop = oscilloscope.getBottom() + gap;
    const float offsets[] = { 0.0f, 1.2f, 2.2f, 3.2f, 4.2f };
    // Needs the five parameter indices from fattenIndex on to be consecutive.
    for (int k = 0; k < 5; ++k)
        place (sliders, O::fattenIndex + k, { x0 + (int) (offsets[k] * l), knobTop, (int) l, h - knobTop });

    spectrum.setBounds (oscilloscope.getRight() + gap, top, (int) (0.15f * (float) w), (int) (0.6f * (float) h));
    const int bandWidth = spectrum.getWidth() / 4;
    const int bandTop = spectrum.getBottom() + gap;
    for (int k = 0; k < 4; ++k)
        place (sliders, O::loIndex + k, { spectrum.getX() + k * bandWidth, bandTop, bandWidth, h - gap - bandTop });

    const int tx = spectrum.getRight() + gap;
    // Computed even without a transfer view, since the compressor knobs and the output meter are
    // placed from it. At w = 600, tx is 377 and the width 184, which puts the output meter at 565
    // to 600.
    juce::Rectangle<int> curve (tx, top, juce::jmax (0, w - 39 - tx), (int) (0.6f * (float) h));
    if (transferView != nullptr)
        transferView->setBounds (curve);
    const int compWidth = curve.getWidth() / 4;
    const int compTop = curve.getBottom() + gap;
    for (int k = 0; k < 4; ++k)
        place (sliders, O::thresholdIndex + k, { tx + k * compWidth, compTop, compWidth, h - compTop });

    outputMeter.setBounds (curve.getRight() + gap, 0, meterWidth, curve.getBottom() + gap);
    place (sliders, O::mixIndex, { outputMeter.getX(), outputMeter.getBottom() + gap, meterWidth, h - gap - outputMeter.getBottom() - gap });
    // The meters carry "Drive" and "Gain"; the enable switch is the frame's.
    EffectPanelParts::hideUnplaced (sliders);
}

void OverdriveUI::paint (juce::Graphics& g)
{
    const std::pair<const juce::Component*, const char*> sections[] = { { &oscilloscope, "Distortion" }, { &spectrum, "Equalizer" }, { transferView.get(), "Compressor" } };
    for (const auto& [view, title] : sections)
        if (view != nullptr)
            drawTitledPanel (g, *this, title, view->getBounds().withY (view->getY() - titleHeight).withHeight (titleHeight).toFloat());
}
