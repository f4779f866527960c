/*
 * Shows a step sequencer as a curve that can be drawn on, with its controls in a row below. Mouse
 * strokes go through write into the sequencer's steps, and paint reads the curve back from the
 * sequencer, so the graph keeps no copy of the values. hasNewFrame compares the state that paint
 * depends on and lets a frame through only when it differs.
 */
#include "ui/modulation/SeqModUI.h"

#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/XY_Graph.h"
#include "ui/modulation/ModEditorSupport.h"

SeqModUI::ModGraph::ModGraph (SeqMod& s)
    : sequencer (s)
{
    setOpaque (false);
    setComponentEffect (&edgeFade);
    ensureEdgeFadeMask (*sharedData);
}

SeqModUI::ModGraph::~ModGraph()
{
    // A graph deleted mid-stroke must not leave the modulator recording.
    if (strokeOpen)
        sequencer.setRecording (false);
}

// Turns the pointer's position into a phase from 0 to 1 and a value from -1 to 1, upwards
// positive: at height 100, y = 25 gives 0.75 and so 0.5. Both are limited because a drag can leave
// the graph. strokeOpen tells the destructor that recording is still on.
void SeqModUI::ModGraph::write (const juce::MouseEvent& e)
{
    const auto w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    sequencer.setRecording (true);
    strokeOpen = true;
    const auto x = juce::jlimit (0.0f, 1.0f, (float) e.x / w);
    const auto y = juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / h);
    sequencer.setStepValue (x, 2.0f * y - 1.0f);
    repaint();
}

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    sequencer.setRecording (false);
    strokeOpen = false;
}

// Must list whatever paint shows, or the picture goes stale. Hidden parts are passed as constants,
// so a moving phase or pointer causes no repaints while no dot is drawn.
bool SeqModUI::ModGraph::hasNewFrame()
{
    const bool dotShown = sequencer.isEnabled() && sequencer.getType() != AutoMod::none;
    const bool hover = dotShown && isMouseOver (true);
    const auto n = juce::jmax (1, juce::roundToInt (sequencer.stepsParam.getRealValue()));
    // The step under the pointer is the one lit.
    const auto hoveredStep = hover ? std::floor ((double) getMouseXYRelative().x * n / juce::jmax (1, getWidth())) : -1.0;
    return shown.changed ({ (double) sequencer.getTableVersion(), dotShown ? sequencer.getCurrentPhase() : -1.0,
                            sequencer.isRecordArmed() ? 1.0 : 0.0, sequencer.isRecording() ? 1.0 : 0.0, hover ? (double) n : 0.0, hoveredStep });
}

juce::Colour SeqModUI::ModGraph::dotColour (bool armed, bool recording)
{
    if (! armed)
        return juce::Colours::orange.withAlpha (0.55f);
    return recording ? juce::Colours::red.withAlpha (0.75f) : juce::Colours::orangered.withAlpha (0.66f);
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 8.0f || h < 16.0f)
        return;

    juce::Path path;
    // Values are negated because y grows downwards on screen.
    path.startNewSubPath (0.0f, -sequencer.getValueAt (0.0));
    for (int x = 2; x < getWidth(); x += 2)
        path.lineTo ((float) x, -sequencer.getValueAt ((double) x / w));
    // The scaling below stretches whatever bounds the path has to the full area, so they must
    // cover the whole unit range first for a shallow curve to keep its height.
    ModEditorSupport::spanUnitRange (path);
    path.applyTransform (path.getTransformToScaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false));

    curveLayer.draw (g, *this, path, h);

    if (sequencer.isEnabled() && sequencer.getType() != AutoMod::none)
    {
        const auto p = (float) sequencer.getCurrentPhase();
        const auto m = sequencer.getValueAt (p);
        const auto colour = dotColour (sequencer.isRecordArmed(), sequencer.isRecording());
        // The offsets 2 and 6 are the curve's margins of 4 and 8 less half the dot, which centres
        // it on the curve. At 208 by 116, phase 0.5 and value 0.5 give a corner at 102, 31 and a
        // centre at 104, 33.
        const juce::Rectangle<float> dot ((w - 8.0f) * p + 2.0f, (0.5f - m / 2.0f) * (h - 16.0f) + 6.0f, 4.0f, 4.0f);
        g.setColour (colour);
        g.fillRect (dot);
        g.setColour (colour.withAlpha (1.0f));
        g.drawRect (dot, 1.0f);

        if (isMouseOver (true))
        {
            const auto n = juce::jmax (1, juce::roundToInt (sequencer.stepsParam.getRealValue()));
            const auto s = w / (float) n;
            const auto mouseX = (float) getMouseXYRelative().x;
            for (int k = 0; k < n; ++k)
            {
                const auto v = sequencer.getValueAt ((double) k / n);
                const auto top = (0.5f - v / 2.0f) * h;
                // Has to agree with hoveredStep in hasNewFrame: at width 200 with 8 steps, a
                // pointer at 60 lies in step 2 by both.
                const bool under = mouseX >= (float) k * s && mouseX < (float) k * s + s;
                g.setColour (juce::Colours::white.withAlpha (under ? 0.3f : 0.15f));
                g.fillRect ((float) k * s, top, s, h - top);
            }
        }
    }
    drawLightSpot (g, *this);
}

