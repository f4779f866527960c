/*
 * Builds the bit crusher's panel around its goniometer, noise filter graph and LFO graph, with a
 * slider beside each thing it controls. The CrusherIndex numbers tie it together, as they index
 * both the processor's parameters and the sliders array. The constructor wires everything, then
 * asks for an async update; handleAsyncUpdate() takes names, tooltips and the button state from
 * the processor and its filter and ends in resized(), whose layout depends on whether the drive
 * parameter is active.
 */
#include "ui/effect_editors/BitCrusherUI.h"

#include "effects/time/BitCrusherProcessor.h"
#include "parameters/WaveGenMod.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/sampler/PadDetailsRow.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
// Each value is a position in the processor's parameter list and in sliders alike, so the two must
// stay in the same order. The four from crusherCutoff to crusherSlope mirror the noise filter's
// own parameters 2 to 5.
enum CrusherIndex
{
    crusherMix = 1,
    crusherNoise = 2,
    crusherBits = 3,
    crusherRate = 4,
    crusherNoiseMode = 5,
    crusherSpread = 6,
    crusherCutoff = 9,
    crusherResonance = 10,
    crusherDrive = 11,
    crusherSlope = 12,
    crusherLfoFreq = 14,
    crusherLfoAmount = 15,
    crusherLfoSkew = 16,
    crusherLfoPhase = 17
};
constexpr int crusherNameLength = 10;
constexpr int crusherPanelId = 10001, crusherTextId = 10006;

std::unique_ptr<juce::DrawablePath> noiseIcon (int index, juce::Colour fill)
{
    std::unique_ptr<juce::DrawablePath> icon;
    // The icons come from the default look only if it is a StyleSheet; otherwise an empty path is
    // returned, so callers need no null test.
    if (auto* look = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        icon = look->getIcon (index);
    if (icon == nullptr)
        icon = std::make_unique<juce::DrawablePath>();
    icon->setFill (fill);
    icon->setStrokeFill (fill);
    icon->setStrokeThickness (2.0f);
    return icon;
}
} // namespace

BitCrusherUI::BitCrusherUI (BitCrusherProcessor& c)
    : goniometer (c.getLeftDisplayQueue(), c.getRightDisplayQueue())
    , crusher (&c)
{
    noiseButton.setClickingTogglesState (true);
    noiseButton.setWantsKeyboardFocus (false);
    makeNoiseImages();
    getProperties().set ("miniview", true);

    EffectPanelParts::addParamSliders (*this, c, sliders);
    for (auto* slider : sliders)
        slider->sliderStyle = juce::Slider::RotaryHorizontalVerticalDrag;

    auto& filter = c.getNoiseFilter();
    // The filter may supply its own kind of graph. A FilterGraph changes owner through release();
    // anything else is deleted with the local pointer, and a plain FilterGraph takes its place.
    std::unique_ptr<juce::Component> made (filter.createFilterGraph());
    if (dynamic_cast<FilterGraph*> (made.get()) != nullptr)
        filterGraph.reset (static_cast<FilterGraph*> (made.release()));
    else
        filterGraph = std::make_unique<FilterGraph> (filter);
    filterGraph->showInfoButton = false;
    filterGraph->plugin = &c;
    // The axes are bound to the crusher's parameters, not the filter's own, so a drag in the graph
    // works on the same parameters as the knobs.
    filterGraph->xParam = c.getParamIfExists (crusherCutoff);
    filterGraph->yParam = c.getParamIfExists (crusherResonance);
    filterGraph->modeBox.setVisible (true);
    filterGraph->modeBox.toFront (false);
    filterGraph->fadeCombosOnHover = true;
    filterGraph->syncWithFilter();
    addAndMakeVisible (*filterGraph);

    // The cutoff's LFO, made anew (linked at full depth) when it was removed.
    auto modulator = c.findOrCreateModulator (AutoMod::lfo, c.getParamIfExists (crusherCutoff));
    std::shared_ptr<WaveGenerator> oscillator;
    if (auto* lfo = dynamic_cast<WaveGenMod*> (modulator.get()))
        oscillator = lfo->getOscillator();
    // The graph needs an oscillator to draw, so it gets a fresh one if the modulator is of another
    // kind or has none.
    if (oscillator == nullptr)
        oscillator = std::make_shared<WaveGenerator>();
    waveGraph = std::make_unique<WaveGeneratorGraph> (oscillator);
    waveGraph->xParam = c.getParamIfExists (crusherLfoFreq);
    waveGraph->yParam = c.getParamIfExists (crusherLfoAmount);
    addAndMakeVisible (*waveGraph);
    waveGraph->updateWaveCombo();

    addAndMakeVisible (goniometer);
    goniometer.xParam = c.getParamIfExists (crusherBits);
    goniometer.yParam = c.getParamIfExists (crusherRate);

    addAndMakeVisible (noiseButton);
    noiseButton.addListener (this);

    // Only the sliders' display names are set here. Those of the filter knobs last until
    // handleAsyncUpdate() replaces them with the filter's names.
    const std::pair<int, const char*> shownNames[] = { { crusherRate, "Rate Redux" }, { crusherResonance, "Res" }, { crusherCutoff, "Freq" }, { crusherDrive, "Gain" }, { crusherLfoAmount, "%" }, { crusherLfoFreq, "Freq" }, { crusherLfoSkew, "Skew" }, { crusherLfoPhase, "Phase" } };
    for (const auto& [index, name] : shownNames)
        if (auto* slider = sliders[index])
            slider->setDisplayName (name);

    c.addChangeListener (this);
    filter.addChangeListener (this);
    triggerAsyncUpdate();
    setSize (fullWidth, fullHeight);
}

