/*
 * Builds the compressor's control panel and switches it between a history, an input and a response
 * view. The view and mode buttons write to the processor or to each other's toggle states and then
 * call updateControls(), which passes to applyView() once the panel is ready to paint. applyView()
 * copies the processor's state into the controls without notifications, sets what is visible and
 * runs resized(), which picks the layout from the same toggles. Changes from outside arrive
 * through changeListenerCallback() and take the same path. The chosen view is read from the
 * processor's settings at construction and written back at destruction.
 */
#include "ui/effect_editors/CompressorUI.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/widgets/ShowingTimer.h"
#include "ui/widgets/StyleSheet.h"

namespace compressor_view
{
using C = CompressorProcessor;

constexpr int rowHeight = 15;
constexpr int ledSide = 9;
constexpr int ledIntervalMs = 50;
constexpr int sectionHeight = 12;
// Below this size resized() leaves the children where they are.
constexpr int smallestLaidOutWidth = 150, smallestLaidOutHeight = 100;
// With either side below this, paint() draws none of the section boxes and titles.
constexpr int smallestPaintedSide = 300;

void setOnOff (juce::Button& b, juce::Colour off, juce::Colour on)
{
    b.setColour (juce::TextButton::buttonColourId, off);
    b.setColour (juce::TextButton::buttonOnColourId, on);
}

void makeSquare (juce::Component& c)
{
    c.getProperties().set ("square", true);
}

// Same order as the button arrays in readViewFlags() and writeViewFlags(): history, response,
// input. The strings are the property names in the settings, so a changed spelling would no longer
// find the stored views.
const char* const viewKeys[] = { "viewHistFull", "viewRespOpts", "viewInOpts" };
} // namespace compressor_view

using namespace compressor_view;

// The palette owner lends its colours, so the box matches the panel that it is drawn on. The
// gradient is radial, from the middle of the top edge out to the left corner, which makes its
// radius half the width.
void drawSectionBox (juce::Graphics& g, const juce::Component& paletteOwner, const juce::String& title, int x, int y, int w, int h)
{
    const auto fx = (float) x, fy = (float) y;
    g.setGradientFill (juce::ColourGradient (paletteOwner.findColour (10020), fx + (float) w / 2.0f, fy,
                                             paletteOwner.findColour (10001), fx, fy, true));
    g.fillRect (x, y, w, h);
    g.setColour (paletteOwner.findColour (10008));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (title.toUpperCase(), x, y, w, h, juce::Justification::centred, true);
    g.setColour (paletteOwner.findColour (10006).withAlpha (0.5f));
    g.drawLine (fx, fy + (float) h, fx + (float) w, fy + (float) h);
}

//==============================================================================
CompressorUI::ShaperLED::ShaperLED (const std::atomic<float>* l)
    : level (l)
{
}

int CompressorUI::ShaperLED::shownAlpha() const noexcept
{
    // A missing level counts as 0, and values outside 0 to 1 are limited before scaling: 0.25
    // gives 63.75 and so 64. Relaxed order is enough because the level is a single value that no
    // other data has to agree with.
    const float a = level != nullptr ? juce::jlimit (0.0f, 1.0f, level->load (std::memory_order_relaxed)) : 0.0f;
    return juce::roundToInt (a * 255.0f);
}

void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    g.setColour (findColour (10005).interpolatedWith (juce::Colour (0xff90ee90), 0.33f).withAlpha ((juce::uint8) shownAlpha()));
    g.fillEllipse (getLocalBounds().toFloat());
    // The outline does not depend on the level, so the lamp's place can be seen while its fill is
    // fully transparent.
    g.setColour (findColour (10006).withAlpha (0.5f));
    g.drawEllipse (getLocalBounds().toFloat().reduced (1.0f), 1.2f);
}

void CompressorUI::ShaperLED::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, ledIntervalMs);
}

void CompressorUI::ShaperLED::parentHierarchyChanged()
{
    runTimerWhileShowing (*this, *this, ledIntervalMs);
}

