/*
 * Turns spectra into a curve with a fading trail on a worker thread and hands finished frames to
 * the message thread. Sizes and fill colours travel one way through `wanted`, which a render cycle
 * adopts first; it then takes a spectrum, updates the held values, paints the half-size image and
 * stretches it into whichever of two slots is not on show. Swapping the front index under `lock`
 * publishes that slot, and drawing holds the same lock, so a frame cannot change while it is
 * painted. The options panel keeps the chosen view, colouring and length, and reports the first
 * two to its owner through a callback.
 */
#include "ui/effect_editors/FFTGraphView.h"

#include "dsp/filters/FFTProcessor.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/NearestStretch.h"
#include "ui/widgets/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int cycleMs = 20;
constexpr juce::uint32 activeWindowMs = 100;
// Taken off once per cycle. In the plain view 8 units span the full height, so a peak of 8 needs
// 32 cycles, or at least 640 ms, to sink to the bottom.
constexpr float heldFall = 0.25f;

// Lays the gradient level from x 0 to the given width. Colour stops are stored as proportions, so
// they move along with the new end points.
void respan (juce::ColourGradient& gradient, float width)
{
    gradient.point1 = { 0.0f, 0.0f };
    gradient.point2 = { width, 0.0f };
    gradient.isRadial = false;
}

// Queue values and spectra may carry non-numbers; they draw as 0.
float finite (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

constexpr float FFTGraphView::GraphOptions::lengthsMs[3];

// Both ends are fully transparent and the four stops between them opaque, so the colour fades in
// from the left edge and out towards the right.
juce::ColourGradient FFTGraphView::defaultGradient (float width)
{
    const auto base = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (0.65f);
    juce::ColourGradient g (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f), width, 0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        g.addColour (stop, base.withRotatedHue (stop));
    return g;
}

FFTGraphView::FFTGraphView (FFTProcessor* processor)
    : juce::Thread ("FFT_Render_Thread")
    , fft (processor)
    , options (processor)
{
    fillGradient = defaultGradient (500.0f);
    strokeGradient = defaultGradient (500.0f);
    wanted.fill = fillGradient;
    wanted.stroke = strokeGradient;

    // The thread starts from a later message, not from inside the constructor. The weak reference
    // covers a view deleted before that message arrives: the lambda then finds null and does
    // nothing.
    juce::WeakReference<FFTGraphView> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* view = self.get(); view != nullptr && ! view->isThreadRunning() && ! view->stopRequested.load())
                                             view->startThread(); });
}

FFTGraphView::~FFTGraphView()
{
    // Signalled, then joined: the loop wakes from its wait at once.
    stopRequested.store (true);
    signalThreadShouldExit();
    notify();
    // -1 waits without a time limit. A cycle under way uses the images, vectors and lock of this
    // object, so it has to end before the members are destroyed.
    stopThread (-1);
    masterReference.clear();
}

//==============================================================================
void FFTGraphView::setRenderSize (int width, int height)
{
    // The atomics serve the message thread's own reads, and the copy in `wanted` serves the render
    // thread. A size of 800 x 200 renders at 400 x 100; 3000 halves to 1500 and is held at 1024,
    // and 30 halves to 15 and is raised to 20.
    fullWidth.store (width);
    fullHeight.store (height);
    renderWidth.store (renderSideFor (width));
    renderHeight.store (renderSideFor (height));

    const juce::ScopedLock sl (lock);
    wanted.width = renderSideFor (width);
    wanted.height = renderSideFor (height);
    wanted.fullWidth = juce::jmax (1, width);
    wanted.fullHeight = juce::jmax (1, height);
    // Set even when the size is the same as before, so each call makes the thread start again with
    // clear pictures, no trail and held values of 0.
    wanted.sizeChanged = true;
    // The outline is stroked in the owner's coordinates, so its gradient spans the full width,
    // while the fill gradient spans the render width.
    respan (strokeGradient, (float) width);
}

