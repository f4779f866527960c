/*
 * Turns the frames of a ring-shaped FFT history into a picture, one column per frame, and shows it
 * under a grid, a light and a cursor marking where the painted columns end. The work passes
 * through stages: paintNewColumns() writes undrawn frames into `picture` and notes view strips in
 * `dirty`, updateComposed() mixes those strips into the view-sized `composed`, and paint() blits
 * that. Between paints, hasNewFrame() and repaintNewFrame() compare `lastColumn` with the
 * history's write index to request the strips about to change. Columns stay in place while the
 * cursor moves across them and wraps.
 */
#include "ui/effect_editors/Spectrogram.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/NearestStretch.h"

#include <cmath>

namespace spectrogram_view
{
// The value that gives full brightness: 1.25 is shown at half, 2.5 and above at full.
constexpr float brightnessScale = 2.5f;
// Bins at or below this magnitude show 0 in the phase mode, so the phase of near-silence does not
// light up the picture.
constexpr float phaseFloor = 0.01f;
constexpr float cepstrumScale = 0.25f;
constexpr int minimumSide = 20;
constexpr int minimumPicture = 10;
constexpr juce::uint32 columnColour = 0xff800080;
constexpr juce::uint32 cursorColour = 0xffffd700;

// Expects x from 0 upwards. The index is truncated, so 40 values and x = 0.5 read entry 20; x = 1
// lands one past the end and yields 0, as does an empty vector.
float at (const std::vector<float>& values, float x)
{
    const auto index = (size_t) (x * (float) values.size());
    return index < values.size() ? values[index] : 0.0f;
}

float rowFrequency (float x)
{
    return SharedConstants::convertSpectrumFullRange_Mel (20.0f, 20000.0f, x);
}
} // namespace spectrogram_view

Spectrogram::Spectrogram (FFT_History* h)
    : history (h)
{
    using namespace spectrogram_view;
    picture = juce::Image (juce::Image::ARGB, history != nullptr ? FFT_History::frameCount : 1000, 200, true);
    // Ids count from 1 in list order and the mode constants are used as ids, so the order here and
    // the constants have to change together.
    modeBox.addItemList ({ "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" }, 1);
    modeBox.setSelectedId (fftMagnitude, juce::dontSendNotification);
    modeBox.setAlpha (0.0f);
    addAndMakeVisible (modeBox);
    // The box's own enter and exit come here too, so moving onto it keeps it shown.
    modeBox.addMouseListener (this, true);
    buildRowColours();
    // Being opaque obliges paint() to cover the whole view, which it does by blitting the
    // view-sized `composed`.
    setOpaque (true);
}

Spectrogram::~Spectrogram()
{
    // A fade may still be running on the box, so it is stopped before the box goes; false leaves
    // the box where it is instead of jumping to the end state.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&modeBox, false);
    modeBox.removeMouseListener (this);
}

// Gives each picture row its own hue and stores how much of the brightness goes to red, green and
// blue, so painting a pixel needs three multiplications and no HSV conversion. The top row keeps
// the base colour's hue, 300 degrees; the middle row is turned by half a circle to 120 degrees,
// sector 2, and its shares come out as pure green, { 0, 1, 0 }.
void Spectrogram::buildRowColours()
{
    const int h = picture.getHeight();
    rowHues.resize ((size_t) h);
    rowSaturations.resize ((size_t) h);
    rowChannels.resize ((size_t) h);
    for (int i = 0; i < h; ++i)
    {
        const auto x = 1.0f - (float) i / (float) h;
        const auto c = juce::Colour (spectrogram_view::columnColour).withRotatedHue (x);
        const auto hue = c.getHue();
        const auto s = juce::jmin (1.0f, c.getSaturation());
        rowHues[(size_t) i] = hue;
        rowSaturations[(size_t) i] = c.getSaturation();
        // The shares the colour's HSV conversion gives its red, green and blue.
        const auto sector = ((hue - std::floor (hue)) * 360.0f) / 60.0f;
        const auto f = sector - std::floor (sector);
        const auto low = 1.0f - s, rising = 1.0f - (s * (1.0f - f)), falling = 1.0f - s * f;
        auto& k = rowChannels[(size_t) i];
        if (c.getSaturation() <= 0.0f)
            k = { 1.0f, 1.0f, 1.0f };
        else if (sector < 1.0f)
            k = { 1.0f, rising, low };
        else if (sector < 2.0f)
            k = { falling, 1.0f, low };
        else if (sector < 3.0f)
            k = { low, 1.0f, rising };
        else if (sector < 4.0f)
            k = { low, falling, 1.0f };
        else if (sector < 5.0f)
            k = { rising, low, 1.0f };
        else
            k = { 1.0f, low, falling };
    }
    // The row count may have changed, so the bin table and the composed view are both marked
    // stale: paintColumn() rebuilds the first, updateComposed() the second.
    rowBinsCount = -1;
    composedKey = {};
}

