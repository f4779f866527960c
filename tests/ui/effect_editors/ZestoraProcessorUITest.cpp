/*
 * Checks the panel that the processor creates for itself: the embedded equaliser fills the left
 * 612 px, and a 50 px column at x 616 stacks two switches over two knobs, each switch tied to its
 * own parameter.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include "ui/effect_editors/ZestoraProcessorUI.h"

using namespace tamberlo::test;
using Z = ZestoraProcessor;

TEST_F (GraphWindowTest, ZestoraPanelShowsTheEqualisersPanelBesideItsSwitchesAndKnobs)
{
    Z tone;
    // The caller owns the created panel. It is declared after the processor, so it is destroyed
    // first.
    std::unique_ptr<juce::Component> made (tone.createPanel());
    auto* panel = dynamic_cast<ZestoraProcessorUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 670);
    EXPECT_EQ (panel->getHeight(), 280);
    ASSERT_NE (dynamic_cast<GraphicEQUI*> (panel->equaliserPanel.get()), nullptr);
    EXPECT_EQ (panel->equaliserPanel->getBounds(), juce::Rectangle<int> (0, 4, 612, 276));
    EXPECT_EQ (panel->limiterButton.getBounds(), juce::Rectangle<int> (616, 4, 50, 22));
    EXPECT_EQ (panel->filterButton.getBounds(), juce::Rectangle<int> (616, 26, 50, 22));
    EXPECT_EQ (panel->limiterButton.getParameter(), tone.getParam (Z::useLimiterIndex));
    EXPECT_EQ (panel->filterButton.getParameter(), tone.getParam (Z::filterMixIndex));
    EXPECT_EQ (panel->sliders[Z::qIndex]->getBounds(), juce::Rectangle<int> (616, 52, 50, 110));
    EXPECT_EQ (panel->sliders[Z::mixIndex]->getBounds(), juce::Rectangle<int> (616, 166, 50, 110));
    // Sliders are indexed by parameter; those without a place in the column exist but stay hidden.
    for (int i = 0; i < panel->sliders.size(); ++i)
        EXPECT_EQ (panel->sliders[i]->isVisible(), i == Z::qIndex || i == Z::mixIndex) << i;
    paintAndSnapshot (*panel, "zestora-panel");
}