void CompressorUI::ShaperLED::timerCallback()
{
    // Checked on each tick as well, because hiding a parent does not call this component's
    // visibilityChanged().
    runTimerWhileShowing (*this, *this, ledIntervalMs);
    // Compares the rounded alpha rather than the raw level, so changes too small to see cause no
    // repaint. While off screen the comparison is skipped altogether.
    if (isOnScreen (*this) && shown.changed ({ (double) shownAlpha() }))
        repaint();
}

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* c)
    : compressor (c)
    , historyGraph (c)
    , inputMeter (&c->getInNode(), "In")
    , outputMeter (&c->getOutNode(), "Out")
    , autoReleaseButton (c->getParamIfExists (C::autoReleaseIndex))
    , eqButton (c->getParamIfExists (C::enableEqIndex))
    , autoMakeupButton (c->getParamIfExists (C::autoMakeupIndex))
    , shaperLED (&c->shaperLevel)
    , eqGraph (c->getDetectorEQ())
    , eqBandControls (c->getDetectorEQ())
{
    getProperties().set ("miniview", true);

    // Fills the sliders, which are looked up by parameter index from here on; this has to come
    // before they are used below.
    EffectPanelParts::addParamSliders (*this, *c, sliders);
    for (int index : { C::mixIndex, C::attackIndex, C::releaseIndex })
        sliders[index]->forceRotary = true;
    // The holder covers the whole panel, so it must let clicks through to what lies beneath and
    // pass on just those that hit its child.
    releaseHolder.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (releaseHolder);
    // Moves the release slider into the holder. Disabling the holder then disables the slider,
    // which is how applyView() blocks it during auto release.
    releaseHolder.addAndMakeVisible (sliders[C::releaseIndex]);

    // The processor may offer no transfer curve, so each use of the view is guarded by a null
    // check.
    transferView.reset (c->createTransferCurve());
    if (transferView != nullptr)
        addAndMakeVisible (*transferView);
    addAndMakeVisible (historyGraph);

    inputMeter.setParameter (param (C::preGainIndex), true);
    outputMeter.setParameter (param (C::postGainIndex), true);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    struct ToggleLook
    {
        BW_DrawableButton* button;
        juce::Colour off, on;
    };
    const ToggleLook toggles[] = {
        { &inputButton, juce::Colour (0xff008000).withMultipliedBrightness (0.1f), juce::Colour (0xff008000) },
        { &responseButton, juce::Colour (0xff0000ff).withMultipliedBrightness (0.1f), juce::Colour (0xff0000ff) },
        { &historyButton, juce::Colour (0xffffd700).withMultipliedBrightness (0.1f), juce::Colour (0xffffd700).withMultipliedBrightness (0.66f) },
    };
    setToggleImages();
    for (const auto& t : toggles)
    {
        setOnOff (*t.button, t.off, t.on);
        makeSquare (*t.button);
        addAndMakeVisible (t.button);
    }
    // These two flip their own state before onClick runs, so the handlers read the new state.
    // Switching one on switches the other off; with both off the history view is shown.
    inputButton.setClickingTogglesState (true);
    responseButton.setClickingTogglesState (true);
    inputButton.onClick = [this]
    {
        if (inputButton.getToggleState())
            responseButton.setToggleState (false, juce::dontSendNotification);
        updateControls();
    };
    responseButton.onClick = [this]
    {
        if (responseButton.getToggleState())
            inputButton.setToggleState (false, juce::dontSendNotification);
        updateControls();
    };
    // Goes back to the history view by switching the other two off. The states are set without
    // notification so that no other click handler runs.
    historyButton.onClick = [this]
    {
        inputButton.setToggleState (false, juce::dontSendNotification);
        responseButton.setToggleState (false, juce::dontSendNotification);
        historyButton.setToggleState (true, juce::dontSendNotification);
        updateControls();
    };

    setOnOff (compressButton, findColour (juce::TextButton::buttonColourId), juce::Colour (0xff008000));
    setOnOff (expandButton, findColour (juce::TextButton::buttonColourId), juce::Colour (0xff008080));
    setOnOff (upButton, findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffa500));
    setOnOff (downButton, findColour (juce::TextButton::buttonColourId), juce::Colour (0xffa52a2a));
    // Two pairs of buttons make four modes, so each click takes the other half from the pair it
    // does not belong to. From compress down, a click on Expand finds Down lit and sets expand
    // down; a click on Up then finds Compress unlit and sets expand up. The buttons do not toggle
    // themselves: applyView() lights them from the processor's mode.
    compressButton.onClick = [this] { setMode (downButton.getToggleState() ? C::compressDown : C::compressUp); };
    expandButton.onClick = [this] { setMode (downButton.getToggleState() ? C::expandDown : C::expandUp); };
    upButton.onClick = [this] { setMode (compressButton.getToggleState() ? C::compressUp : C::expandUp); };
    downButton.onClick = [this] { setMode (compressButton.getToggleState() ? C::compressDown : C::expandDown); };
    for (auto* b : { &compressButton, &expandButton, &upButton, &downButton })
    {
        makeSquare (*b);
        addAndMakeVisible (b);
    }

    struct Routing
    {
        juce::TextButton* button;
        std::atomic<int>* source;
        int value;
        const char* tooltip;
        int edge;
    };
    // Value 0 stands for mid as the source and 1 for side; both buttons of a pair write to the
    // same atomic, which setSource() fills with 2 when a button is switched off.
    const Routing routings[] = {
        { &midByMidButton, &c->midCompBy, 0, "Use Mid to compress Mid", juce::Button::ConnectedOnBottom },
        { &midBySideButton, &c->midCompBy, 1, "Use Side to compress Mid", juce::Button::ConnectedOnBottom },
        { &sideByMidButton, &c->sideCompBy, 0, "Use Mid to compress Side", juce::Button::ConnectedOnTop },
        { &sideBySideButton, &c->sideCompBy, 1, "Use Side to compress Side", juce::Button::ConnectedOnTop },
    };
    for (const auto& r : routings)
    {
        r.button->setClickingTogglesState (true);
        r.button->setConnectedEdges (r.edge);
        r.button->setTooltip (r.tooltip);
        // Copied into locals because the table ends with the constructor while the click handlers
        // live on. The source pointers lead into the processor, which therefore has to outlive the
        // panel.
        auto* button = r.button;
        auto* source = r.source;
        const int value = r.value;
        button->onClick = [this, button, source, value] { setSource (*source, button->getToggleState(), value); };
        addAndMakeVisible (button);
    }

    stereoButton.setClickingTogglesState (true);
    makeSquare (stereoButton);
    stereoButton.getProperties().set ("alwaysOn", true);
    stereoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff00008b));
    stereoButton.onClick = [this]
    {
        // The value is stored before updateControls(), which reads it back to choose the button's
        // text and to swap the link slider for the routing buttons.
        compressor->useMidSideMode.store (stereoButton.getToggleState(), std::memory_order_relaxed);
        updateControls();
    };
    addAndMakeVisible (stereoButton);

    // Item ids start at 1 because 0 means no selection in a combo box; the code works with the
    // item index, which is 0 or 1.
    sidechainBox.addItem ("Main (1 & 2)", 1);
    sidechainBox.addItem ("Sidechain (3 & 4)", 2);
    // The second item writes 1 and the first writes 0. No selection has the index -1 and also
    // writes 0.
    sidechainBox.onChange = [this] { writeInGesture (C::sidechainIndex, sidechainBox.getSelectedItemIndex() == 1 ? 1.0f : 0.0f); };
    addAndMakeVisible (sidechainBox);

    peakButton.setTooltip ("Peak Mode\nUse Peak as the trigger");
    rmsButton.setTooltip ("RMS Mode\nUse RMS as the trigger");
    setOnOff (peakButton, juce::Colour (0xff555555), juce::Colour (0xff8b0000));
    setOnOff (rmsButton, juce::Colour (0xff555555), juce::Colour (0xff90ee90));
    for (auto* b : { &peakButton, &rmsButton })
    {
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        makeSquare (*b);
        addAndMakeVisible (b);
    }
    // Peak and RMS are two faces of one parameter, 1 for peak and 0 for RMS, so clicking the lit
    // button again changes nothing.
    peakButton.onClick = [this]
    {
        writeInGesture (C::usePeakIndex, 1.0f);
        updateControls();
    };
    rmsButton.onClick = [this]
    {
        writeInGesture (C::usePeakIndex, 0.0f);
        updateControls();
    };

    autoReleaseButton.setSquare (3);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setSquare (3);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    eqButton.setTooltip ("Enable EQ in the detector");
    eqButton.setColour (10020, juce::Colour (0xff9acd32));
    eqButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    for (auto* b : { &autoReleaseButton, &autoMakeupButton, &eqButton })
        addAndMakeVisible (b);

    struct Saturation
    {
        juce::TextButton* button;
        int index;
        const char* tooltip;
    };
    const Saturation saturations[] = {
        { &softButton, C::softClipIndex, "Soft Clip\nClip the output to avoid distortion" },
        { &tradButton, C::saturationIndex, "Saturate\nEnable Traditional saturation" },
        { &tapeButton, C::tanhSaturationIndex, "Saturate\nEnable tape saturation" },
    };
    for (const auto& s : saturations)
    {
        auto* button = s.button;
        const int index = s.index;
        button->setTooltip (s.tooltip);
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffd700));
        button->setColour (10020, juce::Colour (0xffffd700));
        // On and off travel through setActive(), and applyView() reads them back with isActive();
        // the value written afterwards is 1 in both cases.
        button->onClick = [this, button, index]
        {
            if (auto* p = param (index))
            {
                p->setActive (button->getToggleState());
                writeInGesture (index, 1.0f);
            }
        };
        addChildComponent (button);
    }
    addChildComponent (shaperLED);

    auditionButton.setClickingTogglesState (true);
    auditionButton.onClick = [this]
    { compressor->auditionDetector.store (auditionButton.getToggleState(), std::memory_order_relaxed); };
    addAndMakeVisible (auditionButton);

    addAndMakeVisible (eqGraph);
    addAndMakeVisible (eqBandControls);
    // The knobs and the transfer curve lie over the history graph.
    historyGraph.toBack();

    // The stored view has to be in the toggles before updateControls() and setSize(), since both
    // lead to code that chooses the layout from them.
    readViewFlags();
    c->addChangeListener (this);
    // The destructor walks the same list, so each listener added here is also removed.
    for (auto* p : watchedParams())
        p->addChangeListener (this);
    updateControls();
    // Comes last because a new size calls resized() at once, and that places children which must
    // exist by then.
    setSize (fullWidth, fullHeight);
}