// Caches the bin for each row, because the frequency conversion would otherwise run for each row
// of each new column. The table holds for one bin count, rate and picture height; paintColumn()
// checks those before using it.
void Spectrogram::buildRowBins (int numBins, double rate)
{
    const int h = picture.getHeight();
    rowBins.resize ((size_t) h);
    for (int i = 0; i < h; ++i)
        rowBins[(size_t) i] = binIndexAt (numBins, 1.0f - (float) i / (float) h, rate);
    rowBinsCount = numBins;
    rowBinsRate = rate;
}

void Spectrogram::resized()
{
    using namespace spectrogram_view;
    modeBox.setBounds (4, 4, 100, 20);
    // A view this small keeps its old picture, so collapsing the panel for a moment does not throw
    // the painted columns away.
    if (getWidth() <= minimumSide || getHeight() <= minimumSide)
        return;

    // One pixel per history frame across, and no more rows than the view has or maxPictureHeight
    // allows; compose() stretches the result to the view.
    const int w = juce::jmax (minimumPicture, history != nullptr ? history->getNumFrames() : 1000);
    const int h = juce::jmax (minimumPicture, juce::jmin (getHeight(), maxPictureHeight));
    // A new picture starts out transparent, without the columns painted so far, so it is replaced
    // only when its size really changes.
    if (picture.getWidth() == w && picture.getHeight() == h)
        return;
    picture = juce::Image (juce::Image::ARGB, w, h, true);
    buildRowColours();
}

void Spectrogram::colourChanged()
{
    // The overlay and backdrop hold colours looked up earlier; dropping the key makes the next
    // updateComposed() draw them again.
    composedKey = {};
}

void Spectrogram::lookAndFeelChanged()
{
    composedKey = {};
}

void Spectrogram::mouseEnter (const juce::MouseEvent&)
{
    showModeBox (true);
}

void Spectrogram::mouseExit (const juce::MouseEvent& e)
{
    // Leaving the view for its own box is no exit.
    showModeBox (getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()));
}

void Spectrogram::showModeBox (bool shouldShow)
{
    // Start and end bounds are the same, so only the alpha is animated.
    juce::Desktop::getInstance().getAnimator().animateComponent (&modeBox, modeBox.getBounds(), shouldShow ? 1.0f : 0.0f,
                                                                 (int) fadeMs, false, 1.0, 1.0);
}

//==============================================================================
int Spectrogram::binIndexAt (int numBins, float x, double rate)
{
    // numBins itself stands for "no bin": callers test for an index at or past the end and use 0.
    // The top row, where x is exactly 1, gets this answer.
    if (x >= 1.0f || rate <= 0.0 || numBins <= 0)
        return numBins;
    // With 4096 bins at a rate of 48000, 1000 Hz works out at 85.33 and gives bin 85. A frequency
    // above the rate is limited to numBins and so counts as no bin.
    const auto hz = (double) spectrogram_view::rowFrequency (x);
    // The frame holds numBins bins spaced by rate / numBins: the nearest one to the row.
    return juce::jlimit (0, numBins, (int) std::lround (hz * (double) numBins / rate));
}

float Spectrogram::valueAt (int mode, const FftFrame& frame, const std::vector<float>& previous, float x, double rate)
{
    using namespace spectrogram_view;
    switch (mode)
    {
        case fftMagnitude:
        case fftPhase:
        case fftChange:
        {
            const int bins = (int) frame.records.size();
            const int index = binIndexAt (bins, x, rate);
            if (index >= bins)
                return 0.0f;
            const auto& record = frame.records[(size_t) index];
            if (mode == fftMagnitude)
                return record.magnitude;
            if (mode == fftChange)
                return record.magnitudeChange;
            // The added 1 lifts the deviation so that 0 shows as brightness 0.4 (1 / 2.5) and can
            // be told from a bin below the floor.
            return record.magnitude > phaseFloor ? record.phaseDeviation + 1.0f : 0.0f;
        }
        case melBands:
            return at (frame.bands, x);
        case melChange:
            return at (frame.bandChange, x);
        case cepstrum:
            return at (frame.cepstrum, x) * cepstrumScale;
        case cepstrumChange:
        {
            const auto index = (size_t) (x * (float) frame.cepstrum.size());
            if (index >= frame.cepstrum.size())
                return 0.0f;
            // Without a previous frame the missing coefficient counts as 0, so the change shown is
            // the coefficient itself.
            const auto before = index < previous.size() ? previous[index] : 0.0f;
            return (frame.cepstrum[index] - before) * cepstrumScale;
        }
        default:
            return 0.0f;
    }
}

