/*
 * Ties four controls to one limiter. An edit runs from a control's callback straight into the
 * limiter, while a change message from the limiter runs back through syncFromLimiter, which moves
 * the sliders and lets their notifications follow asynchronously. The limiter takes attack and
 * release in samples and the knobs show milliseconds, so both directions need a positive sample
 * rate. The first paint makes sure a first sync was tried; hasNewFrame watches the values that
 * paint draws from.
 */
#include "ui/effect_editors/LimiterControl.h"

#include "core/processor/SimpleLimiter.h"
#include "core/shared/MySharedData.h"
#include "ui/effect_editors/GraphColourIds.h"

#include <cmath>

namespace limiter_strip
{
constexpr int offIcon = 0;
constexpr int onIcon = 1;
constexpr float reductionRangeDb = 24.0f;
constexpr juce::uint32 barColour = 0xffffd700;

void setUpKnob (juce::Slider& knob, double minimum, double maximum)
{
    knob.setRange (minimum, maximum);
    knob.setTextValueSuffix ("ms");
    knob.setNumDecimalPlacesToDisplay (0);
}

// A stored value as the slider can show it: a non-number at the range's start.
double shownValue (const juce::Slider& slider, double value)
{
    // jlimit would pass a NaN through, since each of its comparisons with one is false.
    if (std::isnan (value))
        return slider.getMinimum();
    return juce::jlimit (slider.getMinimum(), slider.getMaximum(), value);
}
} // namespace limiter_strip

LimiterControl::LimiterControl (SimpleLimiter& l)
    : limiter (&l)
{
    using namespace limiter_strip;
    enableButton.setClickingTogglesState (true);
    enableButton.setIcons (offIcon, -1, -1, -1, onIcon, -1, -1, -1);
    enableButton.setToggleState (limiter->isEnabled(), juce::dontSendNotification);
    enableButton.onClick = [this]
    { limiter->setEnabled (enableButton.getToggleState()); };

    ceilingSlider.setRange (-12.0, -3.0);
    ceilingSlider.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    ceilingSlider.onValueChange = [this]
    { limiter->setThreshold ((float) ceilingSlider.getValue()); };

    setUpKnob (attackSlider, 0.1, 20.0);
    setUpKnob (releaseSlider, 5.0, 2500.0);
    attackSlider.onValueChange = [this]
    { writeMilliseconds (attackSlider, true); };
    releaseSlider.onValueChange = [this]
    { writeMilliseconds (releaseSlider, false); };

    addAndMakeVisible (enableButton);
    addAndMakeVisible (ceilingSlider);
    addAndMakeVisible (attackSlider);
    addAndMakeVisible (releaseSlider);
    limiter->addChangeListener (this);
}

LimiterControl::~LimiterControl()
{
    limiter->removeChangeListener (this);
}

void LimiterControl::writeMilliseconds (juce::Slider& slider, bool isAttack)
{
    // Without a rate there is nothing to convert at: the limiter keeps its length.
    const auto rate = sharedData->getSampleRate();
    if (! (rate > 0.0))
        return;
    // 10 ms at 48000 Hz become 480 samples; syncFromLimiter does the inverse.
    const auto samples = (float) (slider.getValue() * rate / 1000.0);
    if (isAttack)
        limiter->setAttack (samples);
    else
        limiter->setRelease (samples);
}

void LimiterControl::syncFromLimiter()
{
    using namespace limiter_strip;
    if (! isReadyToPaint())
        return;
    // Set before the rate is checked: without a rate the ceiling still syncs and paint does not
    // ask again at each frame, while the two knobs wait for a later sync.
    synced = true;
    enableButton.setToggleState (limiter->isEnabled(), juce::dontSendNotification);
    // The slider notifies only when its value moves. A threshold of -20 shows as -12, and if the
    // slider stood elsewhere its callback then writes -12 into the limiter.
    ceilingSlider.setValue (shownValue (ceilingSlider, limiter->getThreshold()), juce::sendNotificationAsync);
    const auto rate = sharedData->getSampleRate();
    if (! (rate > 0.0))
        return;
    attackSlider.setValue (shownValue (attackSlider, limiter->getAttack() * 1000.0 / rate), juce::sendNotificationAsync);
    releaseSlider.setValue (shownValue (releaseSlider, limiter->getRelease() * 1000.0 / rate), juce::sendNotificationAsync);
}

