/*
 * Turns presses and drops on a square pad into actions on one sample player and draws that
 * player's state. A press in the trigger region opens a gesture on the trigger parameter; mouseUp,
 * mouseExit and the destructor close it through endPress, with gestureOpen as the flag they share.
 * For drawing, hasNewFrame compares the face's inputs with those of its last look, and paint
 * rebuilds miniWave while the clip plays or records. The player is held weakly, so code fetches it
 * and tests for null before use. The container lays its pads out in a grid and grows until they
 * fit.
 */
#include "ui/sampler/SamplerPad.h"

#include "core/chain/EffectsHost.h"
#include "core/shared/MySharedData.h"
#include "parameters/MidiParam.h"
#include "sampler/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

#include <cmath>

namespace SamplerPadLocal
{
constexpr float triggerShare = 0.55f;
constexpr juce::uint32 adminRowColour = 0xffffa500;

// Shapes are built in a unit square and scaled with their proportions kept, so only the ratios
// count: the empty bar, 1 by 0.1, becomes 40 by 4 in a 40 by 40 area, centred.
void drawStateIcon (juce::Graphics& g, SamplePlayer::StateIcon icon, juce::Rectangle<float> area)
{
    using Icon = SamplePlayer::StateIcon;
    juce::Path shape;
    switch (icon)
    {
        case Icon::play:
        case Icon::loopPlaying:
            shape.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
            break;
        case Icon::recording:
        case Icon::armed:
        case Icon::overdub:
            shape.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
            break;
        case Icon::empty:
            shape.addRectangle (0.0f, 0.45f, 1.0f, 0.1f);
            break;
        default:
            shape.addRectangle (0.1f, 0.1f, 0.8f, 0.8f);
            break;
    }
    shape.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), true);
    g.fillPath (shape);
}
} // namespace SamplerPadLocal

//==============================================================================
SamplerPad::SamplerPad (SamplePlayer* p)
    : player (p)
{
    // A null player and a player without parameters are both accepted; either leaves trigger null,
    // so its users test it.
    if (p != nullptr)
    {
        if (p->getNumParams() > 0)
            trigger = &p->getPlayerParam (SamplePlayer::launchIndex);
        p->addChangeListener (this);
    }
    setWantsKeyboardFocus (true);
}

SamplerPad::~SamplerPad()
{
    // A pad gone mid-press would leave the trigger held in an open gesture.
    endPress();
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

// The bounds are exclusive: on a 100 by 100 pad, x and y must both be above 0 and below 55.
bool SamplerPad::inTriggerRegion (juce::Point<float> p) const
{
    using namespace SamplerPadLocal;
    return p.x > 0.0f && p.x < triggerShare * (float) getWidth() && p.y > 0.0f && p.y < triggerShare * (float) getHeight();
}

juce::PopupMenu SamplerPad::buildMenu()
{
    juce::PopupMenu menu, load, learn;
    if (auto* p = player.get())
        p->getLoadMenu (load);
    if (trigger != nullptr)
        trigger->addLearnMenuItems (learn);
    menu.addSubMenu ("Load", load);
    menu.addSubMenu ("Learn", learn);
    if (sharedData->isDeveloperAccount() && trigger != nullptr)
    {
        const juce::Colour orange (SamplerPadLocal::adminRowColour);
        const auto range = trigger->getCurrentRange();
        const auto name = trigger->getName (100);
        menu.addSeparator();
        menu.addColouredItem (1111, name.isNotEmpty() ? name : juce::String ("invalid"), orange);
        menu.addColouredItem (1112, "min: " + juce::String (range.start), orange);
        menu.addColouredItem (1113, "max: " + juce::String (range.end), orange);
        menu.addColouredItem (1114, "units: " + trigger->getLabel() + " " + trigger->getParameterID(), orange);
        menu.addSeparator();
    }
    return menu;
}

// The id goes to the player and the trigger alike, with no word of the submenu it came from, so
// each must act on its own ids alone. A dismissed menu arrives as 0.
void SamplerPad::handleMenuResult (int id)
{
    if (auto* p = player.get())
        p->handleLoadMenuResult (id);
    if (trigger != nullptr)
        trigger->handleLearnMenuResult (id);
}

void SamplerPad::mouseDown (const juce::MouseEvent& e)
{
    auto* p = player.get();
    if (p == nullptr)
        return;
    if (e.mods.isRightButtonDown() && trigger != nullptr)
    {
        // The result is bound to the pad's lifetime.
        juce::Component::SafePointer<SamplerPad> self (this);
        buildMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int id)
                                   {
                                       if (self != nullptr)
                                           self->handleMenuResult (id); });
        return;
    }
    if (trigger != nullptr && inTriggerRegion (e.position))
    {
        // Opened before the value moves, so that the host sees press and release as one edit. It
        // is opened even if only the browser follows; endPress closes it either way.
        trigger->beginGesture();
        gestureOpen = true;
        if (p->hasAudio() || p->armToRec)
            trigger->setValueNormalised (1.0f, true);
        else
            SamplerViews::openBrowseAudio (*p);
    }
    p->setFocused();
}