void FFTGraphView::setFillGradient (const juce::ColourGradient& gradient)
{
    const juce::ScopedLock sl (lock);
    wanted.fill = gradient;
    wanted.fillChanged = true;
    // The outline takes the same colours. To give it different ones, call setStrokeGradient after
    // this, not before.
    strokeGradient = gradient;
    respan (strokeGradient, (float) fullWidth.load());
}

void FFTGraphView::setStrokeGradient (const juce::ColourGradient& gradient)
{
    const juce::ScopedLock sl (lock);
    strokeGradient = gradient;
    respan (strokeGradient, (float) fullWidth.load());
}

void FFTGraphView::setHighlightBand (juce::Colour colour, float centre, float halfWidth)
{
    if (options.colour != 2)
        return;
    const auto c = colour.withMultipliedSaturation (0.33f).withMultipliedBrightness (0.5f);
    const auto band = [&] (float width)
    {
        juce::ColourGradient g (c, (centre - halfWidth) * width, 0.0f, c, (centre + halfWidth) * width, 0.0f, false);
        g.addColour (0.5, colour);
        return g;
    };
    const juce::ScopedLock sl (lock);
    wanted.fill = band ((float) renderWidth.load());
    wanted.fillChanged = true;
    // For the outline at a width of 800, a centre of 0.5 and a halfWidth of 0.1 give end points at
    // 320 and 480 with the pure colour at 400. Beyond the end points the darker tint carries on.
    strokeGradient = band ((float) fullWidth.load());
}

void FFTGraphView::adoptWanted()
{
    const juce::ScopedLock sl (lock);
    if (wanted.sizeChanged)
    {
        wanted.sizeChanged = false;
        ownWidth = wanted.width;
        ownHeight = wanted.height;
        renderImage = juce::Image (juce::Image::ARGB, ownWidth, ownHeight, true);
        for (auto& image : images)
            image = juce::Image (juce::Image::ARGB, wanted.fullWidth, wanted.fullHeight, true);
        // Each map holds, for every full-size column or row, the render column or row it is taken
        // from. They depend on both sizes and so are rebuilt together with the images.
        fullColumns = makeNearestStretchMap (ownWidth, wanted.fullWidth);
        fullRows = makeNearestStretchMap (ownHeight, wanted.fullHeight);
        // Paths and lit areas describe the pictures just replaced, so both slots are emptied with
        // them. Until the next frame is published, draw finds nothing to show.
        for (auto& path : paths)
            path.clear();
        for (auto& areas : litAreas)
            areas.clear();
        const auto n = (size_t) pointsFor (ownWidth);
        latest.assign (n, 0.0f);
        held.assign (n, 0.0f);
        scratch.assign (n, 0.0f);
        respan (fillGradient, (float) ownWidth);
    }
    // Handled after the size, so that a gradient posted together with a resize is spread over the
    // new width.
    if (wanted.fillChanged)
    {
        wanted.fillChanged = false;
        fillGradient = wanted.fill;
        respan (fillGradient, (float) ownWidth);
    }
}

//==============================================================================
void FFTGraphView::run()
{
    while (! threadShouldExit() && ! stopRequested.load())
    {
        wait (cycleMs);
        // The destructor's notify ends the wait early, so the flags are read again before another
        // cycle is begun.
        if (threadShouldExit() || stopRequested.load())
            break;
        renderCycle();
    }
}

void FFTGraphView::valuesToPath (juce::Path& path, const std::vector<float>& values, float w, float h) const
{
    const bool diff = showDifference.load();
    const float lo = diffMinDb.load(), hi = diffMaxDb.load();
    // Equal limits would divide by zero, so the span falls back to 1. The limits are read once for
    // the whole curve, which keeps its points on one scale even if they are changed meanwhile.
    const float span = hi - lo != 0.0f ? hi - lo : 1.0f;
    const auto n = (float) values.size();

    path.clear();
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);
    bool first = true;
    for (size_t j = 0; j < values.size(); ++j)
    {
        const float p = values[j];
        if (std::isinf (p) && p > 0.0f)
            continue;
        const float x = (float) j / n * w;
        // With limits of -24 and 24 a difference of 0 lies at half height, 24 at the top and -24
        // at the bottom. In the plain view 0 lies at 0.99 of the height and 4 at 0.49. The limit
        // below keeps extreme values within one height of the picture.
        float y = diff ? (1.0f - (p - lo) / span) * h : (0.99f - p * 0.125f) * h;
        y = juce::jlimit (-h, 2.0f * h, finite (y));
        if (first)
        {
            // Starting at the bottom left and ending at the bottom right makes the path enclose
            // the area under the curve, which the plain view fills.
            path.startNewSubPath (0.0f, h);
            path.lineTo (0.0f, y);
            first = false;
        }
        path.lineTo (x, y);
    }
    path.lineTo (w, h);
}

