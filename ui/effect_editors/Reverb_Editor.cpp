/*
 * Builds the reverb's knobs from its parameters, lays them out by fractions of the panel's height
 * and keeps both graphs greyed in step with the filter stage. Messages from the reverb and from
 * its filter stage, and clicks on the switch, all lead to updateFilterState, which reads the
 * stage's enable parameter afresh instead of trusting the sender. The LFO constants serve both as
 * slider slots and as parameter indices, so the two numberings must stay equal.
 */
#include "ui/effect_editors/Reverb_Editor.h"

#include "effects/time/ReverbProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/effect_editors/GraphColourIds.h"

namespace
{
constexpr int reverbSwitchSide = 15;
constexpr int reverbLfoRate = 11, reverbLfoDepth = 12;
} // namespace

Reverb_Editor::Reverb_Editor (ReverbProcessor& p)
    : processor (&p)
    , filterGraph (p.getFilterStage())
    , filterSwitch (&p.getFilterStage().getEnabledParam())
{
    EffectPanelParts::addParamSliders (*this, p, sliders, p.getNumParams() - 1);
    for (auto* slider : sliders)
        if (auto* param = slider->getParameter(); param != nullptr && param->getName().isNotEmpty())
            slider->setDisplayName (param->getName());

    // Without a filter LFO the graph is still built, on a null oscillator, so the later code can
    // use lfoGraph without a check.
    std::shared_ptr<WaveGenerator> oscillator;
    if (auto* lfo = p.getFilterLfo())
        oscillator = lfo->getOscillator();
    lfoGraph = std::make_unique<WaveGeneratorGraph> (oscillator);
    lfoGraph->xParam = p.getParamIfExists (reverbLfoRate);
    lfoGraph->yParam = p.getParamIfExists (reverbLfoDepth);

    addAndMakeVisible (*lfoGraph);
    addAndMakeVisible (filterGraph);
    addAndMakeVisible (filterSwitch);
    filterSwitch.onSelect = [this]
    { updateFilterState(); };

    // A preset's filter stage loads on the stage's own worker after the reverb's load has told
    // its listeners, and sets the switch last: the stage's own message says when that is.
    p.addChangeListener (this);
    p.getFilterStage().addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

// Unregisters from the reverb and from its filter stage, so both must outlive the panel.
Reverb_Editor::~Reverb_Editor()
{
    processor->removeChangeListener (this);
    processor->getFilterStage().removeChangeListener (this);
    filterSwitch.onSelect = nullptr;
}

void Reverb_Editor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateFilterState();
}

void Reverb_Editor::updateFilterState()
{
    if (! isReadyToPaint())
        return;
    // Any value other than zero counts as on.
    const bool on = processor->getFilterStage().getEnabledParam().getRealValue() != 0.0f;
    filterGraph.setEnabled (on);
    lfoGraph->setEnabled (on);
}

void Reverb_Editor::paint (juce::Graphics& g)
{
    const auto s = filterSwitch.getBounds();
    const int right = filterGraph.getX() - 2;
    const juce::Rectangle<int> strip (s.getX(), s.getY(), juce::jmax (0, right - s.getX()), s.getHeight());
    g.setColour (findColour (GraphColourIds::panel).withAlpha (0.25f));
    g.fillRect (strip);
    g.setColour (findColour (GraphColourIds::text).withAlpha (0.66f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Filter", strip, juce::Justification::centred, false);
}

// Knob 1 is placed before the graphs because its right edge sets their left one. At 400 high b is
// 133 and t is 100; the second row starts at 119 and so overlaps the first by 14 pixels. Slot 1
// asks for x 266 to 399, which puts the graphs at 403.
void Reverb_Editor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int b = h / 3;
    const int t = h / 4;

    using EffectPanelParts::place;
    place (sliders, 0, { b / 2, 0, b, b });
    place (sliders, 2, { b + b / 2, 0, b, b });
    const int second = (int) (0.9f * (float) b);
    place (sliders, 4, { 0, second, b, b });
    place (sliders, 3, { b, second, b, b });
    place (sliders, 1, { 2 * b, second, b, b });

    place (sliders, 8, { 0, h - t, t, t });
    place (sliders, 9, { t, h - t, t, t });
    place (sliders, reverbLfoRate, { 2 * t, h - t, t, t });
    place (sliders, reverbLfoDepth, { 3 * t, h - t, t, t });

    filterSwitch.setBounds (0, 3 * h / 4 - reverbSwitchSide, reverbSwitchSide, reverbSwitchSide);

    const int x0 = (sliders[1] != nullptr ? sliders[1]->getRight() : 0) + 4;
    filterGraph.setBounds (x0, 0, w - x0, 3 * h / 4);
    lfoGraph->setBounds (x0, filterGraph.getBottom(), w - x0, h / 4);
    EffectPanelParts::hideUnplaced (sliders);
}