float Spectrogram::valueAt (const FftFrame& frame, const std::vector<float>& previous, float x) const
{
    const double rate = history != nullptr ? history->getSourceRate() : 0.0;
    // The history's own rate comes first; the shared sample rate stands in while the history
    // reports none.
    return valueAt (getMode(), frame, previous, x, rate > 0.0 ? rate : sharedData->getSampleRate());
}

// Gives what valueAt() gives for the row's position, but takes the bin from the cached table. The
// two must be kept in step when a bin mode changes. Needs rowBins to match the picture's height,
// which paintColumn() sees to.
float Spectrogram::rowValue (int mode, const FftFrame& frame, const std::vector<float>& previous, int row) const
{
    if (mode != fftMagnitude && mode != fftPhase && mode != fftChange)
        return valueAt (mode, frame, previous, 1.0f - (float) row / (float) picture.getHeight(), rowBinsRate);
    const auto index = (size_t) rowBins[(size_t) row];
    if (index >= frame.records.size())
        return 0.0f;
    const auto& record = frame.records[index];
    if (mode == fftMagnitude)
        return record.magnitude;
    if (mode == fftChange)
        return record.magnitudeChange;
    return record.magnitude > spectrogram_view::phaseFloor ? record.phaseDeviation + 1.0f : 0.0f;
}

// Writes frame k as a vertical strip of the picture, high frequencies at the top, and marks the
// matching strip of the view as dirty. An index outside the ring is ignored.
void Spectrogram::paintColumn (int k, int numFrames, const FftFrame& frame, const std::vector<float>& previous)
{
    using namespace spectrogram_view;
    const int pw = picture.getWidth(), ph = picture.getHeight();
    if (numFrames <= 0 || ! juce::isPositiveAndBelow (k, numFrames) || pw <= 0 || ph <= 0)
        return;

    // x1 is inclusive and reaches one pixel into the next column: with 1000 frames on 1000 pixels,
    // k = 5 writes pixels 5 and 6, and frame 6 then overwrites the latter. The products are 64-bit
    // so that they cannot overflow.
    const int x0 = (int) ((juce::int64) k * pw / numFrames);
    const int x1 = juce::jmin (pw - 1, (int) ((juce::int64) (k + 1) * pw / numFrames));
    const int mode = getMode();
    const double historyRate = history != nullptr ? history->getSourceRate() : 0.0;
    const double rate = historyRate > 0.0 ? historyRate : sharedData->getSampleRate();
    const int bins = (int) frame.records.size();
    if (rowBinsCount != bins || rowBinsRate != rate || (int) rowBins.size() != ph)
        buildRowBins (bins, rate);

    juce::Image::BitmapData data (picture, x0, 0, x1 - x0 + 1, ph, juce::Image::BitmapData::writeOnly);
    // Lives outside the loop so that a negative value can reuse it; negative values at the very
    // top show black.
    float b = 0.0f;
    for (int i = 0; i < ph; ++i)
    {
        const auto v = rowValue (mode, frame, previous, i);
        // A falling value keeps the brightness of the row above.
        if (v >= 0.0f)
            b = juce::jlimit (0.0f, 1.0f, v / brightnessScale);
        // What Colour::fromHSV gives for the row's hue and saturation at this brightness.
        const auto v255 = juce::jlimit (0.0f, 255.0f, b * 255.0f);
        const auto& share = rowChannels[(size_t) i];
        // Alpha 255 marks the pixel as painted: compose() copies such pixels and lets the backdrop
        // show through the rest.
        const juce::PixelARGB pixel (255, (juce::uint8) juce::roundToInt (v255 * share[0]), (juce::uint8) juce::roundToInt (v255 * share[1]),
                                     (juce::uint8) juce::roundToInt (v255 * share[2]));
        auto* line = data.getLinePointer (i);
        for (int px = 0; px < data.width; ++px)
            reinterpret_cast<juce::PixelARGB*> (line + px * data.pixelStride)->set (pixel);
    }
    dirty.add (columnStrip (k, numFrames));
}

