/*
 * Shows one deck as a turning platter with its buttons, and turns mouse drags on the platter into
 * scratching. The platter offers a new frame when the measure phase or the deck's motion differs
 * from what was shown, while the text rows are checked by a timer. The buttons are bound straight
 * to deck parameters, so the page handles no clicks for them itself. A press on the page or its
 * children also makes this deck the focused processor. The deck pointer may be null throughout,
 * and each use tests it.
 */
#include "ui/turntable/DeckControl.h"

#include "core/shared/MySharedData.h"
#include "turntable/Turntable.h"
#include "ui/turntable/TT_LinearWaveDisplay.h"
#include "ui/widgets/ShowingTimer.h"
#include "ui/widgets/StyleSheet.h"

namespace deck_control
{
// Indexes passed to StyleSheet::getIconPath().
constexpr int playingIcon = 8;
constexpr int stoppedIcon = 13;
constexpr int infoIntervalMs = 100;

// Lets the buttons be built without a deck: they then get a null parameter. Otherwise the pointer
// refers to the deck's own parameter, not to a copy.
MidiParam* deckParam (Turntable* deck, int index)
{
    return deck != nullptr ? &deck->getDeckParam (index) : nullptr;
}
} // namespace deck_control

//==============================================================================
TT_DiscUI::TT_DiscUI (Turntable* deckToShow)
    : deck (deckToShow)
    , scratcher (deckToShow)
{
    setName ("Platter");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

float TT_DiscUI::getAngle() const
{
    return deck != nullptr ? (float) deck->getMeasurePhase() * juce::MathConstants<float>::twoPi : 0.0f;
}

// Angle 0 points straight down and growing angles turn clockwise, as y grows downwards on screen.
// In a 200 x 200 view d is 198, so angle 0 ends at (100, 199) and a quarter turn at (1, 100).
juce::Point<float> TT_DiscUI::positionLineEnd (float angle, int width, int height)
{
    const auto d = (float) (juce::jmin (width, height) - 2);
    return { (float) width / 2.0f - std::sin (angle) * d / 2.0f, (float) height / 2.0f + std::cos (angle) * d / 2.0f };
}

// Dragging right and dragging up both count forwards, so y is subtracted. With a sensitivity of
// 0.5, a drag of 30 right and 10 up gives 0.5 * 2 * (30 + 10) = 40. Equal moves right and down
// cancel out.
float TT_DiscUI::scratchPosition (juce::Point<int> offset) const
{
    const auto s = deck != nullptr ? deck->getDeckParam (Turntable::sensitivityIndex).getNormalisedValue() : 0.0f;
    return s * 2.0f * (float) (offset.x - offset.y);
}

void TT_DiscUI::mouseDown (const juce::MouseEvent& e)
{
    // A press forwarded from another component through a mouse listener does not begin a scratch.
    if (e.eventComponent != this || deck == nullptr)
        return;
    scratcher.beginScratch (scratchPosition (e.getOffsetFromDragStart()));
    deck->getSharedData()->setFocusedProcessor (deck);
}

void TT_DiscUI::mouseDrag (const juce::MouseEvent& e)
{
    // The position is measured from the press, not from the last event, so drag events that get
    // merged lose no distance.
    if (deck != nullptr)
        scratcher.scratchTo (scratchPosition (e.getOffsetFromDragStart()));
}

void TT_DiscUI::mouseUp (const juce::MouseEvent&)
{
    if (deck != nullptr)
        scratcher.endScratch();
}

bool TT_DiscUI::hasNewFrame()
{
    // The ring is the deck's strip around its turn: both follow the measure and the players.
    return shown.changed ({ deck != nullptr ? deck->getMeasurePhase() : 0.0, deckMotion (deck) });
}

// Paints from back to front: the cached platter, the waveform ring, then the position line and the
// hub.
void TT_DiscUI::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const int w = getWidth(), h = getHeight();
    // Two pixels less than the shorter side, so the one pixel rim stays inside the view.
    const auto d = (float) (juce::jmin (w, h) - 2);
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto face = findColour (10034), rim = findColour (10001);
    // The platter's face and rim stand still: drawn once per size and colours, then blitted.
    if (platter.getWidth() != w || platter.getHeight() != h || platterColours != std::make_pair (face, rim))
    {
        // Dropped first, so that an empty view is left with an invalid image and the blit below is
        // skipped.
        platter = {};
        if (w > 0 && h > 0)
        {
            platter = juce::Image (juce::Image::ARGB, w, h, true);
            juce::Graphics pg (platter);
            const auto disc = juce::Rectangle<float> (d, d).withCentre (centre);
            pg.setColour (face);
            pg.fillEllipse (disc);
            pg.setColour (rim);
            pg.drawEllipse (disc, 1.0f);
        }
        platterColours = { face, rim };
    }
    if (platter.isValid())
        g.drawImageAt (platter, 0, 0);

    const auto theta = getAngle();
    spokes.clear();
    if (deck != nullptr && w > 0)
    {
        // Four spokes per pixel of width, 800 for a width of 200. The strip is asked for the same
        // number of entries.
        const int n = 4 * w;
        const auto strip = deck->getWaveformStrip (n, 3.0f);
        // The ring's middle radius and its greatest swing are both a quarter of m. In a 200 x 200
        // view m is 180: a level of 1 reaches from the centre out to 91, still within the
        // platter's radius of 99.
        const int m = juce::jmin (9 * h / 10, 9 * w / 10);
        const auto r = (float) m / 4.0f, k = (float) m / 4.0f;
        // The spokes lie closer than their width, so together they cover the band between
        // their ends: filled as one outline pair, not stroked one by one.
        juce::Path outline, inside;
        juce::Point<float> currentEnd = centre;
        for (int i = 0; i < n; ++i)
        {
            // Picks the middle quarter of the strip, each entry serving four spokes. For w = 200
            // the index runs from 300 to 499, and spoke 400 reads entry 400, the middle of the
            // 800.
            const auto index = juce::jlimit (0, n - 1, (int) ((float) i / 4.0f + 1.5f * (float) w));
            const auto level = strip[(size_t) index] * k;
            // Spoke i stands i / n of a turn clockwise from the top, plus the platter's angle. The
            // quarter turn taken off here is added back in the two lines below.
            const auto a = std::fmod ((float) i / (float) n * juce::MathConstants<float>::twoPi + theta - juce::MathConstants<float>::halfPi,
                                      juce::MathConstants<float>::twoPi);
            const auto inner = centre.getPointOnCircumference (r - level, a + juce::MathConstants<float>::halfPi);
            // The extra pixel keeps a thin ring visible where the audio is silent and level is 0.
            const auto outer = centre.getPointOnCircumference (r + 1.0f + level, a + juce::MathConstants<float>::halfPi);
            if (i == 0)
            {
                outline.startNewSubPath (outer);
                inside.startNewSubPath (inner);
            }
            else
            {
                outline.lineTo (outer);
                inside.lineTo (inner);
            }
            // Spoke 2 * w is half a turn from the first, so it points down at angle 0 and lies
            // under the position line at other angles as well. Its outer end becomes the centre of
            // the gradients.
            if (i == 2 * w)
                currentEnd = outer;
        }
        // Copied while still open: the closing line goes into spokes, and outline keeps its open
        // form for the stroke below.
        spokes = outline;
        spokes.closeSubPath();
        inside.closeSubPath();
        spokes.addPath (inside);
        // Even-odd filling makes the inner path a hole. Both paths run the same way round, so
        // non-zero winding would fill the middle too.
        spokes.setUsingNonZeroWinding (false);
        const auto base = findColour (10020);
        // A radial gradient is centred on its first point, so the colour is strongest at the play
        // point's spoke and fades with distance from it.
        juce::ColourGradient fill (base.withRotatedHue (0.05f), currentEnd, base.withAlpha (0.1f), centre, true);
        g.setGradientFill (fill);
        g.fillPath (spokes);
        fill = juce::ColourGradient (base.withRotatedHue (0.15f).withMultipliedBrightness (1.2f), currentEnd, base.withAlpha (0.1f), centre, true);
        g.setGradientFill (fill);
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }

    g.setColour (rim.withMultipliedBrightness (1.2f).withAlpha (0.8f));
    g.drawLine (juce::Line<float> (centre, positionLineEnd (theta, w, h)), 2.0f);
    g.setColour (rim);
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (centre));
}

