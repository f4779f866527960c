/*
 * Draws a deck's levels as a moving strip and turns drags on it into scratches. hasNewFrame
 * compares the values a frame depends on, and paint renders the levels into an image once, then
 * shows the picture twice, mirrored when the strip is flat or turned round when it is tall. Mouse
 * events go to the scratcher, which drives the deck from its own timer. MiniView stacks page
 * buttons beside their views and keeps at most one view open; the strip uses it for pads, effects
 * and cues. Dropped web addresses and folders are handed to the deck.
 */
#include "ui/turntable/TT_LinearWaveDisplay.h"

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "turntable/Turntable.h"
#include "turntable/TurntableEffectsHost.h"
#include "ui/sampler/CueControlUI.h"
#include "ui/sampler/SamplerPad.h"
#include "ui/turntable/RackPages.h"
#include "ui/widgets/StyleSheet.h"

#include <cstring>

namespace linear_wave
{
constexpr int backgroundColourId = 10034;
constexpr int waveColourId = 10020;
constexpr int sliceColourId = 10005;
// Measures across the strip's width: at 6, a 600 pixel strip gives each measure 100 pixels.
constexpr float initialZoom = 6.0f;

struct Page
{
    const char* name;
    const char* tooltip;
    int icon;
};
constexpr Page pageButtons[] = { { "play", "Samplers\nView the samplers on this turntable", 20 },
                                 { "fx", "FX Rack\nLaunch the effects rack for this turntable", 40 },
                                 { "cues", "Cues\nSet cue points for samplers and live thruput", 46 } };

/** The page button: the look-and-feel's icon when on, a dimmed outline of it when off. */
BW_DrawableButton* makePageButton (const Page& page)
{
    auto* button = new BW_DrawableButton (page.name, juce::DrawableButton::ImageFitted);
    button->setTooltip (page.tooltip);
    std::unique_ptr<juce::DrawablePath> on;
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        on = sheet->getIcon (page.icon);
    if (on == nullptr)
    {
        on = std::make_unique<juce::DrawablePath>();
        juce::Path box;
        box.addRoundedRectangle (0.0f, 0.0f, 20.0f, 20.0f, 4.0f);
        on->setPath (box);
        on->setFill (juce::Colours::grey);
    }
    auto off = std::unique_ptr<juce::DrawablePath> (dynamic_cast<juce::DrawablePath*> (on->createCopy().release()));
    off->setStrokeFill (juce::Colour (0xff808080));
    off->setStrokeThickness (1.2f);
    off->setFill (juce::Colour (0xff555555).withAlpha (0.3f));
    // The button keeps its own copies, so both drawables can go at the end of this function.
    button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    return button;
}

bool isAbsolutePath (const juce::String& text)
{
    // The path test looks only at how the text begins, so text of several lines is turned away
    // separately.
    return juce::File::isAbsolutePath (text) && ! text.containsAnyOf ("\r\n");
}
} // namespace linear_wave

//==============================================================================
MiniView::~MiniView()
{
    views.clear();
    buttons.clear();
}

void MiniView::addView (BW_DrawableButton* button, juce::Component* view)
{
    const int index = buttons.size();
    buttons.add (button);
    views.add (view);
    addAndMakeVisible (button);
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button->getProperties().set ("square", true);
    // The index is fixed here, so pages must stay in the order they were added, with buttons and
    // views in step.
    button->onClick = [this, index] { clicked (index); };
    addChildComponent (view);
    resized();
}

void MiniView::clicked (int index)
{
    for (int j = 0; j < buttons.size(); ++j)
    {
        if (j == index)
        {
            // Clicking the open page's button closes it, so all pages may be closed. The flip is
            // done by hand: a button that toggled itself on a click would be flipped twice and end
            // where it began. A notifying change would call clicked again.
            buttons[j]->setToggleState (! buttons[j]->getToggleState(), juce::dontSendNotification);
            views[j]->setVisible (buttons[j]->getToggleState());
        }
        else
        {
            buttons[j]->setToggleState (false, juce::dontSendNotification);
            views[j]->setVisible (false);
        }
    }
}

int MiniView::getOpenPage() const
{
    for (int j = 0; j < views.size(); ++j)
        if (views[j]->isVisible())
            return j;
    return -1;
}

void MiniView::resized()
{
    const int n = buttons.size();
    if (n == 0)
        return;
    // The buttons are squares down the left edge: three in a height of 150 are 50 each, and the
    // views start at x = 54.
    const int a = getHeight() / n;
    for (int k = 0; k < n; ++k)
        buttons[k]->setBounds (0, k * a, a, a);
    for (auto* view : views)
        view->setBounds (a + 4, 4, getWidth() - a - 8, getHeight() - 8);
}

