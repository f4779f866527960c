/*
 * Draws a player's clip as a mirrored wave outline and turns presses and drags on it into launches
 * and scrubbing. Player and strip changes arrive as change messages, are merged into one async
 * update, and lead through layoutCueMarkers and resized to the path build. The path is kept until
 * its inputs differ or someone clears it, so code that alters anything outside those inputs must
 * clear it first. An empty path is the shared sign for "build me": paint and the 100 ms watch both
 * try again when they find one. Pressing, dragging and releasing share the held flag and scrub
 * target, which releaseScrub resets.
 */
#include "ui/sampler/WaveformViewer.h"

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/widgets/ShowingTimer.h"

#include <cmath>

namespace WaveformViewerLocal
{
// Works as a marker because getPlayHeadX yields an x above 0 whenever the head is in view.
constexpr float noHead = -1.0f;

// Maps a level to a share of the half height: -48 dB and below give 0, 0 dB gives 48/51 or about
// 0.94, and +3 dB fills it.
float heightOf (float dB) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (dB + 48.0f) / 51.0f);
}
} // namespace WaveformViewerLocal

// The markers have to exist before setSamplePlayer runs, since that hands the player to each of
// them. With a null player the call returns at once, leaving the viewer without a navigator, which
// is why other methods test both pointers.
WaveformViewer::WaveformViewer (SamplePlayer* p)
{
    setName ("WaveformViewer");
    unlockButton.setTooltip ("Purchase Audio");
    unlockButton.setColour (juce::TextButton::buttonColourId, findColour (10001));
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.setColour (juce::TextButton::buttonColourId, findColour (10000));
    loadButton.setColour (juce::TextButton::buttonOnColourId, findColour (10000));
    loadButton.setColour (10006, juce::Colours::red);
    loadButton.setWantsKeyboardFocus (false);
    loadButton.setClickingTogglesState (false);
    refreshButton.setColour (10020, juce::Colours::red);

    addChildComponent (refreshButton);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (unlockButton);
    unlockButton.setVisible (false);
    refreshButton.addListener (this);
    loadButton.addListener (this);
    unlockButton.addListener (this);

    for (int i = 0; i < CueControl::numCues; ++i)
    {
        auto* marker = cueMarkers.add (new PositionIndicator (p, i));
        addAndMakeVisible (marker);
        // The index is captured by value, as the loop variable is gone by the time a marker is
        // clicked.
        marker->clickAction = [this, i]
        {
            selectedCue = i;
            for (auto* m : cueMarkers)
                m->selected = m->index == selectedCue;
            repaint();
        };
    }
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (true);
    setSamplePlayer (p);
    clipWatch.startTimer (watchIntervalMs);
    // Runs the first marker's own click handler, so the start selection sets the same flags as a
    // user's click. It relies on there being at least one cue.
    cueMarkers[0]->clickAction();
    layoutCueMarkers();
}

WaveformViewer::~WaveformViewer()
{
    // A viewer gone mid-press would leave the player held at the scrub speed.
    releaseScrub();
    if (navigator != nullptr)
        navigator->removeChangeListener (this);
    // The player is not owned here and may live on, so it must not keep a pointer to this
    // listener.
    if (auto* p = player.get())
        p->removeChangeListener (this);
    refreshButton.removeListener (this);
    loadButton.removeListener (this);
    unlockButton.removeListener (this);
}

// Moves the viewer to another player. Null and the current player are ignored, so a viewer that
// has a player cannot be emptied this way.
void WaveformViewer::setSamplePlayer (SamplePlayer* newPlayer)
{
    if (newPlayer == nullptr || newPlayer == player.get())
        return;
    // Must come before the swap: it restores speed and position hold on the old player, which
    // could not be reached through the reference afterwards.
    releaseScrub();
    for (auto* m : cueMarkers)
        m->setPlayer (newPlayer);
    if (navigator != nullptr)
    {
        // The old strip is detached while it still exists; assigning the new one further down
        // destroys it.
        navigator->removeChangeListener (this);
        removeChildComponent (navigator.get());
    }
    if (auto* old = player.get())
        old->removeChangeListener (this);
    player = newPlayer;
    newPlayer->addChangeListener (this);
    loadButton.setToggleState (newPlayer->hasAudio(), juce::dontSendNotification);
    navigator = std::make_unique<WaveNavigator> (newPlayer);
    addAndMakeVisible (*navigator);
    // Starts hidden; layoutCueMarkers shows the strip once it finds a long clip.
    navigator->setVisible (false);
    navigator->addChangeListener (this);
    wavePath.clear();
    layoutCueMarkers();
    // Before the first frame the markers' layout returns early: the new player's face still shows.
    repaint();
}

