/*
 * Builds the equaliser's panel and keeps its graph, floating band panel and knobs on the band
 * chosen in the AmbivoEQAP. The shared state is eq->selectedBand: the band panel reads it afresh
 * through band() in its callbacks, and the editor compares it with shownBand to see whether
 * anything has changed. Edits go from a control's callback into the band, then through recompute()
 * to the response curves and the graph. Selection changes arrive as change messages from the
 * equaliser or the graph and end in syncWithBand().
 */
#include "ui/effect_editors/AmbivoEditor.h"

#include "effects/dynamics/AmbivoEQAP.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/widgets/ButtonBackground.h"

namespace
{
struct TopologyItem
{
    const char* text;
    int id;
};
// Ids are the band type plus one, because a combo box keeps id 0 for "nothing selected": picking
// "Modern" (14) sets type 13. Entries may be reordered, but each id must keep matching its type.
constexpr TopologyItem bandTopologies[] = { { "Modern", 14 }, { "Analog", 2 }, { "Warm", 3 }, { "Dark", 8 }, { "Vintage Ladder", 12 }, { "Modern Ladder", 13 }, { "Formant", 16 }, { "Comb", 10 }, { "Robot", 11 }, { "Chord", 9 }, { "Metamorph", 15 }, { "Mirror", 17 } };

// Four knobs of 44 with gaps of 4 run from x = 4 to 192, inside the panel's 220, and start at 28,
// just below the button row that ends at 6 + 20 = 26.
constexpr int bandKnobSide = 44, bandKnobGap = 4, bandKnobTop = 28;
constexpr int bandRowTop = 6, bandRowHeight = 20;
constexpr int sideGap = 4, sideButtonSide = 20, limiterShortening = 28;
constexpr int glideIntervalMs = 60;
constexpr int channelTextId = 10006;

} // namespace

//==============================================================================
AmbivoEditor::FilterBandControls::ChannelModeButton::ChannelModeButton()
{
    setName ("channelMode");
    // A click steps through three modes in the panel's onClick, so the button's own two-state
    // toggling stays off.
    setClickingTogglesState (false);
}

void AmbivoEditor::FilterBandControls::ChannelModeButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    if (getWidth() < 6 || getHeight() < 6)
        return;
    paintButtonBackground (g, *this, isMouseOver, isButtonDown, getToggleState());

    // The circles overlap by one radius and are centred as a pair: at 20 by 20, r is 6 and they
    // span 1 to 13 and 7 to 19.
    const float r = 0.3f * (float) getHeight();
    const float cy = (float) getHeight() * 0.5f;
    const float xs[] = { (float) getWidth() * 0.5f - 1.5f * r, (float) getWidth() * 0.5f - 0.5f * r };
    // Mode 2 lights both circles; an unlit one is still drawn, at a quarter of the opacity.
    const bool active[] = { channelMode == 0 || channelMode == 2, channelMode == 1 || channelMode == 2 };
    const auto base = findColour (channelTextId).withMultipliedBrightness (1.1f);
    for (int side = 0; side < 2; ++side)
    {
        const float k = active[side] ? 1.0f : 0.25f;
        const juce::Rectangle<float> circle (xs[side], cy - r, 2.0f * r, 2.0f * r);
        g.setColour (base.withAlpha (0.2f * k));
        g.fillEllipse (circle);
        g.setColour (base.brighter (0.5f).withAlpha (0.6f * k));
        g.drawEllipse (circle, 1.0f);
    }
}