// The sequencer must not be null: it is dereferenced here for the graph and for each control's
// parameter.
SeqModUI::SeqModUI (SeqMod* sequencer)
    : AutoModUI (sequencer)
    , graph (*sequencer)
    , length (&sequencer->lengthParam)
    , steps (&sequencer->stepsParam)
    , slopeShape (&sequencer->shapeParam)
    , slopeAmount (&sequencer->amountParam)
    , slopeAnchor (&sequencer->destParam)
    , shapeControl (&sequencer->skewParam)
    , sync (&sequencer->syncParam)
    , range (&sequencer->rangeParam)
{
    addAndMakeVisible (graph);
    ModEditorSupport::addControls (*this, { { &length, "Sequence Length: Adjust the number of bars or beats.", true },
                                            { &steps, "Divisions: Adjust the number of steps per beat." },
                                            { &slopeShape, "Slope Shape: Choose the curve shape between steps.", true },
                                            { &slopeAmount, "Slope Amount: Adjust the intensity of the slope curves." },
                                            { &slopeAnchor, "Slope Anchor: Adjust the timing of the slope inflection point.", true },
                                            { &shapeControl, "Shape Control: Modulate the step sequence shape." },
                                            { &sync, "Sync: Lock the sequence to host tempo.", false, true },
                                            { &range, "Range: Adjust the vertical range of the sequence.", false, true } });
    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    // Zero is the middle of the -1 to 1 range, so clearing gives a flat line at half height.
    clearButton.onClick = [sequencer]
    { sequencer->fillSteps (0.0f); };
    addAndMakeVisible (clearButton);
}

SeqModUI::~SeqModUI() = default;

// The graph takes the top 60 % and the rest is split into six and a half columns, the half one
// holding sync above range. At 325 by 200 a column is 50 wide and the last pair fills 300 to 325.
void SeqModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, juce::jmax (0, w - 8), (int) (0.6f * (float) h));
    // Below a width of 35 the controls keep their former bounds and only the clear button is
    // hidden.
    if ((float) w / 3.5f < 10.0f)
    {
        clearButton.setVisible (false);
        return;
    }
    const auto y0 = graph.getBottom() + 4;
    const auto k = (float) w / 6.5f;
    const auto q = h - y0;
    // Multiplying before truncating keeps rounding from adding up: at width 100 column 6 starts at
    // 92, not at 6 * 15 = 90.
    const auto col = [k] (int i)
    { return (int) ((float) i * k); };
    const auto kw = (int) k;

    // The clear button is a square cut from the length control's column, which gets its full width
    // back when the square would be too small.
    const auto side = juce::jmin (q / 2, kw / 2);
    const bool showClear = side >= minimumClearSide;
    clearButton.setVisible (showClear);
    length.setBounds (0, y0, showClear ? kw - side : kw, q);
    if (showClear)
        clearButton.setBounds (kw - side, y0, side, side);
    steps.setBounds (col (1), y0, kw, q);
    slopeAnchor.setBounds (col (2), y0, kw, q);
    slopeAmount.setBounds (col (3), y0, kw, q);
    slopeShape.setBounds (col (4), y0, kw, q);
    shapeControl.setBounds (col (5), y0, kw, q);
    sync.setBounds (col (6), y0, kw / 2, q / 2);
    range.setBounds (col (6), y0 + q / 2, kw / 2, q / 2);
}