CompressorUI::~CompressorUI()
{
    // The toggles are still alive in the destructor's body, so this is the last chance to store
    // them. The listeners go next, before the members that their callback touches are destroyed.
    writeViewFlags();
    compressor->removeChangeListener (this);
    for (auto* p : watchedParams())
        p->removeChangeListener (this);
}

void CompressorUI::setToggleImages()
{
    struct ToggleImages
    {
        BW_DrawableButton* button;
        int icon;
        juce::Colour fill, stroke, onStroke;
    };
    const auto none = juce::Colours::transparentBlack;
    const ToggleImages looks[] = {
        { &inputButton, 22, juce::Colour (0xff90ee90), none, none },
        { &responseButton, 89, juce::Colour (0xffadd8e6), juce::Colours::black, juce::Colour (0xff00008b) },
        { &historyButton, 93, juce::Colour (0xffffd700), none, none },
    };
    // The table's shapes in the toggles' own colours; without the look-and-feel there are none.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    for (const auto& look : looks)
    {
        // An empty path stands in when the look-and-feel is of another class, so the buttons work
        // but show no shape.
        const auto shape = sheet != nullptr ? sheet->getIconPath (look.icon) : juce::Path();
        juce::DrawablePath normal, on;
        for (auto* image : { &normal, &on })
        {
            image->setPath (shape);
            image->setStrokeThickness (1.0f);
        }
        // The off image has the same fill at 60 percent, so the lit button looks brighter; the
        // response button's outline changes colour too.
        normal.setFill (look.fill.withAlpha (0.6f));
        normal.setStrokeFill (look.stroke);
        on.setFill (look.fill);
        on.setStrokeFill (look.onStroke);
        look.button->setImages (&normal, nullptr, nullptr, nullptr, &on);
    }
}