// Replaces the handlers set in the constructor, so from then on a click runs only the given
// function and no longer changes selectedCue here. An empty function is accepted and makes clicks
// do nothing.
void WaveformViewer::setCueClick (std::function<void (int)> onCueClick)
{
    for (auto* m : cueMarkers)
        m->clickAction = [onCueClick, i = m->index]
        {
            if (onCueClick)
                onCueClick (i);
        };
}

// Brings strip, visible range, markers and load button in line with the player. The range is
// settled before resized is called, because resized passes it to the markers and builds the path
// from it.
void WaveformViewer::layoutCueMarkers()
{
    auto* p = player.get();
    if (p == nullptr || ! isReadyToPaint())
        return;
    const bool longClip = p->isLongClip();
    // The strip's visibility is not among the compared path inputs, so a change of it has to clear
    // the path by hand or the old vertical scaling would stay.
    if (navigator != nullptr && navigator->isVisible() != longClip)
    {
        navigator->setVisible (longClip);
        // The waveform makes room for the strip, or takes it back.
        wavePath.clear();
    }
    if (p->getPlayMode() != SamplePlayer::loopMode)
        for (auto* m : cueMarkers)
            m->setVisibleRange (rangeStart, rangeSpan);
    if (longClip && navigator != nullptr)
    {
        rangeStart = (float) navigator->rangeStart;
        rangeSpan = (float) navigator->rangeSpan;
    }
    else
    {
        // A clip without a strip is shown whole: start 0, span 1.
        rangeStart = 0.0f;
        rangeSpan = 1.0f;
    }
    for (auto* m : cueMarkers)
        m->setVisible (showCueMarkers);
    loadButton.setToggleState (p->hasAudio(), juce::dontSendNotification);
    resized();
    repaint();
}

void WaveformViewer::drawDropHighlight (juce::Graphics& g)
{
    if (! dragHover)
        return;
    g.setColour (juce::Colour (0xffadff2f));
    g.drawRect (getLocalBounds(), 2);
    // The cursor is set while painting the highlight; mouseExit and itemDropped put the dragging
    // hand back.
    setMouseCursor (juce::MouseCursor::CopyingCursor);
}

// True when there is a player whose clip has finished loading and holds samples. Painting and the
// mouse handlers use it to choose between the wave and the empty face.
bool WaveformViewer::clipUsable() const
{
    auto* p = player.get();
    return p != nullptr && ! p->getClip().loading.load() && p->getClipLength() > 0;
}

int WaveformViewer::sampleAt (float x) const
{
    auto* p = player.get();
    const auto length = p != nullptr ? p->getClipLength() : 0;
    if (length <= 0 || getWidth() <= 0)
        return 0;
    // Outside the view the position is the clip's edge, never a negative launch position.
    const auto f = juce::jlimit (0.0f, 1.0f, x / (float) getWidth() * rangeSpan + rangeStart);
    // A share of exactly 1 would give the length itself, one past the last sample, hence the upper
    // limit of length - 1.
    return juce::jlimit (0, length - 1, (int) ((double) length * (double) f));
}

// Snapshot of what the built path is compared by. Sample content is not part of it, so callers
// that know the audio changed under the same path and length clear wavePath first.
WaveformViewer::PathInputs WaveformViewer::currentInputs (SamplePlayer& p)
{
    return { (float) getWidth(), (float) getHeight(), rangeStart, rangeSpan, p.getClipLength(), p.getClip().getPath(),
             findColour (10001), p.isRecording() || p.isOverdubbing() };
}

