/*
 * Draws the step probabilities as bars that the mouse edits. Mouse events go through
 * setStepFrom(), which writes straight into the ChanceSteps object, so the display holds no
 * editable copy. The timer takes a snapshot of the bars, the lit step and the play line's column
 * and asks for a repaint when it differs from the last one, which also catches changes made
 * elsewhere. paint() reads the steps afresh and layers the kept beat shading, the bars, the play
 * line and the light spot. drawTitledPanel() stands apart and shares only the colour constants.
 */
#include "ui/effect_editors/ChanceSequenceUI.h"

#include "core/shared/MySharedData.h"
#include "effects/time/ChanceSteps.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/ShowingTimer.h"

#include <array>
#include <cmath>

namespace chance_sequence_view
{
constexpr juce::uint32 lightPaletteProbe = 10021;
constexpr juce::uint32 titleFill = 10031;
constexpr juce::uint32 titleText = 10032;
constexpr int numBars = 16;

// The gradient spans the whole given height, not one bar's, so equal heights have equal shades in
// every bar.
juce::ColourGradient verticalGradient (juce::Colour base, float top, float bottom, float height)
{
    return juce::ColourGradient (base.withMultipliedBrightness (top), 0.0f, 0.0f, base.withMultipliedBrightness (bottom), 0.0f,
                                 height, false);
}
} // namespace chance_sequence_view

ChanceSequenceUI::ChanceSequenceUI (ChanceSteps* s)
    : steps (s)
    , playHead (&sharedData->getTransport())
{
    setOpaque (true);
    runTimerWhileShowing (*this, *this, timerMs);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

void ChanceSequenceUI::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, timerMs);
}

void ChanceSequenceUI::parentHierarchyChanged()
{
    runTimerWhileShowing (*this, *this, timerMs);
}

int ChanceSequenceUI::playLineX() const
{
    // The cast cuts to a whole column: 0.333 of a 200 px width gives 66. Without a play head the
    // empty position puts the line at 0.
    return (int) (barFraction (playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>())
                  * (float) getWidth());
}

void ChanceSequenceUI::timerCallback()
{
    // Checked on each tick too, since hiding a parent component calls neither of the two component
    // callbacks here.
    runTimerWhileShowing (*this, *this, timerMs);
    // The header writes the array's size as a plain 18; this stops the build if the number of
    // steps changes without it.
    static_assert (std::tuple_size<decltype (lookedAt)>::value == ChanceSteps::numSteps + 2);
    decltype (lookedAt) values {};
    for (int i = 0; i < ChanceSteps::numSteps; ++i)
        values[(size_t) i] = steps != nullptr ? (double) steps->getProbability (i) : 0.0;
    values[ChanceSteps::numSteps] = steps != nullptr ? (double) steps->getActiveStep() : -1.0;
    values[ChanceSteps::numSteps + 1] = (double) playLineX();
    // The first look has nothing to compare with and so repaints. Later a play head that moved by
    // less than a pixel gives the same column and costs no repaint.
    if (lookedBefore && values == lookedAt)
        return;
    lookedAt = values;
    lookedBefore = true;
    repaint();
}

void ChanceSequenceUI::setStepFrom (juce::Point<float> p)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (steps == nullptr || w <= 0.0f || h <= 0.0f || p.x < 0.0f || p.x > w)
        return;
    // The limit of 0.99 keeps the right edge on the last step: 16 * 0.99 is 15.84, cut to 15,
    // where 1.0 would give 16, one past the end.
    const auto fraction = juce::jlimit (0.0f, 0.99f, p.x / w);
    const int step = (int) ((float) ChanceSteps::numSteps * fraction);
    // Through the setter only: the steps are fixed, whatever the pointer says.
    steps->setProbability (step, juce::jlimit (0.0f, 1.0f, 1.0f - p.y / h));
}

void ChanceSequenceUI::mouseDown (const juce::MouseEvent& e)
{
    // No repaint is asked for here; the timer notices the changed probability. A drag repaints at
    // once so that the bars follow the mouse.
    setStepFrom (e.position);
}

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    setStepFrom (e.position);
    repaint();
}