//==============================================================================
TT_Info::TT_Info (Turntable* deckToShow)
    : deck (deckToShow)
    , shared (MySharedData::getInstance())
{
    setInterceptsMouseClicks (false, false);
}

// Runs the timer only while the rows can be seen. A change of parents comes here too, since it can
// show or hide the component without changing its own visible flag.
void TT_Info::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, deck_control::infoIntervalMs);
}

void TT_Info::timerCallback()
{
    if (rowTexts() != paintedTexts)
        repaint();
}

juce::StringArray TT_Info::rowTexts()
{
    return { "-", "-", "- " + juce::StringArray { "0", "0", "0" }.joinIntoString (":") };
}

void TT_Info::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto texts = rowTexts();
    // Stored before the early return, so a view too small for text does not ask for a repaint at
    // each tick.
    paintedTexts = texts;
    const int w = getWidth(), h = getHeight();
    // Rows are at most 17 high with gaps of 2. A height of 150 gives rows at 49.5, 68.5 and 87.5;
    // below a height of 9 the result is 0 or less and nothing is drawn.
    const int b = h / 3 < 19 ? h / 3 - 2 : 17;
    if (b <= 0)
        return;
    const float a = (float) h / 2.0f - 1.5f * (float) b;
    g.setFont ((float) juce::jmax (1, b - 2));
    for (int row = 0; row < 3; ++row)
    {
        const auto y = a + (float) (row * (b + 2));
        g.setColour (findColour (10000));
        g.fillRect (0.0f, y, (float) w, (float) b);
        g.setColour (findColour (10006));
        const auto x = row < 2 ? 2.0f : 0.0f;
        g.drawText (texts[row], juce::Rectangle<float> (x, y + 1.0f, (float) w / 2.0f, (float) b), juce::Justification::centred, false);
    }
}

