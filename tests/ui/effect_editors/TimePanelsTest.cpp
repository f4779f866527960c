#include "GraphTestSupport.h"

#include "KeptPictures.h"
#include "UiSnapshot.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "parameters/HostParameter.h"
#include "parameters/ParamTestSupport.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/GaterMachineUI.h"
#include "ui/effect_editors/GlitchMachineUI.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/StutterUI.h"

#include <cmath>

using namespace tamberlo::test;

namespace time_panels_test
{
using Rect = juce::Rectangle<int>;
constexpr double panelRate = 44100.0;
constexpr int panelBlock = 512;
constexpr int barAt120 = 88200; // samples of a 4/4 bar at 120 bpm

/** A processor of the type on a playing transport at 120 bpm, fed through real blocks. */
template <typename Processor>
class TimePanelTest : public GraphWindowTestWith<Processor>
{
protected:
    void SetUp() override
    {
        GraphWindowTestWith<Processor>::SetUp();
        this->shared->setHostSampleRate ((float) panelRate);
        moveTransport();
        this->owner->setRateAndBufferSizeDetails (panelRate, panelBlock);
        this->owner->prepareToPlay (panelRate, panelBlock);
    }

    void TearDown() override
    {
        TestPlayHead stopped (120.0, 4, false);
        this->shared->getTransport().copyFromHost (&stopped);
        this->shared->setHostSampleRate (0.0f);
        GraphWindowTestWith<Processor>::TearDown();
    }

    void moveTransport()
    {
        TestPlayHead head (bpm, 4, true, (double) sample * bpm / 60.0 / panelRate);
        this->shared->getTransport().copyFromHost (&head);
    }

    /** Blocks of a sine of that amplitude on both channels. */
    void runSine (int blocks, float amplitude)
    {
        juce::AudioBuffer<float> buffer (2, panelBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            moveTransport();
            for (int i = 0; i < panelBlock; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, amplitude * (float) std::sin (0.05 * (double) (sample + i)));
            this->owner->processBlock (buffer, midi);
            sample += panelBlock;
        }
    }

    double bpm = 120.0;
    long long sample = 0;
};

using GaterPanelTest = TimePanelTest<GaterProcessor>;
using StutterPanelTest = TimePanelTest<StutterProcessor>;
using GlitchPanelTest = TimePanelTest<GlitchProcessor>;

template <typename Panel>
std::unique_ptr<Panel> panelOf (InternalPlugin& p)
{
    std::unique_ptr<juce::Component> made (p.createPanel());
    auto* panel = dynamic_cast<Panel*> (made.get());
    if (panel != nullptr)
        made.release();
    return std::unique_ptr<Panel> (panel);
}

/** The y of the first point of the path at column x (the envelope runs right to left); NaN when none. */
float envelopeYAt (const juce::Path& path, float x)
{
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo && it.x1 == x)
            return it.y1;
    return std::numeric_limits<float>::quiet_NaN();
}

bool isBackground (juce::Colour c, juce::Colour background)
{
    return std::abs (c.getRed() - background.getRed()) < 3 && std::abs (c.getGreen() - background.getGreen()) < 3
           && std::abs (c.getBlue() - background.getBlue()) < 3;
}
} // namespace time_panels_test

using namespace time_panels_test;

//==============================================================================
// The chances on the upper half; the two knobs are squares as tall as the lower half, 5 px
// lower than it, so they reach past the panel's bottom edge.
TEST_F (GaterPanelTest, KnobsAreSquaresReachingBelowThePanel)
{
    auto panel = panelOf<GaterMachineUI> (*owner);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), Rect (0, 0, 450, 200));
    EXPECT_TRUE (panel->getTooltip().startsWith ("Gater Machine\n"));
    ASSERT_EQ (panel->sliders.size(), owner->getNumParams());
    for (const auto size : { juce::Point<int> (450, 200), juce::Point<int> (900, 301) })
    {
        panel->setSize (size.x, size.y);
        const int h = size.y, half = h / 2, s = h - half;
        EXPECT_EQ (panel->chanceDisplay.getBounds(), Rect (0, 0, size.x, half));
        EXPECT_EQ (panel->sliders[0]->getBounds(), Rect (0, half + 5, s, s));
        EXPECT_EQ (panel->sliders[1]->getBounds(), Rect (s, half + 5, s, s));
        EXPECT_EQ (panel->sliders[1]->getBottom(), h + 5);
    }
    EXPECT_EQ (panel->sliders[0]->getParameter(), owner->getParam (0));
    EXPECT_EQ (panel->sliders[1]->getParameter()->getName(), juce::String ("Release"));
    panel->setSize (450, 200);
    owner->setProbability (3, 1.0f);
    owner->getParam (0)->setValueNormalised (0.8f, true);
    paintAndSnapshot (*panel, "gater-panel");
}