// A second call for the same press, as from mouseExit after mouseUp, finds gestureOpen false and
// changes nothing. The value returns to 0 before endGesture, so the release still belongs to the
// gesture.
void SamplerPad::endPress()
{
    if (trigger == nullptr)
        return;
    if (trigger->getNormalisedValue() > 0.0f && gestureOpen)
        trigger->setValueNormalised (0.0f, true);
    if (gestureOpen)
        trigger->endGesture();
    gestureOpen = false;
}

void SamplerPad::mouseUp (const juce::MouseEvent&)
{
    // Resets the trigger even when no gesture is open, which endPress would not do.
    if (trigger != nullptr && trigger->getNormalisedValue() > 0.0f)
        trigger->setValueNormalised (0.0f, true);
    endPress();
}

void SamplerPad::mouseExit (const juce::MouseEvent&)
{
    endPress();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragHover = false;
}

void SamplerPad::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = player.get();
    // The file leaves the pad only once the pointer is outside it and over 100 pixels from the
    // press, so a small slip during a press starts no drag.
    if (p == nullptr || ! p->canEditPreset() || isMouseOver() || e.getDistanceFromDragStart() <= 100)
        return;
    const auto path = p->getClipPath();
    if (path.isNotEmpty())
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false, this);
}

void SamplerPad::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void SamplerPad::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void SamplerPad::itemDropped (const SourceDetails& details)
{
    if (auto* p = player.get())
    {
        const auto text = details.description.toString();
        // Addresses and paths are tried first; other text is looked up as a plugin identifier, and
        // an unknown one gives null and has no effect.
        if (! SamplerViews::dropAddressOrPath (*p, text))
        {
            if (auto type = sharedData->getKnownPlugins().getTypeForIdentifierString (text))
                if (auto* host = p->getEffectsHost())
                    host->loadIntoFreeSlot (*type);
        }
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragHover = false;
    repaint();
}

bool SamplerPad::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;
    // The query itself turns the highlight on, as the pad has no fileDragEnter; fileDragExit or
    // filesDropped turns it off.
    dragHover = true;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    repaint();
    return true;
}

void SamplerPad::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void SamplerPad::filesDropped (const juce::StringArray& files, int, int)
{
    if (auto* p = player.get(); p != nullptr && ! files.isEmpty())
        p->loadFile (files[0]);
    dragHover = false;
    repaint();
}