// The cached way to the path: it returns early when the path is filled and its inputs are
// unchanged.
void WaveformViewer::buildWaveformPath()
{
    auto* p = player.get();
    if (p == nullptr || getWidth() < 20 || getHeight() < 10)
        return;
    if (! wavePath.isEmpty() && currentInputs (*p) == cache)
        return;

    // Cleared before the screen test, so a stale path is not kept while off screen; the empty path
    // then triggers a build once the viewer is on screen again.
    wavePath.clear();
    if (! isOnScreen (*this))
        return;
    buildPathNow();
}

// Traces the outline as one closed shape: leftwards along the upper half from peak channel 0, then
// rightwards along the lower half from channel 1. The fill colours are collected during the first
// pass.
void WaveformViewer::buildPathNow()
{
    using namespace WaveformViewerLocal;
    auto* p = player.get();
    const auto width = (float) getWidth(), height = (float) getHeight();
    if (p == nullptr || width < 20.0f || height < 10.0f)
        return;
    const auto now = currentInputs (*p);
    const bool recording = now.recording;
    wavePath.clear();
    const auto length = (double) now.length;
    // With fewer than 100 samples in view there is no outline. A lone start point still counts as
    // empty for juce::Path, and the cache is left alone, so the watch keeps trying while a clip
    // grows.
    if (length * rangeSpan < 100.0)
    {
        wavePath.startNewSubPath (width, height / 2.0f);
        return;
    }
    const auto m = height / 2.0f;
    // Samples per pixel, used as the peak window: 48000 samples at span 0.5 over 400 pixels give
    // 60. The minimum of 1 keeps the window from being empty when zoomed in far.
    const auto w = juce::jmax (1, (int) (length * rangeSpan / width));
    lineColour = now.colour.withMultipliedBrightness (1.35f);
    // The gradient runs from the right edge to the left, matching the direction of the first pass.
    // Its two initial colours are dropped so that only the level colours remain.
    waveFill = juce::ColourGradient (lineColour, width, m, lineColour, 0.0f, m, false);
    waveFill.clearColours();

    wavePath.startNewSubPath (width, m);
    // The upper edge takes a point every 3 pixels until the width reaches 2000, where the step
    // becomes 4; the lower edge below uses every pixel.
    const auto step = juce::jmax ((int) width / 500, 3);
    int point = 0;
    for (int x = (int) width - 1; x > 1; x -= step, ++point)
    {
        const auto dB = SamplerViews::levelToDb (p->getPeakLevel (sampleAt ((float) x), w, 0));
        wavePath.lineTo ((float) x, m - heightOf (dB) * m);
        if (point % 3 == 0)
        {
            // Louder means brighter: -24 dB and below give 0, which is black, and 0 dB gives 1. At
            // -12 dB, j is 0.5, so saturation is 0.575, the hue turns by 0.09 and brightness is
            // 0.5.
            const auto j = juce::jlimit (0.0f, 1.0f, (dB + 24.0f) / 24.0f);
            auto c = lineColour.withSaturation (juce::jlimit (0.0f, 1.0f, j * 0.85f + 0.15f))
                         .withRotatedHue (juce::jlimit (0.0f, 0.1f, j * 0.18f))
                         .withBrightness (j);
            if (recording)
                c = c.interpolatedWith (juce::Colour (0xffff0000), 0.5f);
            // Position 0 lies at the right edge, so x is turned round: x = 100 of 400 becomes
            // 0.75.
            waveFill.addColour (juce::jlimit (0.0, 1.0, 1.0 - (double) x / (double) width), c);
        }
    }
    if (waveFill.getNumColours() == 0)
        waveFill.addColour (0.0, lineColour);
    for (int x = 2; x <= (int) width - 1; ++x)
    {
        const auto dB = SamplerViews::levelToDb (p->getPeakLevel (sampleAt ((float) x), w, 1));
        wavePath.lineTo ((float) x, m + heightOf (dB) * m);
    }
    wavePath.closeSubPath();

    const auto n = navigatorShown() ? (float) navigator->getHeight() : 0.0f;
    // Leaves 4 pixels at each side and centres the wave above the strip. At height 100 with a 25
    // pixel strip, y is scaled by 0.795 and shifted by -2.25, so the middle line moves from 50 to
    // 37.5, half of the 75 pixels left.
    wavePath.applyTransform (juce::AffineTransform::scale ((width - 8.0f) / width, (height - 8.0f - n / 2.0f) / height)
                                 .translated (4.0f, 4.0f - n / 4.0f));
    // Stored only after a full build, so an early return never marks an unfinished path as
    // current.
    cache = now;
}

