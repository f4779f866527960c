/*
 * Draws an envelope follower's recent history and lays out its panel. Each timer tick moves queued
 * values from the processor into two rings, converts or cleans them there, and asks for a repaint
 * when the lines or the looks have changed; painting rebuilds both paths from the rings and leaves
 * them as they are. The rings and write positions carry no lock, so ticking and painting must stay
 * on one thread. The processor is held as a plain pointer, used without a null test, and has to
 * outlive the panel.
 */
#include "ui/effect_editors/EnvFollowerUI.h"

#include "effects/time/EnvFollowerProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/widgets/ShowingTimer.h"

#include <cmath>

namespace env_view
{
constexpr int repaintMs = 40;
constexpr float flatLimit = 0.01f;
} // namespace env_view

using namespace env_view;

EnvGraph::EnvGraph (EnvFollowerProcessor* p)
    : processor (p)
{
}

float EnvGraph::toDb (float linear) noexcept
{
    // Tested before the logarithm, which gives minus infinity for 0 and a non-number below it. A
    // level of 1.0 becomes 0 dB, 0.1 becomes -20, and 0.000001 would be -120 but is held at -100.
    if (! std::isfinite (linear) || linear <= 0.0f)
        return silenceDb;
    return juce::jmax (silenceDb, 20.0f * std::log10 (linear));
}

void EnvGraph::drainQueues()
{
    if (auto q = processor->getInputLevelQueue())
    {
        const int n = q->readIntoRing (levelRing.data(), ringLength, levelWritePos);
        // Only the slots just written are converted: a second pass would take a stored -20 dB for
        // a linear level and turn it into -100. The jmin keeps it to one visit per slot when more
        // than 300 values are reported.
        for (int k = 0; k < juce::jmin (n, ringLength); ++k)
        {
            auto& v = levelRing[(size_t) ((levelWritePos + k) % ringLength)];
            v = toDb (v);
        }
        levelWritePos = (levelWritePos + n) % ringLength;
    }
    if (auto q = processor->getEnvelopeLevelQueue())
    {
        const int n = q->readIntoRing (envelopeRing.data(), ringLength, envelopeWritePos);
        for (int k = 0; k < juce::jmin (n, ringLength); ++k)
        {
            auto& v = envelopeRing[(size_t) ((envelopeWritePos + k) % ringLength)];
            if (! std::isfinite (v))
                v = 0.0f;
        }
        envelopeWritePos = (envelopeWritePos + n) % ringLength;
    }
}

std::pair<juce::Path, juce::Path> EnvGraph::buildPaths() const
{
    juce::Path level, envelope;
    // These bare subpath starts draw no line but widen the bounds to 0..100 for the level and 0..1
    // for the envelope. The scaling below works from the bounds, so a quiet stretch keeps its
    // height instead of being blown up to fill the box.
    level.startNewSubPath (0.0f, 0.0f);
    level.startNewSubPath (0.0f, 100.0f);
    envelope.startNewSubPath (0.0f, 0.0f);
    envelope.startNewSubPath (0.0f, 1.0f);
    for (int k = 0; k < ringLength; ++k)
    {
        const auto i = (size_t) ((levelWritePos + k + 1) % ringLength);
        const auto x = (float) k;
        // Decibels are negated because y grows downwards: -30 dB lies 30 units below the top. The
        // envelope value is its own y, so 0 is at the top of its box and 1 at the bottom.
        const juce::Point<float> l (x, juce::jmin (-levelRing[i], 100.0f)), e (x, envelopeRing[i]);
        if (k == 0)
        {
            level.startNewSubPath (l);
            envelope.startNewSubPath (e);
        }
        else
        {
            level.lineTo (l);
            envelope.lineTo (e);
        }
    }
    level.lineTo ((float) (ringLength - 1), 100.0f);
    level.closeSubPath();

    if (level.getBounds().getHeight() < flatLimit || envelope.getBounds().getHeight() < flatLimit)
        return {};
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Proportions are not kept, so the ring fills the width whatever it is. At a height of 300 the
    // level takes y 100 to 292 and the envelope 8 to 108.
    level.applyTransform (level.getTransformToScaleToFit ({ 4.0f, h / 3.0f, w - 8.0f, 2.0f * h / 3.0f - 8.0f }, false));
    envelope.applyTransform (envelope.getTransformToScaleToFit ({ 4.0f, 8.0f, w - 8.0f, h / 3.0f }, false));
    return { level, envelope };
}

void EnvGraph::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034));
    const auto [level, envelope] = buildPaths();
    if (! level.isEmpty())
    {
        g.setColour (findColour (10006).withBrightness (0.4f));
        g.strokePath (level, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved));
        g.setColour (findColour (10005).withBrightness (0.4f));
        g.strokePath (envelope, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved));
    }
    drawLightSpot (g, *this);
}

void EnvGraph::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, repaintMs);
}

void EnvGraph::parentHierarchyChanged()
{
    runTimerWhileShowing (*this, *this, repaintMs);
}

void EnvGraph::timerCallback()
{
    // Hiding a parent raises neither of the two callbacks above, so the tick repeats their call.
    runTimerWhileShowing (*this, *this, repaintMs);
    drainQueues();
    // The lines as drawn, oldest first: a ring that took equal values draws the same picture.
    std::array<double, 2 * ringLength> lines;
    for (int k = 0; k < ringLength; ++k)
    {
        const auto i = (size_t) ((levelWritePos + k + 1) % ringLength);
        lines[(size_t) k] = (double) levelRing[i];
        lines[(size_t) (ringLength + k)] = (double) envelopeRing[i];
    }
    // Both comparisons run before the test below; inside the || a change in the lines would skip
    // the second one.
    const bool linesMoved = shownLines.changed (lines.data(), lines.size());
    const auto light = lightSpotKey (*this, 1.0f);
    // The light key goes in as two 32-bit halves, as a double holds whole numbers exactly only up
    // to 53 bits.
    const bool looksChanged = shownLooks.changed ({ (double) getWidth(), (double) getHeight(), (double) (light >> 32), (double) (juce::uint32) light,
                                                    (double) findColour (10034).getARGB(), (double) findColour (10006).getARGB(),
                                                    (double) findColour (10005).getARGB() });
    if (linesMoved || looksChanged)
        repaint();
}

//==============================================================================
EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p)
    : processor (p)
    , graph (p)
{
    EffectPanelParts::addParamSliders (*this, *p, sliders);
    // Knobs as tall as twice their width keep their names under them rather than across them.
    for (auto* slider : sliders)
        slider->forceRotary = true;
    addAndMakeVisible (graph);
}

void EnvFollowerUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    graph.setBounds (0, 0, w, h / 2);
    const int n = sliders.size();
    if (n == 0)
        return;
    // Whole pixels: 400 across three knobs gives 133 each and leaves one unused at the right.
    const int kw = w / n;
    for (int k = 0; k < n; ++k)
    {
        auto& slider = *sliders[k];
        slider.setBounds (k * kw, h / 2, kw, h / 2);
        slider.setVisible (true);
        // A name wider than its knob is cut short under it: the whole name comes as the tooltip.
        const auto name = slider.label.getText();
        const bool cut = slider.label.getFont().getStringWidthFloat (name) > (float) slider.label.getWidth();
        slider.setTooltip (cut ? name : juce::String());
    }
}