//==============================================================================
AmbivoEditor::FilterBandControls::FilterBandControls (AmbivoEQAP& e)
    : eq (&e)
    , lookAndFeel (std::make_unique<StyleSheet>())
{
    setLookAndFeel (lookAndFeel.get());

    const char* names[] = { "Freq", "Res", "Drive", "Slope" };
    for (int k = 0; k < AmbivoEQAP::paramsPerBand; ++k)
    {
        // Band 0 only gives the knobs a parameter to start with; syncWithBand() moves them to the
        // selected band. The names array needs an entry for each of the paramsPerBand knobs.
        auto* knob = knobs.add (new BW_Slider (&e.getBandParam (0, k)));
        knob->setName (names[k]);
        knob->forceRotary = true;
        addAndMakeVisible (knob);
    }

    enableButton.setClickingTogglesState (true);
    enableButton.setIcons (0, -1, -1, -1, 1, -1, -1, -1);
    addAndMakeVisible (enableButton);
    enableButton.onClick = [this]
    {
        if (band() < 0)
            return;
        eq->getBand (band()).bandEnabled = enableButton.getToggleState();
        recompute();
    };

    // A first filling; the first sync with a band replaces it, since shownTopology starts at -1
    // and so differs from a real type.
    for (int id = 1; id <= FilterMode::peak; ++id)
        modeBox.addItem (*FilterModeList::iconOf (*lookAndFeel, id), id, {});
    addAndMakeVisible (modeBox);
    modeBox.onChange = [this]
    {
        if (band() < 0)
            return;
        eq->setBandFilterMode (band(), shownModeId());
        recompute();
    };

    for (const auto& t : bandTopologies)
        topologyBox.addItem (t.text, t.id);
    topologyBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (topologyBox);
    topologyBox.onChange = [this]
    {
        // Without the id test an empty selection (id 0) would be passed on as type -1.
        if (band() < 0 || topologyBox.getSelectedId() <= 0)
            return;
        eq->setBandType (band(), topologyBox.getSelectedId() - 1, true);
        recompute();
    };

    addAndMakeVisible (channelButton);
    channelButton.onClick = [this]
    {
        if (band() < 0)
            return;
        // Cycles both (2), left (0), right (1) and back to both, so a click cannot switch off both
        // channels.
        channelButton.channelMode = (channelButton.channelMode + 1) % 3;
        channelButton.repaint();
        auto& b = eq->getBand (band());
        b.useLeft = channelButton.channelMode == 0 || channelButton.channelMode == 2;
        b.useRight = channelButton.channelMode == 1 || channelButton.channelMode == 2;
        recompute();
    };

    addAndMakeVisible (closeButton);
    closeButton.onClick = [this]
    {
        const int b = band();
        if (b < 0)
            return;
        eq->getBand (b).bandSet = false;
        // Clears the modulation links of this band's parameters alone: with four per band, band 2
        // starts at firstBandParam + 8.
        eq->removeModLinks (AmbivoEQAP::firstBandParam + b * AmbivoEQAP::paramsPerBand, AmbivoEQAP::paramsPerBand);
        recompute();
    };

    eq->addChangeListener (this);
}

AmbivoEditor::FilterBandControls::~FilterBandControls()
{
    // Neither pointer may outlive this object's members: eq would call a dead listener, and the
    // Component base, destroyed last, would still refer to the deleted lookAndFeel.
    eq->removeChangeListener (this);
    setLookAndFeel (nullptr);
}

// Turns an out-of-range selection into -1, the one value the callers test for before they touch a
// band.
int AmbivoEditor::FilterBandControls::band() const
{
    return juce::isPositiveAndBelow (eq->selectedBand, AmbivoEQAP::numBands) ? eq->selectedBand : -1;
}

int AmbivoEditor::FilterBandControls::shownModeId() const
{
    return juce::isPositiveAndBelow (modeBox.selectedIndex, modeBox.ids.size()) ? modeBox.ids[modeBox.selectedIndex] : 0;
}

void AmbivoEditor::FilterBandControls::recompute()
{
    // The band is marked dirty before the curves are computed, so the computation can see that
    // this band has changed.
    if (band() >= 0)
        eq->getBand (band()).responseDirty.store (true);
    eq->computeResponseCurves (getWidth());
    // The panel can also sit in a parent that is not an AmbivoEditor; then there is no graph to
    // redraw here.
    if (auto* editor = findParentComponentOfClass<AmbivoEditor>())
        editor->graph.requestRender();
}

// Copies the selected band's state into the controls. Without a band, or before the panel is
// ready, only the layout and repaint at the end run.
void AmbivoEditor::FilterBandControls::syncWithBand()
{
    const int b = band();
    if (isReadyToPaint() && b >= 0)
    {
        auto& filter = eq->getBand (b);
        const auto c = filter.bandColour;
        lookAndFeel->setSeedColour (c, 1.0f);
        enableButton.setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.5f));
        enableButton.setColour (juce::TextButton::buttonOnColourId, c);
        enableButton.setColour (juce::TextButton::textColourOnId, c.withMultipliedBrightness (2.5f));
        enableButton.setColour (juce::TextButton::textColourOffId, c);
        enableButton.setToggleState (filter.bandEnabled.load(), juce::dontSendNotification);

        // The reverse of the button's onClick: both flags give 2, a missing left gives 1,
        // otherwise 0.
        channelButton.channelMode = filter.useLeft.load() && filter.useRight.load() ? 2 : (! filter.useLeft.load() ? 1 : 0);
        channelButton.repaint();

        const int type = filter.getActiveType();
        // The mode list is rebuilt only when the type or mode differs from what is shown, as
        // change messages can come for other reasons.
        if (type != shownTopology || shownModeId() != filter.getFilterMode())
        {
            shownTopology = type;
            // No notification, or onChange would set the band's type again from its own value.
            topologyBox.setSelectedId (type + 1, juce::dontSendNotification);
            // The filter's mode is selected in the old list first, because rebuildModeList() reads
            // the box to learn which mode to keep.
            const int index = modeBox.ids.indexOf (filter.getFilterMode());
            if (index >= 0)
                modeBox.selectedIndex = index;
            rebuildModeList();
        }

        for (int k = 0; k < AmbivoEQAP::paramsPerBand; ++k)
        {
            // The knob's meaning depends on the filter type, so the parameter takes the filter's
            // name before the knob is attached; an empty name leaves the old one.
            auto& param = eq->getBandParam (b, k);
            const auto name = filter.getParameterName (k);
            if (name.isNotEmpty())
                param.setName (name, false);
            knobs[k]->setParameter (&param, true);
        }
    }
    resized();
    repaint();
}