// While recording, the record position is used in place of the play position. With 1000 samples,
// start 0.25, span 0.5 and width 200, a head at 500 lands on x = 100.
float WaveformViewer::getPlayHeadX()
{
    auto* p = player.get();
    if (p == nullptr || ! (p->isActive() || p->isRecording()))
        return WaveformViewerLocal::noHead;
    const auto length = (double) p->getClipLength();
    const auto head = p->isRecording() ? p->getRecordPosition() : p->getPlayPosition();
    const auto s = length * rangeStart;
    const auto e = s + length * rangeSpan;
    // The strict comparison also rules out an empty range, so the division below cannot be by
    // zero.
    if (s < head && head < e)
        return (float) ((head - s) / (e - s) * getWidth());
    return WaveformViewerLocal::noHead;
}

// Face for a player without a usable clip: a progress pie while downloading, otherwise a text. It
// uses the player unchecked, so the caller must have tested it, as paint does.
void WaveformViewer::drawEmpty (juce::Graphics& g)
{
    auto* p = player.get();
    if (p->isDownloading())
    {
        juce::Path pie;
        const auto c = getLocalBounds().toFloat().getCentre();
        // The angle starts at the top and grows clockwise, so a progress of 0.25 fills the upper
        // right quarter.
        pie.addPieSegment (c.x - 20.0f, c.y - 20.0f, 40.0f, 40.0f, 0.0f,
                           juce::MathConstants<float>::twoPi * p->getDownloadProgress(), 0.0f);
        g.setColour (findColour (10006));
        g.fillPath (pie);
    }
    else
    {
        g.setColour (findColour (10006).withAlpha (0.5f));
        g.setFont (juce::Font (11.0f, juce::Font::italic));
        const juce::Rectangle<int> lower (0, getHeight() / 2 + 4, getWidth(), getHeight() / 2 - 8);
        if (p->isBusy())
            g.drawText ("... loading ...", lower, juce::Justification::centred, false);
        else
        {
            constexpr int lineHeight = 14;
            g.drawText (emptyFaceText, lower.withHeight (lineHeight), juce::Justification::centredTop, false);
            // A face too low for the second line keeps the first alone, unclipped.
            if (lower.getHeight() >= 2 * lineHeight)
                g.drawText (emptyFaceLoadText, lower.withTrimmedTop (lineHeight).withHeight (lineHeight), juce::Justification::centredTop, false);
        }
    }
    // Hidden markers stay hidden until layoutCueMarkers next applies showCueMarkers.
    for (auto* m : cueMarkers)
        m->setVisible (false);
    drawDropHighlight (g);
}

// Draws a fading tail whose length and hue follow the playing speed. Needs a player and an x from
// getPlayHeadX that is in view.
void WaveformViewer::drawTrail (juce::Graphics& g, float x)
{
    auto* p = player.get();
    const bool recording = p->isRecording() || p->isOverdubbing();
    const auto freq = p->getPlayerParam (SamplePlayer::freqIndex).getRealValue();
    const auto semis = p->getPlayerParam (SamplePlayer::speedIndex).getRealValue();
    // The tail length in pixels: speed 1 at 0 semitones gives 10, and 12 semitones up give 20. A
    // negative speed makes it negative, which puts the tail on the other side of the head.
    const auto u = freq * std::pow (2.0f, semis / 12.0f) * 10.0f;
    // The envelope drives the fade only for short clips outside loop mode. In the other cases the
    // tail keeps its full strength.
    const auto h = recording || p->getPlayMode() == SamplePlayer::loopMode || p->isLongClip()
                       ? 1.0f
                       : juce::jlimit (0.0f, 1.0f, p->getEnvelope().getLevel());
    auto t = recording ? juce::Colours::red : juce::Colour (0xff9acd32).withRotatedHue (u / 200.0f).withAlpha (0.4f);
    t = t.withRotatedHue ((1.0f - h) * 0.3f).withMultipliedAlpha (h);
    const auto height = (float) getHeight();
    // Transparent at x - u and full at x, so only the half of the rectangle next to the head shows
    // colour.
    juce::ColourGradient trail (t.withAlpha (0.0f), x - u, 0.0f, t, x, 0.0f, false);
    trail.addColour (1.0, t.withAlpha (0.0f));
    g.setGradientFill (trail);
    if (u > 0.0f)
        g.fillRect (juce::Rectangle<float> (x - 2.0f * u, 0.0f, 2.0f * u, height));
    else
        g.fillRect (juce::Rectangle<float> (x, 0.0f, 2.0f * std::abs (u), height));
    // A tail this short would hardly be seen, so a solid line marks the head; negative values take
    // this branch too.
    if (u < 2.0f)
    {
        g.setColour (t);
        g.drawLine (x, 0.0f, x, height, 2.0f);
    }
}

