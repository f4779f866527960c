/*
 * Draws the draggable cue markers and the strip that shows which part of a clip is in view. A
 * marker turns its cue into a pixel within the viewer's range, and a drag turns the pixel back
 * into a cue, stores it in the player and announces the change. The strip loads the clip's file
 * into a thumbnail and turns drags into a new range, which it announces to its own listeners. Its
 * timer compares what is drawn with what was last shown and repaints on a difference.
 */
#include "ui/sampler/CueMarkers.h"

#include "sampler/SamplePlayer.h"
#include "ui/sampler/WaveformViewer.h"
#include "ui/widgets/ColourLightness.h"

//==============================================================================
PositionIndicator::PositionIndicator (SamplePlayer* p, int cueIndex)
    : index (cueIndex)
    , player (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (true);
    // The marker is its own key listener, and it asks for keyboard focus so that keys reach it
    // after a click. The destructor takes the listener off again.
    addKeyListener (this);
}

PositionIndicator::~PositionIndicator()
{
    removeKeyListener (this);
}

void PositionIndicator::setPlayer (SamplePlayer* newPlayer)
{
    player = newPlayer;
}

void PositionIndicator::setVisibleRange (float start, float span)
{
    auto* p = player.get();
    auto* parent = getParentComponent();
    if (p == nullptr || parent == nullptr || index >= CueControl::numCues)
        return;
    const auto cue = p->getCueControl().getCue (index);
    if (cue < 0.0f)
    {
        setVisible (false);
        return;
    }
    // Both ends of the range count as inside. The test for a positive span also guards the
    // division below.
    if (span > 0.0f && cue >= start && cue <= start + span)
    {
        // Leaves a margin of 4 pixels at each side. In a parent 408 wide, a cue of 0.5 in a range
        // from 0.25 with span 0.5 gives 400 * 0.25 / 0.5 + 4 = 204; the marker is 20 wide from
        // 194, so its line falls on 204.
        const auto x = (float) (parent->getWidth() - 8) * (cue - start) / span + 4.0f;
        setBounds (juce::roundToInt (x) - 10, 1, 20, parent->getHeight() - 2);
        setVisible (true);
        repaint();
    }
    else
    {
        setVisible (false);
    }
}

void PositionIndicator::mouseDown (const juce::MouseEvent&)
{
    if (clickAction)
        clickAction();
}

void PositionIndicator::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = player.get();
    // The range and the width come from the viewer. Screen positions are used below because the
    // marker moves during the drag, which would shift coordinates relative to itself.
    auto* viewer = dynamic_cast<WaveformViewer*> (getParentComponent());
    if (p == nullptr || viewer == nullptr || viewer->getWidth() <= 0)
        return;
    // Over the parent's full width: past an end the cue stays at that end of the range.
    const auto f = juce::jlimit (0.0f, 1.0f, (float) (e.getScreenX() - viewer->getScreenX()) / (float) viewer->getWidth());
    p->setCue (index, f * viewer->rangeSpan + viewer->rangeStart);
    // Tells the player's listeners about the new cue; the next line moves this marker at once
    // instead of waiting for them.
    p->sendChangeMessage();
    setVisibleRange (viewer->rangeStart, viewer->rangeSpan);
}

bool PositionIndicator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (auto* p = player.get())
        if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
            p->setCue (index, CueControl::unset);
    // False even after a cue was cleared, so the key goes on to other handlers.
    return false;
}

void PositionIndicator::paint (juce::Graphics& g)
{
    // Each index turns the hue by a further 0.03 of the circle, so neighbouring markers differ:
    // index 5 is turned by 0.15. Selection takes precedence over hover.
    auto colour = findColour (10005).withRotatedHue ((float) index * 0.03f).withBrightness (0.6f);
    if (selected)
        colour = withMultipliedLightnessKeepingAlpha (colour.withBrightness (1.0f), 1.3f);
    else if (isMouseOver())
        colour = colour.withMultipliedBrightness (1.2f);
    g.setColour (colour);
    float top = 0.0f;
    // Only a marker higher than 30 pixels has room for the number, counted from 1; a lower one
    // gives its whole height to the line.
    if (getHeight() > 30)
    {
        g.setFont (12.0f);
        g.drawText (juce::String (index + 1), 0, 0, getWidth(), 15, juce::Justification::centred, true);
        top = 15.0f;
    }
    const auto x = (float) getWidth() / 2.0f;
    g.drawLine (x, top, x, (float) getHeight());
}