float LimiterControl::reductionFor (float gain) noexcept
{
    using namespace limiter_strip;
    // A gain of zero, below zero or NaN skips the logarithm and counts as silence.
    const auto db = gain > 0.0f ? juce::jmax (SimpleLimiter::silenceDb, 20.0f * std::log10 (gain)) : SimpleLimiter::silenceDb;
    // Gain 0.5 is about -6 dB, so 1 - 18 / 24 gives 0.25; a gain above 1 would come out negative
    // and is held at 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f - (db + reductionRangeDb) / reductionRangeDb);
}

bool LimiterControl::hasNewFrame()
{
    const auto d = reductionFor (limiter->getGain());
    // The same sum as in paint, and the two must stay alike. It counts whole pixels: a slider 100
    // px high at a share of 0.25 gives 25, and at most 96.
    const int barHeight = juce::jmin (juce::jmax (ceilingSlider.getHeight() - 4, 0), (int) ((float) ceilingSlider.getHeight() * d));
    return shown.changed ({ limiter->isEnabled() ? 1.0 : 0.0, (double) barHeight, synced ? 1.0 : 0.0,
                            (double) juce::Colour (limiter_strip::barColour).withBrightness (0.3f + 0.6f * d).withRotatedHue (0.07f * d).getARGB() });
}

void LimiterControl::paint (juce::Graphics& g)
{
    using namespace limiter_strip;
    // The strip shows the limiter as it is from its first showing paint on, not the
    // controls' range starts.
    if (! synced)
        syncFromLimiter();

    g.fillAll (findColour (GraphColourIds::fill).withAlpha (0.66f));

    if (limiter->isEnabled())
    {
        const auto d = reductionFor (limiter->getGain());
        const auto bar = ceilingSlider.getBounds();
        g.setColour (juce::Colour (barColour).withBrightness (0.3f + 0.6f * d).withRotatedHue (0.07f * d));
        g.fillRect (bar.getX() + 2, bar.getY() + 2, juce::jmax (bar.getWidth() - 4, 0),
                    juce::jmin (juce::jmax (bar.getHeight() - 4, 0), (int) ((float) bar.getHeight() * d)));
    }

    g.setColour (findColour (GraphColourIds::text).withAlpha (0.66f));
    for (auto [knob, label] : { std::pair<juce::Slider*, const char*> { &attackSlider, "A" }, { &releaseSlider, "R" } })
        g.drawText (label, juce::Rectangle<int> (knob->getX(), knob->getY() - 20, knob->getWidth(), 17), juce::Justification::centred,
                    false);

    g.saveState();
    // A quarter turn anticlockwise about (10, 53) moves the 38 x 20 text box to x 0..20 and y
    // 25..63, between the button and the ceiling bar that starts at 70.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText (juce::String ("Limiter").toUpperCase(), juce::Rectangle<int> (0, 43, 38, 20), juce::Justification::centredLeft, false);
    g.restoreState();
}

void LimiterControl::resized()
{
    enableButton.setBounds (0, 0, 20, 20);
    ceilingSlider.setBounds (0, 70, 20, getHeight() - 74);
    // A narrower strip leaves the knobs at their last bounds, which are empty until a first wide
    // layout.
    if (getWidth() < knobsFromWidth)
        return;
    const int h = getHeight();
    // 16.5 is half a knob, so each is centred on a third of the height, the second 10 px lower: at
    // h = 150 the tops are 33 and 93.
    attackSlider.setBounds (getWidth() - 37, (int) ((float) (h / 3) - 16.5f), 33, 33);
    releaseSlider.setBounds (getWidth() - 37, (int) ((float) (2 * h / 3) - 16.5f + 10.0f), 33, 33);
}
