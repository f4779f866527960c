/*
 * Builds a dynamics panel around one processor: a spectrum strip with a draggable frequency range,
 * a response graph over a level history, meters, and two floating boxes for controls and morphing.
 * Clicks and drags handled here write parameters between a gesture's begin and end. Change
 * messages come back the other way; they set a dirty flag and post an async update, so several
 * arriving together cost one refresh. That update aligns the controls first and then the graph's
 * bank, because the first step may itself switch the bank. Slider slots double as parameter
 * indices.
 */
#include "ui/effect_editors/SculptaneUI.h"

#include "core/shared/SharedConstants.h"
#include "effects/dynamics/SculptaneAP.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/ChanceSequenceUI.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/EffectPanelParts.h"

#include <cmath>

using S = SculptaneAP;

namespace
{
const juce::Identifier panelBankBKey { "bankB" };
const juce::Identifier panelMorphEnabledKey { "morphEnabled" };
constexpr int spectrumPointSpacing = 6;
constexpr float minimumBandWidth = 0.01f;

// Gives null for an index at or past the parameter count, so callers test the result and not the
// index.
MidiParam* sculptParam (const SculptaneAP* p, int index)
{
    return index < p->getNumParams() ? p->getParamIfExists (index) : nullptr;
}

// A change of the panel's own, from down to up, as the host sees a drag.
void writeInOneGesture (MidiParam* p, float normalised)
{
    if (p == nullptr)
        return;
    p->beginGesture();
    p->setValueNormalised (normalised, true);
    p->endGesture();
}

juce::Path auditionSpeakerPath()
{
    juce::Path p;
    p.startNewSubPath (2.0f, 7.0f);
    p.lineTo (6.0f, 7.0f);
    p.lineTo (11.0f, 2.0f);
    p.lineTo (11.0f, 18.0f);
    p.lineTo (6.0f, 13.0f);
    p.lineTo (2.0f, 13.0f);
    p.closeSubPath();
    // The arc starts a sub-path of its own, so no line joins it to the speaker's body. Angles run
    // clockwise from the top: 0.6 to 2.5 radians is about 34 to 143 degrees, the right-hand side.
    p.addCentredArc (11.0f, 10.0f, 5.0f, 5.0f, 0.0f, 0.6f, 2.5f, true);
    return p;
}

std::unique_ptr<juce::Drawable> auditionSpeakerDrawable (juce::Colour fill, juce::Colour stroke)
{
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (auditionSpeakerPath());
    d->setFill (fill);
    d->setStrokeFill (stroke);
    d->setStrokeThickness (1.5f);
    return d;
}

// The translucent fill goes over the title as well as the body, so the drawing order decides the
// look: the title shows through it dimmed. The light spot comes last and stays undimmed.
void paintSculptFloatingPanel (juce::Graphics& g, ColorShiftingComponent& panel, const juce::String& title)
{
    panel.shiftColoursFromParent();
    drawTitledPanel (g, panel, title, panel.getLocalBounds().toFloat().withHeight ((float) juce::jmin (17, panel.getHeight())));
    g.setColour (panel.findColour (10000).withAlpha (0.75f));
    g.fillRect (panel.getLocalBounds());
    drawLightSpot (g, panel);
}
} // namespace

//==============================================================================
SculptaneUI::InsideEditor::InsideEditor()
{
    // As much of the panel as it has must stay on each side: all of it.
    constexpr int all = 0x3fffffff;
    setMinimumOnscreenAmounts (all, all, all, all);
}