void CompressorUI::lookAndFeelChanged()
{
    ColorShiftingComponent::lookAndFeelChanged();
    // The shapes come from the look-and-feel, so a new one means building the images again.
    setToggleImages();
}

juce::Array<MidiParam*> CompressorUI::watchedParams() const
{
    juce::Array<MidiParam*> params;
    // Parameters whose change must show in controls or layout here. An index that the processor
    // lacks is skipped, so the list holds no null.
    for (int index : { C::thresholdIndex, C::autoReleaseIndex, C::autoMakeupIndex, C::usePeakIndex, C::sidechainIndex,
                       C::softClipIndex, C::saturationIndex, C::tanhSaturationIndex })
        if (auto* p = param (index))
            params.add (p);
    return params;
}

MidiParam* CompressorUI::param (int index) const
{
    return compressor->getParamIfExists (index);
}

void CompressorUI::writeInGesture (int index, float normalised)
{
    if (auto* p = param (index))
    {
        // Begin and end enclose the write so that a host sees one complete edit from a click.
        // Without the parameter nothing is written.
        p->beginGesture();
        p->setValueNormalised (normalised, true);
        p->endGesture();
    }
}

void CompressorUI::setMode (int mode)
{
    compressor->setCompressorMode (mode);
    updateControls();
}

void CompressorUI::setSource (std::atomic<int>& source, bool on, int value)
{
    // Switching a button off stores 2, which lights neither button of the pair. Switching one on
    // overwrites the other's value, so a pair has at most one lit: with mid by mid at 0, a click
    // on mid by side stores 1 and the update unlights the first.
    source.store (on ? value : 2, std::memory_order_relaxed);
    updateControls();
}