float ChanceSequenceUI::barFraction (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! position.hasValue() || ! position->getPpqPosition().hasValue())
        return 0.0f;
    const auto signature = position->getTimeSignature();
    // Four beats stand in when the signature is absent or its numerator is not positive, which
    // also rules out a division by zero.
    const int beats = signature.hasValue() && signature->numerator > 0 ? signature->numerator : 4;
    // A position of 5 with 4 beats gives 1.25 and so 0.25. Before the song's start fmod stays
    // negative: -1 gives -0.25, which the next step turns into 0.75.
    auto fraction = std::fmod (*position->getPpqPosition() / (double) beats, 1.0);
    if (fraction < 0.0)
        fraction += 1.0;
    // An infinite or NaN position passes through fmod as NaN and ends here as 0.
    return std::isfinite (fraction) ? (float) fraction : 0.0f;
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    using namespace chance_sequence_view;
    const int width = getWidth(), height = getHeight();
    if (width < minimumWidth)
        return;
    const auto W = (float) width, H = (float) height;

    const bool lightPalette = getLookAndFeel().findColour (lightPaletteProbe).getBrightness() >= 0.5f;
    const auto panel = findColour (GraphColourIds::panel);
    const auto dark = panel.withBrightness (lightPalette ? 0.3f : 0.07f);
    const auto light = panel.withBrightness (lightPalette ? 0.45f : 0.17f);

    // The four beats' shading is kept between frames while its size and colours stay (a blit
    // takes the opacity of the colour set last).
    g.setOpacity (1.0f);
    background.draw (g, getLocalBounds(), PixelLayer::keyOf ({ (juce::int64) dark.getARGB(), (juce::int64) light.getARGB() }),
                     [&] (juce::Graphics& bg)
                     {
                         // Pairs of almost coinciding stops make hard edges, so each quarter fades
                         // from light to dark and the next starts light again.
                         juce::ColourGradient beats (light, 0.0f, 0.0f, dark, W, 0.0f, false);
                         beats.addColour (0.25, dark);
                         beats.addColour (0.2501, light);
                         beats.addColour (0.5, dark);
                         beats.addColour (0.501, light);
                         beats.addColour (0.75, dark);
                         beats.addColour (0.7501, light);
                         bg.setGradientFill (beats);
                         bg.fillAll();
                     });

    const auto stepWidth = (W - 8.0f) / (float) numBars;
    const int active = steps != nullptr ? steps->getActiveStep() : -1;
    const auto barColour = light.withBrightness (lightPalette ? 0.3f : 0.6f);
    for (int c = 0; c < numBars; ++c)
    {
        const int index = (int) ((float) ChanceSteps::numSteps * juce::jmin ((float) c / (float) numBars, 0.99f));
        const auto p = steps != nullptr ? steps->getProbability (index) : 0.0f;
        // At probability 0 the top stops at H - 3 and the height comes to 1, so an empty step
        // still shows a thin line. At 1 the bar is H - 2 high.
        const auto top = juce::jmin ((1.0f - p) * H, H - 3.0f);
        const auto barHeight = juce::jmax (H - 2.0f - top, 1.0f);
        const juce::Rectangle<float> bar (5.0f + (float) c * stepWidth, top + 1.0f, stepWidth - 2.0f, barHeight);
        const auto base = c == active ? findColour (GraphColourIds::glow) : barColour;

        g.setGradientFill (verticalGradient (base, 0.85f, 0.33f, H));
        g.fillRect (bar);
        g.setGradientFill (verticalGradient (base, 1.05f, 0.75f, H));
        g.drawRect (bar, 1.0f);
    }

    g.setColour (findColour (GraphColourIds::glow));
    g.drawVerticalLine (playLineX(), 2.0f, H - 2.0f);

    drawLightSpot (g, *this);
}

void drawTitledPanel (juce::Graphics& g, const juce::Component& component, const juce::String& title, juce::Rectangle<float> area)
{
    using namespace chance_sequence_view;
    g.setColour (component.findColour (titleFill));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (component.findColour (titleText));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    // The margins take 20 px, so a narrower area would give a negative width without the clamp.
    // The last argument turns off the ellipsis for text that is too long.
    g.drawText (title,
                juce::Rectangle<float> (area.getX() + 10.0f, area.getY(), juce::jmax (area.getWidth() - 20.0f, 0.0f),
                                        juce::jmax (area.getHeight(), 0.0f)),
                juce::Justification::centred, false);
}