bool FFTGraphView::renderCycle()
{
    adoptWanted();

    // The slot not on show. The front index is stored only at the end of this method, so the
    // choice holds for the whole cycle.
    const int back = 1 - frontIndex.load();
    if (fft == nullptr || ownWidth < 20 || ownHeight < 20 || latest.empty())
        return false;
    // With an FFT size of 4096 this asks for 1024 samples. Leaving here, or at the copy below,
    // also freezes the trail and the held values, because fading and falling happen further down.
    if (fft->getNumSamplesReady() < fft->getFftSize() / 4)
        return false;

    const int n = (int) latest.size();
    const bool diff = showDifference.load();
    const bool copied = diff ? fft->copySpectrumDifference (latest.data(), n) : fft->copySpectrum (latest.data(), n, true);
    if (! copied)
        return false;

    for (int j = 0; j < n; ++j)
    {
        const float v = finite (latest[(size_t) j]);
        float& p = held[(size_t) j];
        if (diff)
        {
            // In the difference view the larger magnitude wins, whatever its sign, and otherwise
            // the held value moves towards 0 from its own side: -3 held against a new 1 becomes
            // -2.75. The limits at 0 stop it from crossing over.
            if (std::abs (v) > std::abs (p))
                p = v;
            else
                p = p > 0.0f ? juce::jmax (0.0f, p - heldFall) : juce::jmin (0.0f, p + heldFall);
        }
        else
        {
            p = v > p ? v : juce::jmax (p - heldFall, 0.0f);
        }
    }

    juce::Path path;
    const float w = (float) ownWidth, h = (float) ownHeight;
    valuesToPath (path, held, w, h);
    const auto bounds = path.getBounds();
    if (bounds.getWidth() <= 0.0f)
        return false;

    const auto now = juce::Time::getMillisecondCounter();
    const auto lastPush = fft->getLastPushTime();
    // A push time of 0 counts as no push at all.
    const bool recent = lastPush != 0 && now - lastPush <= activeWindowMs;
    active.store (recent);
    // Rises twice as fast as it falls: from 0 to the default maximum of 100 in 10 cycles, and back
    // in 20. It scales the opacity of the new curve, so the picture fades in and out with the
    // input.
    activity = recent ? juce::jmin (maxActivity, activity + 10.0f) : juce::jmax (0.0f, activity - 5.0f);

    if (bounds.getHeight() > 0.0f)
    {
        // At the default of 0.9 the factor varies from 0.9 to 0.98. The cap stays below 1 so that
        // old curves lose strength even when the fade is set to 1.
        renderImage.multiplyAllAlphas (juce::jmin (trailFade.load() + 0.1f * fadeRandom.nextFloat(), 0.98f));
        const int shift = ownWidth / 200;
        // Moves the trail right and up by the same step, 2 pixels at a render width of 400. Below
        // 200 the step is 0 and the trail stays in place.
        if (shift > 0)
            renderImage.moveImageSection (shift, 0, 0, shift, ownWidth - shift, ownHeight - shift);
        if (! recent)
            renderImage.desaturate();

        // Opened after the fade and the shift, so the new curve goes in at its own place and
        // strength. The context ends with this block, before the pixels are read for the lit
        // areas.
        juce::Graphics g (renderImage);
        const float a = activity / maxActivity;
        if (a > 0.0f)
        {
            g.setGradientFill (fillGradient);
            if (diff)
            {
                g.setOpacity (0.1f * a);
                g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            }
            else
            {
                g.setOpacity (0.075f * a);
                g.fillPath (path);
            }
        }
    }

    // Taken only now, so that painting waits for the copying and not for the rendering above.
    const juce::ScopedLock sl (lock);
    // Only where the render is not transparent: the rest of the picture stays clear.
    for (const auto& area : litAreas[back])
        images[back].clear (area);
    litAreas[back].clear();
    const auto fullSpan = [] (const std::vector<int>& map, int from, int to)
    {
        // Finds the full-size span fed by render columns from `from` up to but not including `to`;
        // the map has to be in ascending order. With a map of 0 0 1 1 2 2, the columns 1 to 3 give
        // the span 2 to 6.
        const auto first = std::lower_bound (map.begin(), map.end(), from);
        const auto last = std::upper_bound (first, map.end(), to - 1);
        return juce::Range<int> ((int) (first - map.begin()), (int) (last - map.begin()));
    };
    for (const auto& area : findLitAreas (renderImage))
    {
        const auto xs = fullSpan (fullColumns, area.getX(), area.getRight());
        const auto ys = fullSpan (fullRows, area.getY(), area.getBottom());
        const juce::Rectangle<int> full (xs.getStart(), ys.getStart(), xs.getLength(), ys.getLength());
        stretchNearest (renderImage, images[back], fullColumns, fullRows, full);
        litAreas[back].addWithoutMerging (full);
    }
    paths[back] = path;
    pathAreas[back] = renderImage.getBounds();
    publishedHeld = held;
    // Stored last, once picture, path and areas of the slot belong together.
    frontIndex.store (back);
    framesPublished.fetch_add (1);
    return true;
}