juce::Rectangle<int> Spectrogram::columnStrip (int k, int numFrames) const
{
    // The cursor's stroke and a column's rounding reach a few pixels past their x.
    constexpr int margin = 4;
    // These are view pixels, not picture pixels: with 1000 frames in a 500 px view, column 100
    // starts and ends at 50, and the margin makes that 46 to 54.
    const auto w = (juce::int64) getWidth();
    const int from = (int) ((juce::int64) k * w / numFrames);
    const int to = (int) ((juce::int64) (k + 1) * w / numFrames);
    return juce::Rectangle<int>::leftTopRightBottom (from - margin, 0, to + margin, getHeight()).getIntersection (getLocalBounds());
}

// Catches up from lastColumn, the next frame to draw, to the history's write index, wrapping at
// the end of the ring. Returns how many frames it stepped over.
int Spectrogram::paintNewColumns()
{
    if (history == nullptr)
        return 0;
    const int frames = history->getNumFrames();
    const int next = history->getNextFrame();
    // A ring of no frames, or a write index outside it, paints nothing.
    if (frames <= 0 || ! juce::isPositiveAndBelow (next, frames))
        return 0;
    // With no usable position, drawing starts at the write index: frames already in the history
    // are passed over.
    if (! juce::isPositiveAndBelow (lastColumn, frames))
        lastColumn = next;

    int painted = 0;
    const bool wantsPrevious = getMode() == cepstrumChange;
    // Only the bin modes read the records, by far the largest part of a frame.
    const bool wantsRecords = getMode() == fftMagnitude || getMode() == fftPhase || getMode() == fftChange;
    while (lastColumn != next && painted < frames)
    {
        const int before = (lastColumn + frames - 1) % frames;
        // Consecutive frames hand their cepstrum on below, so the frame before is fetched only
        // after a jump. For column 0 of 1000 that is frame 999. `current` serves as scratch space
        // here and is filled again right after.
        if (wantsPrevious && previousIndex != before)
        {
            previousCepstrum.clear();
            if (history->copyDisplayFrame (before, current, false))
                previousCepstrum = current.cepstrum;
        }
        if (history->copyDisplayFrame (lastColumn, current, wantsRecords))
            paintColumn (lastColumn, frames, current, previousCepstrum);
        previousCepstrum = current.cepstrum;
        previousIndex = lastColumn;
        lastColumn = (lastColumn + 1) % frames;
        ++painted;
    }
    return painted;
}

bool Spectrogram::hasNewFrame()
{
    return history != nullptr && history->getNumFrames() > 0 && history->getNextFrame() != lastColumn;
}

// Requests the strips between the last drawn column and the write index, and remembers them in
// `requested` so that paint() can tell whether they were enough. Draws nothing itself.
void Spectrogram::repaintNewFrame()
{
    const int frames = history != nullptr ? history->getNumFrames() : 0;
    const int next = history != nullptr ? history->getNextFrame() : 0;
    if (frames <= 0 || ! juce::isPositiveAndBelow (lastColumn, frames) || ! juce::isPositiveAndBelow (next, frames))
    {
        repaint();
        return;
    }
    // The cursor's stroke and a column's rounding reach a few pixels past their x.
    constexpr int margin = 4;
    const auto w = (juce::int64) getWidth();
    const auto h = getHeight();
    const auto xOf = [&] (int k)
    { return (int) ((juce::int64) k * w / frames); };
    const auto strip = [&] (int from, int to)
    {
        const auto area = juce::Rectangle<int>::leftTopRightBottom (from - margin, 0, to + margin, h);
        requested.add (area.getIntersection (getLocalBounds()));
        repaint (area);
    };
    if (next >= lastColumn)
    {
        strip (xOf (lastColumn), xOf (next));
    }
    else
    {
        // The new frames wrap round the ring. In a 500 px view with 1000 frames, going from 990 to
        // 10 requests 491 to 500 and 0 to 9.
        strip (xOf (lastColumn), (int) w);
        strip (0, xOf (next));
    }
}