//==============================================================================
TT_LinearWaveDisplay::TT_LinearWaveDisplay (Turntable* deckToShow)
    : shared (MySharedData::getInstance())
    , deck (deckToShow)
    , scratcher (deckToShow)
{
    using namespace linear_wave;
    setName ("Turntable Strip");
    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, 800, 100, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (sidePages);
    addAndMakeVisible (pages);

    juce::Array<SamplePlayer*> players;
    if (deck != nullptr)
        players = deck->getAllSamplePlayers();
    pages.addView (makePageButton (pageButtons[0]), new PadsContainer (players, 1));
    pages.addView (makePageButton (pageButtons[1]), new EffectsRack (deck != nullptr ? &deck->getTurntableEffectsHost() : nullptr));
    // The cue page belongs to the player that is current now; without one an empty component holds
    // its place, so button 2 still has a view.
    auto* current = deck != nullptr ? deck->getCurrentPlayer() : nullptr;
    pages.addView (makePageButton (pageButtons[2]), current != nullptr ? static_cast<juce::Component*> (new CueControlUI (current))
                                                                       : new juce::Component());

    // The pads are open when the strip first shows.
    pages.buttons[0]->triggerClick();
    zoom = initialZoom;
    setSize (100, 100);
}

TT_LinearWaveDisplay::~TT_LinearWaveDisplay() = default;

// Right and up both count forwards: 30 right and 10 up give 30 - (-10) = 40, while 10 right and 10
// down cancel. The offset is from the press, so a scratch starts at 0.
float TT_LinearWaveDisplay::scratchPosition (const juce::MouseEvent& e)
{
    const auto offset = e.getOffsetFromDragStart();
    return (float) (offset.x - offset.y);
}

void TT_LinearWaveDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || deck == nullptr)
        return;
    scratcher.beginScratch (scratchPosition (e));
    deck->getSharedData()->setFocusedProcessor (deck);
}

void TT_LinearWaveDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (deck != nullptr)
        scratcher.scratchTo (scratchPosition (e));
}

void TT_LinearWaveDisplay::mouseUp (const juce::MouseEvent&)
{
    scratcher.endScratch();
}

bool TT_LinearWaveDisplay::showsPlayHeadMessage() const
{
    return deck == nullptr || deck->getPlayHead() == nullptr;
}

// The slice in strip pixels, with the play position at the centre and the loop's start to its
// left. With 88200 samples a measure, zoom 4 and 800 pixels, ws is 352800; a loop position of
// 44100 puts x0 at 400 - 100 = 300, and a slice length of 0.25 is 50 wide. An empty rectangle
// means there is nothing to mark.
juce::Rectangle<float> TT_LinearWaveDisplay::sliceWindow (int w, int h) const
{
    const auto rate = shared->getSampleRate();
    if (deck == nullptr || rate <= 0.0)
        return {};
    const auto perMeasure = samplesPerMeasure (rate, shared->getTransportPosition());
    const auto ws = (double) zoom.getValue() * perMeasure;
    if (deck->getLoopLength() <= 0.0 || ws <= 0.0)
        return {};
    const auto x0 = (double) w / 2.0 - deck->getLoopPosition() / ws * (double) w;
    const auto width = (double) deck->getDeckParam (Turntable::sliceLengthIndex).getRealValue() * perMeasure * (double) w / ws;
    return { (float) x0, 2.0f, (float) width, (float) h };
}

juce::ColourGradient TT_LinearWaveDisplay::stripesGradient (int w, float z, double p) const
{
    const auto base = findColour (linear_wave::backgroundColourId);
    const auto c1 = base.withBrightness (0.15f), c2 = base.withBrightness (0.05f);
    juce::ColourGradient stripes (c2, 0.0f, 0.0f, c2, (float) w, 0.0f, false);
    // One bright line per measure, moving left as p grows: with z = 6 and p = 0.5, i = 1 falls at
    // 0.083 and i = 0 before the left edge. The end stops stay dark, so lines on or past them are
    // left out.
    for (int i = -1; i <= (int) z + 1; ++i)
    {
        const auto x = ((double) i - p) / (double) z;
        if (x <= 0.0 || x >= 1.0)
            continue;
        if (x - 0.001 > 0.0)
            stripes.addColour (x - 0.001, c2);
        stripes.addColour (x, c1);
    }
    return stripes;
}

