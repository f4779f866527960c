/*
 * Renders an oscillator's wave into the back image of XY_Graph and lets a combo box change its
 * type. The shape comes from queued output held in a ring, or, with no queue, is computed around
 * the generator's display phase. Box and generator inform each other through
 * changeListenerCallback, where the updating flag stops the box from echoing a change that came
 * from the generator.
 */
#include "ui/effect_editors/WaveGeneratorGraph.h"

#include "parameters/MidiParam.h"
#include "parameters/WaveGenerator.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/OscScope.h"

#include <cmath>

namespace
{
// Without a queue, one column stands for this many phase increments.
constexpr float samplesPerColumn = 100.0f;
} // namespace

WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> g)
    : XY_Graph (nullptr, -1, -1)
{
    attach (std::move (g));
    addAndMakeVisible (waveCombo);
    waveCombo.onChange = [this]
    { changeListenerCallback (nullptr); };
    updateWaveCombo();
    waveCombo.setVisible (true);
    waveCombo.setVisible (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    waveCombo.onChange = nullptr;
    if (generator != nullptr)
        generator->removeChangeListener (this);
    queue = nullptr;
}

void WaveGeneratorGraph::attach (std::shared_ptr<WaveGenerator> newGenerator)
{
    // The old generator must lose this listener before its pointer is replaced. From the
    // constructor this runs before onChange is set, so selecting the type cannot call back.
    if (generator != nullptr)
        generator->removeChangeListener (this);
    generator = std::move (newGenerator);
    if (generator == nullptr)
        return;
    generator->addChangeListener (this);
    waveCombo.setSelectedId (generator->getWaveType());
}

void WaveGeneratorGraph::updateWaveCombo()
{
    if (! isReadyToPaint() || generator == nullptr)
        return;
    waveCombo.setSelectedId (generator->getWaveType());
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&)
{
    animator.fadeIn (&waveCombo, 250);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent&)
{
    // The check includes children: moving onto the box also leaves the graph itself, and the box
    // must not fade out under the pointer.
    if (! isMouseOverOrDragging (true))
        animator.fadeOut (&waveCombo, 1000);
}

// A null source is the box's own change (its onChange); any other is the generator.
void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (updating || generator == nullptr)
        return;

    if (source == nullptr)
    {
        const int type = waveCombo.selectedIndex;
        // No selection, or the type already in use, leaves the generator and its wavetable
        // untouched.
        if (type >= 0 && type != generator->getWaveType())
        {
            generator->setWaveType (type);
            generator->refreshWavetable();
        }
        return;
    }

    // If selecting the type fires the box's onChange, the nested call returns at the guard above.
    updating = true;
    waveCombo.setSelectedId (generator->getWaveType());
    requestRender();
    repaint();
    updating = false;
}

void WaveGeneratorGraph::resized()
{
    if (getWidth() <= 10 || getHeight() <= 10)
        return;
    XY_Graph::resized();
    ringLength = getWidth();
    // The ring restarts with one zero per column; writeIndex goes back to 0 since the old one
    // could lie beyond a narrower ring.
    samples.clearQuick();
    samples.insertMultiple (0, 0.0f, getWidth());
    writeIndex = 0;
    waveCombo.setBounds (getWidth() - 27, 2, 25, 25);
}

juce::Path WaveGeneratorGraph::buildCurve()
{
    const int n = samples.size();
    if (generator != nullptr && n > 0)
    {
        if (queue != nullptr)
        {
            writeIndex = (writeIndex + readQueueIntoRing (*queue, samples, writeIndex)) % juce::jmax (1, ringLength);
        }
        else
        {
            const float w = generator->getPhaseIncrement();
            // With 200 columns and an increment of 0.0001, the span is 2 radians and starts 1
            // radian before the display phase, which therefore sits at the middle of the graph.
            const float span = w * samplesPerColumn * (float) n;
            const float start = generator->getDisplayPhase() - span * 0.5f;
            constexpr float twoPi = juce::MathConstants<float>::twoPi;
            for (int i = 0; i < n; ++i)
            {
                const float unwrapped = start + (n > 1 ? (float) i / (float) (n - 1) : 0.0f) * span;
                // fmod keeps the sign of its input, so -0.5 stays -0.5 and is lifted to about
                // 5.78.
                float a = std::fmod (unwrapped, twoPi);
                if (a < 0.0f)
                    a += twoPi;
                // Negated because y grows downwards.
                samples.set (i, -generator->getSample (a, 1.0f));
            }
        }
    }

    const float amplitude = yParam != nullptr ? yParam->getNormalisedValue() : 1.0f;
    const float h = (float) getHeight();
    juce::Path path;
    for (int i = 0; i < n; ++i)
    {
        // Starts at the slot to be written next, the oldest in a full ring, so the newest sample
        // ends up at the right.
        const int slot = (i + writeIndex) % juce::jmax (1, ringLength);
        float v = slot < n ? samples[slot] : 0.0f;
        v = std::isfinite (v) ? v * amplitude : 0.0f;
        // Maps -1.2 to 1.2 onto the height less 8 pixels at each edge: at height 200, -1 gives
        // about 23, 0 gives 100 and 1 gives about 177.
        const float y = (v + 1.2f) / 2.4f * (h - 16.0f) + 8.0f;
        if (i == 0)
            path.startNewSubPath ((float) i, y);
        else
            path.lineTo ((float) i, y);
    }
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);
    return path;
}

void WaveGeneratorGraph::renderGraph()
{
    if (! isReadyToPaint())
        return;
    shiftColoursFromParent();
    renderFrame();
}

void WaveGeneratorGraph::renderFrame()
{
    if (generator == nullptr)
        return;

    const auto path = buildCurve();
    auto& image = getBackImage();
    image.clear (image.getBounds());
    juce::Graphics g (image);
    // The path is in component pixels, but the image is capped by XY_Graph::resized: a graph 2560
    // wide draws into 1280 at half scale.
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / (float) juce::jmax (1, getWidth()),
                                                  (float) image.getHeight() / (float) juce::jmax (1, getHeight())));
    drawGraphCurve (g, *this, path, (float) (getHeight() / 2));

    const float w = (float) getWidth();
    // Both ends fade to nothing. The two close stops make a sharp step at the middle, from glow on
    // the left to the dimmer background colour on the right.
    juce::ColourGradient fadeOut (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);
    fadeOut.addColour (0.5, findColour (GraphColourIds::glow));
    fadeOut.addColour (0.501, findColour (GraphColourIds::background).withAlpha (0.75f));
    g.setGradientFill (fadeOut);
    g.strokePath (path, juce::PathStrokeType (1.75f));
}
