/*
 * Builds and lays out the editor of an audio-rate modulator and paints its shape curve and two
 * meters. User input goes straight to the follower: the shape control writes its parameter inside
 * host gestures, and the source chooser passes on an id. In the other direction, the meters read
 * the follower's levels on a timer tick and repaint when the drawn result changed. The children
 * keep plain references to the follower, which stays alive through the pointer held by the
 * AutoModUI base.
 */
#include "ui/modulation/AudioModUI.h"

#include "parameters/ProgramLook.h"
#include "ui/modulation/ModEditorSupport.h"

namespace
{
// Indexed in step with presetValues, so the order here must match -100, 0, 100.
constexpr std::array<const char*, 3> presetNames { "Punch", "Smooth", "Bloom" };
constexpr int meterRepaintMs = 50;
constexpr float meterFloorDb = -60.0f;
} // namespace

AudioModUI::ShapeControl::ShapeControl (AudioMod& f)
    : follower (f)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

AudioModUI::ShapeControl::~ShapeControl()
{
    // Closes a gesture still open when the control is deleted in mid-drag, so the host is not left
    // with an unfinished one.
    endDrag();
}

int AudioModUI::ShapeControl::nearestPreset (float shape)
{
    int best = 0;
    for (int i = 1; i < (int) presetValues.size(); ++i)
        if (std::abs (shape - presetValues[(size_t) i]) < std::abs (shape - presetValues[(size_t) best]))
            best = i;
    return best;
}

void AudioModUI::ShapeControl::mouseDown (const juce::MouseEvent& e)
{
    auto& param = follower.shapeParam;
    if (e.y <= nameStripHeight)
    {
        // Steps on from the nearest preset: 30 counts as index 1, so the click sets index 2, which
        // is 100. The modulo wraps index 2 back to 0.
        const auto next = (nearestPreset (param.getRealValue()) + 1) % (int) presetValues.size();
        param.beginGesture();
        param.setRealValue (presetValues[(size_t) next]);
        param.endGesture();
        repaint();
        // dragging stays false here, so moving on from a strip click changes nothing and the
        // release ends no second gesture.
        return;
    }
    dragStart = param.getValue();
    dragging = true;
    param.beginGesture();
    setMouseCursor (juce::MouseCursor::NoCursor);
    mouseDrag (e);
}

void AudioModUI::ShapeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || getWidth() < 10 || getHeight() < 10)
        return;
    // Counts from the value at the press, so steps do not add up rounding errors. With a start of
    // 0.5 and a width of 120, 30 pixels to the right give 0.75.
    const auto value = dragStart + (float) e.getDistanceFromDragStartX() / (float) getWidth();
    follower.shapeParam.setValueNormalised (juce::jlimit (0.0f, 1.0f, value), true);
    repaint();
}

void AudioModUI::ShapeControl::endDrag()
{
    if (dragging)
        follower.shapeParam.endGesture();
    dragging = false;
}