//==============================================================================
void Spectrogram::paint (juce::Graphics& g)
{
    // Columns go first, since they fill the dirty list that updateComposed() works through.
    paintNewColumns();
    const auto changed = updateComposed();
    if (composed.isValid())
        g.drawImageAt (composed, 0, 0);
    // Frames that came after the blank asked for its strips changed the picture outside them.
    const auto clip = g.getClipBounds();
    // Only an area not covered by this paint is asked for again. Without a request from
    // repaintNewFrame() the clip is the measure. This settles by itself, because the next paint
    // finds nothing dirty unless more frames have arrived.
    for (const auto& area : changed)
        if (requested.isEmpty() ? ! clip.contains (area) : ! requested.containsRectangle (area))
            repaint (area);
    requested.clear();
}

// Names what the overlay, the backdrop and the stretch maps are built from. Anything new that they
// come to depend on must be added here, or they go on showing the old state.
juce::String Spectrogram::overlayKey() const
{
    // The light follows the view's place on its screen.
    const auto screen = getScreenBounds();
    return juce::String (getWidth()) + "x" + juce::String (getHeight()) + " " + picture.getBounds().toString() + " " + screen.getPosition().toString() + " "
           + juce::String (getLightStrength (*this)) + " " + findColour (10036).toString() + findColour (10020).toString()
           + findColour (GraphColourIds::fill).toString();
}

juce::RectangleList<int> Spectrogram::updateComposed()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return {};
    const int frames = history != nullptr ? history->getNumFrames() : 0;
    // Where the columns painted so far end.
    const int cursor = frames <= 0 ? -1 : juce::isPositiveAndBelow (lastColumn, frames) ? lastColumn
                                                                                        : history->getNextFrame();
    // The cursor has to vanish from its old place and appear at its new one, so both strips are
    // composed again.
    if (cursor != cursorFrame && frames > 0)
    {
        if (juce::isPositiveAndBelow (cursorFrame, frames))
            dirty.add (columnStrip (cursorFrame, frames));
        if (juce::isPositiveAndBelow (cursor, frames))
            dirty.add (columnStrip (cursor, frames));
    }
    cursorFrame = cursor;

    const auto key = overlayKey();
    if (key != composedKey || composed.getWidth() != getWidth() || composed.getHeight() != getHeight())
    {
        composedKey = key;
        // Opaque, as the view promises: what is not painted shows black, and the blit is a copy.
        composed = juce::Image (juce::Image::RGB, getWidth(), getHeight(), true);
        overlay = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        {
            juce::Graphics og (overlay);
            drawFrequencyGrid (og);
            drawLightSpot (og, *this);
            juce::Rectangle<float> edge;
            drawLightEdge (og, *this, edge, 2.0f, 1.0f, false);
        }
        // compose() returns without drawing when the maps do not fit the view, so they have to be
        // built before it.
        buildComposeMaps();
        dirty.clear();
        compose (getLocalBounds());
        return getLocalBounds();
    }
    // Merges neighbouring strips, so a run of new columns is composed in fewer pieces.
    dirty.consolidate();
    for (const auto& area : dirty)
        compose (area);
    auto changed = dirty;
    dirty.clear();
    return changed;
}

void Spectrogram::buildComposeMaps()
{
    using namespace spectrogram_view;
    const int w = getWidth(), h = getHeight();
    columnOf = makeNearestStretchMap (picture.getWidth(), w);
    rowOf = makeNearestStretchMap (picture.getHeight(), h);
    // The backdrop's gradient runs down the view only: one colour per row.
    juce::Image backdrop (juce::Image::ARGB, 1, h, true);
    {
        juce::Graphics g (backdrop);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, findColour (GraphColourIds::fill), 0.0f,
                                                 (float) h, false));
        g.fillAll();
    }
    const juce::Image::BitmapData pixels (backdrop, juce::Image::BitmapData::readOnly);
    backdropRows.resize ((size_t) h);
    for (int y = 0; y < h; ++y)
        backdropRows[(size_t) y] = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (0, y));
}