// Gathers the changing state behind the picture as plain numbers, with flags as 0 or 1. The empty
// state of the path is included so that clearing or filling it counts as a change.
bool WaveformViewer::hasNewFrame()
{
    auto* p = player.get();
    if (p == nullptr)
        return false;
    return shown.changed ({ p->isActive() ? 1.0 : 0.0, p->isRecording() ? 1.0 : 0.0, p->isOverdubbing() ? 1.0 : 0.0, p->getPlayPosition(),
                            p->getRecordPosition(), (double) p->getClipLength(), p->getClip().loading.load() ? 1.0 : 0.0,
                            (double) p->getPlayerParam (SamplePlayer::freqIndex).getRealValue(),
                            (double) p->getPlayerParam (SamplePlayer::speedIndex).getRealValue(), (double) p->getEnvelope().getLevel(),
                            (double) p->getPlayMode(), p->hasAudio() ? 1.0 : 0.0, wavePath.isEmpty() ? 1.0 : 0.0, (double) rangeStart,
                            (double) rangeSpan, dragHover ? 1.0 : 0.0 });
}

void WaveformViewer::paint (juce::Graphics& g)
{
    auto* p = player.get();
    const auto width = getWidth(), height = getHeight();
    if (width < 70 || height < 10 || p == nullptr)
        return;
    shiftColoursFromParent();
    if (isOnScreen (*this) && wavePath.isEmpty())
        buildWaveformPath();

    // A low viewer becomes a plain position bar with a round knob and no children. At height 20
    // the knob is 15 wide; in a width of 215 it travels 200 pixels, so halfway through the clip it
    // sits at x = 100.
    if (height <= 30)
    {
        for (auto* c : getChildren())
            c->setVisible (false);
        // The bar leaves most of its area unpainted, so the parent has to be drawn behind it.
        setOpaque (false);
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (5.0f, (float) height / 2.0f - 2.0f, (float) width - 10.0f, 4.0f, 2.0f);
        const auto d = (float) height * 0.75f;
        const auto length = (double) p->getClipLength();
        const auto f = p->isActive() && length > 0.0 ? (float) juce::jlimit (0.0, 1.0, p->getPlayPosition() / length) : 0.0f;
        g.setColour (juce::Colours::white);
        g.fillEllipse (((float) width - d) * f, (float) height / 2.0f - d / 2.0f, d, d);
        return;
    }

    g.fillAll (findColour (10034));
    if (! clipUsable())
    {
        drawEmpty (g);
        return;
    }

    // Worked out once, so that the line under the wave and the tail over it share the same
    // position.
    const auto x = getPlayHeadX();
    if (x != WaveformViewerLocal::noHead)
    {
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        g.drawVerticalLine ((int) x, 0.0f, (float) height);
    }
    // Off a window the path and its fill are not built yet: a gradient without colours
    // cannot be drawn.
    if (waveFill.getNumColours() >= 2)
    {
        g.setGradientFill (waveFill);
        g.fillPath (wavePath);
        g.drawHorizontalLine (height / 2, 4.0f, (float) width - 8.0f);
    }
    g.setColour (lineColour.withBrightness (0.7f).withSaturation (0.4f));
    g.strokePath (wavePath, juce::PathStrokeType (1.2f));

    if (p->hasAudio())
    {
        auto title = p->getTitle();
        // An untitled clip shows its file name; the suffix test below then applies to either kind
        // of name.
        if (title.isEmpty())
            title = juce::File (p->getClip().getPath()).getFileNameWithoutExtension();
        if (title.endsWith ("_p"))
            title = title.dropLastCharacters (2);
        g.setColour (findColour (10006).withAlpha (0.5f));
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText (title, 5, height - 20, 2 * width / 3, 20, juce::Justification::centredLeft, true);
    }
    if (x != WaveformViewerLocal::noHead)
        drawTrail (g, x);
    drawDropHighlight (g);
    drawLightSpot (g, *this);
}

