/*
 * Draws a two-channel level meter for an audio node, with the node's volume fader laid over it.
 * Setting a source builds the fader on the volume parameter and takes that parameter's range as
 * the meter's dB scale, so bars and fader share one scale. The frame check compares the node's
 * levels with those last shown and also asks for frames while a peak marker is still falling.
 * Painting is what moves those markers, and it hands the fader its glow.
 */
#include "ui/widgets/AudioLevelIndicator.h"

#include "core/processor/AudioNode.h"
#include "parameters/MidiParam.h"
#include "ui/widgets/ShowingTimer.h"

namespace
{
constexpr int maxNameLength = 10;
constexpr float meterAlpha = 0.75f;
constexpr float glowBase = 0.3f;

// Keeps the hue but lifts dark constants to the same strength: 0xff008000 goes from a brightness
// of about 0.5 to 0.9.
juce::Colour stopColour (juce::Colour c)
{
    return c.withBrightness (0.9f).withSaturation (0.9f);
}
} // namespace

AudioLevelIndicator::AudioLevelIndicator (AudioNode* node, const juce::String& name)
{
    // The name must be set before the source, because setParameter fills in an empty name from the
    // parameter.
    setName (name);
    setSource (node);
    setWantsKeyboardFocus (false);
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    slider.reset();
}

void AudioLevelIndicator::setSource (AudioNode* node)
{
    source = node;
    if (node != nullptr)
    {
        setParameter (&node->getVolume(), true);
        return;
    }
    slider.reset();
    // Without a source hasNewFrame returns false, so the old picture has to be cleared by this
    // repaint.
    repaint();
}

void AudioLevelIndicator::setParameter (MidiParam* param, bool adoptRange)
{
    slider = std::make_unique<BW_Slider> (param);
    addAndMakeVisible (*slider);

    if (getName().isEmpty() && param != nullptr)
        setName (param->getName (maxNameLength));
    slider->setDisplayName (getName());
    slider->sliderStyle = juce::Slider::LinearVertical;

    if (param != nullptr)
    {
        const auto range = param->getMaxRange();
        // 0 dB as the default only where the range has it.
        if (range.end != range.start)
        {
            // The position of 0 dB as a fraction of the range: for -60 to +6 it is 60 / 66, about
            // 0.91. For -60 to -10 it would be 1.2, so that default is left alone.
            const auto zero = (0.0f - range.start) / (range.end - range.start);
            if (zero >= 0.0f && zero <= 1.0f)
                param->setDefault (zero, true);
        }
        if (adoptRange)
        {
            floorDb = range.start;
            topDb = juce::jmax (topDb, floorDb);
            topDb = range.end;
            // A range that starts above its end collapses onto the end: a start of 6 and an end of
            // -60 leave both at -60.
            floorDb = juce::jmin (floorDb, topDb);
        }
    }

    // A new fader resets the mode, so a caller that wants another one must call setLayoutMode
    // after setting the source.
    layoutMode = 1;
    resized();
}

void AudioLevelIndicator::setLayoutMode (juce::uint8 mode)
{
    layoutMode = mode;
    resized();
}

// Turns a linear gain into a height from 0 to 1. On a scale of -60 to +6, a level of 0.5 is about
// -6 dB and lands at 54 / 66, about 0.82. Zero or less never reaches the logarithm and counts as
// silenceDb.
float AudioLevelIndicator::toPosition (float level) const noexcept
{
    const auto db = level > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (level)) : silenceDb;
    // A scale of no height (a range that started above its end) is a step at the top.
    if (topDb <= floorDb)
        return db >= topDb ? 1.0f : 0.0f;
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / (topDb - floorDb));
}

// Rises in a straight line from 0 at overloadStart to maxOverloadAlpha at the top of the scale.
// The negated comparison also sends a NaN to 0.
float AudioLevelIndicator::overloadAlpha (float peakPosition) noexcept
{
    if (! (peakPosition > overloadStart))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (peakPosition - overloadStart) * maxOverloadAlpha / (1.0f - overloadStart));
}

