/*
 * Checks the multiband compressor's panel and its threshold strip, where three rows of bars show
 * and edit the band thresholds. The tests build the panel on the fixture's processor, then either
 * set parameters and read the bar geometry and pixels, or send mouse events and read the
 * parameters back. The same values are also read through the band compressors, which share those
 * parameters. A drag must reach the host as one gesture, open from mouse down to mouse up.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/MBandCompressorUI.h"

using namespace tamberlo::test;
using M = MBandCompressorProcessor;

namespace
{
// Counts the starts and ends of host gestures separately, so a gesture still open shows as begun
// 1, ended 0. Value changes are ignored.
struct StripGestures : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    int begun = 0, ended = 0;
};

class MBandCompressorUITest : public GraphWindowTestWith<M>
{
protected:
    void TearDown() override
    {
        // The panel was built on a raw pointer to the processor, so it goes before the base
        // fixture is torn down.
        panel.reset();
        GraphWindowTestWith<M>::TearDown();
    }

    // The panel stays owned by the fixture, and the returned reference holds until the next call
    // or TearDown. At 400 px wide the strip gets 400 - 140 = 260 px. The plain colours let a
    // single red or green channel tell which part of a bar a pixel belongs to.
    MBandCompressorUI& makePanel()
    {
        panel = std::make_unique<MBandCompressorUI> (owner.get());
        panel->setSize (400, 200);
        auto& strip = *panel->strip;
        strip.setColour (10000, juce::Colours::black);
        strip.setColour (10020, juce::Colours::red);
        strip.setColour (10034, juce::Colours::lime);
        strip.setColour (10006, juce::Colours::white);
        return *panel;
    }

    void setThreshold (int row, float db) { panel->strip->thresholdOfRow (row)->setRealValue (db); }

    std::unique_ptr<MBandCompressorUI> panel;
};
} // namespace

TEST_F (MBandCompressorUITest, ProcessorMakesItsPanelWithTheLowRatioAndTheMixKnobs)
{
    // The caller owns the panel that createPanel returns, so it is taken into a unique_ptr at
    // once.
    std::unique_ptr<juce::Component> made (owner->createPanel());
    auto* ui = dynamic_cast<MBandCompressorUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->midMixSlider->getParameter(), owner->getParam (1));
    EXPECT_EQ (ui->hiMixSlider->getParameter(), owner->getParam (2));
    EXPECT_EQ (ui->ratioSlider->getParameter(), owner->getParam (4));
    EXPECT_EQ (ui->midMixSlider->getBounds(), juce::Rectangle<int> (10, 20, 35, 35));
    EXPECT_EQ (ui->hiMixSlider->getBounds(), juce::Rectangle<int> (10, 60, 35, 35));
    EXPECT_EQ (ui->ratioSlider->getBounds(), juce::Rectangle<int> (10, 100, 35, 35));
    EXPECT_EQ (ui->strip->getBounds(), juce::Rectangle<int> (50, 20, ui->getWidth() - 140, 120));
    // The rows read the multiband's own parameters, shared with the band compressors.
    EXPECT_EQ (ui->strip->thresholdOfRow (0), owner->getParam (17));
    EXPECT_EQ (ui->strip->ratioOfRow (1), owner->getParam (11));
    EXPECT_EQ (ui->strip->thresholdOfRow (2), owner->getParam (3));
    // Written through the multiband and read through band compressor 0: the bottom row, row 2,
    // belongs to that compressor.
    owner->getParam (3)->setRealValue (-42.0f);
    EXPECT_NEAR (owner->getCompressor (0).getParam (CompressorProcessor::thresholdIndex)->getRealValue(), -42.0f, 1.0e-3f);
    paintAndSnapshot (*ui, "mband-compressor-panel");
}

TEST_F (MBandCompressorUITest, BarLengthFollowsTheThresholdAndTheRampTheRatio)
{
    auto& strip = *makePanel().strip;
    const float w = (float) strip.getWidth();
    // The strip's width spans -60 to 0 dB, so a bar starts at (dB + 60) / 60 of it: on 260 px, -30
    // dB starts at 130. At 0 dB the start is the right edge and no bar is left to see.
    setThreshold (0, -60.0f);
    setThreshold (1, -30.0f);
    setThreshold (2, 0.0f);
    EXPECT_NEAR (strip.barStart (0), 0.0f, 0.01f);
    EXPECT_NEAR (strip.barStart (1), w / 2.0f, 0.01f);
    EXPECT_NEAR (strip.barStart (2), w, 0.01f);

    const auto image = paintAndSnapshot (strip, "mband-threshold-strip");
    // Just inside the right edge, where a visible bar has reached its far colour. The other probe,
    // at x = 5, lies inside row 0's bar but left of row 1's start.
    const int x = (int) w - 3;
    const auto mid = [&] (int row)
    { return BandedAudioLevelIndicators::rowTop[row] + BandedAudioLevelIndicators::barHeight / 2; };
    // A full bar and a half one end in the ramp's far colour; at 0 dB the background shows.
    EXPECT_GT (image.getPixelAt (x, mid (0)).getGreen(), 128);
    EXPECT_GT (image.getPixelAt (x, mid (1)).getGreen(), 128);
    EXPECT_LT (image.getPixelAt (x, mid (2)).getGreen(), 40);
    EXPECT_GT (image.getPixelAt (5, mid (0)).getRed(), 200);
    EXPECT_LT (image.getPixelAt (5, mid (1)).getGreen(), 40);

    struct Case
    {
        float ratio, expectedEnd;
    };
    // The ramp ends at w + 1 - ratio * (w - start). With w = 260 and the start at 130, a ratio of
    // 1 ends it at 131 and a ratio of 0.1 at 248.
    const Case cases[] = { { 1.0f, w / 2.0f + 1.0f }, { 0.1f, w + 1.0f - 0.1f * w / 2.0f } };
    for (const auto& c : cases)
    {
        strip.ratioOfRow (1)->setRealValue (c.ratio);
        EXPECT_NEAR (strip.rampEnd (1), c.expectedEnd, 0.05f) << c.ratio;
    }
}

// The strip used to write the thresholds with no gesture, so the host never saw the change.
TEST_F (MBandCompressorUITest, DragSetsTheRowsThresholdInOneHostGestureAndBelowTheStripKeepsIt)
{
    auto& strip = *makePanel().strip;
    const float w = (float) strip.getWidth(), h = (float) strip.getHeight();
    auto* mid = owner->getParam (M::midThresholdIndex);
    // Gestures are reported by the host parameter, so without one there would be nothing to listen
    // to.
    ASSERT_NE (mid->getHostParameter(), nullptr);
    StripGestures gestures;
    mid->getHostParameter()->addListener (&gestures);

    // Half the height falls in the middle row, and half the width means -30 dB.
    const juce::Point<float> down (w / 2.0f, h / 2.0f);
    strip.mouseDown (GraphWindowTest::mouseAt (strip, down, down, false));
    EXPECT_NEAR (mid->getRealValue(), -30.0f, 0.01f);
    EXPECT_NEAR (owner->getCompressor (1).getParam (CompressorProcessor::thresholdIndex)->getRealValue(), -30.0f, 0.01f);
    EXPECT_NEAR (strip.barStart (1), w / 2.0f, 0.01f);
    strip.mouseDrag (GraphWindowTest::mouseAt (strip, { w * 0.75f, h / 2.0f }, down, true));
    EXPECT_NEAR (mid->getRealValue(), -15.0f, 0.01f);
    const float low = owner->getParam (M::loThresholdIndex)->getRealValue();
    // At a tenth of the width the threshold would be -54 dB, but the pointer is 30 px below the
    // strip, so the middle band keeps -15 dB. The low band is checked too, because the drag must
    // not pass to another row.
    strip.mouseDrag (GraphWindowTest::mouseAt (strip, { w * 0.1f, h + 30.0f }, down, true));
    EXPECT_NEAR (mid->getRealValue(), -15.0f, 0.01f);
    EXPECT_FLOAT_EQ (owner->getParam (M::loThresholdIndex)->getRealValue(), low);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 0);
    // A release outside the strip still has to close the gesture.
    strip.mouseUp (GraphWindowTest::mouseAt (strip, { w * 0.1f, h + 30.0f }, down, true));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    // The listener is a local object, so it is removed before it goes out of scope.
    mid->getHostParameter()->removeListener (&gestures);
}

TEST_F (MBandCompressorUITest, StripUnderThreePixelsIgnoresDrags)
{
    auto& strip = *makePanel().strip;
    // Two pixels cannot give each of the three rows one of its own, so no row can be picked.
    strip.setSize (200, 2);
    std::vector<float> before;
    for (int row = 0; row < 3; ++row)
        before.push_back (strip.thresholdOfRow (row)->getRealValue());
    // These are both pixel rows of the strip. Each gets a full press, drag and release at three
    // quarters of the width, and no threshold may move.
    for (const float y : { 0.0f, 1.0f })
    {
        const juce::Point<float> p (150.0f, y);
        strip.mouseDown (GraphWindowTest::mouseAt (strip, p, p, false));
        strip.mouseDrag (GraphWindowTest::mouseAt (strip, p, p, true));
        strip.mouseUp (GraphWindowTest::mouseAt (strip, p, p, true));
    }
    for (int row = 0; row < 3; ++row)
        EXPECT_FLOAT_EQ (strip.thresholdOfRow (row)->getRealValue(), before[(size_t) row]) << row;
}