// Samples peak levels around the play head into an outline as tall as the pad, then squeezes it
// and adds a flipped copy below. With no player or no area the path stays empty.
void SamplerPad::buildMiniWave()
{
    auto* p = player.get();
    const auto w = (float) getWidth(), h = (float) getHeight();
    miniWave.clear();
    if (p == nullptr || w < 1.0f || h < 1.0f)
        return;
    // These two starting points hold the path's bounds at the full pad. Without the one at the
    // top, scaleToFit below would stretch a quiet wave to full height.
    miniWave.startNewSubPath (0.0f, 0.0f);
    miniWave.startNewSubPath (w, h);

    const auto length = p->getClipLength();
    const auto l = juce::jmax (1, sharedData->getSamplesPerBar() / 4);
    const auto play = p->getPlayPosition();
    // The play head sits mid-window, and one past the clip's end counts as 0. With 96000 samples
    // per bar l is 24000, so a head at 30000 shows 18000 to 42000; on a pad 100 wide each peak
    // then covers 240 samples.
    const auto windowStart = (play > (double) length ? 0.0 : play) - (double) l / 2.0;
    const auto spp = juce::jmax (1, (int) ((float) l / w));
    const bool loop = p->getPlayMode() == SamplePlayer::loopMode;
    for (int x = (int) w; x >= 0; x -= 2)
    {
        // In loop mode a position outside the clip wraps: -5 in a clip of 100 becomes 95, where
        // one remainder alone would leave -5.
        auto position = (juce::int64) ((double) x / (double) w * (double) l + windowStart);
        // A clip of no length yet (a recording starting) has nothing to wrap round.
        if (loop && length > 0)
            position = ((position % length) + length) % length;
        // The height spans -60 to 0 dB: a level of 0.1 is -20 dB, which fills two thirds and puts
        // y at a third of h.
        const auto dB = SamplerViews::levelToDb (p->getPeakLevel ((int) position, spp, -1));
        miniWave.lineTo ((float) x, (1.0f - juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f)) * h);
    }
    miniWave.lineTo (0.0f, h);

    auto inner = miniWave;
    if (inner.getBounds().getHeight() <= 0.0f)
        return;
    // The wave goes into the top quarter and its flipped copy into the eighth below; the last
    // translation lowers both by half the height. On a pad 80 high the wave ends up at 40 to 60
    // and the copy at 60 to 70.
    miniWave.scaleToFit (0.0f, 0.0f, w, h / 4.0f, false);
    auto mirror = miniWave;
    mirror.applyTransform (juce::AffineTransform::verticalFlip (h / 4.0f).translated (0.0f, h / 4.0f));
    mirror.scaleToFit (0.0f, h / 4.0f, w, h / 8.0f, false);
    miniWave.setUsingNonZeroWinding (false);
    miniWave.addPath (mirror);
    miniWave.applyTransform (juce::AffineTransform::translation (0.0f, h / 2.0f));
}

bool SamplerPad::hasNewFrame()
{
    auto* p = player.get();
    if (p == nullptr)
        return false;
    const auto downloading = p->isDownloading();
    auto& out = p->getOutNode();
    // An input added to the face needs an entry here, or a change in it alone goes unreported.
    // Progress counts as 0 outside a download, so a leftover value causes no frame.
    return shown.changed ({ (double) p->getDisplayColour().getARGB(), p->isFocused() ? 1.0 : 0.0, downloading ? (double) p->getDownloadProgress() : 0.0,
                            p->hasAudio() ? 1.0 : 0.0, p->isActive() ? 1.0 : 0.0, p->isRecording() ? 1.0 : 0.0, p->isOverdubbing() ? 1.0 : 0.0,
                            p->getPlayPosition(), p->getRecordPosition(), (double) out.getLevel (0), (double) out.getLevel (1),
                            (double) (int) p->getStateIcon(), dragHover ? 1.0 : 0.0 });
}