//==============================================================================
SculptaneUI::ControlContainer::ControlContainer (SculptaneAP* p)
{
    // Keeps the box above the graphs and the spectrum strip, which the panel's resized() brings to
    // the front of the ordinary children.
    setAlwaysOnTop (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    for (int index : { S::driveIndex, S::attackIndex, S::releaseIndex, S::smoothIndex })
        addAndMakeVisible (sliders.add (new BW_Slider (sculptParam (p, index))));
    // Setting the bounds runs resized(), so the sliders have to exist by now.
    setBounds (10, 10, 200, 75);
}

// Four equal columns with 4 pixels free on each side. At 200 wide q is 50 and each slider 42; the
// top 20 pixels stay clear for the title and for grabbing the box.
void SculptaneUI::ControlContainer::resized()
{
    const int q = getWidth() / 4;
    for (int k = 0; k < sliders.size(); ++k)
        sliders[k]->setBounds (q * k + 4, 20, q - 8, getHeight() - 24);
}

void SculptaneUI::ControlContainer::paint (juce::Graphics& g) { paintSculptFloatingPanel (g, *this, "Controls"); }

// A press raises this box over the other floating one and records the grab point, which the
// dragger needs before the first dragComponent call.
void SculptaneUI::ControlContainer::mouseDown (const juce::MouseEvent& e)
{
    toFront (true);
    dragger.startDraggingComponent (this, e);
}

void SculptaneUI::ControlContainer::mouseDrag (const juce::MouseEvent& e) { dragger.dragComponent (this, e, &insideEditor); }

//==============================================================================
SculptaneUI::MorphContainer::MorphContainer (SculptaneAP* p)
    : processor (p)
    , morphSlider (sculptParam (p, S::morphIndex))
{
    setAlwaysOnTop (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addAndMakeVisible (morphSlider);
    // The buttons take their state from the stored one without a notification, so building the
    // panel does not select a bank.
    const bool bankB = (bool) p->getStateProperty (panelBankBKey, false);
    aButton.setToggleState (! bankB, juce::dontSendNotification);
    bButton.setToggleState (bankB, juce::dontSendNotification);
    aButton.onClick = [this] { selectBank (false); };
    bButton.onClick = [this] { selectBank (true); };
    addAndMakeVisible (aButton);
    addAndMakeVisible (bButton);
    enabledButton.setIcons (0, -1, -1, -1, 1, -1, -1, -1);
    enabledButton.setClickingTogglesState (true);
    enabledButton.setToggleState ((bool) p->getStateProperty (panelMorphEnabledKey, false), juce::dontSendNotification);
    enabledButton.onClick = [this] { setMorphEnabled (enabledButton.getToggleState()); };
    addAndMakeVisible (enabledButton);
    setBounds (10, 10, 120, 75);
}

// Sets the two buttons as a pair, so one of them is on. The processor switches bank before the
// change message goes out; the message is delivered later and makes the panel move its graph to
// the same bank.
void SculptaneUI::MorphContainer::selectBank (bool bankB)
{
    aButton.setToggleState (! bankB, juce::dontSendNotification);
    bButton.setToggleState (bankB, juce::dontSendNotification);
    processor->setBankB (bankB);
    // While morphing, "Morph" and not the stored bank sets the sound: a bank click takes the
    // blend to that bank's end, so what is heard is the curve being edited.
    if (enabledButton.getToggleState())
        writeInOneGesture (sculptParam (processor, S::morphIndex), bankB ? 1.0f : 0.0f);
    sendChangeMessage();
}

// Stores the choice under the key that updateControls reads back, then activates the parameter and
// frees the controls. Turning morphing off does not change the bank here: updateControls returns
// to bank A when it next runs.
void SculptaneUI::MorphContainer::setMorphEnabled (bool enabled)
{
    processor->setStateProperty (panelMorphEnabledKey, enabled);
    if (auto* m = sculptParam (processor, S::morphIndex))
        m->setActive (enabled);
    for (juce::Component* c : { (juce::Component*) &aButton, (juce::Component*) &bButton, (juce::Component*) &morphSlider })
        c->setEnabled (enabled);
}

void SculptaneUI::MorphContainer::resized()
{
    enabledButton.setBounds (2, 2, 18, 18);
    // The slider comes first because both bank buttons are placed from its edges. At 120 wide it
    // spans 35 to 85, with A at 6 to 26 and B at 89 to 109.
    morphSlider.setBounds (getWidth() / 2 - 25, 20, 50, getHeight() - 28);
    aButton.setBounds (morphSlider.getX() - 29, getHeight() / 2, 20, 20);
    bButton.setBounds (morphSlider.getRight() + 4, getHeight() / 2, 20, 20);
}

void SculptaneUI::MorphContainer::paint (juce::Graphics& g) { paintSculptFloatingPanel (g, *this, "Morph"); }

void SculptaneUI::MorphContainer::mouseDown (const juce::MouseEvent& e)
{
    toFront (true);
    dragger.startDraggingComponent (this, e);
}

void SculptaneUI::MorphContainer::mouseDrag (const juce::MouseEvent& e) { dragger.dragComponent (this, e, &insideEditor); }

//==============================================================================
SculptaneUI::FFTBand::FFTBand (SculptaneAP* p) : processor (p) {}

// If the crossover parameters are missing, lo() gives 0 and hi() gives 1, so the range covers the
// whole strip and nothing is dimmed.
float SculptaneUI::FFTBand::lo() const
{
    auto* q = sculptParam (processor, S::loCrossoverIndex);
    return q != nullptr ? q->getNormalisedValue() : 0.0f;
}

float SculptaneUI::FFTBand::hi() const
{
    auto* q = sculptParam (processor, S::hiCrossoverIndex);
    return q != nullptr ? q->getNormalisedValue() : 1.0f;
}

void SculptaneUI::FFTBand::resized()
{
    processor->analyser.setFftLengthMs (6.0f, true);
    // One spectrum point for every 6 whole pixels: 605 wide gives 100. A strip narrower than 6
    // pixels gives none, and updatePeaks then returns at once. Assigning also zeroes the held
    // peaks, so they start again after a resize.
    const auto n = (size_t) juce::jmax (0, getWidth() / spectrumPointSpacing);
    spectrum.assign (n, 0.0f);
    peakHold.assign (n, 0.0f);
}

// Takes the newest spectrum and lets each held peak fall by one step of peakDecay, unless the new
// level is higher. It runs once per paint, so the speed of the fall follows the paint rate.
void SculptaneUI::FFTBand::updatePeaks()
{
    if (spectrum.empty())
        return;
    const float* points = processor->analyser.getSpectrum ((int) spectrum.size(), true);
    // Below -48 dB a peak is drawn fully transparent: its fall is not seen.
    constexpr float visiblePeak = 0.004f;
    peaksFalling = false;
    for (size_t i = 0; i < spectrum.size(); ++i)
    {
        // A missing spectrum or a value that is not finite counts as silence. An infinite level
        // would otherwise stay in peakHold, since multiplying by the decay cannot bring it down.
        spectrum[i] = points != nullptr && std::isfinite (points[i]) ? points[i] : 0.0f;
        const float fallen = peakHold[i] * peakDecay;
        // Tested before peakHold is overwritten: the flag stays set while at least one visible
        // peak is still above its new level.
        peaksFalling = peaksFalling || (fallen > spectrum[i] && peakHold[i] > visiblePeak);
        peakHold[i] = juce::jmax (fallen, spectrum[i]);
    }
}

// A new push, a moved edge or a new size asks for a frame. After the last push peaksFalling keeps
// frames coming until the peaks have faded. The comparison is held in a local, so it runs on each
// call, even while peaks fall.
bool SculptaneUI::FFTBand::hasNewFrame()
{
    const bool moved = shown.changed ({ (double) processor->analyser.getLastPushTime(), (double) lo(), (double) hi(), (double) getWidth(),
                                        (double) getHeight() });
    return moved || peaksFalling;
}

// Paints in layers whose order matters: background, peaks, a fade towards the bottom, the grid,
// the dimming outside the range and the range's frame. The dimming has to follow the peaks and the
// grid in order to cover them.
void SculptaneUI::FFTBand::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto back = findColour (10034);
    g.fillAll (back.withAlpha (0.25f));

    updatePeaks();
    if (w > 0 && ! peakHold.empty())
    {
        // A default-built gradient has no usable end points or radial flag, so all three are set
        // before it is used.
        juce::ColourGradient gradient;
        gradient.point1 = { 0.0f, 0.0f };
        gradient.point2 = { (float) w, 0.0f };
        gradient.isRadial = false;
        for (int x = 0; x < w; x += spectrumPointSpacing)
        {
            // The loop can take one step more than there are points. At 605 wide the step at x 600
            // would ask for point 100 of 100, and the clamp gives it point 99.
            const auto i = (size_t) juce::jmin ((int) peakHold.size() - 1, x / spectrumPointSpacing);
            const float v = peakHold[i];
            if (v == -1.0f)
                continue;
            // The logarithm is taken of positive values only; zero maps to the floor of -100 dB.
            const float level = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
            const float at = (float) x / (float) w;
            // Position sets the hue and level sets the opacity: -48 dB or less is invisible, -24
            // dB half opaque and 0 dB full. A peak of 0.5 is about -6 dB, which gives 0.875.
            gradient.addColour (at, juce::Colours::purple.withRotatedHue (at).withAlpha (juce::jlimit (0.0f, 1.0f, (level + 48.0f) / 48.0f)));
        }
        if (gradient.getNumColours() > 0)
        {
            g.setGradientFill (gradient);
            g.fillAll();
        }
    }
    // The fade is clear down to a quarter of the height and solid background from three quarters
    // on. At 30 high it runs from 7.5 to 22.5.
    g.setGradientFill (juce::ColourGradient (back.withAlpha (0.0f), 0.0f, (float) h / 4.0f, back, 0.0f, 3.0f * (float) h / 4.0f, false));
    g.fillAll();

    const auto grid = findColour (10006);
    // Grid lines are placed by frequency, while the range's edges are drawn straight from
    // normalised parameter values. An edge matches the grid only while the crossover parameters
    // use this same mapping.
    const auto xOf = [w] (float hz) { return SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz) * (float) w; };
    g.setColour (grid.withAlpha (0.1f));
    for (float hz : { 20.0f, 40.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f, 700.0f, 800.0f, 2000.0f, 3000.0f, 4000.0f, 5000.0f,
                      6000.0f, 7000.0f, 8000.0f, 15000.0f, 20000.0f })
        g.drawVerticalLine ((int) xOf (hz), 2.0f, (float) (h - 2));
    g.setFont (9.0f);
    for (float hz : { 100.0f, 1000.0f, 10000.0f })
    {
        const int x = (int) xOf (hz);
        g.setColour (grid.withAlpha (0.3f));
        g.drawVerticalLine (x, 2.0f, (float) (h - 12));
        const auto label = hz < 1000.0f ? juce::String ((int) hz) : juce::String ((int) (hz / 1000.0f)) + "k";
        g.drawText (label, x - 20, h - 12, 40, 12, juce::Justification::centred);
    }

    const float l = lo() * (float) w, r = hi() * (float) w;
    const auto edge = findColour (10005).withAlpha (0.5f);
    // An edge at its end of the strip leaves nothing outside the range, so neither dimming nor an
    // edge line is drawn for it.
    if (lo() > 0.0f)
    {
        g.setColour (back.withAlpha (0.75f));
        g.fillRect (0.0f, 0.0f, l, (float) h);
        g.setColour (edge);
        g.drawVerticalLine ((int) l, 0.0f, (float) h);
    }
    if (hi() < 1.0f)
    {
        g.setColour (back.withAlpha (0.75f));
        g.fillRect (r, 0.0f, (float) w - r, (float) h);
        g.setColour (edge);
        g.drawVerticalLine ((int) r, 0.0f, (float) h);
    }
    if (lo() < hi())
    {
        g.setColour (edge);
        g.drawRect (l, 0.0f, r - l, (float) h, 1.0f);
    }
    drawLightSpot (g, *this);
}

