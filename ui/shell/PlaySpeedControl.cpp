/*
 * Lays a tinted bar for the platter's speed under the slider that BW_Slider paints. A display tick
 * compares the deck's speed with the one last shown and asks for a repaint; paint then reads the
 * speed afresh.
 */
#include "ui/shell/PlaySpeedControl.h"

#include "turntable/Turntable.h"
#include "ui/widgets/ShowingTimer.h"

namespace play_speed_control
{
constexpr juce::uint32 violet = 0xffee82ee;
} // namespace play_speed_control

PlaySpeedControl::PlaySpeedControl (MidiParam* param, Turntable* deckToShow)
    : BW_Slider (param)
    , deck (deckToShow)
{
}

PlaySpeedControl::~PlaySpeedControl() = default;

bool PlaySpeedControl::displayTick()
{
    const bool moved = BW_Slider::displayTick();
    // With no deck, or off screen, the base slider's answer stands and the speed is not compared.
    if (deck == nullptr || ! isOnScreen (*this) || ! shownSpeed.changed ({ (double) deck->getPlatterSpeed() }))
        return moved;
    repaint();
    return true;
}

void PlaySpeedControl::paint (juce::Graphics& g)
{
    if (deck != nullptr)
        paintSpeedBar (g, deck->getPlatterSpeed());
    BW_Slider::paint (g);
}

void PlaySpeedControl::paintSpeedBar (juce::Graphics& g, float speedRatio)
{
    const float d = speedRatio - 1.0f;
    if (! std::isfinite (d))
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto colour = juce::Colour (play_speed_control::violet)
                            .withRotatedHue (0.1f * d)
                            .withBrightness (juce::jlimit (0.3f, 1.0f, 0.1f * d + 0.5f));
    // In a height of 120, speed 1.5 ends the bar at 85, below the middle; speeds 0 and 2 end at 10
    // and 110.
    const auto y1 = (float) (int) (d * 0.5f * (h - 20.0f) + h / 2.0f);
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, h / 2.0f, colour, 0.0f, y1, false));
    g.drawLine (w / 2.0f, h / 2.0f, w / 2.0f, y1, w - 5.0f);
}