BitCrusherUI::~BitCrusherUI()
{
    // A pending update or a late change message must not reach a panel that is being destroyed.
    cancelPendingUpdate();
    noiseButton.removeListener (this);
    crusher->getNoiseFilter().removeChangeListener (this);
    crusher->removeChangeListener (this);
}

void BitCrusherUI::makeNoiseImages()
{
    const auto off = noiseIcon (61, juce::Colour (0xffffa500).withSaturation (0.4f));
    const auto on = noiseIcon (62, juce::Colour (0xff90ee90));
    noiseButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
}

void BitCrusherUI::buttonClicked (juce::Button* button)
{
    if (button != &noiseButton)
        return;
    if (auto* mode = crusher->getParamIfExists (crusherNoiseMode))
        mode->setRealValue (noiseButton.getToggleState() ? 1.0f : 0.0f);
}

void BitCrusherUI::handleAsyncUpdate()
{
    if (! isReadyToPaint())
        return;

    auto& filter = crusher->getNoiseFilter();
    // Index i is the crusher's: less 7 it gives the filter's own parameter (9 becomes 2, 12
    // becomes 5), and less crusherCutoff the filter's info index, 0 to 3.
    for (int i = crusherCutoff; i <= crusherSlope && i < sliders.size(); ++i)
    {
        auto* own = filter.getParamIfExists (i - 7);
        auto* param = crusher->getParamIfExists (i);
        if (own == nullptr || param == nullptr)
            continue;
        // The parameter keeps the short name that lookups by name use; the knob shows it whole.
        param->setName (own->getName().substring (0, crusherNameLength), false);
        sliders[i]->setDisplayName (own->getName());
        const auto tip = filter.getFilter().getParameterInfo (i - crusherCutoff).tooltip;
        if (tip.isNotEmpty())
            sliders[i]->setTooltip (tip);
    }
    // The reverse of buttonClicked(); without a notification the value is not written back to the
    // parameter.
    if (auto* mode = crusher->getParamIfExists (crusherNoiseMode))
        noiseButton.setToggleState (mode->getRealValue() != 0.0f, juce::dontSendNotification);
    // The filter may have switched the drive on or off, which moves the knobs round its graph.
    resized();
}

// Below full size only the goniometer is shown, except inside a PadDetailsRow, which gets the full
// layout at whatever size it has.
bool BitCrusherUI::usesFullLayout() const
{
    return (getWidth() >= fullWidth && getHeight() >= fullHeight) || findParentComponentOfClass<PadDetailsRow>() != nullptr;
}