//==============================================================================
void TT_PlayPauseButton::paint (juce::Graphics& g)
{
    // Without a parameter the button shows the stopped state.
    const bool playing = param != nullptr && param->getRealValue() != 0.0f;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Turns the hue by the button's x position in its parent: x = 150 gives 0.013 of the colour
    // circle, x = 0 none.
    const auto u = (float) getX() * 1.3f / 15000.0f;
    const auto a = (playing ? findColour (10025) : juce::Colour (0xff808000)).withRotatedHue (u / 2.0f);
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto radius = juce::jmax (0.0f, juce::jmin (w / 2.0f, h / 2.0f) - 1.0f);
    juce::Path shape;
    shape.addRoundedRectangle (area, radius);
    const auto body = findColour (10000).darker (0.4f).withRotatedHue (u);
    g.setColour (body);
    g.fillPath (shape);
    g.strokePath (shape, juce::PathStrokeType (0.7f));
    const auto lift = isMouseOver() ? 1.5f : 1.0f;
    juce::ColourGradient edge (findColour (10002).withRotatedHue (u).interpolatedWith (a, 0.5f).withMultipliedBrightness (lift), 0.0f, 0.0f,
                               body.interpolatedWith (a, 0.5f).withMultipliedBrightness (lift), 0.0f, h, false);
    g.setGradientFill (edge);
    g.strokePath (shape, juce::PathStrokeType (1.7f));

    juce::Path icon;
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        icon = sheet->getIconPath (playing ? deck_control::playingIcon : deck_control::stoppedIcon);
    // Plain shapes stand in when the look and feel is not a StyleSheet or its path is empty: a
    // triangle while playing, a square while stopped.
    if (icon.isEmpty())
    {
        if (playing)
            icon.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
        else
            icon.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    }
    // For a 30 x 30 button the margin is 7.5 and the remaining side 15 - 15 = 0, which the lower
    // limit raises to 10. The icon then sits centred at (10, 10).
    const auto margin = juce::jmax (w / 4.0f, h / 4.0f);
    const auto side = juce::jlimit (10.0f, 30.0f, juce::jmin (h, w - 2.0f * margin) - 2.0f * margin);
    icon.scaleToFit ((w - side) / 2.0f, (h - side) / 2.0f, side, side, true);
    g.setColour (a.withMultipliedBrightness (1.4f));
    g.fillPath (icon);
    g.setColour (a.withMultipliedBrightness (0.7f));
    g.strokePath (icon, juce::PathStrokeType (1.0f));
}

//==============================================================================
DeckControl::DeckControl (Turntable* deckToShow)
    : deck (deckToShow)
    , play (deck_control::deckParam (deckToShow, Turntable::playIndex))
    , sync (deck_control::deckParam (deckToShow, Turntable::syncIndex))
    , slip (deck_control::deckParam (deckToShow, Turntable::syncLockIndex))
    , disc (deckToShow)
    , info (deckToShow)
    , freqGraph (deckToShow)
{
    setName ("Deck Control");
    setComponentID ("DeckControl" + juce::String (deck != nullptr ? deck->getIndex() : 0));
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The true argument includes nested children, so a press on a button or the platter reaches
    // mouseDown() here as well.
    addMouseListener (this, true);

    sync.setName ("sync");
    sync.setTooltip ("Sync\nResync this turntables pitch, tempo and position");
    sync.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffdaa520));
    sync.setSquare (2);
    slip.setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    slip.setSquare (1);
    play.setButtonMode (0);

    // The order sets the stacking, later children lying on top: the graph covers the information
    // rows, and the platter covers both on the right.
    addAndMakeVisible (info);
    addAndMakeVisible (freqGraph);
    addAndMakeVisible (disc);
    addAndMakeVisible (play);
    addAndMakeVisible (sync);
    addAndMakeVisible (slip);
    setSize (250, 200);
}

DeckControl::~DeckControl()
{
    removeMouseListener (this);
}

void DeckControl::mouseDown (const juce::MouseEvent&)
{
    if (deck != nullptr)
        deck->getSharedData()->setFocusedProcessor (deck);
}

// At 250 x 200 the rows take the top 150 pixels, the platter is 125 square from x = 125, and the
// buttons stand at x = 0, 40 and 80. The button row needs 30 pixels in the lowest quarter, so a
// height under 120 cuts it off.
void DeckControl::resized()
{
    const int w = getWidth(), h = getHeight();
    info.setBounds (0, 0, w, 3 * h / 4);
    freqGraph.setBounds (0, 0, w, 27);
    disc.setBounds (w / 2, 0, w / 2, w / 2);
    const int y = 3 * h / 4;
    play.setBounds (0, y, 30, 30);
    sync.setBounds (play.getRight() + 10, y + 5, 40, 20);
    slip.setBounds (sync.getRight(), y + 5, 20, 20);
}