// Places the children and then builds the path. The order counts: the build reads the strip's
// height, so its bounds have to be set first.
void WaveformViewer::resized()
{
    auto* p = player.get();
    if (p != nullptr && p->hasAudio())
    {
        loadButton.setBounds (getWidth() - 20, 2, 18, 18);
    }
    else
    {
        // Without audio the button sits just above the middle, leaving the lower half to the text:
        // height 100 gives a 25 pixel button from y = 25 to 50. Heights below 64 use 15 pixels.
        auto b = getHeight() / 4;
        if (b < 16)
            b = 15;
        loadButton.setBounds (getWidth() / 2 - b / 2, getHeight() / 2 - b, b, b);
    }
    if (navigator != nullptr)
        navigator->setBounds (1, 3 * getHeight() / 4, getWidth() - 2, getHeight() / 4);
    for (int i = cueMarkers.size(); --i >= 0;)
        cueMarkers[i]->setVisibleRange (rangeStart, rangeSpan);
    buildWaveformPath();
}

void WaveformViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* p = player.get();
    if (p == nullptr)
        return;
    if (e.mods.isRightButtonDown() && sharedData->isDeveloperAccount())
    {
        juce::PopupMenu menu;
        const auto meta = p->getPresetMeta();
        // Item ids start at 1 because a popup menu reports 0 for "dismissed". No callback is
        // passed below, so these entries only display values.
        int id = 1;
        for (const auto& child : meta)
        {
            juce::PopupMenu sub;
            for (int i = 0; i < child.getNumProperties(); ++i)
                sub.addItem (id++, child.getPropertyName (i).toString() + ": " + child[child.getPropertyName (i)].toString());
            menu.addSubMenu (child.getType().toString(), sub);
        }
        menu.addSeparator();
        for (int i = 0; i < meta.getNumProperties(); ++i)
            menu.addItem (id++, meta.getPropertyName (i).toString() + ": " + meta[meta.getPropertyName (i)].toString());
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    }
    if (! clipUsable())
    {
        // The empty face offers what it says: the player's load menu.
        if (e.mods.isRightButtonDown() && ! sharedData->isDeveloperAccount())
        {
            juce::PopupMenu menu;
            p->getLoadMenu (menu);
            // The menu is asynchronous and the viewer may be deleted while it is open. The player
            // is fetched again in the callback for the same reason: it may have been swapped
            // meanwhile. A dismissed menu passes 0 on.
            juce::Component::SafePointer<WaveformViewer> self (this);
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int id)
                                {
                                    if (self != nullptr)
                                        if (auto* target = self->player.get())
                                            target->handleLoadMenuResult (id); });
        }
        return;
    }
    // The hold is set on the player before the launch, and holding records that this viewer set
    // it, so that releaseScrub knows there is something to undo.
    p->positionHeld = true;
    holding = true;
    p->launch (sampleAt ((float) e.x), 1.0f, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    p->setFocused();
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = player.get();
    if (p == nullptr || e.eventComponent != this || ! clipUsable())
        return;
    // Leaving the viewer by more than 200 pixels from the press hands the clip's file to other
    // applications. The false flag means the file may be copied but not moved.
    if (p->canEditPreset() && ! getLocalBounds().contains (e.getPosition()) && e.getDistanceFromDragStart() > 200)
    {
        const auto path = p->getClipPath();
        if (path.isNotEmpty())
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false, this);
    }
    // Only the target is stored here; timerCallback does the moving, so scrubbing goes on while
    // the mouse rests.
    scrubPosition = sampleAt ((float) e.x);
    if (! p->isActive())
        p->launch ((int) scrubPosition, 1.0f, false);
    // Starting a running timer resets its countdown, so restarting on every drag event could keep
    // the tick from ever coming.
    if (getTimerInterval() != scrubIntervalMs)
        startTimer (scrubIntervalMs);
}