void CompressorUI::readViewFlags()
{
    auto settings = compressor->getSettingsTree();
    juce::Button* buttons[] = { &historyButton, &responseButton, &inputButton };
    // A property that is not there reads as false, so new settings open in the history view.
    // Setting the states without notification keeps the click handlers from running while the
    // panel is still being built.
    for (int k = 0; k < 3; ++k)
        buttons[k]->setToggleState ((bool) settings.getProperty (viewKeys[k], false), juce::dontSendNotification);
    // A damaged settings tree may hold both views on; the response view wins.
    if (responseButton.getToggleState())
        inputButton.setToggleState (false, juce::dontSendNotification);
}

void CompressorUI::writeViewFlags()
{
    auto settings = compressor->getSettingsTree();
    const juce::Button* buttons[] = { &historyButton, &responseButton, &inputButton };
    // The null undo manager keeps the choice of view out of any undo history.
    for (int k = 0; k < 3; ++k)
        settings.setProperty (viewKeys[k], buttons[k]->getToggleState(), nullptr);
}

void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The history's colours and gain scale depend on the threshold, so the columns already drawn
    // need a full redraw; the other sources need just the controls refreshed.
    if (source == param (C::thresholdIndex))
        historyGraph.history.fullRedraw = true;
    updateControls();
}

juce::String CompressorUI::viewName() const
{
    // The history view has no name, so paint() draws an empty string for it.
    if (inputButton.getToggleState())
        return "Input";
    if (responseButton.getToggleState())
        return "Response";
    return {};
}

void CompressorUI::updateControls()
{
    // An early call is dropped without loss, because applyView() reads the whole state anew each
    // time and paint() posts a call when the panel becomes ready. Setting synced keeps paint()
    // from posting that call after a successful update.
    if (! isReadyToPaint())
        return;
    synced = true;
    applyView();
}

void CompressorUI::applyView()
{
    // All states are set without notification from here on; otherwise showing a value would run
    // the click handlers and write it back to the processor.
    const bool r = responseButton.getToggleState();
    const bool i = inputButton.getToggleState();
    const bool ms = compressor->useMidSideMode.load (std::memory_order_relaxed);
    const auto real = [this] (int index)
    {
        auto* p = param (index);
        // A parameter that the processor lacks reads as 0, so without auto release the release
        // slider stays enabled.
        return p != nullptr ? p->getRealValue() : 0.0f;
    };

    releaseHolder.setEnabled (real (C::autoReleaseIndex) == 0.0f);
    // The meter carries nothing else that takes input.
    outputMeter.setEnabled (real (C::autoMakeupIndex) == 0.0f);

    for (juce::Component* c : { (juce::Component*) &compressButton, (juce::Component*) &expandButton, (juce::Component*) &upButton,
                                (juce::Component*) &downButton, (juce::Component*) &peakButton, (juce::Component*) &rmsButton,
                                (juce::Component*) sliders[C::kneeIndex], (juce::Component*) sliders[C::lookaheadIndex] })
        c->setVisible (r);
    if (transferView != nullptr)
        transferView->setVisible (r);
    for (juce::Component* c : { (juce::Component*) &sidechainBox, (juce::Component*) &auditionButton, (juce::Component*) &stereoButton,
                                (juce::Component*) &eqGraph, (juce::Component*) &eqBandControls, (juce::Component*) &eqButton })
        c->setVisible (i);
    // The routing buttons and the stereo link slider share one place in the layout, so mid/side
    // mode decides which of them is shown.
    for (auto* b : { &midByMidButton, &midBySideButton, &sideByMidButton, &sideBySideButton })
        b->setVisible (i && ms);
    sliders[C::stereoLinkIndex]->setVisible (i && ! ms);

    // Splits the mode over the two pairs: expand up lights Expand and Up. The click handlers rely
    // on this, as they read the lit button of the other pair.
    const int mode = compressor->getCompressorMode();
    compressButton.setToggleState (mode == C::compressDown || mode == C::compressUp, juce::dontSendNotification);
    expandButton.setToggleState (mode == C::expandDown || mode == C::expandUp, juce::dontSendNotification);
    upButton.setToggleState (mode == C::compressUp || mode == C::expandUp, juce::dontSendNotification);
    downButton.setToggleState (mode == C::compressDown || mode == C::expandDown, juce::dontSendNotification);
    const bool peak = real (C::usePeakIndex) != 0.0f;
    peakButton.setToggleState (peak, juce::dontSendNotification);
    rmsButton.setToggleState (! peak, juce::dontSendNotification);

    const int midBy = compressor->midCompBy.load (std::memory_order_relaxed);
    const int sideBy = compressor->sideCompBy.load (std::memory_order_relaxed);
    // A stored 2 matches neither test and leaves both buttons of the pair unlit.
    midByMidButton.setToggleState (midBy == 0, juce::dontSendNotification);
    midBySideButton.setToggleState (midBy == 1, juce::dontSendNotification);
    sideByMidButton.setToggleState (sideBy == 0, juce::dontSendNotification);
    sideBySideButton.setToggleState (sideBy == 1, juce::dontSendNotification);
    stereoButton.setToggleState (ms, juce::dontSendNotification);
    stereoButton.setButtonText (ms ? juce::String (juce::CharPointer_UTF8 ("Mid \xe2\x80\xa2 Side"))
                                   : juce::String (juce::CharPointer_UTF8 ("Left \xe2\x80\xa2 Right")));
    sidechainBox.setSelectedItemIndex (real (C::sidechainIndex) != 0.0f ? 1 : 0, juce::dontSendNotification);
    auditionButton.setToggleState (compressor->auditionDetector.load (std::memory_order_relaxed), juce::dontSendNotification);

    const std::pair<juce::TextButton*, int> saturations[] = { { &softButton, C::softClipIndex }, { &tradButton, C::saturationIndex }, { &tapeButton, C::tanhSaturationIndex } };
    for (const auto& [button, index] : saturations)
    {
        if (auto* p = param (index))
            button->setToggleState (p->isActive(), juce::dontSendNotification);
        button->setVisible (false);
    }
    shaperLED.setVisible (false);

    // Has to follow the visibility settings above, because resized() sets some of them again: the
    // transfer curve is shown in the small layout whatever the view, and the knobs are hidden in
    // the input view. It is called directly since a change of view does not change the size.
    resized();
    repaint();
}

void CompressorUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < smallestLaidOutWidth || h < smallestLaidOutHeight)
        return;
    // The holder starts at the panel's origin and has its size, so the release slider can be
    // placed in the panel's own coordinates like the other sliders.
    releaseHolder.setBounds (getLocalBounds());
    if (w < fullWidth || h < fullHeight)
    {
        // Small layout: the graph starts 17 pixels left of the panel, which cuts off most of its
        // scale strip, and is raised over the controls.
        historyGraph.setBounds (-17, 0, w + 17, h);
        historyGraph.toFront (false);
        if (transferView != nullptr)
        {
            // Asked after setBounds(), since levelToY() goes by the graph's current height. The
            // curve then begins at the graph's 0 dB line.
            const int y0 = (int) historyGraph.levelToY (0.0f);
            transferView->setVisible (true);
            transferView->setBounds (0, y0, w, h - y0);
            transferView->toFront (false);
        }
        return;
    }

    // Undoes the raising done by the small layout; otherwise the graph would cover the knobs once
    // the panel has grown again.
    historyGraph.toBack();
    // The width is split into twelfths, with a meter of two thirds of a column centred in each
    // outer one. At a width of 720 the column is 60 and the meter 40, so the meters span 10 to 50
    // and 670 to 710.
    const int u = w / 12;
    const int e = 2 * u / 3;
    const int f = (u - e) / 2;
    inputMeter.setBounds (f, 4, e, h / 2);
    outputMeter.setBounds (w - e - f, 4, e, h / 2);
    autoMakeupButton.setBounds (outputMeter.getX(), outputMeter.getBottom() + 4, e, rowHeight);
    EffectPanelParts::place (sliders, C::mixIndex, { outputMeter.getX(), autoMakeupButton.getBottom() + 4, e, 50 });
    responseButton.setBounds (u / 3 + 10, h - 44, e - 15, 20);
    inputButton.setBounds (u / 3 + 10, h - 24, e - 15, 20);

    const bool i = inputButton.getToggleState();
    // The input view needs the space under the graph, so these knobs are hidden in it and shown
    // again in the other two views.
    for (int index : { C::thresholdIndex, C::ratioIndex, C::attackIndex, C::releaseIndex })
        sliders[index]->setVisible (! i);
    autoReleaseButton.setVisible (! i);
    if (transferView != nullptr)
        transferView->setVisible (responseButton.getToggleState());

    // Input is tested first, in the same order as viewName(), so the title and the layout agree.
    if (i)
        layOutInputView (u);
    else if (responseButton.getToggleState())
        layOutResponseView (u);
    else
        layOutHistoryView (u);

    const int sx = w - u - 8;
    const int sw = (u + 8) / 3;
    softButton.setBounds (sx, 30, sw, 20);
    tradButton.setBounds (sx + sw, 30, sw, 20);
    tapeButton.setBounds (sx + 2 * sw, 30, sw, 20);
    shaperLED.setBounds (w - 12, 30 - 13 - ledSide, ledSide, ledSide);
}