void AudioLevelIndicator::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (slider != nullptr)
    {
        slider->setBounds (0, 0, w, h);
        // Mode 0 hides the fader; any other mode shows it once the meter exceeds both minimum
        // sizes.
        slider->setVisible (layoutMode != 0 && w > minimumFaderWidth && h > minimumFaderHeight);
    }

    // The end points are in pixels, so the gradient is rebuilt with each new height. It runs from
    // bottom to top, which lets a meter position double as a gradient position.
    levelGradient = juce::ColourGradient (juce::Colour (0xff006400).withAlpha (0.0f).withSaturation (0.9f), 0.0f, (float) h,
                                          juce::Colour (0xffff0000), 0.0f, 0.0f, false);
    levelGradient.addColour (0.45, stopColour (juce::Colour (0xff008000)));
    levelGradient.addColour (0.75, stopColour (juce::Colour (0xffffff00)));
    levelGradient.addColour (0.95, stopColour (juce::Colour (0xffffa500)));
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    if (! isOnScreen (*this))
        return;
    setAlpha (meterAlpha);
    drawMeter (g);
}

bool AudioLevelIndicator::hasNewFrame()
{
    if (source == nullptr)
        return false;
    bool holdFalling = false;
    double levels[4] {};
    for (int c = 0; c < 2; ++c)
    {
        levels[c] = (double) source->getLevel (c);
        levels[2 + c] = (double) source->getChannelLevel (c);
        // A marker can still be sinking while the levels stand still, so frames go on until it is
        // within half a pixel of its level. At a height of 100, a gap of 0.01 is one pixel and
        // asks for a frame; 0.003 does not.
        holdFalling = holdFalling || std::abs (peakHold[c] - (double) toPosition ((float) levels[2 + c])) * getHeight() >= 0.5;
    }
    // The comparison stands first so that it runs on every check, even when a falling marker
    // already decides the answer.
    return shown.changed ({ levels[0], levels[1], levels[2], levels[3] }) || holdFalling;
}

void AudioLevelIndicator::drawMeter (juce::Graphics& g)
{
    if (source == nullptr)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The bars are centred at a quarter and three quarters of the width. At a width of 20 they sit
    // at 5 and 15 and are 9 wide.
    const float xs[] = { w / 4.0f, 3.0f * w / 4.0f };

    for (int c = 0; c < 2; ++c)
    {
        const auto x = xs[c];
        const auto n = toPosition (source->getLevel (c));
        const juce::Line<float> bar (x, h, x, (1.0f - n) * h);
        g.setGradientFill (levelGradient);
        if (n > 0.0f)
            g.drawLine (bar, w / 2.0f - 1.0f);

        const auto p = toPosition (source->getChannelLevel (c));
        auto& hold = peakHold[c];
        // The marker jumps up at once, then closes a fixed share of the gap with each paint, so
        // its speed follows the frame rate and not the clock.
        hold = p > hold ? (double) p : hold * holdKeep + (double) p * (1.0 - holdKeep);

        const auto y = (1.0f - (float) hold) * h;
        const auto marker = levelGradient.getColourAtPosition (hold);
        g.setColour (marker.withBrightness (juce::jmin (1.0f, marker.getBrightness() * 1.25f)));
        g.drawLine (x, y, x, y + 2.0f, w / 2.0f);

        // The tint follows the present peak and not the held one, so it goes as soon as the peak
        // drops back.
        if (const auto tint = overloadAlpha (p); tint > 0.0f)
        {
            g.setColour (juce::Colours::red.withAlpha (tint));
            g.drawLine (bar, w / 2.0f - 1.0f);
        }
    }

    auto* fader = slider.get();
    auto* param = fader != nullptr ? fader->getParameter() : nullptr;
    if (param == nullptr)
        return;

    const auto v = param->getNormalisedValue();
    for (int c = 0; c < 2; ++c)
    {
        const auto z = toPosition (source->getLevel (c));
        // The first channel to reach the fader's position lights it. With z at 0.8 and v at 0.6
        // the glow is at least 0.5; a stronger glow already there is kept.
        if (z >= v)
        {
            fader->glowLevel = juce::jmax (fader->glowLevel, z - v + glowBase);
            fader->glowColour = levelGradient.getColourAtPosition (v);
            break;
        }
    }
}
