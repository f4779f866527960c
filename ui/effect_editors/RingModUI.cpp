/*
 * Draws the rate and mix pad and runs the ring modulator's panel, treating its three effect stages
 * alike through the table that stages() returns. A click on a stage's button writes the enable
 * parameter and greys or frees the knobs; in the other direction, a message from the processor or
 * its LFO makes syncWithProcessor set the buttons, knobs and wave menu from the current values.
 * Slider slots are fixed numbers throughout, so the order of the processor's parameters must not
 * shift.
 */
#include "ui/effect_editors/RingModUI.h"

#include "effects/time/RingModProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace
{
constexpr int ringBarThickness = 13;
constexpr int ringRowHeight = 20;
constexpr int ringRowStep = 22;
constexpr float ringWaveAlpha = 0.66f;
constexpr int ringFirstStageKnob = 8;

// Both fill colours are the same, so of the colours set here the text alone marks a stage as on.
// Lightness 0.75 makes that text a pale tint: pure red becomes about (255, 128, 128).
void styleStageButton (juce::TextButton& button, juce::Colour colour, juce::Colour textOn)
{
    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setColour (juce::TextButton::buttonOnColourId, colour);
    button.setColour (juce::TextButton::textColourOnId, textOn.withLightness (0.75f));
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button.setClickingTogglesState (true);
}
} // namespace

ModGraph::ModGraph (InternalPlugin* p, int xParamIndex, int yParamIndex)
    : XY_Graph (p, xParamIndex, yParamIndex)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The pad lies over the circle scope, which has to be painted first to show through it.
    setOpaque (false);
}

void ModGraph::renderGraph()
{
    auto& image = getBackImage();
    // Half-transparent white would build up over earlier renders if the image were not cleared
    // first.
    image.clear (image.getBounds());
    juce::Graphics g (image);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillRoundedRectangle (image.getBounds().toFloat().reduced (3.0f), 1.5f);
}

//==============================================================================
RingModUI::RingModUI (RingModProcessor& p)
    : waveGraph (EffectPanelParts::takeLfoGraph (p.lfo))
    , circleScope (&p)
    , modGraph (&p, 2, 1)
    , processor (&p)
{
    getProperties().set ("miniview", true);

    // The wave graph and the pad share these two parameters, so both show and edit the same pair
    // of values.
    waveGraph->xParam = p.getParamIfExists (2);
    waveGraph->yParam = p.getParamIfExists (1);
    addAndMakeVisible (*waveGraph);
    addAndMakeVisible (circleScope);
    addAndMakeVisible (modGraph);
    modGraph.xParam = p.getParamIfExists (2);
    modGraph.yParam = p.getParamIfExists (1);

    styleStageButton (flangerButton, juce::Colour (0xff8b0000), juce::Colour (0xffff0000));
    styleStageButton (chorusButton, juce::Colour (0xff006400), juce::Colour (0xff008000));
    styleStageButton (stereoButton, juce::Colour (0xff00008b), juce::Colour (0xff0000ff));
    for (auto* button : { &flangerButton, &chorusButton, &stereoButton })
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }

    EffectPanelParts::addParamSliders (*this, p, sliders);
    for (int i = ringFirstStageKnob; i < sliders.size(); ++i)
        sliders[i]->forceRotary = true;
    auto all = stages();
    // Adding a knob to a holder takes it away from the panel. The holders let clicks through and
    // leave them to their knobs; otherwise the topmost one, as large as the panel, would block the
    // pad and the other stages. A slot past the end of `sliders` gives null and is skipped.
    for (size_t k = 0; k < stageHolders.size(); ++k)
    {
        auto& holder = stageHolders[k];
        holder.setInterceptsMouseClicks (false, true);
        addAndMakeVisible (holder);
        for (int j = 0; j < all[k].numKnobs; ++j)
            if (auto* slider = sliders[all[k].firstKnob + j])
                holder.addAndMakeVisible (slider);
    }
    const std::pair<int, const char*> shownNames[] = { { 8, "Mix" }, { 9, "Freq" }, { 10, "Feedback" }, { 12, "Mix" }, { 13, "Freq" }, { 14, "Depth" }, { 16, "Mix" }, { 17, "Width" }, { 18, "Min" }, { 19, "Max" } };
    for (const auto& [index, name] : shownNames)
        if (auto* slider = sliders[index])
            slider->setDisplayName (name);
    // This has to follow the holder loop, whose addAndMakeVisible would show the two again.
    for (int index : { 18, 19 })
        if (auto* slider = sliders[index])
            slider->setVisible (false);

    p.lfo.addChangeListener (this);
    p.addChangeListener (this);
    syncWithProcessor();
    // Sizing comes last because it runs resized(), which uses every child set up above.
    setSize (fullWidth, fullHeight);
}