//==============================================================================
WaveNavigator::WaveNavigator (SamplePlayer* p)
    : player (p)
{
    // The formats must be registered before a source is set, since the thumbnail uses this manager
    // to open the file.
    formatManager.registerBasicFormats();
    thumbnail = std::make_unique<juce::AudioThumbnail> (20, formatManager, thumbnailCache);
    thumbnail->addChangeListener (this);
    if (clipLoaded())
        setSource (p->getClip().getPath());
    startTimer (33);
}

WaveNavigator::~WaveNavigator()
{
    // The thumbnail refers to the format manager and the cache, so it has to go before them.
    thumbnail->removeChangeListener (this);
    thumbnail.reset();
}

bool WaveNavigator::clipLoaded() const
{
    auto* p = player.get();
    return p != nullptr && ! p->getClip().loading.load() && p->getClip().getLength() > 0;
}

void WaveNavigator::setSource (const juce::String& path)
{
    // The thumbnail's change callback calls this again and again while it loads. Without the test
    // for the same path each call would start the loading over.
    if (path.isEmpty() || path == sourcePath)
        return;
    sourcePath = path;
    // The thumbnail takes ownership of the input source.
    thumbnail->setSource (new juce::FileInputSource (juce::File (path)));
    thumbStart = 0.0;
    thumbEnd = thumbnail->getTotalLength();
    startTimer (25);
}

void WaveNavigator::timerCallback()
{
    const bool loaded = clipLoaded();
    // These are the values the picture depends on, with the player's address standing for its
    // identity. A new value that paint reads has to be added here, or its changes won't show by
    // themselves.
    if (shown.changed ({ (double) (juce::pointer_sized_int) player.get(), loaded ? 1.0 : 0.0, (double) thumbnail->getNumSamplesFinished(),
                         thumbnail->getTotalLength(), thumbStart, thumbEnd, rangeStart, rangeSpan, (double) getWidth(), (double) getHeight() }))
        repaint();
}

void WaveNavigator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (clipLoaded())
        setSource (player->getClip().getPath());
    // The length is read again on each message, as it may not have been known when the source was
    // set.
    thumbEnd = thumbnail->getTotalLength();
    repaint();
}

void WaveNavigator::mouseDown (const juce::MouseEvent&)
{
    // The drag works from the span held at the press, so its steps don't add up.
    savedStart = rangeStart;
    savedSpan = rangeSpan;
}

void WaveNavigator::mouseDrag (const juce::MouseEvent& e)
{
    if (getWidth() <= 0)
        return;
    const auto dy = (double) e.getDistanceFromDragStartY();
    // Dragging down narrows the span, 150 pixels for the whole clip: from 0.5, 30 pixels down give
    // 0.3. The box is then centred on the mouse: x 300 of 400 gives a start of 0.75 - 0.15 = 0.6,
    // while x 380 gives 0.8, which is cut to 0.7 so that the box ends with the clip.
    rangeSpan = juce::jlimit (minSpan, 1.0, savedSpan - dy / 150.0);
    rangeStart = juce::jlimit (0.0, 1.0, (double) e.x / (double) getWidth() - rangeSpan / 2.0);
    rangeStart = juce::jmin (rangeStart, 1.0 - rangeSpan);
    sendChangeMessage();
}

void WaveNavigator::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first of several dropped files is loaded.
    if (auto* p = player.get(); p != nullptr && ! files.isEmpty())
        p->getClip().loadPath (files[0]);
}

void WaveNavigator::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034));
    auto* p = player.get();
    if (p == nullptr)
        return;
    if (clipLoaded() && thumbnail->getTotalLength() > 0.0)
    {
        const auto t = findColour (10001).withSaturation (0.33f).withBrightness (0.66f);
        const auto area = getLocalBounds().reduced (2);
        juce::ColourGradient fill (t, 0.0f, (float) area.getY(), t, 0.0f, (float) area.getBottom(), false);
        fill.addColour (0.5, t.withMultipliedBrightness (0.5f));
        g.setGradientFill (fill);
        thumbnail->drawChannels (g, area, thumbStart, thumbEnd > 0.0 ? thumbEnd : thumbnail->getTotalLength(), 0.96f);
    }
    // The box is drawn inside its exact range: at a width of 400, start 0.25 and span 0.5 give x
    // 101 and a width of 198. It comes after the thumbnail, which shows through its fill.
    const juce::Rectangle<float> box ((float) ((int) (getWidth() * rangeStart) + 1), 3.0f,
                                      (float) ((int) (getWidth() * rangeSpan) - 2), (float) getHeight() - 6.0f);
    g.setColour (findColour (10006).withAlpha (0.25f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (findColour (10006));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (findColour (10002));
    g.drawRect (getLocalBounds(), 1);
}
