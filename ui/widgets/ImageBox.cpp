/*
 * Holds one decoded picture and draws it with a background, a vignette and moving light. Whichever
 * way a picture arrives, from a file, the cache or a finished download, the code replaces
 * `picture`, then calls resized() to derive the scaled `shown` and bump backdropVersion, then
 * repaints. Downloads report back through changeListenerCallback, and a timer redraws the waiting
 * dots until the client is idle. paint() reuses a stored backdrop where it can, and draws the
 * light spot afresh over it.
 */
#include "ui/widgets/ImageBox.h"

#include "ui/widgets/ImageDecoding.h"
#include "ui/widgets/PixelLayer.h"
#include "ui/widgets/ShowingTimer.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
constexpr int imageBackgroundId = 10001;
constexpr int imageTextId = 10006;
constexpr juce::uint32 dotsStepMs = 334;
constexpr float dotsFontHeight = 20.0f;

bool isWebAddress (const juce::String& s)
{
    return s.startsWithIgnoreCase ("http:") || s.startsWithIgnoreCase ("https:") || s.startsWithIgnoreCase ("ftp:");
}
} // namespace

ImageBox::ImageBox()
{
    setInterceptsMouseClicks (false, false);
    client.addChangeListener (this);
}

// The listener goes before the client it is registered with is destroyed. Passing false stops a
// running animation where it is, without moving the box to its final bounds.
ImageBox::~ImageBox()
{
    stopTimer();
    client.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

// Requests still queued count too, so the dots do not wait for the transfer to begin.
bool ImageBox::isDownloading() const
{
    return client.isDownloading() || client.getNumWaitingRequests() > 0;
}

void ImageBox::animateAway()
{
    // The animator's proxy takes its scale from the display the box is on: none, no animation.
    if (getParentComponent() == nullptr || getWidth() <= 0 || getHeight() <= 0
        || juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()) == nullptr)
        return;
    // The growth applies to every side: a 400 x 80 box heads for 480 x 96.
    const auto grown = getBounds().expanded (getWidth() / 10, getHeight() / 10);
    animator.animateComponent (this, grown, 0.0f, fadeAwayMs, true, 0.0, 1.0);
}

void ImageBox::setImageUrl (const juce::String& address)
{
    if (address == url)
        return;
    // Stored even when the address is rejected below, so repeating a rejected one returns early as
    // well. An address that is neither empty, web nor an absolute path leaves the current picture
    // in place.
    url = address;

    const auto web = isWebAddress (address);
    const auto path = ! web && juce::File::isAbsolutePath (address);
    if (! address.isEmpty() && ! web && ! path)
        return;

    // Has to come before `picture` changes: the animation shows a snapshot of the box, which
    // should hold the old picture.
    if (animateChanges)
        animateAway();

    if (address.isEmpty())
    {
        picture = {};
    }
    else if (web)
    {
        const auto cached = API_Adaptor::urlToLocalFile (address, false);
        if (cached != juce::File() && cached.existsAsFile())
        {
            picture = ImageDecoding::readCachedFile (cached);
        }
        else
        {
            client.downloadToCacheFromString (address);
            // An empty picture makes resized() clear `shown`, and that is what lets paintBackdrop
            // draw the dots.
            picture = {};
        }
    }
    else
    {
        picture = ImageDecoding::readCachedFile (juce::File (address));
    }

    updatePulse();
    // Called by hand because the box keeps its size, yet `shown` and the backdrop version depend
    // on the new picture.
    resized();
    repaint();
}

void ImageBox::setImageFromFile (const juce::File& file)
{
    picture = ImageDecoding::readCachedFile (file);
    resized();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &client)
    {
        if (client.getResponses().size() > 9)
            client.purgeOldResponses();

        for (const auto& answer : client.getResponses())
        {
            // Only answers with a file URL are taken as pictures; their text is read as the path
            // of the local file.
            if (! answer.url.toString (false).startsWith ("file"))
                continue;
            const juce::File file (answer.text);
            if (! file.hasFileExtension ("jpg;jpeg;png"))
                continue;
            picture = ImageDecoding::readCachedFile (file);
            client.removeResponse (answer);
        }
    }

    updatePulse();
    resized();
    repaint();
}

void ImageBox::resized()
{
    // Every change of the picture comes through here.
    ++backdropVersion;
    const auto w = getWidth();
    const auto h = getHeight();
    if (! picture.isValid() || w <= 0 || h <= 0)
    {
        shown = {};
        return;
    }

    // Only the part that lands inside the box is scaled: the picture's size is not ours to
    // choose (a download's is the service's), so neither side of `shown` exceeds the box.
    const auto scale = (double) juce::jmin (w, h) / (double) juce::jmin (picture.getWidth(), picture.getHeight());
    // The picture's shorter side is matched to the box's shorter side. A 3000 x 200 picture in a
    // 200 x 100 box has scale 0.5, so only its left 400 x 200 pixels are scaled, to 200 x 100.
    const auto sourceW = juce::jmin (picture.getWidth(), juce::jmax (1, (int) std::ceil (w / scale)));
    const auto sourceH = juce::jmin (picture.getHeight(), juce::jmax (1, (int) std::ceil (h / scale)));
    const auto shownW = juce::jlimit (1, w, juce::roundToInt (sourceW * scale));
    const auto shownH = juce::jlimit (1, h, juce::roundToInt (sourceH * scale));

    const auto part = picture.getClippedImage ({ 0, 0, sourceW, sourceH });
    shown = part.rescaled (juce::roundToInt (sourceW * scale), juce::roundToInt (sourceH * scale), juce::Graphics::highResamplingQuality);
    // Rounding the source up to whole pixels can overshoot: a 100 x 3 picture in a 105 x 30 box
    // takes 11 columns at scale 10, which makes 110, cut back to 105. The copy detaches the result
    // from the larger image it was cut from.
    if (shown.getWidth() != shownW || shown.getHeight() != shownH)
        shown = shown.getClippedImage ({ 0, 0, shownW, shownH }).createCopy();
}

