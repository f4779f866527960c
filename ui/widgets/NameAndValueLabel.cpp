/*
 * Turns parameter values into short texts and draws them, or the parameter's name, in the label of
 * a slider. A change broadcast from the listened parameter leads through showValueFor and
 * getValueText to formatParameterValue; the timer later puts the name back. lastValue ties these
 * together: it holds the value last worded, so a broadcast that leaves the value alone shows
 * nothing. Painting chooses a layout from the slider's style and the label's proportions, then
 * picks a font in which the line fits whole.
 */
#include "ui/widgets/NameAndValueLabel.h"

#include "parameters/MidiParam.h"
#include "ui/widgets/BW_Slider.h"

#include <cmath>
#include <optional>

namespace
{
constexpr float labelKerning = 0.075f;

bool isPowerOfTwoAtLeastTwo (double c)
{
    // Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 12 & 11
    // is 8.
    const auto n = (long long) c;
    return n >= 2 && (n & (n - 1)) == 0;
}

juce::String formatValueNumber (double d)
{
    // The larger the number, the fewer decimals: 0.25 stays "0.25", 2.5 stays "2.5", 2.05 becomes
    // "2" and 12.7 becomes "12". Above 10 the fraction is cut off, not rounded.
    const auto frac = std::fmod (d, 1.0);
    const auto magnitude = std::abs (d);
    if (frac == 0.0 || magnitude > 10.0)
        return juce::String ((long long) d);
    if (magnitude > 1.0)
        return frac < 0.1 ? juce::String ((long long) d) : juce::String (d, 1);
    return frac < 0.01 ? juce::String ((long long) d) : juce::String (d, 2);
}

// The framework squeezes a line to 70 % of its width before it cuts it to "...": a text is
// drawn at the largest height down to this that needs no more than a little squeezing.
constexpr float smallestTextHeight = 8.0f;
constexpr float squeezeAllowed = 0.8f;
constexpr float nameOverBarAlpha = 0.55f;

/** Draws a line whole, smaller if it must; a line that cannot be whole is left out (the
    slider's tooltip names it, and the value shows while hovered or dragged). Given shown, the
    part of the label its parents leave on show, the line also keeps within its height. */
void drawWholeLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
                    std::optional<juce::Rectangle<int>> shown = {})
{
    // The search starts from the font set on the graphics context, so callers must set theirs
    // first.
    auto start = g.getCurrentFont();
    if (shown.has_value())
    {
        area = area.getIntersection (*shown);
        start = start.withHeight (juce::jmin (start.getHeight(), (float) shown->getHeight()));
    }
    if (const auto font = fontForWholeLine (start, text, (float) area.getWidth()))
    {
        g.setFont (*font);
        g.drawFittedText (text, area, justification, 1, squeezeAllowed);
    }
}
} // namespace

std::optional<juce::Font> fontForWholeLine (juce::Font font, const juce::String& text, float width)
{
    // Heights go down in whole pixels from the given one: 12.5 is tried down to 8.5, and 7.5 ends
    // the search. A font that starts below 8 is never tried, so it gives none.
    for (auto h = font.getHeight(); h >= smallestTextHeight; h -= 1.0f)
    {
        font = font.withHeight (h);
        // With 0.8 allowed, a text 100 px wide is accepted from a width of 80 px.
        if (font.getStringWidthFloat (text) * squeezeAllowed <= width)
            return font;
    }
    return std::nullopt;
}

juce::Rectangle<int> shownArea (const juce::Component& c)
{
    auto area = c.getLocalBounds();
    // Each ancestor's bounds are brought into the component's own coordinates before they cut the
    // area, so the result can be used directly for drawing. An area already empty ends the walk.
    for (auto* p = c.getParentComponent(); p != nullptr && ! area.isEmpty(); p = p->getParentComponent())
    {
        // A viewport's scrolling cuts what it shows by design.
        if (dynamic_cast<juce::Viewport*> (p) != nullptr)
            break;
        area = area.getIntersection (c.getLocalArea (p, p->getLocalBounds()));
    }
    return area;
}

juce::String formatBeatFraction (double x)
{
    if (! std::isfinite (x))
        return "-";
    // Values this small are caught here because the divisions below would blow up near zero.
    if (std::abs (x) < 1.0e-5)
        return "0";

    const auto a = std::abs (x);
    const juce::String s = x < 0.0 ? "-1/" : "1/";

    // A triplet lasts two thirds of its note, so multiplying by 1.5 restores the plain note: 1/12
    // becomes 1/8 and reads "1/8 t".
    const auto triplet = 1.0 / (1.5 * a);
    if (const auto c = std::round (triplet); isPowerOfTwoAtLeastTwo (c) && std::abs (triplet - c) < 0.01)
        return s + juce::String ((long long) c) + " t";

    // A dotted note lasts one and a half times its plain note, and two thirds of that again is
    // what 4/3 halves: 0.375 gives 0.5, so "1/2 dot". The power-of-two test matters here: 1/16
    // gives 12, which would otherwise read "1/12 dot".
    const auto dotted = 1.0 / (a * 4.0 / 3.0);
    if (const auto e = std::round (dotted); isPowerOfTwoAtLeastTwo (e) && std::abs (dotted - e) < 0.01)
        return s + juce::String ((long long) e) + " dot";

    // Any whole divisor will do here, so 0.2 reads "1/5"; 0.3 gives 3.33 and falls through to
    // "0.300".
    const auto straight = 1.0 / a;
    if (const auto f = std::round (straight); std::abs (straight - f) < 0.01)
        return s + juce::String ((long long) f);

    return (x < 0.0 ? "-" : "") + juce::String (a, 3);
}

