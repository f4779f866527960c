/*
 * Shows an envelope follower's signals and lets the user set its dB window. The follower's display
 * snapshot carries atomics that the graph and the level bar poll, so data flows from there to the
 * screen. In the other direction a thumb drag passes through windowFor into the follower's
 * setRange. The outer component lays out the parts and hands its colours to the range slider
 * before that child paints.
 */
#include "ui/modulation/EnvFollModUI.h"

#include "ui/effect_editors/XY_Graph.h"
#include "ui/modulation/ModEditorSupport.h"

namespace
{
// Slider range, window clamp and level bar share this floor, which keeps the thumbs and the bar on
// one dB scale.
constexpr float windowFloorDb = -60.0f;
constexpr int minimumGraphWidth = 100, minimumGraphHeight = 50;
} // namespace

EnvFollModUI::HistGraph::HistGraph (EnvFollMod& f)
    : follower (f)
{
    setOpaque (false);
    setComponentEffect (&edgeFade);
    ensureEdgeFadeMask (*sharedData);
}

void EnvFollModUI::HistGraph::resized()
{
    // Below the minimum size the old image stays, and paint stretches it to the bounds.
    if (getWidth() < minimumGraphWidth || getHeight() < minimumGraphHeight)
        return;
    history = history.rescaled (juce::jmin (getWidth(), maxImageWidth), juce::jmin (getHeight(), maxImageHeight),
                                juce::Graphics::lowResamplingQuality);
    // Wipes the rescaled traces, so the history starts again after a resize.
    history.clear (history.getBounds(), findColour (10034));
    flatFrames = 0;
}

bool EnvFollModUI::HistGraph::hasNewFrame()
{
    const auto& shown = follower.getDisplaySnapshot();
    if (shown.followerInput.load (std::memory_order_relaxed) != previousInput || shown.followerOutput.load (std::memory_order_relaxed) != previousOutput)
        return true;
    // Each frame scrolls by 2 pixels: after half the width of flat frames the picture stays the same.
    return flatFrames <= history.getWidth() / 2;
}

// Both levels are loaded once into locals, so the segments, the flat test and the stored previous
// values agree even if the follower publishes new ones meanwhile.
void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto& shown = follower.getDisplaySnapshot();
    const auto output = shown.followerOutput.load (std::memory_order_relaxed);
    const auto input = shown.followerInput.load (std::memory_order_relaxed);

    const auto iw = history.getWidth(), ih = history.getHeight();
    // The last segments ended at x = iw - 1; after this shift they end at iw - 3, exactly where
    // the new ones begin, so the traces join up.
    history.moveImageSection (0, 0, 2, 0, iw - 2, ih);
    history.clear ({ iw - juce::jmin (iw, 3), 0, juce::jmin (iw, 3), ih }, findColour (10034));
    {
        juce::Graphics ig (history);
        // Leaves 4 pixels at top and bottom: in a 100-pixel image, 1 maps to y = 4 and 0 to y =
        // 96.
        const auto y = [ih] (float v)
        { return (1.0f - v) * (float) (ih - 8) + 4.0f; };
        ig.setColour (findColour (10020).withAlpha (0.6f));
        ig.drawLine ((float) (iw - 3), y (previousInput), (float) (iw - 1), y (input), 1.0f);
        ig.setColour (findColour (10005));
        ig.drawLine ((float) (iw - 3), y (previousOutput), (float) (iw - 1), y (output), 1.6f);
    }
    // Must run before the previous values are overwritten, or every frame would count as flat.
    flatFrames = input == previousInput && output == previousOutput ? flatFrames + 1 : 0;
    previousInput = input;
    previousOutput = output;
    g.drawImage (history, getLocalBounds().toFloat());
    drawLightSpot (g, *this);
}

EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod& f)
    : juce::Slider (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox)
    , follower (f)
{
    setRange (windowFloorDb, 0.0);
    // The range is set first because the slider constrains thumb values to it. The notifications
    // arrive later through valueChanged, which ignores them unless a drag is under way.
    setMinValue (f.getRangeMinDb(), juce::sendNotificationAsync, false);
    setMaxValue (f.getRangeMaxDb(), juce::sendNotificationAsync, false);
    startTimer (50);
}