juce::RectangleList<int> FFTGraphView::findLitAreas (const juce::Image& image)
{
    // In bands of rows, the span from the first to the last pixel that is not transparent.
    constexpr int bandRows = 8;
    juce::RectangleList<int> areas;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int top = 0; top < pixels.height; top += bandRows)
    {
        const int bottom = juce::jmin (pixels.height, top + bandRows);
        // These start values mean an empty band: if no row finds a lit pixel, right stays below
        // left and no rectangle is added.
        int left = pixels.width, right = -1;
        for (int y = top; y < bottom; ++y)
        {
            const auto* line = reinterpret_cast<const juce::uint32*> (pixels.getLinePointer (y));
            int x = 0;
            // Comparing whole 32-bit words relies on ARGB with premultiplied colour, where a
            // transparent pixel is 0 throughout. The scan stops at the left edge found so far, so
            // later rows look only outside the known span.
            while (x < left && line[x] == 0)
                ++x;
            left = juce::jmin (left, x);
            int r = pixels.width - 1;
            while (r > right && line[r] == 0)
                --r;
            right = juce::jmax (right, r);
        }
        if (right >= left)
            areas.addWithoutMerging ({ left, top, right + 1 - left, bottom - top });
    }
    areas.consolidate();
    return areas;
}

void FFTGraphView::draw (juce::Graphics& g)
{
    const int fw = fullWidth.load(), fh = fullHeight.load();
    if (fw < 50 || fh < 50 || renderWidth.load() < 20 || renderHeight.load() < 20)
        return;

    const juce::ScopedLock sl (lock);
    const int f = frontIndex.load();
    if (images[f].getWidth() == fw && images[f].getHeight() == fh)
    {
        // A trail covers a part of the picture; the transparent rest would blend to nothing.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (litAreas[f]);
        g.drawImageAt (images[f], 0, 0);
    }
    else if (images[f].isValid())
    {
        // Until the thread has taken a new size: a soft trail, the cheap stretch looks the same.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (images[f], juce::Rectangle<float> (0.0f, 0.0f, (float) fw, (float) fh), juce::RectanglePlacement::stretchToFit);
    }
    const auto area = pathAreas[f];
    if (! paths[f].isEmpty() && ! area.isEmpty())
    {
        g.setGradientFill (strokeGradient);
        g.setOpacity (0.85f);
        // The path is in render coordinates, so it is scaled by the size it was made at: 400 x 100
        // drawn at 800 x 200 gives a factor of 2. The transform acts on the points and not on the
        // stroke, which stays 1.2 thick.
        const auto scale = juce::AffineTransform::scale ((float) fw / (float) area.getWidth(), (float) fh / (float) area.getHeight());
        g.strokePath (paths[f], juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt), scale);
    }
}