// Tests the left edge first, so it wins where the two 10-pixel zones overlap. With edges at 100
// and 112, a press at 108 takes the left one although the right is nearer; from just past 110 the
// right one answers.
SculptaneUI::FFTBand::Grip SculptaneUI::FFTBand::gripAt (float x) const
{
    const float w = (float) getWidth();
    const float l = lo() * w, r = hi() * w;
    if (std::abs (x - l) <= 10.0f)
        return Grip::left;
    if (std::abs (x - r) <= 10.0f)
        return Grip::right;
    if (l < x && x < r)
        return Grip::band;
    return Grip::none;
}

void SculptaneUI::FFTBand::mouseMove (const juce::MouseEvent& e)
{
    switch (gripAt (e.position.x))
    {
        case Grip::left: setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor); break;
        case Grip::right: setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor); break;
        case Grip::band: setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case Grip::none: setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

// Keeps the values at the press, because drag distances are measured from there. Adding them to
// the current values would count earlier movement again.
void SculptaneUI::FFTBand::mouseDown (const juce::MouseEvent& e)
{
    loAtMouseDown = lo();
    hiAtMouseDown = hi();
    grip = gripAt (e.position.x);
}

// Sideways movement shifts the gripped edges and vertical movement spreads them: down widens the
// range, up narrows it. With 0.2 to 0.6 gripped as a band on a strip 500 wide, a drag of 50 right
// and 20 down gives 0.2 + 0.1 - 0.05 = 0.25 and 0.6 + 0.1 + 0.05 = 0.75.
void SculptaneUI::FFTBand::dragBy (float dx, float dy)
{
    // A width of zero would divide by zero below.
    const float w = (float) juce::jmax (1, getWidth());
    // A gesture opens with an edge's first change and closes at mouse-up.
    const auto write = [] (MidiParam* p, bool& inGesture, float v)
    {
        if (p == nullptr)
            return;
        if (! inGesture)
        {
            p->beginGesture();
            inGesture = true;
        }
        p->setValueNormalised (v, true);
    };
    if (grip == Grip::left || grip == Grip::band)
    {
        // Below 0.01 the range is empty; the edge then stays at 0.
        const float top = juce::jmax (0.0f, hi() - minimumBandWidth);
        write (sculptParam (processor, S::loCrossoverIndex), loInGesture, juce::jlimit (0.0f, top, loAtMouseDown + dx / w - dy / 400.0f));
    }
    // The upper edge is limited after the lower one has been written, so lo() is already the new
    // value and the written edge stays at least 0.01 above it.
    if (grip == Grip::right || grip == Grip::band)
        write (sculptParam (processor, S::hiCrossoverIndex), hiInGesture,
               juce::jmax (lo() + minimumBandWidth, juce::jmin (1.0f, hiAtMouseDown + dx / w + dy / 400.0f)));
}