void WaveformViewer::releaseScrub()
{
    // A negative target makes the timer stop itself on its next tick. It is cleared even without a
    // hold, while the player's speed is touched only if this viewer held it.
    scrubPosition = -1.0;
    if (! holding)
        return;
    holding = false;
    if (auto* p = player.get())
    {
        p->getPlayerParam (SamplePlayer::freqIndex).setRealValue (1.0f);
        p->positionHeld = false;
    }
}

void WaveformViewer::mouseUp (const juce::MouseEvent& e)
{
    auto* p = player.get();
    if (p == nullptr || e.eventComponent != this || ! clipUsable())
        return;
    // The press may have come while the clip was still loading, in which case mouseDown returned
    // before setting the flag, yet later drags scrubbed. Setting it here makes the release restore
    // the speed anyway.
    holding = true;
    releaseScrub();
    if (! p->isActive())
    {
        p->launch (sampleAt ((float) e.x), 1.0f, false);
        p->stopAtEnd();
    }
}

void WaveformViewer::mouseExit (const juce::MouseEvent&)
{
    dragHover = false;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// Accepts a drag by its description text: one of three fixed words, an absolute path or something
// that looks like a web address.
bool WaveformViewer::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text == "File Tree" || juce::File::isAbsolutePath (text) || juce::URL::isProbablyAWebsiteURL (text)
           || text == "Sample" || text == "drum";
}

void WaveformViewer::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void WaveformViewer::itemDropped (const SourceDetails& details)
{
    if (auto* p = player.get())
    {
        const auto text = details.description.toString();
        if (text == "File Tree")
        {
            // The cast gives null when the source component is gone or of another type, and then
            // nothing loads. Of several selected files only the first is taken.
            if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (details.sourceComponent.get()))
                if (tree->getNumSelectedFiles() > 0)
                    p->loadFile (tree->getSelectedFile (0).getFullPathName());
        }
        else
        {
            // "Sample" and "drum" are accepted for the highlight only.
            SamplerViews::dropAddressOrPath (*p, text);
        }
    }
    dragHover = false;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void WaveformViewer::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void WaveformViewer::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first of several dropped files is loaded.
    if (auto* p = player.get(); p != nullptr && ! files.isEmpty())
        p->loadFile (files[0]);
    dragHover = false;
    repaint();
}

void WaveformViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several change messages in a row are merged into one update, which then runs on the message
    // thread.
    triggerAsyncUpdate();
}

void WaveformViewer::handleAsyncUpdate()
{
    // New audio can have the same path and length as the old, which the input comparison would
    // take for unchanged.
    wavePath.clear();
    layoutCueMarkers();
    // Does the build when layoutCueMarkers returned early; otherwise the path is current by now
    // and this call returns at once.
    buildWaveformPath();
}

void WaveformViewer::buttonClicked (juce::Button* button)
{
    auto* p = player.get();
    if (p == nullptr)
        return;
    if (button == &loadButton)
    {
        // One button for two jobs: it clears a player that has audio and opens the browser for one
        // that has none.
        if (p->hasAudio())
        {
            p->clearPlayer();
            loadButton.setToggleState (false, juce::dontSendNotification);
        }
        else
        {
            SamplerViews::openBrowseAudio (*p);
        }
    }
    else if (button == &unlockButton)
    {
        p->purchaseClip();
    }
    else if (button == &refreshButton)
    {
        p->requestClipInfo (false);
    }
}

// One scrub step, run every 10 ms during a drag. Off screen the nudging pauses but the timer keeps
// running until releaseScrub clears the target.
void WaveformViewer::timerCallback()
{
    if (scrubPosition < 0.0)
    {
        stopTimer();
        return;
    }
    auto* p = player.get();
    if (p != nullptr && isOnScreen (*this))
        p->nudgeTowards ((int) scrubPosition);
}

void WaveformViewer::watchClip()
{
    auto* p = player.get();
    if (p == nullptr || ! isOnScreen (*this))
        return;
    // A recording changes the samples without necessarily changing the compared inputs, so the
    // path is dropped on each tick. An empty path is tried again here, which covers clips that
    // were too short or off screen before.
    if (p->isRecording() || p->isOverdubbing() || wavePath.isEmpty())
    {
        wavePath.clear();
        buildWaveformPath();
    }
}