// Icons, ids and names are parallel lists sharing one index, so they are cleared together and the
// index goes back to 0.
void AmbivoEditor::FilterBandControls::fillModeBox (bool morph)
{
    modeBox.icons.clear();
    modeBox.ids.clear();
    modeBox.names.clear();
    modeBox.selectedIndex = 0;
    for (const auto& item : FilterModeList::itemsFor (morph))
        modeBox.addItem (*FilterModeList::iconOf (*lookAndFeel, item.id), item.id, {});
}

void AmbivoEditor::FilterBandControls::rebuildModeList()
{
    const int b = band();
    if (b < 0)
        return;
    auto& filter = eq->getBand (b);
    // Read before fillModeBox() empties the list and resets the index.
    const int remembered = shownModeId();
    // A type change may still be waiting to take effect; the list must then suit the type to come,
    // not the one still running.
    const bool morph = FilterModeList::typeOffersMorph (filter.typeChangePending.load() ? filter.getPendingType() : filter.getActiveType());
    fillModeBox (morph);

    // Keeps the remembered mode if the new list has it, else falls back to the first morph mode or
    // low-pass. The jmax below turns a failed lookup (-1) into entry 0.
    int chosen = remembered > 0 && modeBox.ids.contains (remembered) ? remembered : (morph ? FilterMode::morphLpBpHp : FilterMode::lowPass);
    modeBox.selectedIndex = juce::jmax (0, modeBox.ids.indexOf (chosen));
    modeBox.repaint();
    if (chosen != filter.getFilterMode())
        filter.setFilterMode (chosen);
    eq->refreshBandParameters (b);
}

void AmbivoEditor::FilterBandControls::paint (juce::Graphics& g)
{
    const int b = band();
    const auto c = (b >= 0 ? eq->getBand (b).bandColour : juce::Colour (0xff555555)).withMultipliedSaturation (0.5f);
    const auto top = c.withMultipliedBrightness (0.5f);
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, top.withMultipliedAlpha (0.5f), 0.0f, bounds.getHeight(), false));
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, top.withMultipliedAlpha (0.5f), 0.0f, bounds.getHeight(), false));
    // Insetting by 0.75, half of the 1.5 stroke, keeps the whole outline inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.75f), 8.0f, 1.5f);
}

// At width 220 the type box spans 28 to 116, the mode box 120 to 150, the channel button 154 to
// 174 and the close button 200 to 217.
void AmbivoEditor::FilterBandControls::resized()
{
    enableButton.setBounds (4, bandRowTop, bandRowHeight, bandRowHeight);
    topologyBox.setBounds (enableButton.getRight() + 4, bandRowTop, (int) (0.4f * (float) getWidth()), bandRowHeight);
    modeBox.setBounds (topologyBox.getRight() + 4, bandRowTop, 30, bandRowHeight);
    channelButton.setBounds (modeBox.getRight() + 4, bandRowTop, bandRowHeight, bandRowHeight);
    closeButton.setBounds (getWidth() - 20, 3, 17, 17);
    int x = 4;
    for (auto* knob : knobs)
    {
        knob->setBounds (x, bandKnobTop, bandKnobSide, bandKnobSide);
        x += bandKnobSide + bandKnobGap;
    }
}

void AmbivoEditor::FilterBandControls::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    dragger.startDraggingComponent (this, e);
}

void AmbivoEditor::FilterBandControls::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Keeps a grip in view: at least 20 pixels remain past the top, left or bottom edge and 50
    // past the right.
    constrainer.setMinimumOnscreenAmounts (20, 20, 20, 50);
    dragger.dragComponent (this, e, &constrainer);
}

void AmbivoEditor::FilterBandControls::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