bool choicesAreValues (const juce::StringArray& choices)
{
    if (choices.isEmpty())
        return false;
    // A single text that reads as a name makes the whole list count as names.
    for (const auto& text : choices)
    {
        const auto t = text.trim();
        if (! (t.equalsIgnoreCase ("off") || t.startsWith ("1/") || (t.isNotEmpty() && t.containsOnly ("0123456789.-"))))
            return false;
    }
    return true;
}

juce::String formatParameterValue (const MidiParam& param)
{
    const auto vo = param.getValueObject();
    if (vo == nullptr)
        return {};

    double d = param.getRealValue();

    // Only choices that are names are looked up as text; lists such as "1/8" or "20" go through
    // the number formatting below.
    if (param.hasChoices() && ! choicesAreValues (param.getChoices()))
    {
        const auto& choices = param.getChoices();
        const auto p = param.getNormalisableRange().convertTo0to1 ((float) d);
        // A value outside the range must not pick a choice that is not there.
        const auto index = juce::jlimit (0, choices.size() - 1, (int) ((float) (choices.size() - 1) * p + 1.0e-4f));
        return choices[index];
    }

    auto prefix = param.valueFormat;
    auto units = param.getUnits();
    const auto beatType = vo->getBeatQuantisation();
    if (beatType == ParameterValueObject::wholeNumberBeats)
        d = std::round (d);
    // Measures override the parameter's own prefix: note fractions with a beat quantisation above
    // zero, plain numbers otherwise.
    if (units == "meas")
        prefix = beatType > 0 ? "1/" : "";

    bool ratio = false;
    if (prefix == "1/" || prefix == "1:")
    {
        // The sign is taken off first and put back as the prefix, so -2 reads "-2" and -0.125
        // reads "-1/8". Fractions return at once, without units; values near zero or from about 1
        // upwards go on as plain numbers.
        const juce::String sign = d < 0.0 ? "-" : "";
        d = std::abs (d);
        if (d < 0.0001 || d + 0.0001 > 1.0)
            prefix = sign;
        else
            return sign + formatBeatFraction (d);
    }
    else if (prefix == ":1")
    {
        // The value is a share between 0 and 1 turned into a ratio: 0.75 gives "4.0:1". At exactly
        // 1 the division is infinite and the infinity sign is shown. Setting d to 1 supplies the
        // figure after the colon.
        const auto r = 1.0 / (1.0 - d);
        prefix = (std::isfinite (r) ? juce::String (r, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))) + ":";
        d = 1.0;
        ratio = true;
    }

    if (! ratio && d >= 1000.0)
    {
        // 1500 ms reads "1.5 s" and 2500 Hz reads "2.5 kHz". The unit is no longer "ms" after
        // this, so the microsecond step cannot follow it.
        units = units == "ms" ? juce::String ("s") : "k" + units;
        d /= 1000.0;
    }
    if (units == "ms" && d <= 0.01)
    {
        d *= 1000.0;
        units = juce::CharPointer_UTF8 ("\xc2\xb5s");
    }
    // Values just under a whole number are snapped before formatting, which truncates: 12.9995
    // would otherwise read "12".
    if (std::abs (1.0 - std::fmod (d, 1.0)) < 0.001)
        d = std::round (d);

    // Semitones over a range that starts at zero or above and passes 24 are read as note numbers,
    // not intervals: 60 gives "C4", and black keys are named as flats.
    const auto max = param.getMaxRange();
    if (units == "semis" && max.start >= 0.0f && max.end > 24.0f)
        return juce::MidiMessage::getMidiNoteName ((int) d, false, true, 4);

    return prefix + formatValueNumber (d) + " " + units;
}