void SculptaneUI::FFTBand::mouseDrag (const juce::MouseEvent& e)
{
    dragBy ((float) e.getDistanceFromDragStartX(), (float) e.getDistanceFromDragStartY());
}

// Ends just the gestures that a drag opened; a press without movement opened none. The flags are
// cleared even when a parameter is missing, so the next drag starts afresh.
void SculptaneUI::FFTBand::mouseUp (const juce::MouseEvent&)
{
    for (auto [index, inGesture] : { std::pair<int, bool*> { S::loCrossoverIndex, &loInGesture }, { S::hiCrossoverIndex, &hiInGesture } })
    {
        if (*inGesture)
            if (auto* p = sculptParam (processor, index))
                p->endGesture();
        *inGesture = false;
    }
    grip = Grip::none;
}

//==============================================================================
SculptaneUI::SculptaneUI (SculptaneAP* p)
    : processor (p)
    , graph (p)
    , history (p)
    , inMeter (&p->getInNode(), "In")
    , outMeter (&p->getOutNode(), "Out")
    , autoReleaseButton (sculptParam (p, S::autoReleaseIndex))
    , autoMakeupButton (sculptParam (p, S::autoMakeupIndex))
    , limiterControl (p->limiter)
    , controls (p)
    , morph (p)
    , fftBand (p)
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (fftBand);

    EffectPanelParts::addParamSliders (*this, *p, sliders);
    for (int index : { S::mixIndex, S::attackIndex, S::releaseIndex })
        if (index < sliders.size())
            sliders[index]->forceRotary = true;

    inMeter.setParameter (param (S::preGainIndex), true);
    outMeter.setParameter (param (S::postGainIndex), true);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);
    addAndMakeVisible (limiterControl);

    autoReleaseButton.setSquare (3);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setSquare (3);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    addAndMakeVisible (autoReleaseButton);
    addAndMakeVisible (autoMakeupButton);

    struct Trigger
    {
        juce::TextButton* button;
        const char* tooltip;
        juce::Colour on;
        float value;
    };
    // Both buttons write the same parameter, 1 for peak and 0 for RMS, and updateControls then
    // shows one as on and the other as off.
    for (const auto& t : { Trigger { &peakButton, "Peak Mode\nUse Peak as the trigger", juce::Colours::darkred, 1.0f },
                           Trigger { &rmsButton, "RMS Mode\nUse RMS as the trigger", juce::Colours::lightgreen, 0.0f } })
    {
        t.button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        t.button->setTooltip (t.tooltip);
        t.button->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
        t.button->setColour (juce::TextButton::buttonOnColourId, t.on);
        t.button->getProperties().set ("square", true);
        // Copied for the click handler, which outlives this loop and the temporary list that `t`
        // refers to.
        const float value = t.value;
        t.button->onClick = [this, value]
        {
            writeInGesture (S::usePeakIndex, value);
            updateControls();
        };
        addAndMakeVisible (t.button);
    }

    const auto off = auditionSpeakerDrawable (juce::Colours::grey, juce::Colours::transparentBlack);
    const auto on = auditionSpeakerDrawable (juce::Colours::gold, juce::Colours::goldenrod);
    // The button makes its own copies of the drawables, so the two local ones may go when the
    // constructor ends.
    auditionButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    // The flag stands alone, with no other data published along with it, so relaxed ordering is
    // enough.
    auditionButton.onClick = [this] { processor->bandOnly.store (auditionButton.getToggleState(), std::memory_order_relaxed); };
    auditionButton.setToggleState (p->bandOnly.load (std::memory_order_relaxed), juce::dontSendNotification);
    auditionButton.getProperties().set ("square", true);
    auditionButton.setClickingTogglesState (true);
    auditionButton.setTooltip ("Mute unselected audio");
    addAndMakeVisible (auditionButton);

    addAndMakeVisible (graph);
    addAndMakeVisible (history);
    addAndMakeVisible (controls);
    addAndMakeVisible (morph);
    p->addChangeListener (this);
    morph.addChangeListener (this);
    updateControls();

    // The boxes get their place here and not in resized(), so a box that was dragged away stays
    // put. Morph ends at x 346 and Controls starts at 354, and both have their lower edge at 446.
    morph.setTopLeftPosition (346 - morph.getWidth(), 446 - morph.getHeight());
    controls.setTopLeftPosition (354, 446 - controls.getHeight());
    setSize (defaultWidth, defaultHeight);
}