void BitCrusherUI::resized()
{
    if (! usesFullLayout())
    {
        goniometer.setBounds (getLocalBounds());
        // The other children stay visible but lie underneath; toBack() in the full layout uncovers
        // them.
        goniometer.toFront (false);
        return;
    }

    const int w = getWidth(), h = getHeight();
    goniometer.setBounds (strip, 0, h - strip, h - strip);
    goniometer.toBack();
    EffectPanelParts::place (sliders, crusherRate, { 0, 0, strip, goniometer.getHeight() });
    EffectPanelParts::place (sliders, crusherBits, { strip, goniometer.getBottom(), goniometer.getWidth(), strip });
    EffectPanelParts::place (sliders, crusherNoise, { goniometer.getRight() + 10, h / 12, h / 3, h / 3 });
    EffectPanelParts::place (sliders, crusherSpread, { goniometer.getRight() + 10, h / 12 + h / 2, h / 3, h / 3 });

    // g and l are the left edge and width shared by both graphs. They end at w - 24, level with
    // the noise button's right edge and 4 short of the mix slider at w - 20.
    const int g = sliders[crusherNoise]->getRight() + 25;
    const int l = w - g - 24;
    noiseButton.setBounds (w - 64, 0, 40, 25);
    filterGraph->setBounds (g, noiseButton.getBottom() + 2, l, h / 2 + 10);
    const auto graph = filterGraph->getBounds();

    auto* drive = crusher->getParamIfExists (crusherDrive);
    // With an active drive, that knob takes the column left of the graph, and cutoff and resonance
    // share the row below. Otherwise the drive is hidden and resonance takes the column.
    if (drive != nullptr && drive->isActive())
    {
        sliders[crusherDrive]->setVisible (true);
        EffectPanelParts::place (sliders, crusherDrive, { graph.getX() - strip, graph.getY(), strip, graph.getHeight() });
        EffectPanelParts::place (sliders, crusherCutoff, { graph.getX(), graph.getBottom(), graph.getWidth() / 2, strip });
        // Taking the rest of the width, not a second half, loses no pixel: 201 splits into 100 and
        // 101.
        EffectPanelParts::place (sliders, crusherResonance, { graph.getX() + graph.getWidth() / 2, graph.getBottom(), graph.getWidth() - graph.getWidth() / 2, strip });
    }
    else
    {
        sliders[crusherDrive]->setVisible (false);
        EffectPanelParts::place (sliders, crusherResonance, { graph.getX() - strip, graph.getY(), strip, graph.getHeight() });
        EffectPanelParts::place (sliders, crusherCutoff, { graph.getX(), graph.getBottom(), graph.getWidth(), strip });
    }

    const int below = sliders[crusherCutoff]->getBottom();
    // Starts 4 below the cutoff slider and ends at h - 15, above the row of LFO sliders.
    waveGraph->setBounds (g, below + 4, l, h - below - 19);
    const auto wave = waveGraph->getBounds();
    EffectPanelParts::place (sliders, crusherLfoAmount, { wave.getX() - strip, wave.getY(), strip, wave.getHeight() });
    const int third = wave.getWidth() / 3;
    EffectPanelParts::place (sliders, crusherLfoFreq, { wave.getX(), wave.getBottom(), third, strip });
    EffectPanelParts::place (sliders, crusherLfoSkew, { wave.getX() + third, wave.getBottom(), third, strip });
    EffectPanelParts::place (sliders, crusherLfoPhase, { wave.getX() + 2 * third, wave.getBottom(), third, strip });
    EffectPanelParts::place (sliders, crusherMix, { w - 20, 0, 20, h - strip });
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    // The size test still matters in the full layout, since a PadDetailsRow can make the panel
    // small.
    if (getWidth() < 100 || getHeight() < 100 || ! usesFullLayout())
        return;
    const int x = filterGraph->getX();
    // The graph and the button share a right edge, so this width ends the plate 2 pixels before
    // the button; under 60 the label is left out.
    const int b = filterGraph->getWidth() - noiseButton.getWidth() - 2;
    if (b < 60)
        return;
    const juce::Rectangle<int> plate (x, noiseButton.getY(), b, noiseButton.getHeight());
    g.setColour (findColour (crusherPanelId));
    g.fillRect (plate);
    g.setColour (findColour (crusherTextId));
    g.drawText ("Noise Mode", plate, juce::Justification::centred);
}