void AudioModUI::ShapeControl::mouseUp (const juce::MouseEvent&)
{
    endDrag();
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void AudioModUI::ShapeControl::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    const auto value = follower.shapeParam.getRealValue();
    g.setColour (findColour (10006));
    g.setFont (juce::Font (11.0f, juce::Font::italic).withExtraKerningFactor (0.075f));
    g.drawText (presetNames[(size_t) nearestPreset (value)], 0, 0, w, nameStripHeight, juce::Justification::centred, true);

    const auto d = (float) (w - 8), l = (float) (h - 28);
    if (d >= 4.0f && l >= 4.0f)
    {
        const auto f = value / 100.0f;
        // Splits the width between rise and fall: a value of 50 gives a = 0.75 and r = 0.25, so
        // the peak u sits at 0.75. The floor of 0.001 keeps u off 0 and 1, where one of the
        // divisions below would be by zero.
        const auto a = juce::jmax ((f + 1.0f) / 2.0f, 0.001f), r = juce::jmax ((1.0f - f) / 2.0f, 0.001f);
        const auto u = a / (a + r);
        juce::Path curve;
        for (int i = 0; i <= 40; ++i)
        {
            const auto t = (float) i / 40.0f;
            const auto rise = juce::jlimit (0.0f, 1.0f, t < u ? t / u : 1.0f - (t - u) / (1.0f - u));
            const juce::Point<float> p (4.0f + t * d, 24.0f + l - rise * l);
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        g.strokePath (curve, juce::PathStrokeType (1.25f));
        g.setColour (findColour (10006).withAlpha (0.25f));
        g.fillRect (4.0f + u * d - 0.5f, 24.0f, 1.0f, l);
    }
    drawLightSpot (g, *this);
}

AudioModUI::TimedMeter::TimedMeter (AudioMod& f)
    : follower (f)
{
    startTimer (meterRepaintMs);
}

AudioModUI::TimedMeter::~TimedMeter() = default;

void AudioModUI::TimedMeter::timerCallback()
{
    if (hasNewFrame())
        repaint();
}

float AudioModUI::InputLevelMeter::fractionOf (float level, bool logMode)
{
    if (logMode)
        return juce::jlimit (0.0f, 1.0f, level);
    // The small offset keeps silence from asking for the decibels of zero. A result of -30 dB
    // lights (-30 + 60) / 60 = 0.5, and -60 dB or less lights nothing.
    const auto db = ModEditorSupport::decibels (level + 0.0001f);
    return juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / -meterFloorDb);
}

float AudioModUI::InputLevelMeter::currentFraction() const
{
    return fractionOf (follower.inputPeak.load(), follower.logModeParam.getValue() > 0.5f);
}

void AudioModUI::InputLevelMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (10034));
    const auto v = currentFraction();
    g.setColour (findColour (10020).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - v) * h, w, v * h);
}

// Turns an output range into y coordinates, with 0 at the top. Unipolar mode fills up from the
// bottom by the larger magnitude: -0.2 to 0.6 at height 100 spans 40 to 100. Bipolar mode puts
// zero at mid-height: -0.4 to 0.5 spans 25 to 70.
juce::Range<float> AudioModUI::OutputRangeIndicator::spanOf (float mn, float mx, bool bipolar, float h)
{
    if (! bipolar)
        return { juce::jlimit (0.0f, h, h - juce::jmax (std::abs (mx), std::abs (mn)) * h), h };

    const auto c = h / 2.0f;
    auto top = juce::jmin (h, c - c * mx);
    float bottom;
    if (mn >= 0.0f)
    {
        // A range at or above zero is still drawn from the centre line, so mn does not show: 0.2
        // to 0.5 at height 100 spans 25 to 50.
        bottom = c;
        top = juce::jmax (0.0f, top);
    }
    else
    {
        top = mx <= 0.0f ? c : juce::jmax (0.0f, top);
        bottom = juce::jlimit (0.0f, h, c - c * mn);
    }
    return bottom > top ? juce::Range<float> (top, bottom) : juce::Range<float> (top, top);
}

bool AudioModUI::OutputRangeIndicator::isBipolar() const
{
    return follower.rangeParam.getValue() >= 0.5f;
}

juce::Range<float> AudioModUI::OutputRangeIndicator::currentSpan() const
{
    return spanOf (follower.outputMin.load(), follower.outputMax.load(), isBipolar(), (float) getHeight());
}

bool AudioModUI::OutputRangeIndicator::hasNewFrame()
{
    const auto span = currentSpan();
    // The mode is compared as well because the zero line moves with it, even when the span stays
    // the same.
    return shown.changed ({ (double) span.getStart(), (double) span.getEnd(), isBipolar() ? 1.0 : 0.0 });
}

void AudioModUI::OutputRangeIndicator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (10034));
    const bool bipolar = isBipolar();
    const auto span = currentSpan();
    if (! span.isEmpty())
    {
        g.setColour (findColour (10020).withAlpha (0.66f));
        g.fillRect (0.0f, span.getStart(), w, span.getLength());
    }
    const auto y = bipolar ? h / 2.0f : h;
    g.setColour (findColour (10006));
    g.drawLine (0.0f, y, w, y, 1.0f);
}