// The processor must outlive the panel, which unregisters from it here.
SculptaneUI::~SculptaneUI()
{
    processor->removeChangeListener (this);
    morph.removeChangeListener (this);
}

MidiParam* SculptaneUI::param (int index) const { return sculptParam (processor, index); }

void SculptaneUI::writeInGesture (int index, float normalised) { writeInOneGesture (param (index), normalised); }

// Brings the buttons, sliders and morph box in line with the processor and then lays the panel out
// again. Before the panel is ready to paint it returns with `synced` still false, which is what
// makes paint() post a catch-up call.
void SculptaneUI::updateControls()
{
    if (! isReadyToPaint())
        return;
    synced = true;
    // A missing parameter reads as 0, that is off, so the sliders tested below stay enabled.
    const auto real = [this] (int index)
    {
        auto* p = param (index);
        return p != nullptr ? p->getRealValue() : 0.0f;
    };
    // The release slider is locked while auto release is on and the output slider while auto
    // makeup is on.
    if (S::releaseIndex < sliders.size())
        sliders[S::releaseIndex]->setEnabled (real (S::autoReleaseIndex) == 0.0f);
    if (auto* post = outMeter.getSlider())
        post->setEnabled (real (S::autoMakeupIndex) == 0.0f);

    history.setVisible (true);
    graph.setVisible (true);
    auditionButton.setToggleState (processor->bandOnly.load (std::memory_order_relaxed), juce::dontSendNotification);

    auto* usePeak = param (S::usePeakIndex);
    const bool peak = usePeak != nullptr && usePeak->getNormalisedValue() != 0.0f;
    peakButton.setToggleState (peak, juce::dontSendNotification);
    rmsButton.setToggleState (! peak, juce::dontSendNotification);
    peakButton.setVisible (false);
    rmsButton.setVisible (false);

    for (int index : { S::driveIndex, S::attackIndex, S::releaseIndex, S::smoothIndex })
        if (index < sliders.size())
            sliders[index]->setVisible (true);
    autoReleaseButton.setVisible (true);

    const bool morphing = (bool) processor->getStateProperty (panelMorphEnabledKey, false);
    morph.enabledButton.setToggleState (morphing, juce::dontSendNotification);
    morph.aButton.setEnabled (morphing);
    morph.bButton.setEnabled (morphing);
    // With morphing off, editing goes back to bank A. The call sets the A button, so the next pass
    // finds nothing to do and the change message it sends cannot start a loop.
    if (! morphing && ! morph.aButton.getToggleState())
        morph.selectBank (false);

    resized();
    repaint();
}