void CompressorUI::layOutHistoryView (int u)
{
    const int w = getWidth();
    const int h = getHeight();
    historyGraph.setBounds (u, 0, w - 2 * u, h);
    // Knob size grows with the graph: 600 x 300 gives 75. Threshold and ratio end at the middle of
    // the panel, and attack begins there.
    const int k = (historyGraph.getWidth() + historyGraph.getHeight()) / 12;
    const int bottom = historyGraph.getBottom() - 4;
    const int cx = w / 2;
    EffectPanelParts::place (sliders, C::thresholdIndex, { cx - 2 * k, bottom - k, k, k });
    EffectPanelParts::place (sliders, C::ratioIndex, { cx - k, bottom - k, k, k });
    const int small = k - 10;
    EffectPanelParts::place (sliders, C::attackIndex, { cx, bottom - small, k, small });
    // The release cell starts at 0.8 of a knob's width, so it overlaps the attack cell by a fifth:
    // with a knob of 75 and attack at 360, release starts at 420 instead of 435.
    const int rx = cx + (int) (0.8f * (float) k);
    EffectPanelParts::place (sliders, C::releaseIndex, { rx, bottom - small, k, small });
    autoReleaseButton.setBounds (rx + k / 4, bottom - 3, k / 2, rowHeight);
}

void CompressorUI::layOutInputView (int u)
{
    const int w = getWidth();
    const int h = getHeight();
    historyGraph.setBounds (u, 0, w - 2 * u, 2 * h / 3);
    // The gap of 18 below the graph takes the 12-pixel section title that paint() draws above the
    // filter graph.
    const int gy = 2 * h / 3 + 18;
    // The height stops where the band controls begin: for a panel height of 300 the graph runs
    // from 218 to 281, and the row below starts at 300 - 19 = 281.
    eqGraph.setBounds (3 * u + 4, gy, 8 * u - 8, h - gy - 15 - 4);
    eqBandControls.setBounds (3 * u + 4, h - 19, 8 * u - 4, rowHeight);
    eqButton.setBounds (eqGraph.getX() + 5, eqGraph.getY() + 5, rowHeight, rowHeight);
    // The button lies in the filter graph's corner, so it has to be in front to be seen and
    // clicked.
    eqButton.toFront (false);

    const int x = u + 4;
    const int cw = 2 * u - 8;
    int y = eqGraph.getY();
    sidechainBox.setBounds (x, y, cw, rowHeight);
    y += rowHeight;
    auditionButton.setBounds (x, y, cw, rowHeight);
    // Leaves room for the title box above the stereo button, which is drawn sectionHeight pixels
    // high outside the button's own bounds.
    y += rowHeight + 23;
    stereoButton.setBounds (x, y, cw, rowHeight);
    y += rowHeight;
    EffectPanelParts::place (sliders, C::stereoLinkIndex, { x, y, cw, rowHeight });
    // The first third of the column stays empty for the row labels that paint() writes beside the
    // routing buttons.
    const int third = cw / 3;
    midByMidButton.setBounds (x + third, y, third, rowHeight);
    midBySideButton.setBounds (x + 2 * third, y, third, rowHeight);
    sideByMidButton.setBounds (x + third, y + rowHeight, third, rowHeight);
    sideBySideButton.setBounds (x + 2 * third, y + rowHeight, third, rowHeight);
}