std::vector<float> FFTGraphView::getHeldValues() const
{
    const juce::ScopedLock sl (lock);
    // Copies the published values, since the render thread changes `held` without the lock.
    return publishedHeld;
}

//==============================================================================
FFTGraphView::GraphOptions::GraphOptions (FFTProcessor* processor)
    : fft (processor)
{
    const auto makeRow = [this] (juce::OwnedArray<juce::TextButton>& row, std::initializer_list<const char*> names, std::function<void (int)> chosen)
    {
        int index = 0;
        for (auto* name : names)
        {
            auto* b = row.add (new juce::TextButton (name));
            // The index is captured by value, so each button reports its own place in the row.
            b->onClick = [chosen, index]
            { chosen (index); };
            addAndMakeVisible (b);
            ++index;
        }
    };
    const auto notifyOwner = [this]
    {
        // Type and colour are already set when this runs, so the callback sees the new pair; it
        // may be left empty. The length row does not come through here but goes straight to the
        // processor.
        if (onOptionsChanged)
            onOptionsChanged (type, colour);
        updateButtons();
    };
    makeRow (typeButtons, { "Out", "In/Out", "Diff" }, [this, notifyOwner] (int i)
             { type = i; notifyOwner(); });
    makeRow (colourButtons, { "Spectrum", "Mono", "Highlight" }, [this, notifyOwner] (int i)
             { colour = i; notifyOwner(); });
    makeRow (lengthButtons, { "S", "M", "L" }, [this] (int i)
             {
                 length = i;
                 if (fft != nullptr)
                     fft->setFftLengthMs (lengthsMs[i], true);
                 updateButtons(); });
    updateButtons();
}

FFTGraphView::GraphOptions::~GraphOptions() = default;

void FFTGraphView::GraphOptions::updateButtons()
{
    if (! isReadyToPaint())
        return;
    const auto mark = [] (juce::OwnedArray<juce::TextButton>& row, int chosen)
    {
        for (int i = 0; i < row.size(); ++i)
            row[i]->setToggleState (i == chosen, juce::dontSendNotification);
    };
    mark (typeButtons, type);
    mark (colourButtons, colour);
    mark (lengthButtons, length);
}

void FFTGraphView::GraphOptions::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (findColour (GraphColourIds::panel), 0.0f, 0.0f, findColour (GraphColourIds::base), 0.0f, h, false));
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f);
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);

    g.setColour (findColour (GraphColourIds::text));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Spectrum", juce::Rectangle<int> (0, 0, getWidth(), 20), juce::Justification::centred);
    g.setColour (findColour (GraphColourIds::text).withMultipliedAlpha (0.7f));
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    const std::pair<const char*, juce::TextButton*> labels[] = { { "type", typeButtons[0] }, { "color", colourButtons[0] }, { "length", lengthButtons[0] } };
    for (const auto& [text, first] : labels)
        g.drawText (text, juce::Rectangle<int> (0, first->getY() - 15, getWidth(), 15), juce::Justification::centred);
}

void FFTGraphView::GraphOptions::resized()
{
    // At 158 x 156 the buttons are 50 wide and 20 high. The rows start at y 40, 84 and 128, each a
    // button height plus 4 below the last, and 8 pixels remain under the third.
    const float r = (float) (getHeight() - 36) / 6.0f, b = (float) (getWidth() - 8) / 3.0f;
    float y = std::trunc (r + 20.0f);
    for (auto* row : { &typeButtons, &colourButtons, &lengthButtons })
    {
        const int xs[] = { 4, (int) (b + 4.0f), (int) (2.0f * b + 4.0f) };
        for (int i = 0; i < row->size(); ++i)
            (*row)[i]->setBounds (xs[i], (int) y, (int) b, (int) r);
        y = (float) (*row)[0]->getBottom() + r + 4.0f;
    }
}