void TT_LinearWaveDisplay::drawStripes (juce::Graphics& g, int w, int h, float z, double p)
{
    g.setGradientFill (stripesGradient (w, z, p));
    g.fillRect (0, 0, w, h);
}

// Fills the image with stripes, or returns false with the image untouched when a stripe colour is
// not opaque; the caller must then clear and draw it.
bool TT_LinearWaveDisplay::copyStripes (juce::Image& image, float z, double p)
{
    // The stripes run across: every row is the same, and opaque ones cover the image, so one
    // row is drawn and copied down.
    const auto stripes = stripesGradient (image.getWidth(), z, p);
    for (int i = 0; i < stripes.getNumColours(); ++i)
        if (! stripes.getColour (i).isOpaque())
            return false;
    // The rows are copied as raw bytes, so the row must share the image's pixel format as well as
    // its width.
    if (stripesRow.getWidth() != image.getWidth() || stripesRow.getFormat() != image.getFormat())
        stripesRow = juce::Image (image.getFormat(), image.getWidth(), 1, false);
    {
        juce::Graphics rg (stripesRow);
        rg.setGradientFill (stripes);
        rg.fillRect (0, 0, image.getWidth(), 1);
    }
    const juce::Image::BitmapData from (stripesRow, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
    const auto bytes = (size_t) to.width * (size_t) to.pixelStride;
    for (int y = 0; y < to.height; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (0), bytes);
    return true;
}

void TT_LinearWaveDisplay::drawLevels (juce::Graphics& g, int w, int h, float z, double p)
{
    // Needs a deck: paint has returned before this when there is none.
    const auto& strip = deck->getWaveformStrip (w, z);
    const int n = (int) strip.size();
    if (n == 0)
        return;
    const auto W = (float) w, H = (float) h;
    const auto waveColour = findColour (linear_wave::waveColourId);
    juce::ColourGradient waveFill (waveColour, 0.0f, H / 2.0f, waveColour, W, H / 2.0f, false);
    waveFill.clearColours();
    juce::Path wavePath;
    wavePath.startNewSubPath (0.0f, H);
    float last = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto l = strip[(size_t) i];
        // A missing level is skipped and the outline runs straight across it; one NaN point would
        // spoil the whole path.
        if (std::isnan (l))
            continue;
        last = l;
        // Distance from the centre: with n = 800, i = 400 gives 0, i = 600 gives 0.5 and i = 0
        // gives 1, which turns the colour black at the edge.
        const auto t = juce::jlimit (0.0f, 1.0f, std::abs ((float) i - (float) n / 2.0f) * 2.0f / (float) n);
        if (i % 2 == 0)
            waveFill.addColour (juce::jlimit (0.0, 1.0, (double) i / (double) n),
                                waveColour.withSaturation (juce::jlimit (0.0f, 1.0f, 0.2f * l + 0.3f))
                                    .withBrightness (juce::jlimit (0.0f, 1.0f, 0.5f * l + 0.05f))
                                    .withRotatedHue ((1.0f - l) * 0.1f)
                                    .withMultipliedBrightness (1.0f - t));
        // Level 1 touches the top, level 0 the base line. x counts levels, not pixels, until the
        // scale below.
        wavePath.lineTo ((float) i, H - H * l);
    }
    wavePath.lineTo ((float) n, H);
    wavePath.applyTransform (juce::AffineTransform::scale (W / (float) n, 1.0f));

    if (wavePath.getLength() > 0.0f)
    {
        // When every level was NaN the outline is a bare base line and the fill has no stops to
        // draw with.
        if (waveFill.getNumColours() >= 2)
        {
            g.setGradientFill (waveFill);
            g.fillPath (wavePath);
        }
        const auto centre = waveColour.withBrightness (1.0f).withSaturation (0.6f).withAlpha (0.8f);
        g.setGradientFill (juce::ColourGradient (centre, W / 2.0f, H / 2.0f, centre.withRotatedHue (0.05f).withMultipliedBrightness (0.2f),
                                                 W / 4.0f, H, true));
        g.strokePath (wavePath, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    // The trail ends at the centre and begins s pixels away, on the left for a positive speed:
    // speed 1 gives 25 pixels, speed -1 the same on the right.
    const auto s = deck->getLastSpeed() * 25.0f;
    const auto trail = juce::Colour (0xff9acd32).withRotatedHue (s / 200.0f).withAlpha (0.4f).withRotatedHue ((float) p * 0.1f);
    if (std::abs (s) > 0.001f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, W / 2.0f - s, 0.0f, trail, W / 2.0f, 0.0f, false));
        if (s > 0.0f)
            g.fillRect (W / 2.0f - s, 0.0f, s, H);
        else
            g.fillRect (W / 2.0f, 0.0f, std::abs (s), H);
    }

    juce::ColourGradient glow (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, W, 0.0f, false);
    // The peak follows the last level that was not NaN: 0 gives half brightness, 1 the full one.
    glow.addColour (0.99, juce::Colour (0xffffebcd).withAlpha (0.8f).withMultipliedBrightness (0.5f * last + 0.5f));
    g.setGradientFill (glow);
    g.fillPath (wavePath);

    const auto window = sliceWindow (w, h);
    if (! window.isEmpty())
    {
        g.setColour (findColour (linear_wave::sliceColourId).withAlpha (0.35f));
        g.fillRect (window);
    }
}