//==============================================================================
AmbivoEditor::AmbivoEditor (AmbivoEQAP& e)
    : eq (&e)
    , graph (e)
    , mixSlider (e.getParamIfExists (0))
    , limiterStrip (e.getOwnLimiter())
    , bandPanel (e)
    , outputMeter (&e.getOutNode(), {})
{
    setName ("Para EQ UI");
    getProperties().set ("miniview", true);

    addAndMakeVisible (graph);
    addAndMakeVisible (mixSlider);
    addAndMakeVisible (limiterStrip);
    addAndMakeVisible (outputMeter);
    outputMeter.setParameter (e.getParamIfExists (1), false);
    addAndMakeVisible (sideButton);
    sideButton.setClickingTogglesState (true);
    // Only the target changes here; timerCallback() moves the width, so a click during a glide
    // turns it round from where it is.
    sideButton.onClick = [this]
    {
        const bool on = sideButton.getToggleState();
        sideTarget = on ? wideSide : narrowSide;
        sideButton.setButtonText (on ? ">>" : "<<");
        startTimer (glideIntervalMs);
    };

    eq->addChangeListener (this);
    bandPanel.setSize (FilterBandControls::panelWidth, FilterBandControls::panelHeight);
    bandPanel.setAlwaysOnTop (true);
    // An x of -1 marks the panel as not yet placed; syncWithEq() looks for it, then positions and
    // shows the panel.
    bandPanel.setTopLeftPosition (-1, -1);
    addChildComponent (bandPanel);
    graph.addChangeListener (this);

    setSize (fullWidth, fullHeight);
    syncWithEq();
}

AmbivoEditor::~AmbivoEditor()
{
    stopTimer();
    graph.removeChangeListener (this);
    eq->removeChangeListener (this);
}

void AmbivoEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (eq->selectedBand == shownBand)
        return;
    // Stored before the calls below, so a change message they cause finds the selection already
    // shown and returns at once.
    shownBand = eq->selectedBand;
    graph.selectBand (shownBand);
    eq->selectBand (shownBand);
    bandPanel.syncWithBand();
    syncWithEq();
}

void AmbivoEditor::syncWithEq()
{
    if (! isReadyToPaint())
        return;
    if (eq->selectedBand >= 0 && bandPanel.getX() == -1)
    {
        bandPanel.setTopLeftPosition (4, getHeight() - bandPanel.getHeight() - 4);
        bandPanel.setVisible (true);
    }
    if (shownBand != eq->selectedBand)
    {
        bandPanel.syncWithBand();
        limiterStrip.syncFromLimiter();
    }
    resized();
    repaint();
}

void AmbivoEditor::paint (juce::Graphics&)
{
    if (catchUpPosted || shownBand == eq->selectedBand || ! isReadyToPaint())
        return;
    // Posted, because the callback lays out and repaints, which does not belong inside a paint.
    // The flag is not cleared, so this happens once per editor, and the SafePointer covers an
    // editor deleted before the message runs.
    catchUpPosted = true;
    juce::Component::SafePointer<AmbivoEditor> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* editor = self.getComponent())
                                             editor->changeListenerCallback (nullptr); });
}

void AmbivoEditor::resized()
{
    const bool full = getWidth() >= minimumWidth && getHeight() >= minimumHeight;
    for (juce::Component* c : { (juce::Component*) &mixSlider, (juce::Component*) &outputMeter, (juce::Component*) &limiterStrip, (juce::Component*) &sideButton })
        c->setVisible (full);
    if (! full)
    {
        graph.setBounds (getLocalBounds());
        // In the small layout the graph is raised over the band panel, which is not hidden; the
        // full layout raises the panel again below.
        graph.toFront (false);
        return;
    }

    // At 800 by 400 with a side width of 24 the graph is 772 wide and the column 20 wide, starting
    // at 776.
    graph.setBounds (0, 0, getWidth() - (int) sideWidth - sideGap, getHeight());
    const int x = graph.getRight() + sideGap;
    const int w = getWidth() - x - sideGap;
    const int h = graph.getHeight();
    mixSlider.setBounds (x, 0, w, h / 5);
    outputMeter.setBounds (x, mixSlider.getBottom() + sideGap, w, 2 * h / 5);
    // The shortening of 28 makes room for the 20-pixel button and two gaps of 4: at height 400 the
    // strip runs from 248 to 380, where the button starts.
    limiterStrip.setBounds (x, outputMeter.getBottom() + sideGap, w, 2 * h / 5 - limiterShortening);
    sideButton.setBounds (x, graph.getBottom() - sideButtonSide, sideButtonSide, sideButtonSide);
    bandPanel.toFront (false);
}

// Each tick covers a fifth of the remaining way, from 24 towards 70 as 33.2, 40.56 and so on. Such
// steps never quite arrive, so within half a pixel the width snaps to the target and the timer
// stops.
void AmbivoEditor::timerCallback()
{
    if (std::abs (sideTarget - sideWidth) < 0.5f)
    {
        sideWidth = sideTarget;
        stopTimer();
    }
    else
        sideWidth += 0.2f * (sideTarget - sideWidth);
    resized();
}