// Builds each pixel afresh from backdrop, picture, cursor and overlay, in that order. Nothing is
// blended onto the earlier result, so composing an area again does not darken or brighten it.
void Spectrogram::compose (juce::Rectangle<int> area)
{
    using namespace spectrogram_view;
    area = area.getIntersection (composed.getBounds());
    if (area.isEmpty() || (int) columnOf.size() != composed.getWidth() || (int) rowOf.size() != composed.getHeight())
        return;

    // The cursor: a 2.5 px wide half-opaque gold bar from 4 px below the top to 4 px above the
    // bottom, its edge columns lit by how much of them it covers.
    const int frames = history != nullptr ? history->getNumFrames() : 0;
    const bool hasCursor = frames > 0 && juce::isPositiveAndBelow (cursorFrame, frames);
    // Without a cursor the bar lies far left of the view, which leaves its column range empty.
    const auto cx = hasCursor ? (float) cursorFrame / (float) frames * (float) getWidth() : -100.0f;
    const int cursorTop = 4, cursorBottom = getHeight() - 4;
    const auto cursorPixel = [cx] (int x)
    {
        const auto cover = juce::jmax (0.0f, juce::jmin ((float) x + 1.0f, cx + 1.25f) - juce::jmax ((float) x, cx - 1.25f));
        auto c = juce::Colour (cursorColour).withAlpha (0.5f * juce::jmin (1.0f, cover)).getPixelARGB();
        return c;
    };

    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData over (overlay, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (composed, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
    const int x0 = area.getX();
    // For frame 250 of 1000 in a 500 px view, cx is 125 and the bar runs from 123.75 to 126.25:
    // columns 124 and 125 get alpha 0.5, columns 123 and 126 a quarter of that. It touches at most
    // four columns, well within the array.
    const int cursorFrom = juce::jmax (x0, (int) std::floor (cx - 1.25f)), cursorTo = juce::jmin (area.getRight(), (int) std::ceil (cx + 1.25f));
    std::array<juce::PixelARGB, 8> cursorPixels {};
    for (int x = cursorFrom; x < cursorTo && x - cursorFrom < (int) cursorPixels.size(); ++x)
        cursorPixels[(size_t) (x - cursorFrom)] = cursorPixel (x);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto backdrop = backdropRows[(size_t) y];
        const auto* pictureLine = from.getLinePointer (rowOf[(size_t) y]);
        const auto* overLine = reinterpret_cast<const juce::PixelARGB*> (over.getLinePointer (y));
        // `to` maps only the area, so its lines and pixels count from the area's corner, while the
        // picture and overlay are addressed from their own.
        auto* line = to.getLinePointer (y - area.getY());
        const bool cursorRow = hasCursor && y >= cursorTop && y < cursorBottom;
        for (int x = x0; x < area.getRight(); ++x)
        {
            const auto& column = *reinterpret_cast<const juce::PixelARGB*> (pictureLine + columnOf[(size_t) x] * from.pixelStride);
            auto pixel = backdrop;
            if (column.getAlpha() == 255)
                pixel = column;
            else
                pixel.blend (column);
            if (cursorRow && x >= cursorFrom && x < cursorTo)
                pixel.blend (cursorPixels[(size_t) juce::jmin (7, x - cursorFrom)]);
            const auto& lit = overLine[x];
            if (lit.getAlpha() != 0)
                pixel.blend (lit);
            // The colour parts are premultiplied, so dropping the alpha leaves the pixel as it
            // looks over black.
            reinterpret_cast<juce::PixelRGB*> (line + (x - x0) * to.pixelStride)->set (pixel);
        }
    }
}

// Uses the same 20 to 20000 limits as rowFrequency(), so lines and rows share one scale. A
// normalised position of 0.25 in a 400 px view gives y = 300.
int Spectrogram::gridY (float hz, int height)
{
    const auto p = juce::jlimit (0.0f, 1.0f, SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz));
    return (int) ((float) height * (1.0f - p));
}

void Spectrogram::drawFrequencyGrid (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setFont (11.0f);
    for (float a = 30.0f; a <= 20000.0f;)
    {
        const int y = gridY (a, h);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        // Starts at 30 to leave the labels' boxes, which span 4 to 30, free.
        g.drawHorizontalLine (y, 30.0f, (float) (w - 4));
        // Exact comparison works because the steps are whole numbers, which a float holds exactly
        // in this range.
        if (a == 100.0f || a == 1000.0f || a == 10000.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            // "10000" is wider than its box: squeezed to fit rather than cut to "1000".
            g.drawFittedText (juce::String (a), juce::Rectangle<int> (4, y - 10, 26, 20), juce::Justification::centred, 1, 0.5f);
        }
        // Runs 30, 40 to 100, then by hundreds to 1000, by thousands to 10000 and by two thousands
        // to 20000, which is still drawn.
        a += a < 100.0f ? 10.0f : a < 1000.0f ? 100.0f
                              : a < 10000.0f  ? 1000.0f
                                              : 2000.0f;
    }
}