// Thumbs that meet at -20 give -20 to -19. At the top the window grows downwards, so 0 gives -1 to
// 0, and at the floor -60 gives -60 to -59.
juce::Range<float> EnvFollModUI::RangeTrigger::windowFor (float lo, float hi)
{
    if (hi > lo)
        return { lo, hi };
    const auto m = juce::jmax (lo, hi);
    if (m >= 0.0f)
        return { -1.0f, 0.0f };
    if (m <= windowFloorDb)
        return { windowFloorDb, windowFloorDb + 1.0f };
    return { m, m + 1.0f };
}

void EnvFollModUI::RangeTrigger::valueChanged()
{
    if (! userDrag)
        return;
    // The stored window can differ from the thumbs, which stay where the user put them.
    const auto window = windowFor ((float) getMinValue(), (float) getMaxValue());
    follower.setRange (window.getStart(), window.getEnd());
    repaint();
}

float EnvFollModUI::RangeTrigger::levelFraction() const
{
    const auto level = std::abs (follower.getDisplaySnapshot().inputLevel.load (std::memory_order_relaxed));
    // A level of -30 dB gives (-30 + 60) / 60 = 0.5; anything outside -60 to 0 dB is pinned to 0
    // or 1.
    return juce::jlimit (0.0f, 1.0f, (ModEditorSupport::decibels (level) - windowFloorDb) / -windowFloorDb);
}

void EnvFollModUI::RangeTrigger::timerCallback()
{
    // Compares the clamped fraction, so level changes beyond either end of the scale make no
    // difference here.
    if (shown.changed ({ (double) levelFraction() }))
        repaint();
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (10034));
    const auto v = levelFraction();
    g.setColour (findColour (10020).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - v) * h, w, v * h);
    g.setColour (findColour (10006));
    for (const auto value : { getMinValue(), getMaxValue() })
    {
        const auto p = (float) valueToProportionOfLength (value);
        // The 2-pixel inset keeps the 2.5-pixel line whole at both ends: at the maximum it spans
        // 0.75 to 3.25.
        const auto y = (1.0f - p) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }
    drawLightSpot (g, *this);
}

EnvFollModUI::EnvFollModUI (EnvFollMod* f)
    : AutoModUI (f)
    , graph (*f)
    , attack (&f->attackParam)
    , release (&f->releaseParam)
    , attackSlope (&f->attackSlopeParam)
    , releaseSlope (&f->releaseSlopeParam)
    , hold (&f->holdParam)
    , rangeTrigger (*f)
{
    addAndMakeVisible (graph);
    ModEditorSupport::addControls (*this, { { &attack, "Attack Time\nHow quickly the envelope follower responds to increasing volume" },
                                            { &release, "Release Time\nHow quickly the envelope follower responds to decreasing volume" },
                                            { &attackSlope, nullptr },
                                            { &releaseSlope, nullptr },
                                            { &hold, "Smooth\nAdditional smoothing for the envelope follower output" } });
    attack.setDisplayName ("A");
    release.setDisplayName ("R");
    attackSlope.setDisplayName ("slope");
    releaseSlope.setDisplayName ("slope");
    hold.setDisplayName ("hold");
    addAndMakeVisible (rangeTrigger);
}

EnvFollModUI::~EnvFollModUI() = default;

void EnvFollModUI::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    // The slider looks up colours on itself, not on its parent, so it needs this copy. It comes
    // after the shift so that the slider gets the shifted colours.
    copyAllExplicitColoursTo (rangeTrigger);
    g.setColour (findColour (10006));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText ("Range", rangeTrigger.getX() - 5, 0, rangeTrigger.getWidth() + 10, 20, juce::Justification::centred, true);
}

void EnvFollModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    rangeTrigger.setBounds (5, 22, 20, juce::jmax (0, h - 40));
    const auto x1 = rangeTrigger.getRight() + 10;
    graph.setBounds (x1 + 10, 0, juce::jmax (0, w - x1 - 10), h / 2);
    const auto y1 = h / 2 + 4;
    attack.setBounds (x1, y1, 50, 50);
    release.setBounds (attack.getRight() + 4, y1, 50, 50);
    hold.setBounds (release.getRight() + 4, y1, 50, 50);
    // An offset of 13 centres the 24-pixel slope knob under its 50-pixel time knob.
    attackSlope.setBounds (attack.getX() + 13, attack.getBottom() + 4, 24, 24);
    releaseSlope.setBounds (release.getX() + 13, release.getBottom() + 4, 24, 24);
}