void SamplerPad::paint (juce::Graphics& g)
{
    auto* p = player.get();
    if (p == nullptr)
        return;
    shiftColoursFromParent();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool focused = p->isFocused();
    // The tints build on one another, so their order matters: focus is mixed in last, at 75 per
    // cent, and outweighs hover and drag.
    auto base = p->getDisplayColour().interpolatedWith (findColour (10020), 0.33f);
    if (isMouseOver())
        base = base.withMultipliedBrightness (1.3f);
    if (dragHover)
        base = base.interpolatedWith (findColour (10005), 0.6f);
    if (focused)
        base = base.interpolatedWith (findColour (10005), 0.75f);

    juce::ColourGradient rim (base, w / 2.0f, h / 2.0f, base.withMultipliedBrightness (1.5f).withRotatedHue (0.1f), w, h, true);
    g.setGradientFill (rim);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.5f);

    const auto progress = p->isDownloading() ? p->getDownloadProgress() : 0.0f;
    if (progress > 0.0f)
    {
        juce::Path ring;
        ring.addPieSegment (w / 6.0f, w / 6.0f, w - w / 3.0f, h - w / 3.0f, 0.0f, juce::MathConstants<float>::twoPi * progress, 0.75f);
        g.setColour (base.withRotatedHue (progress * 0.2f + 0.1f));
        g.fillPath (ring);
    }
    else if (p->hasAudio())
    {
        // An idle clip keeps the path built last. It is rebuilt while playing or recording, or
        // when empty, as after the branch for a player without audio has cleared it.
        if (p->isActive() || p->isRecording() || miniWave.isEmpty())
            buildMiniWave();
        auto wave = findColour (10020);
        if (focused)
            wave = wave.brighter (0.4f);
        if (p->isRecording() || p->isOverdubbing())
            wave = wave.interpolatedWith (juce::Colour (0xffff0000), 0.9f);
        // The mean of both channels brightens the wave's centre: levels of 0.6 and 0.2 give 0.4
        // and so a factor of 1.2.
        const auto level = 0.5f * (p->getOutNode().getLevel (0) + p->getOutNode().getLevel (1));
        juce::ColourGradient fill (wave.withMultipliedBrightness (level * 0.5f + 1.0f), w / 2.0f, h / 2.0f, wave.withAlpha (0.15f), w, h / 2.0f, true);
        g.setGradientFill (fill);
        g.fillPath (miniWave);
        fill.clearColours();
        fill.addColour (0.0, wave.withMultipliedBrightness (1.5f).withRotatedHue (0.1f).withMultipliedSaturation (1.3f));
        fill.addColour (1.0, wave.withAlpha (0.05f));
        g.setGradientFill (fill);
        g.strokePath (miniWave, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
    else
    {
        miniWave.clear();
    }

    auto icon = base;
    if (inTriggerRegion (getMouseXYRelative().toFloat()) && isMouseOver())
        icon = icon.withMultipliedBrightness (1.6f).withMultipliedSaturation (1.6f).withRotatedHue (0.05f);
    g.setColour (icon.withMultipliedBrightness (0.6f));
    SamplerPadLocal::drawStateIcon (g, p->getStateIcon(), { 4.0f, 4.0f, 0.4f * w, 0.4f * h });

    if (sharedData->isDeveloperAccount() && p->hasAudio())
    {
        const auto asset = p->getPresetMeta().getChildWithName ("asset");
        // A missing asset child is marked as well, since getChildWithName then returns an invalid
        // tree, which has no properties.
        if (! asset.hasProperty ("id"))
        {
            g.setColour (juce::Colour (0xffff0000));
            g.setFont (15.0f);
            g.drawText ("!", (int) w - 20, 5, 15, 15, juce::Justification::centred, false);
        }
    }
    drawLightSpot (g, *this);
}

//==============================================================================
PadsContainer::PadsContainer (juce::Array<SamplePlayer*> playersToShow, int numRows)
    : DynamicControl ("Samplers")
    , players (std::move (playersToShow))
    , rows (numRows)
{
    // The pads take their own presses; the element still hears them (DynamicControl listens
    // to every nested child).
    setInterceptsMouseClicks (true, true);
    constrainer.setSizeLimits (200, 50, 1000, 800);
    for (auto* p : players)
        addAndMakeVisible (pads.add (new SamplerPad (p)));
    // Comes last because the change of size calls resized, which lays out the pads added above.
    setSize (200, 50);
}

PadsContainer::~PadsContainer() = default;

void PadsContainer::paint (juce::Graphics& g)
{
    if (getHeight() <= 100)
        return;
    shiftColoursFromParent();
    g.fillAll (findColour (10000));
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);
    const bool focus = hasKeyboardFocus (true);
    g.setColour (focus ? findColour (10006) : findColour (10006).withAlpha (0.5f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Samplers", 5, 2, 100, 12, juce::Justification::centredLeft, false);
}

void PadsContainer::resized()
{
    DynamicControl::resized();
    resizer.setVisible (false);
    const auto n = pads.size();
    if (n == 0)
        return;
    // At least one row, and never more rows than pads (a row of none divides by zero).
    const auto perRow = juce::jmax (1, n / juce::jlimit (1, n, rows));
    const auto cell = juce::jmax (25, (getWidth() - 10) / perRow);
    for (int i = 0; i < n; ++i)
        pads[i]->setBounds ((i % perRow) * cell + 5, (i / perRow) * cell + 15, cell, cell);
    // Growing calls resized again, which then finds the pads fitting and stops. Eight pads in two
    // rows at 200 by 50 get cells of 47; the last one ends at 193 and 109, so the size becomes 198
    // by 114, where the cells are 47 again.
    const auto last = pads.getLast()->getBounds();
    if (last.getRight() + 5 > getWidth() || last.getBottom() + 5 > getHeight())
        setSize (last.getRight() + 5, last.getBottom() + 5);
}