RingModUI::~RingModUI()
{
    processor->removeChangeListener (this);
    processor->lfo.removeChangeListener (this);
    for (auto* button : { &flangerButton, &chorusButton, &stereoButton })
        button->removeListener (this);
}

// Each row gives the button, the enable parameter, the first knob's slot, the knobs owned and the
// knobs given a place. The chorus row, for example, owns and places slots 12 to 14, while the
// stereo row owns 16 to 19 and places 16 and 17.
std::array<RingModUI::Stage, 3> RingModUI::stages()
{
    // The widener's "Min" and "Max" are its knobs too, but stay hidden.
    return { { { &flangerButton, &processor->flangerEnable, 8, 3, 3 },
               { &chorusButton, &processor->chorusEnable, 12, 3, 3 },
               { &stereoButton, &processor->stereoEnable, 16, 4, 2 } } };
}

void RingModUI::enableKnobs (int stageIndex, bool on)
{
    stageHolders[(size_t) stageIndex].setEnabled (on);
}

void RingModUI::buttonClicked (juce::Button* button)
{
    auto all = stages();
    for (int k = 0; k < (int) all.size(); ++k)
        if (button == all[(size_t) k].button)
        {
            // The button has already toggled when the click arrives, so its state is the new
            // value.
            const bool on = button->getToggleState();
            all[(size_t) k].enable->setValueNormalised (on ? 1.0f : 0.0f, true);
            enableKnobs (k, on);
        }
}

void RingModUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncWithProcessor();
}

void RingModUI::syncWithProcessor()
{
    if (! isReadyToPaint())
        return;
    const int type = processor->lfo.getGenerator()->getWaveType();
    waveGraph->waveCombo.setSelectedId (type);
    auto all = stages();
    for (int k = 0; k < (int) all.size(); ++k)
    {
        const bool on = all[(size_t) k].enable->getRealValue() != 0.0f;
        // Without a notification the click handler does not run, so a value read from the
        // processor is not written back to it.
        all[(size_t) k].button->setToggleState (on, juce::dontSendNotification);
        enableKnobs (k, on);
    }
}

void RingModUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // One side below full size is enough for this layout. The other children keep their bounds and
    // are covered by the scope.
    if (w < fullWidth || h < fullHeight)
    {
        // Shown smaller (a rack row's mini view): the scope alone.
        circleScope.setBounds (getLocalBounds());
        circleScope.toFront (false);
        return;
    }

    using EffectPanelParts::place;
    place (sliders, 1, { 0, 0, ringBarThickness, h - ringBarThickness });
    modGraph.setBounds (ringBarThickness, 0, 2 * w / 3, h - ringBarThickness);
    place (sliders, 2, { ringBarThickness, h - ringBarThickness, modGraph.getWidth(), ringBarThickness });

    // The pad is laid out first because its right edge starts this column. At 620 by 420 the pad
    // spans x 13 to 426, so x0 is 430 and each half-width knob gets 93 pixels.
    const int x0 = modGraph.getRight() + 4;
    waveGraph->setBounds (x0, 0, w - x0, h / 4);
    waveGraph->setAlpha (ringWaveAlpha);

    const int o = (w - modGraph.getRight() - 8) / 2;
    const int row = waveGraph->getBottom();
    place (sliders, 3, { x0, row, o, ringRowHeight });
    place (sliders, 4, { x0 + o, row, o, ringRowHeight });
    place (sliders, 5, { x0, row + ringRowStep, o, ringRowHeight });
    place (sliders, 6, { x0 + o, row + ringRowStep, o, ringRowHeight });

    // At full size each stage column is 63 pixels wide. The wave graph ends at 105, the buttons
    // start at 155, and three knobs of 81 pixels each follow from 175 to 418.
    const int g = (w - x0) / 3;
    const int y = row + ringRowStep + ringRowHeight + 8;
    auto all = stages();
    for (int k = 0; k < 3; ++k)
    {
        // The holders cover the panel, so their knobs' bounds read as the panel's.
        stageHolders[(size_t) k].setBounds (getLocalBounds());
        all[(size_t) k].button->setBounds (x0 + k * g, y, g, ringRowHeight);
        const int y1 = y + ringRowHeight;
        const int knobHeight = (h - y1) / 3;
        for (int j = 0; j < all[(size_t) k].placedKnobs; ++j)
            place (sliders, all[(size_t) k].firstKnob + j, { x0 + k * g, y1 + j * knobHeight, g, knobHeight });
    }

    circleScope.setBounds (getLocalBounds());
    // The small layout may have raised the scope, so the full one sends it back behind the
    // controls.
    circleScope.toBack();
}
