/*
 * Checks the panels of the two equalisers by geometry, pointer input and painted pixels, without
 * opening a window. The graphic EQ tests build a 31-band processor and its panel, pass mouse
 * events straight to the panel's handlers and read the results back from the parameters. The
 * multi-band test checks the layout and which parameter each slider is tied to. Expected numbers
 * follow from the panel size, so a change of size, inset or band count means working them out
 * again.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include "ui/effect_editors/MultiBandEQ_UI.h"

using namespace tamberlo::test;

namespace
{
// Band k, counted from 0, is parameter and slider k + 2, so the bands take indices 2 to 32.
constexpr int graphicBands = 31;

// Counts the two edges of a gesture separately, so a test can tell a gesture opened twice from one
// left open.
struct BandGestures : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    int begun = 0, ended = 0;
};

class GraphicEQPanelTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        eq = std::make_unique<GraphicEQProcessor> (graphicBands);
        // Ownership moves to the panel member only if the cast succeeds. Otherwise `made` deletes
        // the component and the member stays null, which the tests assert against first.
        std::unique_ptr<juce::Component> made (eq->createPanel());
        panel.reset (dynamic_cast<GraphicEQUI*> (made.get()));
        if (panel != nullptr)
            made.release();
    }

    void TearDown() override
    {
        // The panel was made by the processor and shows its parameters, so it goes first.
        panel.reset();
        eq.reset();
        SharedDataTest::TearDown();
    }

    // Builds a left-button event whose position and press point are the same, in coordinates of
    // the component given. The drag flag stays false, also when the event is handed to mouseDrag.
    juce::MouseEvent at (juce::Component& on, juce::Point<float> p) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on, now, p, now, 1, false);
    }

    std::unique_ptr<GraphicEQProcessor> eq;
    std::unique_ptr<GraphicEQUI> panel;
};
} // namespace

// 31 bands (33 parameters) on 450 px: 14 px bars from x 4; "Mix" and "Q" have no bar.
TEST_F (GraphicEQPanelTest, BarsShareTheWidthBetweenTheInsets)
{
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->sliders.size(), 33);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 450, 150));
    // 450 less two insets of 4 leaves 442, or about 14.26 px a band. Positions are truncated from
    // the fractional slot, not added up from 14: band 30 starts at 427.74 + 4, so x is 431 and the
    // bar ends at 445, inside the right inset at 446.
    const float slot = 442.0f / 31.0f;
    for (int k = 0; k < graphicBands; ++k)
        EXPECT_EQ (panel->sliders[k + 2]->getBounds(), juce::Rectangle<int> ((int) ((float) k * slot + 4.0f), 4, 14, 142)) << k;
    EXPECT_TRUE (panel->sliders[0]->getBounds().isEmpty());
    EXPECT_TRUE (panel->sliders[1]->getBounds().isEmpty());
    EXPECT_EQ (panel->spectrum.fullWidth.load(), 442);
    EXPECT_EQ (panel->spectrum.fullHeight.load(), 142);
}

// A press and a drag at mid-height set every band passed to 0.5, each in one gesture that the
// release ends; left of x 4 is band 1, right of width - 4 the last band, and a drag that starts
// on a bar works the same.
TEST_F (GraphicEQPanelTest, DragAcrossSetsEveryBandPassedInItsOwnGesture)
{
    ASSERT_NE (panel, nullptr);
    auto& p = *panel;
    std::vector<std::unique_ptr<BandGestures>> gestures;
    for (int k = 0; k < graphicBands; ++k)
    {
        // Held by pointer so that a listener's address, which the host parameter keeps, survives
        // the vector growing.
        gestures.push_back (std::make_unique<BandGestures>());
        eq->getParam (k + 2)->getHostParameter()->addListener (gestures.back().get());
        // Starting at 0.9 means a band that the drag skips fails the 0.5 check. The gesture counts
        // include this call, so it must not open a gesture itself.
        eq->getParam (k + 2)->setValueNormalised (0.9f, true);
    }

    p.mouseDown (at (p, { 1.0f, 75.0f }));
    // Steps of 3 px are well under the 14.26 px slot, so a band receives several drags and must
    // still report one gesture. The loop's last x is 448; the extra drag reaches 449.
    for (float x = 1.0f; x <= 449.0f; x += 3.0f)
        p.mouseDrag (at (p, { x, 75.0f }));
    p.mouseDrag (at (p, { 449.0f, 75.0f }));
    p.mouseUp (at (p, { 449.0f, 75.0f }));

    for (int k = 0; k < graphicBands; ++k)
    {
        EXPECT_NEAR (eq->getParam (k + 2)->getValue(), 0.5f, 1.0e-4f) << k;
        EXPECT_EQ (gestures[(size_t) k]->begun, 1) << k;
        EXPECT_EQ (gestures[(size_t) k]->ended, 1) << k;
        // Removed here because the listeners die with this test while the processor lives until
        // TearDown.
        eq->getParam (k + 2)->getHostParameter()->removeListener (gestures[(size_t) k].get());
    }

    struct Edge
    {
        float x, y;
        int param;
        float value;
    };
    // The value is 1 - y / 150, so y 30 gives 0.8 and y 120 gives 0.2. The x values 600 and -20
    // lie outside the panel and fall to the last and first band.
    for (const auto& e : { Edge { 2.0f, 0.0f, 2, 1.0f }, Edge { 448.0f, 150.0f, 32, 0.0f }, Edge { 600.0f, 30.0f, 32, 0.8f }, Edge { -20.0f, 120.0f, 2, 0.2f } })
    {
        SCOPED_TRACE (e.x);
        p.mouseDown (at (p, { e.x, e.y }));
        p.mouseUp (at (p, { e.x, e.y }));
        EXPECT_NEAR (eq->getParam (e.param)->getValue(), e.value, 1.0e-4f);
    }

    // From a bar: its own coordinates, the panel's band.
    auto& bar = *p.sliders[12];
    // The event is in the bar's coordinates. Its y of 35.5 plus the bar's top of 4 is 39.5 in the
    // panel, giving 1 - 39.5 / 150, about 0.737. Its x of 3 lands at 149 in the panel, which is
    // still band 10, parameter 12.
    p.mouseDown (at (bar, { 3.0f, 0.25f * (float) bar.getHeight() }));
    p.mouseUp (at (bar, { 3.0f, 0.25f * (float) bar.getHeight() }));
    EXPECT_NEAR (eq->getParam (12)->getValue(), 1.0f - (4.0f + 0.25f * 142.0f) / 150.0f, 1.0e-4f);
}

// Below 10 px wide a press and a layout do nothing instead of dividing by nothing.
TEST_F (GraphicEQPanelTest, NarrowPanelIgnoresThePointer)
{
    ASSERT_NE (panel, nullptr);
    const auto bar = panel->sliders[5]->getBounds();
    const float before = eq->getParam (5)->getValue();
    // At 8 px the two insets of 4 use up the whole width and leave nothing to divide among the
    // bands.
    panel->setSize (8, 150);
    EXPECT_EQ (panel->sliders[5]->getBounds(), bar);
    panel->mouseDown (at (*panel, { 4.0f, 10.0f }));
    panel->mouseUp (at (*panel, { 4.0f, 10.0f }));
    EXPECT_EQ (eq->getParam (5)->getValue(), before);
}

// A bar shows its level from the bottom; level 0 leaves a 1 px bar on the bottom edge.
TEST_F (GraphicEQPanelTest, BarsShowTheirLevelFromTheBottom)
{
    ASSERT_NE (panel, nullptr);
    for (int k = 0; k < graphicBands; ++k)
        eq->getParam (k + 2)->setValueNormalised ((float) k / (float) (graphicBands - 1), true);
    paintAndSnapshot (*panel, "graphic-eq-ui");

    struct Case
    {
        float level;
        int lit, dark;
    };
    // Rows are counted from the top of a 142 px bar. Level 0.5 puts the edge near row 71, so row
    // 72 must be painted and row 69 must not. A full bar has no dark row to probe, hence the -1.
    for (const auto& c : { Case { 0.0f, 140, 137 }, Case { 0.5f, 72, 69 }, Case { 1.0f, 1, -1 } })
    {
        SCOPED_TRACE (c.level);
        auto& bar = *panel->sliders[7];
        eq->getParam (7)->setValueNormalised (c.level, true);
        // The image starts fully transparent, so alpha alone tells whether the bar painted a
        // pixel.
        juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
        {
            juce::Graphics g (image);
            bar.paint (g);
        }
        EXPECT_GT (image.getPixelAt (bar.getWidth() / 2, c.lit).getAlpha(), 0);
        if (c.dark >= 0)
            EXPECT_EQ (image.getPixelAt (bar.getWidth() / 2, c.dark).getAlpha(), 0);
    }
}

//==============================================================================
class MultiBandEQPanelTest : public SharedDataTest
{
};

// The 450 x 250 layout: the scope over the top 55 %, the four levels in columns below.
TEST_F (MultiBandEQPanelTest, ScopeOverFourLevelColumns)
{
    // Declared before the panel, so it is destroyed after it.
    MultiBandEQProcessor eq;
    std::unique_ptr<juce::Component> made (eq.createPanel());
    auto* panel = dynamic_cast<MultiBandEQ_UI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getName(), juce::String ("MultiBand EQ"));
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 450, 250));
    // 55 % of 250 is 137.5, truncated to 137. A 4 px gap puts the sliders at 141, with 109 px left
    // below.
    EXPECT_EQ (panel->scope.getBounds(), juce::Rectangle<int> (0, 0, 450, 137));
    const std::pair<BW_Slider*, int> columns[] = { { &panel->lowSlider, MultiBandEQProcessor::lowIndex }, { &panel->midSlider, MultiBandEQProcessor::midIndex }, { &panel->midHiSlider, MultiBandEQProcessor::midHiIndex }, { &panel->hiSlider, MultiBandEQProcessor::hiIndex } };
    int x = 0;
    for (const auto& [slider, index] : columns)
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (slider->getParameter(), eq.getParamIfExists (index));
        // A quarter of 450 is 112.5, truncated to 112, so the columns start at 0, 112, 224 and 336
        // and leave 2 px free on the right.
        EXPECT_EQ (slider->getBounds(), juce::Rectangle<int> (x, 141, 112, 109));
        x += 112;
    }
    EXPECT_EQ (panel->scope.view.fullWidth.load(), 450);
    eq.getParamIfExists (MultiBandEQProcessor::midIndex)->setValueNormalised (0.2f, true);
    paintAndSnapshot (*panel, "multiband-eq-ui");
}