// Drawing in the display writes the gate's chances at once, and the host hears nothing.
TEST_F (GaterPanelTest, DrawingChangesTheChancesAtOnceWithoutParameterChanges)
{
    GaterMachineUI panel (*owner);
    RecordingParameterListener heard;
    for (int i = 0; i < owner->getNumParams(); ++i)
        owner->getParam (i)->getHostParameter()->addListener (&heard);
    for (int i = 0; i < ChanceSteps::numSteps; ++i)
        owner->setProbability (i, 0.5f);

    auto& display = panel.chanceDisplay;
    const auto h = (float) display.getHeight(), w = (float) display.getWidth();
    display.mouseDown (mouseAt (display, { 1.0f, 0.0f }, { 1.0f, 0.0f }, false));
    EXPECT_FLOAT_EQ (owner->getProbability (0), 1.0f);
    display.mouseDrag (mouseAt (display, { w, 0.75f * h }, { 1.0f, 0.0f }, true));
    EXPECT_NEAR (owner->getProbability (15), 0.25f, 1.0e-5f);
    display.mouseDrag (mouseAt (display, { w / 2.0f + 1.0f, 2.0f * h }, { 1.0f, 0.0f }, true));
    EXPECT_FLOAT_EQ (owner->getProbability (8), 0.0f);
    EXPECT_FLOAT_EQ (owner->getProbability (7), 0.5f);
    EXPECT_TRUE (heard.values.empty());
    EXPECT_TRUE (heard.gestures.empty());
    for (int i = 0; i < owner->getNumParams(); ++i)
        owner->getParam (i)->getHostParameter()->removeListener (&heard);

    // Saved with the processor's own state.
    juce::ValueTree state ("extra");
    owner->saveExtraState (state);
    GaterProcessor other;
    other.loadExtraState (state);
    EXPECT_NEAR (other.getProbability (15), 0.25f, 1.0e-5f);
}