void ImageBox::timerCallback()
{
    // Repainting comes first, so the tick that finds the download over still redraws the box
    // before the timer stops.
    repaint();
    updatePulse();
}

void ImageBox::updatePulse()
{
    // The dots pulse only while there is something to wait for and someone to see them.
    if (isOnScreen (*this) && isDownloading())
    {
        // Starting a running timer again would restart its countdown, and frequent calls could
        // hold back the next tick.
        if (! isTimerRunning())
            startTimer (pulseIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void ImageBox::paintBackdrop (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    g.fillAll (findColour (imageBackgroundId));

    if (shown.isValid())
    {
        // Only tiling draws `shown`; the other two modes scale the full picture to the box here,
        // and use `shown` just as the sign that there is something to draw.
        if (displayMode == tiledMode)
        {
            g.setTiledImageFill (shown, (int) tileOffset, 0, 1.0f);
            g.fillRect (getLocalBounds());
        }
        else if (displayMode == fillMode)
        {
            g.drawImage (picture, bounds, juce::RectanglePlacement::fillDestination);
        }
        else if (displayMode == stretchedMode)
        {
            g.drawImage (picture, bounds, juce::RectanglePlacement::stretchToFit);
        }
    }
    else if (isDownloading())
    {
        // k runs from 0 to 2 within each second, giving two to four dots. At 700 ms it is 2: four
        // dots, with the text's brightness times 0.83.
        const auto k = (int) ((juce::Time::getCurrentTime().toMilliseconds() % 1000) / dotsStepMs);
        const auto text = findColour (imageTextId);
        g.setColour (text.withBrightness (text.getBrightness() * (0.2f * (float) k / 3.0f + 0.7f)));
        g.setFont (dotsFontHeight);
        g.drawText (".." + juce::String::repeatedString (".", k), juce::Rectangle<int> (0, 0, w, 2 * h / 3), juce::Justification::centred, true);
    }
}

void ImageBox::paintVignette (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The tint is the text colour with the opposite hue, made dark. It is faint at the centre and
    // reaches full strength at the distance of the point 7/8 across and down, about 153 pixels in
    // a 400 x 80 box; everything farther out stays at full strength.
    const auto c = findColour (imageTextId).withRotatedHue (0.5f).withBrightness (0.1f);
    g.setGradientFill (juce::ColourGradient (c.withAlpha (0.25f), (float) w / 2.0f, (float) h / 2.0f, c, 7.0f * (float) w / 8.0f,
                                             7.0f * (float) h / 8.0f, true));
    g.fillRect (getLocalBounds());
}

void ImageBox::paint (juce::Graphics& g)
{
    const auto background = findColour (imageBackgroundId);
    // Without a light edge (which follows the light) everything under the spot changes only
    // with the size, the colours or the picture: drawn once, into an opaque image when the
    // background is, which blits as a copy.
    if (keepBackdrop && ! showEdge && ! isDownloading() && background.isOpaque() && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        // Anything paintBackdrop or paintVignette comes to depend on must be part of this key, or
        // a stale backdrop stays on screen. The scale test above is needed because the backdrop
        // has one pixel per unit of the box's size.
        const auto key = PixelLayer::keyOf ({ getWidth(), getHeight(), (juce::int64) background.getARGB(),
                                              (juce::int64) findColour (imageTextId).getARGB(), (juce::int64) (tileOffset * 256.0f), displayMode,
                                              vignette ? 1 : 0, backdropVersion });
        if (! backdrop.isValid() || key != backdropKey)
        {
            backdrop = juce::Image (juce::Image::RGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), false);
            juce::Graphics bg (backdrop);
            paintBackdrop (bg);
            if (vignette)
                paintVignette (bg);
            backdropKey = key;
        }
        g.drawImageAt (backdrop, 0, 0);
        drawLightSpot (g, *this);
        return;
    }

    // Dropping the image frees its memory and forces a fresh one when the box can be kept again.
    backdrop = {};
    paintBackdrop (g);

    if (showEdge)
    {
        auto edge = getLocalBounds().toFloat();
        drawLightEdge (g, *this, edge, 2.0f, 1.0f, false);
    }

    if (vignette)
        paintVignette (g);

    drawLightSpot (g, *this);
}