//==============================================================================
NameAndValueLabel::NameAndValueLabel (BW_Slider* o, const juce::String& name)
    : owner (o)
    , paramName (name)
{
    setFont (juce::Font (12.0f).withExtraKerningFactor (labelKerning));
    setJustificationType (juce::Justification::centred);
    // Clicks pass through to whatever lies beneath the label.
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::textColourId, getLookAndFeel().findColour (juce::TextEditor::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
    setSize (50, 10);
    setText (paramName, juce::dontSendNotification);
    // The owner is still being built: it makes the label listen once it has bound its parameter.
}

NameAndValueLabel::~NameAndValueLabel()
{
    // Deregisters from the parameter, which would otherwise keep a pointer to a deleted listener.
    listenTo (nullptr);
}

void NameAndValueLabel::listenTo (MidiParam* p)
{
    if (listened.get() == p)
        return;
    // The weak reference reads null once the parameter is deleted, so there is then nothing to
    // deregister from.
    if (auto* old = listened.get())
        old->removeChangeListener (this);
    listened = p;
    if (p != nullptr)
        p->addChangeListener (this);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = owner != nullptr ? owner->getParameter() : nullptr;
    // lastValue starts at -1, below the normalised range, so the first broadcast counts as a
    // change.
    if (p == nullptr || p->getNormalisedValue() == lastValue)
        return;
    showValueFor (valueAfterChangeMs);
}

void NameAndValueLabel::showValueFor (int milliseconds)
{
    setText (getValueText(), juce::dontSendNotification);
    // Starting a running timer restarts its countdown, so during a steady drag the value stays up
    // until the given time after the last change.
    startTimer (milliseconds);
}

void NameAndValueLabel::timerCallback()
{
    // Setting the text would close the editor and lose what was typed. The timer keeps running and
    // tries again after the same interval.
    if (isBeingEdited())
        return;
    setText (paramName, juce::dontSendNotification);
    stopTimer();
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    paramName = newName;
    juce::Label::setName (newName);
    setText (paramName, juce::dontSendNotification);
}

juce::String NameAndValueLabel::getValueText()
{
    auto* p = owner != nullptr ? owner->getParameter() : nullptr;
    if (p == nullptr)
        return "-";
    // Recorded on every call, so a value already worded on hover does not show again when a late
    // broadcast arrives.
    lastValue = p->getNormalisedValue();
    return formatParameterValue (*p);
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    auto colour = findColour (juce::Label::textColourId);
    if (owner != nullptr && ! owner->isEnabled())
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);
    // The label's own text must not show behind the editor.
    if (isBeingEdited())
        colour = juce::Colours::transparentBlack;

    if (owner != nullptr && owner->valueMenuMode)
    {
        paintMenuMode (g, colour);
        return;
    }

    const auto text = getText();
    // A name lying over its own bar lets the bar's level show through its letters.
    if (owner != nullptr && text == paramName && getBounds() == owner->getLocalBounds()
        && (owner->getShape() == BW_Slider::Shape::bar || owner->getShape() == BW_Slider::Shape::verticalBar))
        colour = colour.withMultipliedAlpha (nameOverBarAlpha);
    // The height is at least 1 so that the proportion below never divides by zero.
    const float w = (float) getWidth(), h = (float) juce::jmax (1, getHeight());
    const float r = w / h;
    g.setColour (colour);
    g.setFont (getFont());

    if (owner != nullptr && owner->sliderStyle != juce::Slider::RotaryHorizontalVerticalDrag)
    {
        g.setFont (getFont().withHeight (juce::jmin (12.0f, h)));
        drawWholeLine (g, text, getLocalBounds(), juce::Justification::centred, shownArea (*this));
    }
    else if (r > 0.5f && r < 2.0f)
    {
        drawWholeLine (g, text, getLocalBounds(), juce::Justification::centredBottom, shownArea (*this));
    }
    else if (r >= 2.0f)
    {
        drawWholeLine (g, text, getLocalBounds().reduced (3), juce::Justification::centred, shownArea (*this));
    }
    else
    {
        // The turn maps a point (x, y) to (y, h - x), so the text runs from bottom to top in an
        // area with width and height swapped. The shown area is not passed because it is in
        // unturned coordinates.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (0.0f, h));
        drawWholeLine (g, text, { 0, 0, getHeight(), getWidth() }, juce::Justification::centred);
    }
}

void NameAndValueLabel::paintMenuMode (juce::Graphics& g, juce::Colour colour)
{
    auto* p = owner != nullptr ? owner->getParameter() : nullptr;
    // Formatted directly rather than through getValueText, so that painting leaves lastValue
    // alone.
    const auto value = p != nullptr ? formatParameterValue (*p) : juce::String ("-");
    auto area = getLocalBounds();
    const bool sideBySide = getWidth() >= 1.5f * getHeight();
    // Taking the name's half shrinks the area, and what remains is the value's half: a 60 by 20
    // label gives each 30 px side by side.
    const auto nameArea = sideBySide ? area.removeFromLeft (area.getWidth() / 2) : area.removeFromTop (area.getHeight() / 2);

    g.setFont (juce::Font (9.0f).withExtraKerningFactor (labelKerning));
    g.setColour (colour.withMultipliedAlpha (0.7f));
    const auto shown = shownArea (*this);
    drawWholeLine (g, paramName, nameArea, sideBySide ? juce::Justification::centredLeft : juce::Justification::centredBottom, shown);

    g.setColour (colour.withMultipliedAlpha (0.1f));
    g.fillRect (area);
    g.setColour (colour);
    g.setFont (11.0f);
    drawWholeLine (g, value, area, juce::Justification::centred, shown);
}