// f is dereferenced in the initialisers and must not be null. The base is built first, so it
// already holds the modulator when the members take references into it.
AudioModUI::AudioModUI (AudioMod* f)
    : AutoModUI (f)
    , depth (&f->depthParam)
    , range (&f->rangeParam)
    , skew (&f->skewParam)
    , time (&f->speedParam)
    , hold (&f->stepParam)
    , transfer (&f->logModeParam)
    , shape (*f)
    , inputMeter (*f)
    , outputIndicator (*f)
    , follower (*f)
{
    ModEditorSupport::addControls (
        *this, { { &depth, "Depth\nAmount of audio-rate modulation." },
                 { &range, nullptr },
                 { &skew, "Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes." },
                 { &time, "Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal." },
                 { &hold, "Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division.", true },
                 { &transfer, "Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression before modulation.",
                   true } });
    shape.setTooltip ("Shape\nDrag left/right to adjust attack/release balance.");
    addAndMakeVisible (shape);
    source.setTooltip ("Source\nAudio source for modulation: main input or sidechain.");
    source.onChange = [this]
    {
        const auto index = source.selectedIndex;
        follower.setSourceIndex (juce::isPositiveAndBelow (index, source.ids.size()) ? source.ids[index] : 0);
    };
    addAndMakeVisible (source);
    inputMeter.setTooltip ("Input Level\nCurrent audio level from the selected source.");
    addAndMakeVisible (inputMeter);
    outputIndicator.setTooltip ("Output Range\nMin/max of the modulated signal sent to the linked parameter.");
    addAndMakeVisible (outputIndicator);

    setSources (f->getSources());
}

AudioModUI::~AudioModUI() = default;

void AudioModUI::setSources (const juce::Array<AudioMod::Source>& given)
{
    const auto list = given.isEmpty() ? AudioMod::defaultSources() : given;
    source.icons.clear();
    source.ids.clear();
    source.names.clear();
    source.selectedIndex = -1;

    auto* look = ProgramLook::findDefault();
    for (int i = 0; i < list.size(); ++i)
    {
        juce::DrawablePath icon;
        if (look != nullptr)
            icon.setPath (look->getIconPath (59));
        icon.setStrokeFill (juce::Colours::lightgreen);
        icon.setStrokeType (juce::PathStrokeType (1.0f));
        icon.setFill (juce::Colours::lightgreen.withAlpha (0.0f));
        source.addItem (icon, i, list.getReference (i).displayName);
    }
    // A stored index beyond the list is pulled back to its end: 5 with two sources selects 1. The
    // inner jmax keeps the upper limit from falling to -1.
    source.setSelectedId (juce::jlimit (0, juce::jmax (0, list.size() - 1), follower.getSourceIndex()));
}

void AudioModUI::paint (juce::Graphics&)
{
    shiftColoursFromParent();
    // A parent paints before its children, so they draw with the colours just shifted; the shift
    // has to come first.
    for (auto* c : std::initializer_list<juce::Component*> { &source, &inputMeter, &outputIndicator, &shape })
        copyAllExplicitColoursTo (*c);
}

void AudioModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < 60 || h < 60)
        return;
    // Works in eighths of the width: the outer columns take one, the three inner ones two. At 400
    // wide, c = 50, d = 42 and g = 92, so the inner columns start at 54, 154 and 254.
    const auto c = w / 8, d = c - 8, g = 2 * c - 8;
    source.setBounds (4, 4, d, 24);
    inputMeter.setBounds (4, 28, d, h - 32);
    skew.setBounds (c + 4, 4, g, g);
    transfer.setBounds (c + 4, h - g - 4, g, g);
    shape.setBounds (3 * c + 4, 4, g, g);
    time.setBounds (3 * c + 4, h - 30, g, 20);
    depth.setBounds (5 * c + 4, 4, g, g);
    hold.setBounds (5 * c + 4, h - g - 4, g, g);
    outputIndicator.setBounds (7 * c, 4, d, h - 8 - d);
    range.setBounds (7 * c, h - d, d, d);
}