//==============================================================================
TEST_F (StutterPanelTest, LayoutAtItsSizeWithTheGrainKnobsInARow)
{
    auto panel = panelOf<StutterUI> (*owner);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), Rect (0, 0, 700, 250));
    ASSERT_EQ (panel->sliders.size(), owner->getNumParams());
    for (const auto size : { juce::Point<int> (700, 250), juce::Point<int> (900, 400) })
    {
        panel->setSize (size.x, size.y);
        const int w = size.x, h = size.y;
        EXPECT_EQ (panel->measureViewer.getBounds(), Rect (4, 4, w - 68, h / 2 - 8));
        EXPECT_EQ (panel->stutterMeter.getBounds(), Rect (w - 60, 0, 30, 3 * h / 4));
        EXPECT_EQ (panel->thruMeter.getBounds(), Rect (w - 30, 0, 30, 3 * h / 4));
        EXPECT_EQ (panel->gateButton.getBounds(), Rect (4, h / 2 + 4, 100, 25));
        EXPECT_EQ (panel->dynamicsButton.getBounds(), Rect (4, h / 2 + 34, 100, 25));
        for (int i = 2; i <= 7; ++i)
            EXPECT_EQ (panel->sliders[i]->getBounds(), Rect (150 + 80 * (i - 2), h / 2 + 4, 80, 80)) << i;
        for (int i : { 0, 1, 8, 9 })
            EXPECT_FALSE (panel->sliders[i]->isVisible()) << i;
        // Nothing shown overlaps another or leaves the panel.
        std::vector<juce::Component*> shown;
        for (auto* child : panel->getChildren())
            if (child->isVisible())
            {
                EXPECT_TRUE (panel->getLocalBounds().contains (child->getBounds())) << child->getName();
                for (auto* other : shown)
                    EXPECT_FALSE (other->getBounds().intersects (child->getBounds())) << other->getName() << " / " << child->getName();
                shown.push_back (child);
            }
    }
    const std::pair<int, const char*> names[] = { { 2, "Size" }, { 3, "Window" }, { 4, "Freq" }, { 5, "Move" }, { 6, "Position" }, { 7, "Fade" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ (panel->sliders[index]->getName(), juce::String (name)) << index;
    EXPECT_EQ (panel->thruMeter.getSource(), &owner->getThruNode());
    EXPECT_EQ (panel->stutterMeter.getSource(), &owner->getStutterNode());
    panel->setSize (700, 250);
    paintAndSnapshot (*panel, "stutter-panel");
}

// The switches write the processor's flags and start off.
TEST_F (StutterPanelTest, GateAndDynamicsSwitchesToggle)
{
    StutterUI panel (*owner);
    EXPECT_FALSE (panel.gateButton.getToggleState());
    EXPECT_FALSE (panel.dynamicsButton.getToggleState());
    for (auto* button : { &panel.gateButton, &panel.dynamicsButton })
    {
        button->triggerClick();
        pumpUntil ([&]
                   { return button->getToggleState(); });
        EXPECT_TRUE (button->getToggleState());
    }
}

// A press sets "Grain Position" from x and "Grain Length" from y, each in one host gesture;
// a drag outside clamps both. Released, the trigger stays on unless the effect is live.
TEST_F (StutterPanelTest, PressPlaysTheGrainUnderThePointerInOneGesture)
{
    struct Case
    {
        const char* name;
        bool live;
        float releasedTrigger;
    };
    for (const auto& c : { Case { "not live", false, 1.0f }, Case { "live", true, 0.0f } })
    {
        SCOPED_TRACE (c.name);
        StutterUI panel (*owner);
        auto& viewer = panel.measureViewer;
        owner->getLiveParam().setRealValue (c.live ? 1.0f : 0.0f);
        owner->getParam (0)->setValueNormalised (0.0f, true);
        auto& position = *owner->getParam (6);
        auto& size = *owner->getParam (2);
        ASSERT_EQ (&position, &owner->getGrainPositionParam());
        ASSERT_EQ (&size, &owner->getGrainLengthParam());
        position.setValueNormalised (0.5f, true);
        size.setValueNormalised (0.5f, true);
        RecordingParameterListener heardPosition, heardSize;
        position.getHostParameter()->addListener (&heardPosition);
        size.getHostParameter()->addListener (&heardSize);

        const juce::Point<float> corner (0.0f, 0.0f);
        viewer.mouseDown (mouseAt (viewer, corner, corner, false));
        EXPECT_FLOAT_EQ (position.getNormalisedValue(), 0.0f);
        EXPECT_FLOAT_EQ (size.getNormalisedValue(), 1.0f);
        EXPECT_FLOAT_EQ (owner->getParam (0)->getNormalisedValue(), 1.0f) << "pressed: triggered";
        viewer.mouseDrag (mouseAt (viewer, { (float) viewer.getWidth() * 0.25f, (float) viewer.getHeight() * 0.75f }, corner, true));
        EXPECT_NEAR (position.getNormalisedValue(), 0.25f, 1.0e-4f);
        // The size snaps to beat lengths: as the parameter takes 0.25 itself.
        StutterProcessor reference;
        reference.getGrainLengthParam().setValueNormalised (0.25f, true);
        EXPECT_NEAR (size.getNormalisedValue(), reference.getGrainLengthParam().getNormalisedValue(), 1.0e-4f);
        viewer.mouseDrag (mouseAt (viewer, { -50.0f, 3.0f * (float) viewer.getHeight() }, corner, true));
        EXPECT_FLOAT_EQ (position.getNormalisedValue(), 0.0f);
        EXPECT_FLOAT_EQ (size.getNormalisedValue(), 0.0f);
        viewer.mouseDrag (mouseAt (viewer, { 5.0f * (float) viewer.getWidth(), -40.0f }, corner, true));
        EXPECT_FLOAT_EQ (position.getNormalisedValue(), 1.0f);
        EXPECT_FLOAT_EQ (size.getNormalisedValue(), 1.0f);
        EXPECT_TRUE (position.isGestureActive());
        viewer.mouseUp (mouseAt (viewer, { 5.0f * (float) viewer.getWidth(), -40.0f }, corner, true));
        EXPECT_FLOAT_EQ (owner->getParam (0)->getNormalisedValue(), c.releasedTrigger);
        for (auto* heard : { &heardPosition, &heardSize })
            EXPECT_EQ (heard->gestures, std::vector<bool> ({ true, false }));
        EXPECT_FALSE (position.isGestureActive());
        EXPECT_FALSE (size.isGestureActive());
        position.getHostParameter()->removeListener (&heardPosition);
        size.getHostParameter()->removeListener (&heardSize);
    }
    owner->getLiveParam().setRealValue (0.0f);
}

// The viewer draws each tick what was recorded since the last: the columns up to the record
// position get a curve at the recorded level (black above, filled below); a wrap draws to the
// end first and goes on from the left at the next tick.
TEST_F (StutterPanelTest, MeasureDrawsAsItRecordsAndAWrapDrawsToTheEndFirst)
{
    StutterUI panel (*owner);
    auto& viewer = panel.measureViewer;
    const auto background = viewer.findColour (GraphColourIds::background);
    ASSERT_EQ (viewer.waveImage.getWidth(), (int) (1.5 * viewer.getWidth()));
    const int wi = viewer.waveImage.getWidth(), hi = viewer.waveImage.getHeight();
    ASSERT_EQ (owner->getCaptureLength(), barAt120);
    const int perColumn = barAt120 / wi;

    viewer.update();
    EXPECT_EQ (viewer.drawnUpTo, 0) << "nothing recorded yet";

    const int halfBar = barAt120 / 2 / panelBlock;
    runSine (halfBar, 0.5f);
    viewer.update();
    const int p = owner->getRecordPosition();
    ASSERT_EQ (p, halfBar * panelBlock);
    EXPECT_EQ (viewer.drawnUpTo, p);
    // The level is both channels' RMS: 0.5 / sqrt 2 of the image's height from the top.
    const int level = (int) std::lround (0.5 / std::sqrt (2.0) * hi);
    for (int x : { 5, wi / 4, p / perColumn - 2 })
    {
        SCOPED_TRACE (x);
        EXPECT_FALSE (isBackground (viewer.waveImage.getPixelAt (x, level / 2), background)) << "filled under the curve";
        EXPECT_EQ (viewer.waveImage.getPixelAt (x, level + 6).getBrightness(), 0.0f) << "black over it";
    }
    EXPECT_TRUE (isBackground (viewer.waveImage.getPixelAt (p / perColumn + 3, hi / 2), background)) << "not reached yet";
    saveSnapshot (viewer.waveImage, "stutter-measure-image-half");

    // Past the end of the bar: the tick draws the rest of this pass, then the next from 0.
    runSine (halfBar + 10, 0.25f);
    ASSERT_LT (owner->getRecordPosition(), p);
    viewer.update();
    EXPECT_EQ (viewer.drawnUpTo, 0) << "to the end first";
    EXPECT_FALSE (isBackground (viewer.waveImage.getPixelAt (wi - 2, 2), background));
    EXPECT_EQ (viewer.waveImage.getPixelAt (wi - 2, level + 6).getBrightness(), 0.0f);
    viewer.update();
    EXPECT_EQ (viewer.drawnUpTo, owner->getRecordPosition());
    // The new pass is quieter: its curve sits lower than the first pass's.
    const int quieter = (int) std::lround (0.25 / std::sqrt (2.0) * hi);
    EXPECT_EQ (viewer.waveImage.getPixelAt (2, (level + quieter) / 2 + 1).getBrightness(), 0.0f);
    paintAndSnapshot (panel, "stutter-panel-recorded");
}

// The viewer keeps its mirrored waveform between paints and redraws only the columns drawn
// since: after each change of the measure's image (new columns, a louder pass over them, a new
// measure, a new size) it shows what a viewer given that image paints the first time.
TEST_F (StutterPanelTest, KeptWaveformFollowsTheMeasuresImage)
{
    using Viewer = StutterUI::MeasureViewer;
    const auto drawTo = [] (double part, float level)
    {
        return [part, level] (Viewer& v)
        {
            v.measure = barAt120;
            v.stride = StutterProcessor::getDisplayStride (barAt120);
            v.levels.assign ((size_t) ((barAt120 + v.stride - 1) / v.stride), level);
            v.recordPosition = (int) (part * barAt120);
            v.drawNewColumns();
        };
    };
    const std::pair<const char*, std::function<void (Viewer&)>> steps[] = {
        { "a third recorded", drawTo (0.33, 0.5f) },
        { "two thirds", drawTo (0.66, 0.2f) },
        { "to the end and round", [&] (Viewer& v)
          {
              drawTo (0.999, 0.7f) (v);
              drawTo (0.1, 0.9f) (v);
          } },
        { "a new measure", [] (Viewer& v)
          {
              v.measure = 1;
              v.takeRecordedLevels();
          } },
        { "resized", [] (Viewer& v)
          { v.setSize (500, 90); } },
        { "drawn at the new size", drawTo (0.5, 0.6f) },
    };
    // The resampler steps along each span from where it starts: a strip redrawn alone may
    // differ from the whole picture by a unit or two at its ends.
    constexpr int spanStartTolerance = 2;
    const auto largestDifference = [] (const juce::Image& a, const juce::Image& b)
    {
        int largest = a.getBounds() == b.getBounds() ? 0 : 256;
        for (int y = 0; largest < 256 && y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                for (const auto d : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                    largest = juce::jmax (largest, std::abs (d));
            }
        return largest;
    };
    Viewer kept (*owner);
    kept.setSize (632, 117);
    for (const auto& [name, step] : steps)
    {
        SCOPED_TRACE (name);
        const auto before = paintedPicture (kept);
        step (kept);
        const auto after = paintedPicture (kept);
        EXPECT_FALSE (samePixels (before, after)) << "the change shows";
        Viewer fresh (*owner);
        fresh.setSize (kept.getWidth(), kept.getHeight());
        fresh.waveImage = kept.waveImage.createCopy();
        fresh.drawnUpTo = kept.drawnUpTo;
        EXPECT_LE (largestDifference (after, paintedPicture (fresh)), spanStartTolerance) << "the kept picture is a fresh one";
    }
}

// Before a capture, or with an image wider than the measure (no sample to a column), the
// viewer draws nothing and paints without dividing by zero.
TEST_F (StutterPanelTest, ViewerDrawsNothingWithoutSamplesToAColumn)
{
    {
        StutterProcessor unprepared;
        StutterUI::MeasureViewer viewer (unprepared);
        viewer.setSize (400, 100);
        viewer.update();
        EXPECT_EQ (viewer.drawnUpTo, 0);
        paintAndSnapshot (viewer, "stutter-measure-empty");
    }

    // 2000 samples to a bar at 8 kHz and 960 bpm; an image 2100 wide.
    shared->setHostSampleRate (8000.0f);
    bpm = 960.0;
    moveTransport();
    owner->setRateAndBufferSizeDetails (8000.0, 64);
    owner->prepareToPlay (8000.0, 64);
    ASSERT_EQ (owner->getCaptureLength(), 2000);
    StutterUI::MeasureViewer viewer (*owner);
    viewer.setSize (1400, 100);
    ASSERT_EQ (viewer.waveImage.getWidth(), 2100);
    runSine (2, 0.5f);
    viewer.update();
    EXPECT_EQ (viewer.drawnUpTo, 0);
    juce::Image image (juce::Image::ARGB, 1400, 100, true);
    juce::Graphics g (image);
    viewer.paint (g);

    // A viewer narrower than 100 px keeps its image.
    viewer.setSize (99, 100);
    EXPECT_EQ (viewer.waveImage.getWidth(), 2100);
}

//==============================================================================
TEST_F (GlitchPanelTest, LayoutAtItsSizeAndHeldBelowTheMinimum)
{
    auto panel = panelOf<GlitchMachineUI> (*owner);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), Rect (0, 0, 720, 300));
    ASSERT_EQ (panel->sliders.size(), owner->getNumParams());
    for (const auto size : { juce::Point<int> (720, 300), juce::Point<int> (1080, 450) })
    {
        SCOPED_TRACE (size.toString());
        panel->setSize (size.x, size.y);
        const int w = size.x, h = size.y;
        EXPECT_EQ (panel->dryMeter.getBounds(), Rect (0, 0, 40, (int) (0.67 * h)));
        EXPECT_EQ (panel->glitchMeter.getBounds(), Rect (w - 40, 0, 40, (int) (0.67 * h)));
        const int e = 44, f = (w - 88) * 2 / 3;
        EXPECT_EQ (panel->inputViewer.getBounds(), Rect (e, 0, f, h / 4));
        EXPECT_EQ (panel->chanceDisplay.getBounds(), Rect (e, h / 4 + 4, f, h / 2));
        const int y = h / 4 + 4 + h / 2 + 16, knob = (f - 4) / 8;
        EXPECT_EQ (panel->sliders[3]->getBounds(), Rect (e, y, knob, h - y));
        EXPECT_EQ (panel->sliders[8]->getBounds(), Rect (e + 4 * knob + 4, y, knob, h - y));
        EXPECT_EQ (panel->sliders[7]->getBounds(), Rect (e + 7 * knob + 4, y, knob, h - y));
        const int x0 = e + f + 4, l = w - x0 - 44;
        EXPECT_EQ (panel->envelopeEditor.getBounds(), Rect (x0, 0, l, h / 4));
        EXPECT_EQ (panel->filterGraph.getBounds(), Rect (x0, h / 4 + 4, l, h / 2));
        const int fy = h / 4 + 4 + h / 2 + 16, fx = (l - 16) / 5;
        EXPECT_EQ (panel->sliders[12]->getBounds(), Rect (x0, fy, fx, h - fy));
        EXPECT_EQ (panel->sliders[16]->getBounds(), Rect (x0 + 4 * (fx + 4), fy, fx, h - fy));
        for (int i : { 0, 1, 2, 11, 17, 18, 19, 20, 21 })
            EXPECT_FALSE (panel->sliders[i]->isVisible()) << i;
        // The envelope's editor knobs its four parameters; the panel's own sliders of them hide.
        auto& envelope = dynamic_cast<GlitchProcessor&> (*owner).getEnvelope();
        const MidiParam* envelopeParams[] = { &envelope.attackParam, &envelope.decayParam, &envelope.sustainParam, &envelope.releaseParam };
        for (int k = 0; k < 4; ++k)
        {
            auto* knob = panel->envelopeEditor.getKnob (k);
            ASSERT_NE (knob, nullptr);
            EXPECT_EQ (knob->getParameter(), envelopeParams[k]) << k;
            EXPECT_TRUE (knob->isVisible() && panel->envelopeEditor.getLocalBounds().contains (knob->getBounds())) << k;
            EXPECT_FALSE (panel->sliders[owner->getNumParams() - 4 + k]->isVisible()) << k;
        }
        std::vector<juce::Component*> shown;
        for (auto* child : panel->getChildren())
            if (child->isVisible())
            {
                EXPECT_TRUE (panel->getLocalBounds().contains (child->getBounds())) << child->getName();
                for (auto* other : shown)
                    EXPECT_FALSE (other->getBounds().intersects (child->getBounds())) << other->getName() << " / " << child->getName();
                shown.push_back (child);
            }
    }

    // Below 50 x 50 nothing moves.
    const auto viewerBefore = panel->inputViewer.getBounds();
    panel->setSize (49, 300);
    EXPECT_EQ (panel->inputViewer.getBounds(), viewerBefore);

    // The meters carry "Dry" (as "Thru") and "Wet".
    ASSERT_NE (panel->dryMeter.getSlider(), nullptr);
    EXPECT_EQ (panel->dryMeter.getSlider()->getParameter(), owner->getParam (1));
    EXPECT_EQ (panel->dryMeter.getSlider()->getName(), juce::String ("Thru"));
    EXPECT_EQ (panel->glitchMeter.getSlider()->getParameter(), owner->getParam (2));
    EXPECT_EQ (panel->glitchMeter.getSlider()->getName(), juce::String ("Glitches"));
    EXPECT_EQ (panel->dryMeter.getSource(), &owner->getDryNode());
    EXPECT_EQ (panel->glitchMeter.getSource(), &owner->getWetNode());
    const std::pair<int, const char*> names[] = { { 8, "Chance" }, { 9, "Amount" }, { 10, "Ramp" }, { 7, "Reverse" }, { 12, "Mix" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ (panel->sliders[index]->getName(), juce::String (name)) << index;
    panel->setSize (720, 300);
    paintAndSnapshot (*panel, "glitch-panel");
}

// With the transport playing and a sine through real blocks, the envelope leaves the middle
// line; an empty capture keeps it on the line.
TEST_F (GlitchPanelTest, InputViewDrawsTheCapturesEnvelope)
{
    StutterViewer viewer (*owner);
    viewer.setSize (400, 80);
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    const auto paintViewer = [&]
    {
        juce::Graphics g (image);
        viewer.paint (g);
    };
    paintViewer();
    for (float x : { 10.0f, 200.0f, 390.0f })
        EXPECT_FLOAT_EQ (envelopeYAt (viewer.getEnvelope(), x), 40.0f) << x;

    // A bar of a sine at 0.5: RMS 0.354, a level of (log2 0.354 + 9) / 15 = 0.5.
    runSine (barAt120 / panelBlock, 0.5f);
    paintViewer();
    saveSnapshot (image, "glitch-input-view");
    // The capture is two bars long: the first bar fills the left half of the view.
    const auto y = envelopeYAt (viewer.getEnvelope(), 100.0f);
    EXPECT_NEAR (y, 40.0f - 0.5f * 40.0f, 1.5f);
    EXPECT_FLOAT_EQ (envelopeYAt (viewer.getEnvelope(), 300.0f), 40.0f) << "the second bar is not recorded yet";
    EXPECT_NEAR (viewer.columnLevel (100, 400), 0.5f, 0.03f);
    EXPECT_FLOAT_EQ (viewer.columnLevel (300, 400), 0.0f);
}

// The slice shaded as it lies in the bar, and the engine publishes the slice of the step that fired.
TEST_F (GlitchPanelTest, SliceShadesOutsideItAndWrapsPastTheBarsEnd)
{
    struct Case
    {
        const char* name;
        float xs, xt;
        std::vector<juce::Range<float>> shaded;
    };
    const Case cases[] = {
        { "inside the bar", 100.0f, 200.0f, { { 0.0f, 100.0f }, { 200.0f, 400.0f } } },
        { "wrapping past its end", 300.0f, 50.0f, { { 50.0f, 300.0f } } },
        { "from the bar's start", 0.0f, 100.0f, { { 0.0f, 0.0f }, { 100.0f, 400.0f } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StutterViewer::shadedSpans (c.xs, c.xt, 400.0f), c.shaded) << c.name;

    // Step 12 only, half a bar long: it wraps from 3/4 of the bar to 1/4.
    for (int i = 0; i < ChanceSteps::numSteps; ++i)
        owner->setProbability (i, i == 12 ? 1.0f : 0.0f);
    owner->getParam (3)->setRealValue (0.5f);
    for (int b = 0; b < 400 && owner->getActiveStep() != 12; ++b)
    {
        runSine (1, 0.5f);
        pumpMessages (1);
    }
    ASSERT_EQ (owner->getActiveStep(), 12);
    EXPECT_EQ (owner->getSliceStart() % barAt120, 3 * barAt120 / 4);
    EXPECT_EQ (owner->getSliceEnd() % barAt120, barAt120 / 4);
    StutterViewer viewer (*owner);
    viewer.setSize (400, 80);
    paintAndSnapshot (viewer, "glitch-input-view-slice");
}

// A filter model switch renames the Freq, Res, Drive and Slope knobs after the model's parameters.
TEST_F (GlitchPanelTest, FilterModelSwitchRenamesTheFilterKnobs)
{
    GlitchMachineUI panel (*owner);
    auto& filter = owner->getFilterStage();
    for (const int type : { 1, 0 })
    {
        SCOPED_TRACE ("model " + juce::String (type));
        filter.setTopology (type);
        EXPECT_TRUE (pumpUntil ([&]
                                {
                                    for (int k = 0; k < 4; ++k)
                                        if (panel.sliders[13 + k]->getParameter()->getName() != filter.getFilter().getParameterInfo (k).name)
                                            return false;
                                    return true; }));
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_TRUE (panel.sliders[13 + k]->followParamName);
            EXPECT_EQ (panel.sliders[13 + k]->getName(), filter.getFilter().getParameterInfo (k).name) << k;
        }
    }
}