namespace
{
/** lower becomes upper upside down. */
void mirrorRows (const juce::Image& upper, juce::Image& lower)
{
    // Row 0 goes to the last row: at 50 rows, y lands on 49 - y. One pixelStride serves both
    // images, so they must share a format.
    const juce::Image::BitmapData from (upper, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (lower, juce::Image::BitmapData::writeOnly);
    const auto rows = juce::jmin (from.height, to.height);
    const auto bytes = (size_t) juce::jmin (from.width, to.width) * (size_t) from.pixelStride;
    for (int y = 0; y < rows; ++y)
        std::memcpy (to.getLinePointer (to.height - 1 - y), from.getLinePointer (y), bytes);
}
} // namespace

// Folds the active players into one number that is only good for comparing. The factor 31 makes
// the players' order count, and the 0.25 or 0.5 lets a recording that starts in place show:
// position 100 in a clip of 1000 goes from 1100.25 to 1100.5.
double deckMotion (Turntable* deck)
{
    if (deck == nullptr)
        return 0.0;
    double motion = 0.0;
    for (auto* player : deck->getAllSamplePlayers())
        if (player->isActive())
            motion = 31.0 * motion + player->getPlayPosition() + (double) player->getClipLength() + (player->isRecording() ? 0.5 : 0.25);
    return motion;
}

bool TT_LinearWaveDisplay::hasNewFrame()
{
    const auto rate = shared->getSampleRate();
    // Whatever moves the picture has to be listed here as a number, with 1 or 0 for a flag and 0
    // for an absent deck.
    return shown.changed ({ rate, rate > 0.0 ? measurePhase (shared->getTransportPosition()) : 0.0, (double) zoom.getValue(),
                            showsPlayHeadMessage() ? 1.0 : 0.0, dragHover ? 1.0 : 0.0,
                            deck != nullptr ? (double) deck->getLastSpeed() : 0.0, deck != nullptr ? deck->getLoopPosition() : 0.0,
                            deck != nullptr ? deck->getLoopLength() : 0.0,
                            deck != nullptr ? (double) deck->getDeckParam (Turntable::sliceLengthIndex).getRealValue() : 0.0, deckMotion (deck) });
}

void TT_LinearWaveDisplay::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const int w = getWidth(), h = getHeight();
    const auto background = findColour (linear_wave::backgroundColourId);
    // Laid flat over an opaque background, the two halves below cover every pixel.
    const bool halvesCover = h < w && background.isOpaque() && ! showsPlayHeadMessage() && (double) zoom.getValue() > 0.0
                             && images[0].getWidth() == w && images[0].getHeight() == (h + 1) / 2;
    // halvesCover repeats the conditions under which paint gets as far as drawing both halves. An
    // early return added below needs its condition there too, or the strip is left unpainted.
    if (! halvesCover)
        g.fillAll (background);
    if (showsPlayHeadMessage())
    {
        g.setColour (juce::Colour (messageColour));
        g.drawText (playHeadMessage, getLocalBounds(), juce::Justification::centred, true);
        return;
    }
    const auto z = (float) (double) zoom.getValue();
    if (w <= 0 || z <= 0.0f)
        return;
    const auto phase = shared->getSampleRate() > 0.0 ? measurePhase (shared->getTransportPosition()) : 0.0;
    const auto drawHalf = [&] (juce::Image& image, float yScale)
    {
        const bool striped = shared->getSampleRate() > 0.0;
        // Written straight into the pixels, so it comes before the Graphics context on the same
        // image.
        const bool copied = striped && copyStripes (image, z, phase);
        juce::Graphics ig (image);
        // The image still holds an earlier frame; without an alpha channel the background stands
        // in for transparency.
        if (! copied)
            ig.fillAll (image.hasAlphaChannel() ? juce::Colours::transparentBlack : findColour (linear_wave::backgroundColourId));
        ig.addTransform (juce::AffineTransform::scale (1.0f, yScale));
        if (striped && ! copied)
            drawStripes (ig, w, h, z, phase);
        drawLevels (ig, w, h, z, phase);
    };

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    if (h < w)
    {
        // The upper half is drawn at its own size and the lower half is its mirror, copied row
        // by row: both are blitted, neither is resampled.
        auto& upper = images[0];
        auto& lower = images[1];
        if (upper.getWidth() != w || upper.getHeight() != (h + 1) / 2)
            return;
        // Over an opaque background the halves are opaque too: kept without alpha they are
        // copied, not blended, onto the strip.
        const auto format = findColour (linear_wave::backgroundColourId).isOpaque() ? juce::Image::RGB : juce::Image::ARGB;
        // Both images change together, since mirrorRows copies bytes between them.
        if (upper.getFormat() != format)
            for (auto& image : images)
                image = juce::Image (format, image.getWidth(), image.getHeight(), true, juce::NativeImageType());
        // The whole height fills the half's rows: an odd height's middle row is covered in full.
        drawHalf (upper, (float) upper.getHeight() / (float) h);
        mirrorRows (upper, lower);
        g.drawImageAt (upper, 0, 0);
        // An odd height shares the middle row: the upper half draws it once.
        const int rows = h / 2;
        // At h = 101 both images have 51 rows and rows is 50: source rows 1 to 50 go to 51 to 100,
        // and row 0, the copy of the middle one, is left out.
        g.drawImage (lower, 0, h - rows, w, rows, 0, lower.getHeight() - rows, w, rows);
    }
    else
    {
        auto& image = images[useSecondImage ? 1 : 0];
        if (image.getWidth() != w || image.getHeight() != h)
            return;
        drawHalf (image, 1.0f);
        // The full-size image is squeezed into the left half, and a half turn about the centre
        // puts the same picture on the right.
        const juce::Rectangle<float> left (0.0f, 0.0f, (float) w / 2.0f, (float) h);
        g.drawImage (image, left);
        g.saveState();
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, (float) w / 2.0f, (float) h / 2.0f));
        g.drawImage (image, left);
        g.restoreState();
    }
    useSecondImage = ! useSecondImage;

    if (dragHover)
    {
        g.setColour (juce::Colour (0xffdaa520));
        g.drawRect (getLocalBounds(), 2);
    }
    drawLightSpot (g, *this);
    auto edge = getLocalBounds().toFloat();
    drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);
}