// The morph box reports a bank choice; any other source is taken as a change of the processor's
// values. Nothing is updated here, and repeated triggers before the async update runs collapse
// into one.
void SculptaneUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &morph)
        bankDirty = true;
    else
        controlsDirty = true;
    triggerAsyncUpdate();
}

void SculptaneUI::handleAsyncUpdate()
{
    if (controlsDirty)
    {
        // Cleared before the work, so a change reported during updateControls is kept for another
        // pass.
        controlsDirty = false;
        updateControls();
    }
    if (bankDirty)
    {
        bankDirty = false;
        // Gives -1 when neither button is on, which leaves the graph alone. A bank the graph
        // already shows is not set again.
        const int bank = morph.aButton.getToggleState() ? 0 : morph.bButton.getToggleState() ? 1 : -1;
        if (bank >= 0 && bank != graph.bank)
            graph.setBank (bank);
    }
}

void SculptaneUI::paint (juce::Graphics& g)
{
    if (! synced && ! catchUpPosted && isReadyToPaint())
    {
        // The first moment the panel can bring its controls in line.
        catchUpPosted = true;
        // The update is posted because it lays out and repaints, which does not belong inside a
        // paint. The panel may be deleted before the call runs; the safe pointer is then null and
        // nothing happens.
        juce::Component::SafePointer<SculptaneUI> self (this);
        juce::MessageManager::callAsync ([self]
                                         {
                                             if (auto* panel = self.getComponent())
                                                 panel->updateControls(); });
    }
    if (getWidth() < 300 || getHeight() < 300)
        return;
    g.setColour (findColour (10001));
    g.fillRect (0, fftBand.getBottom() + 4, getWidth(), 1);
    if (graph.isVisible())
        drawSectionBox (g, *this, "Response", graph.getX(), graph.getY() - 12, graph.getWidth(), 12);
    if (peakButton.isVisible())
        drawSectionBox (g, *this, "Detector", peakButton.getX(), peakButton.getY() - 12, 2 * peakButton.getWidth(), 12);
}

void SculptaneUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below 150 by 100 the children keep their last bounds.
    if (w < 150 || h < 100)
        return;
    if (usesFullLayout())
    {
        const int c = w - 60;
        fftBand.setBounds (0, 0, c - 4, 30);
        fftBand.toFront (false);
        auditionButton.setBounds (c + 20, 5, 20, 20);
        history.setBounds (0, 38, c - 4, h - 34);
        history.toBack();
        // The right-hand column is stacked downwards, each item placed from the one above. At 460
        // high the meters run from 42 to 252 and the makeup button from 256 to 271.
        inMeter.setBounds (c, history.getY() + 4, 30, h / 2 - 20);
        outMeter.setBounds (c + 30, history.getY() + 4, 30, h / 2 - 20);
        autoMakeupButton.setBounds (c + 30, outMeter.getBottom() + 4, 30, 15);
        EffectPanelParts::place (sliders, S::mixIndex, { c, autoMakeupButton.getBottom() + 4, 60, 50 });
        // The limiter takes the height left under the mix knob, or under the makeup button if
        // there is no such knob.
        const int t = (S::mixIndex < sliders.size() ? sliders[S::mixIndex]->getBottom() : autoMakeupButton.getBottom()) + 4;
        limiterControl.setBounds (c, t, w - c, h - t);
        // levelToY depends on the history's size, so its bounds have to be set first. The graph
        // then spans the history's 0 to -60 dB, which keeps both on one level scale; adding the
        // history's top turns its coordinates into the panel's.
        const float top = history.levelToY (0.0f), bottom = history.levelToY (-60.0f);
        graph.setBounds (history.getX() + 20, history.getY() + juce::roundToInt (top), history.getWidth() * 2 / 3,
                         juce::roundToInt (bottom - top));
    }
    else
    {
        // The history starts 17 pixels left of the panel and is wider by as much, so its left
        // strip is cut off and the rest fills the width.
        history.setBounds (-17, 0, w + 17, h);
        history.toFront (false);
        const int top = juce::roundToInt (history.levelToY (0.0f));
        graph.setBounds (0, top, w, h - top);
        graph.setVisible (true);
        // Raised after the history, so the graph lies over it.
        graph.toFront (false);
    }
}