void CompressorUI::layOutResponseView (int u)
{
    const int w = getWidth();
    const int h = getHeight();
    historyGraph.setBounds (u, 0, w - 2 * u, h - 84);
    // Both ends of the curve's area come from the graph's level scale, so they must be read after
    // the graph has its new bounds. The curve's box then spans the graph's 0 to -60 dB.
    const int top = (int) historyGraph.levelToY (0.0f);
    const int curveBottom = historyGraph.getY() + (int) historyGraph.levelToY (-60.0f);
    if (transferView != nullptr)
        transferView->setBounds (historyGraph.getX() + 20, historyGraph.getY() + top,
                                 (int) (0.66f * (float) historyGraph.getWidth()), curveBottom - historyGraph.getY() - top);

    // The knobs run in three pairs, each overlapping a little inside the pair and followed by a
    // gap of 8. With a graph of 600 x 216 and a column of 60, s is 54 and the cells start at 76,
    // 119, 181, 229, 291 and 331.
    const int s = (historyGraph.getWidth() + historyGraph.getHeight()) / 15;
    const int small = s - 10;
    const int lx = u + 16;
    EffectPanelParts::place (sliders, C::lookaheadIndex, { lx, curveBottom + 16, s, small });
    const int kx = lx + (int) (0.8f * (float) s);
    EffectPanelParts::place (sliders, C::kneeIndex, { kx, curveBottom + 16, s, small });
    const int tx = kx + s + 8;
    EffectPanelParts::place (sliders, C::thresholdIndex, { tx, curveBottom + 8, s, s });
    const int rx = tx + (int) (0.9f * (float) s);
    EffectPanelParts::place (sliders, C::ratioIndex, { rx, curveBottom + 8, s, s });
    const int ax = rx + s + 8;
    EffectPanelParts::place (sliders, C::attackIndex, { ax, curveBottom + 16, s, small });
    const int relX = ax + (int) (0.75f * (float) s);
    EffectPanelParts::place (sliders, C::releaseIndex, { relX, curveBottom + 16, s, small });
    autoReleaseButton.setBounds (relX + s / 4, curveBottom + 16 + small - 3, s / 2, rowHeight);

    const int mx = 3 * w / 4;
    // Two buttons side by side fill two columns less 8 pixels: with a column of 60 each is 56
    // wide.
    const int bw = (2 * u - 8) / 2;
    compressButton.setBounds (mx, curveBottom + 20, bw, rowHeight);
    expandButton.setBounds (mx + bw, curveBottom + 20, bw, rowHeight);
    downButton.setBounds (mx, compressButton.getBottom(), bw, rowHeight);
    upButton.setBounds (mx + bw, compressButton.getBottom(), bw, rowHeight);
    // The 16 pixels above hold the detector's title box, which is 12 high.
    peakButton.setBounds (mx, downButton.getBottom() + 16, bw, rowHeight);
    rmsButton.setBounds (mx + bw, downButton.getBottom() + 16, bw, rowHeight);
}

void CompressorUI::paint (juce::Graphics& g)
{
    if (! synced && ! catchUpPosted && isReadyToPaint())
    {
        // The first moment the panel can sync its controls.
        catchUpPosted = true;
        // The panel may be deleted before the message runs; the pointer is then null and nothing
        // happens.
        juce::Component::SafePointer<CompressorUI> self (this);
        juce::MessageManager::callAsync ([self]
                                         {
                                             if (auto* panel = self.getComponent())
                                                 panel->updateControls(); });
    }
    const int w = getWidth();
    const int h = getHeight();
    if (w < smallestPaintedSide || h < smallestPaintedSide)
        return;
    const int u = w / 12;
    // The box is placed from the response button, so it follows resized(). With that button at h -
    // 44, the 68-pixel box reaches from h - 68 down to the panel's bottom edge.
    const int y = responseButton.getY();
    g.setColour (findColour (10001));
    g.fillRoundedRectangle ((float) (u / 3), (float) (y - 24), (float) (2 * u / 3), 68.0f, 4.0f);
    drawSectionBox (g, *this, "Views", u / 3, y - 20, 2 * u / 3, rowHeight);

    {
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn about a point near the bottom left corner makes the name read upward:
        // text laid out from x = 14 to 82 ends up between h - 14 and h - 82, in the strip from x =
        // 4 to 19. The saved state undoes the turn for the titles below.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 11.5f, (float) h - 11.5f));
        g.setColour (findColour (10006).withAlpha (0.5f));
        g.setFont (juce::Font (15.0f, juce::Font::italic));
        g.drawText (viewName(), 14, h - 19, 68, 15, juce::Justification::centredLeft, false);
    }

    // Titles take their place from the control beneath, so they move and vanish with it. A factor
    // of 2 spreads one title over a pair of buttons of equal width.
    const auto above = [&] (const juce::Component& c, const char* title, int widthFactor)
    {
        if (c.isVisible())
            drawSectionBox (g, *this, title, c.getX(), c.getY() - sectionHeight, widthFactor * c.getWidth(), sectionHeight);
    };
    above (compressButton, "Mode", 2);
    above (sidechainBox, "Trigger", 1);
    above (eqGraph, "Input Filter", 1);
    above (stereoButton, "Stereo", 1);
    above (peakButton, "Detector", 2);

    // The routing buttons show together, so testing one is enough. The labels fill the third of
    // the column that layOutInputView() leaves free to their left.
    if (midByMidButton.isVisible())
    {
        g.setColour (findColour (10006));
        g.setFont (juce::Font (12.0f));
        const int bw = midByMidButton.getWidth();
        g.drawText ("M -> ", midByMidButton.getX() - bw, midByMidButton.getY(), bw, rowHeight, juce::Justification::centred);
        g.drawText ("S  -> ", sideByMidButton.getX() - bw, sideByMidButton.getY(), bw, rowHeight, juce::Justification::centred);
    }
}