void TT_LinearWaveDisplay::resized()
{
    // An image needs at least one pixel each way, and a component may be resized to nothing.
    const int w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
    sidePages.setBounds (4, 4, 220, h / 2 - 8);
    sidePages.setVisible (false);
    pages.setBounds (4, h / 2 + 4, 266, h / 2 - 8);
    // Laid flat, the strip shows the upper half and its mirror: each image is half as high.
    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, w, h < w ? (h + 1) / 2 : h, true, juce::NativeImageType());
}

bool TT_LinearWaveDisplay::isInterestedInDragSource (const SourceDetails& source)
{
    const auto text = source.description.toString();
    return text == "File Tree" || text == "track" || linear_wave::isAbsolutePath (text) || juce::URL::isProbablyAWebsiteURL (text);
}

void TT_LinearWaveDisplay::itemDragEnter (const SourceDetails& source)
{
    dragHover = isInterestedInDragSource (source);
    repaint();
}

void TT_LinearWaveDisplay::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void TT_LinearWaveDisplay::itemDropped (const SourceDetails& source)
{
    dragHover = false;
    repaint();
    const auto text = source.description.toString();
    if (text == "File Tree" || text == "track" || linear_wave::isAbsolutePath (text))
        return;
    if (deck != nullptr && juce::URL::isProbablyAWebsiteURL (text))
        deck->downloadURL (text);
}

void TT_LinearWaveDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    // juce::File expects an absolute path, so this is checked before one is made. A drop of
    // several items is ignored.
    if (deck == nullptr || files.size() != 1 || ! juce::File::isAbsolutePath (files[0]))
        return;
    const juce::File folder (files[0]);
    if (folder.isDirectory())
        deck->rescanLibrary (folder);
}
