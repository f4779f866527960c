/*
 * Checks the layout and parameter wiring of the filter and bit crusher panels against literal
 * pixel bounds and parameter indexes. The tests make a panel from the fixture's processor, resize
 * it or act on its controls, and then compare the panel with the processor's state. Sliders share
 * the index of the parameter they show, so `sliders[k]` and `getParam (k)` refer to the same
 * thing. Changes that travel through asynchronous messages need the message loop pumped before
 * their effect can be seen.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/FilterStage.h"
#include "parameters/AutoMod.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/BitCrusherUI.h"
#include "ui/effect_editors/FlowFilterUI.h"
#include "ui/sampler/PadDetailsRow.h"

using namespace tamberlo::test;

namespace
{
// Turns the processor's generic component into an owned panel of the expected type. On a match,
// ownership moves from `made` to the returned pointer. On a mismatch the test records a failure,
// `made` deletes the component and the result is null, so callers check it before use.
template <typename Panel, typename Processor>
std::unique_ptr<Panel> panelOf (Processor& p)
{
    std::unique_ptr<juce::Component> made (p.createPanel());
    auto* typed = dynamic_cast<Panel*> (made.get());
    EXPECT_NE (typed, nullptr);
    // Releasing without this check would leak a panel of the wrong type.
    if (typed != nullptr)
        made.release();
    return std::unique_ptr<Panel> (typed);
}

class FlowFilterPanelTest : public GraphWindowTestWith<FlowFilterProcessor>
{
};

class BitCrusherPanelTest : public GraphWindowTestWith<BitCrusherProcessor>
{
protected:
    void SetUp() override
    {
        // The base runs first because the lines below already use `owner`.
        GraphWindowTestWith<BitCrusherProcessor>::SetUp();
        owner->setRateAndBufferSizeDetails (44100.0, 512);
        owner->prepareToPlay (44100.0, 512);
    }
};

// Builds a left-button event whose current and mouse-down positions and times are the same, with
// one click and no drag. The same event shape therefore serves for both the press and the release
// of a plain click.
juce::MouseEvent pressOn (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}
} // namespace

// At 720 x 400 the four knobs stand 8 px apart left of the graph, "Mix" on its right; below
// 700 x 400 the graph alone fills the panel.
TEST_F (FlowFilterPanelTest, KnobColumnGraphAndMixAtFullSizeElseTheGraphAlone)
{
    auto panel = panelOf<FlowFilterUI> (*owner);
    ASSERT_NE (panel, nullptr);
    auto& p = *panel;
    EXPECT_EQ (p.getName(), juce::String ("filter control"));
    EXPECT_TRUE ((bool) p.getProperties()["miniview"]);
    EXPECT_EQ (p.syncButton.getName(), juce::String ("sync"));
    EXPECT_EQ (p.syncButton.getParentComponent(), &p) << "the frame finds it among the panel's children";
    ASSERT_EQ (p.sliders.size(), owner->getNumParams());
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 720, 400));

    // Knobs are 90 px tall with 8 px between them, so each starts 98 px below the last: 4 + 3 * 98
    // = 298.
    const int ys[] = { 4, 102, 200, 298 };
    // Parameters 2 to 5 fill the column from top to bottom.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (p.sliders[2 + k]->getBounds(), juce::Rectangle<int> (4, ys[k], 90, 90)) << k;
    EXPECT_EQ (p.graph->getBounds(), juce::Rectangle<int> (96, 0, 596, 400));
    EXPECT_EQ (p.sliders[1]->getBounds(), juce::Rectangle<int> (696, 0, 20, 400));
    EXPECT_EQ (p.graph->xParam.get(), owner->getParam (2));
    EXPECT_EQ (p.graph->yParam.get(), owner->getParam (3));
    EXPECT_TRUE (p.graph->modeBox.isVisible());
    EXPECT_EQ (p.graph->topologyBox.getItemText (3), juce::String ("Harsh"));
    // Item IDs are the filter type plus one, since JUCE reserves ID 0 for "nothing selected".
    EXPECT_EQ (p.graph->topologyBox.getSelectedId(), owner->getFilter().getActiveType() + 1);
    paintAndSnapshot (p, "flow-filter-ui");

    // Each size misses a single limit by one pixel, so falling short in either direction must be
    // enough to drop the knobs.
    for (const auto& size : { juce::Point<int> (699, 400), juce::Point<int> (720, 399) })
    {
        SCOPED_TRACE (size.toString());
        p.setSize (size.x, size.y);
        EXPECT_EQ (p.graph->getBounds(), p.getLocalBounds());
        for (int k = 1; k < 6; ++k)
            EXPECT_FALSE (p.sliders[k]->isVisible()) << k;
        // The last child is the front one, so nothing in the panel covers the graph.
        EXPECT_EQ (p.getIndexOfChildComponent (p.graph.get()), p.getNumChildComponents() - 1);
    }
    // Growing back must bring the hidden knobs into view again.
    p.setSize (720, 400);
    EXPECT_TRUE (p.sliders[3]->isVisible());
}

// A model switch gives the knobs the tooltips of its parameter descriptions; a description
// without one leaves the knob's tooltip as it was.
TEST_F (FlowFilterPanelTest, ModelSwitchGivesTheKnobsTheModelsTooltips)
{
    auto panel = panelOf<FlowFilterUI> (*owner);
    ASSERT_NE (panel, nullptr);
    // A known marker text makes it possible to tell a knob that was given a tooltip from one that
    // was left alone.
    for (int k = 2; k < 6; ++k)
        panel->sliders[k]->setTooltip ("before");

    owner->setTopology (FilterType::comb);
    // The new texts arrive through the message loop. The wait watches the first knob, so it relies
    // on the comb model describing its first parameter.
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel->sliders[2]->getTooltip() != "before"; }));
    int taken = 0;
    for (int k = 0; k < 4; ++k)
    {
        const auto tip = owner->getFilter().getParameterInfo (k).tooltip;
        // Filter parameter k belongs to slider 2 + k.
        EXPECT_EQ (panel->sliders[2 + k]->getTooltip(), tip.isNotEmpty() ? tip : juce::String ("before")) << k;
        taken += tip.isNotEmpty() ? 1 : 0;
    }
    // Without this count the loop would also pass if no description had a tooltip.
    EXPECT_GT (taken, 0);
}

//==============================================================================
// The full layout at 620 x 300, with the drive bar when drive is active and the resonance
// bar in its place when it is not; below that size only the goniometer, except in a pad row.
TEST_F (BitCrusherPanelTest, FullLayoutFollowsDriveAndOnlyTheGoniometerBelowIt)
{
    auto panel = panelOf<BitCrusherUI> (*owner);
    ASSERT_NE (panel, nullptr);
    auto& p = *panel;
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 620, 300));
    EXPECT_TRUE ((bool) p.getProperties()["miniview"]);
    ASSERT_EQ (p.sliders.size(), owner->getNumParams());
    const std::pair<int, const char*> names[] = { { 4, "Rate Redux" }, { 14, "Freq" }, { 15, "%" }, { 16, "Skew" }, { 17, "Phase" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ (p.sliders[index]->getName(), juce::String (name)) << index;

    // The drive parameter's active state picks between the two arrangements left of and below the
    // filter graph.
    auto* drive = owner->getParam (11);
    for (const bool active : { true, false })
    {
        SCOPED_TRACE (active);
        drive->setActive (active);
        // The size has not changed, so JUCE would not lay the panel out by itself; the call makes
        // it read the new drive state. The loop ends with drive inactive, which is the state of
        // the snapshot and the checks after it.
        p.resized();
        // The goniometer is a square of 300 - 15 = 285 px, leaving 15 px for the bar at its left
        // and the bar beneath it.
        EXPECT_EQ (p.goniometer.getBounds(), juce::Rectangle<int> (15, 0, 285, 285));
        EXPECT_EQ (p.sliders[4]->getBounds(), juce::Rectangle<int> (0, 0, 15, 285));
        EXPECT_EQ (p.sliders[3]->getBounds(), juce::Rectangle<int> (15, 285, 285, 15));
        EXPECT_EQ (p.sliders[2]->getBounds(), juce::Rectangle<int> (310, 25, 100, 100));
        EXPECT_EQ (p.sliders[6]->getBounds(), juce::Rectangle<int> (310, 175, 100, 100));
        EXPECT_EQ (p.noiseButton.getBounds(), juce::Rectangle<int> (556, 0, 40, 25));
        EXPECT_EQ (p.filterGraph->getBounds(), juce::Rectangle<int> (435, 27, 161, 160));
        EXPECT_EQ (p.sliders[11]->isVisible(), active);
        if (active)
        {
            EXPECT_EQ (p.sliders[11]->getBounds(), juce::Rectangle<int> (420, 27, 15, 160));
            // Cutoff and resonance share the graph's width of 161 px, and the odd pixel goes to
            // resonance: 80 + 81.
            EXPECT_EQ (p.sliders[9]->getBounds(), juce::Rectangle<int> (435, 187, 80, 15));
            EXPECT_EQ (p.sliders[10]->getBounds(), juce::Rectangle<int> (515, 187, 81, 15));
        }
        else
        {
            EXPECT_EQ (p.sliders[10]->getBounds(), juce::Rectangle<int> (420, 27, 15, 160)) << "resonance on the left edge";
            EXPECT_EQ (p.sliders[9]->getBounds(), juce::Rectangle<int> (435, 187, 161, 15)) << "cutoff across the row";
        }
        EXPECT_EQ (p.waveGraph->getBounds(), juce::Rectangle<int> (435, 206, 161, 79));
        EXPECT_EQ (p.sliders[15]->getBounds(), juce::Rectangle<int> (420, 206, 15, 79));
        // Three bars share 161 px in whole pixels, 53 each, so the last one ends at x 594, two
        // pixels short of the graph's edge.
        EXPECT_EQ (p.sliders[14]->getBounds(), juce::Rectangle<int> (435, 285, 53, 15));
        EXPECT_EQ (p.sliders[16]->getBounds(), juce::Rectangle<int> (488, 285, 53, 15));
        EXPECT_EQ (p.sliders[17]->getBounds(), juce::Rectangle<int> (541, 285, 53, 15));
        EXPECT_EQ (p.sliders[1]->getBounds(), juce::Rectangle<int> (600, 0, 20, 285));
    }
    paintAndSnapshot (p, "bit-crusher-ui");

    // One pixel under either limit is enough to leave the goniometer alone in front.
    for (const auto& size : { juce::Point<int> (619, 300), juce::Point<int> (620, 299) })
    {
        SCOPED_TRACE (size.toString());
        p.setSize (size.x, size.y);
        EXPECT_EQ (p.goniometer.getBounds(), p.getLocalBounds());
        EXPECT_EQ (p.getIndexOfChildComponent (&p.goniometer), p.getNumChildComponents() - 1);
    }

    PadDetailsRow row;
    row.addAndMakeVisible (p);
    // The panel is already the row's child when it is resized, so this layout runs with the row as
    // parent. The square's side is 200 - 15 = 185 px.
    p.setSize (400, 200);
    EXPECT_EQ (p.goniometer.getBounds(), juce::Rectangle<int> (15, 0, 185, 185)) << "a pad row keeps the full layout";
    // `panel` still owns the component, so it leaves the row before the two are destroyed.
    row.removeChildComponent (&p);
}

// The filter graph's node moves the crusher's cutoff and resonance aliases, the goniometer's
// "Bits" and "Rate Reduction".
TEST_F (BitCrusherPanelTest, GraphsDriveTheCrushersOwnParameters)
{
    auto panel = panelOf<BitCrusherUI> (*owner);
    ASSERT_NE (panel, nullptr);
    auto& p = *panel;
    // Pairs a graph with the indexes of the parameters on its x and y axes.
    struct Case
    {
        XY_Graph* graph;
        int x, y;
    };
    for (const auto& c : { Case { p.filterGraph.get(), 9, 10 }, Case { &p.goniometer, 3, 4 } })
    {
        SCOPED_TRACE (c.x);
        auto& g = *c.graph;
        EXPECT_EQ (g.xParam.get(), owner->getParam (c.x));
        EXPECT_EQ (g.yParam.get(), owner->getParam (c.y));
        // The point lies off centre and uses different fractions on the two axes, so swapped axes
        // would show.
        const juce::Point<float> at (0.25f * (float) g.getWidth(), 0.3f * (float) g.getHeight());
        g.mouseDown (pressOn (g, at));
        g.mouseUp (pressOn (g, at));
        // "Bits" and "Rate Reduction" step in whole numbers.
        EXPECT_NEAR (owner->getParam (c.x)->getValue(), g.xToValue (at.x), 0.04f);
        EXPECT_NEAR (owner->getParam (c.y)->getValue(), g.yToValue (at.y), 0.04f);
    }
}

// The noise toggle writes "Noise Mode", and shows a value set elsewhere.
TEST_F (BitCrusherPanelTest, NoiseButtonWritesAndFollowsNoiseModeGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto panel = panelOf<BitCrusherUI> (*owner);
    ASSERT_NE (panel, nullptr);
    auto& p = *panel;
    ASSERT_TRUE (showOnWindow (p, 620, 300));
    auto* mode = owner->getParam (5);
    // The button has to start switched on so that the click below has something to switch off.
    // Calling handleAsyncUpdate directly refreshes the panel without waiting for the message loop.
    mode->setRealValue (1.0f);
    p.handleAsyncUpdate();
    ASSERT_TRUE (p.noiseButton.getToggleState());

    // triggerClick posts a message instead of clicking at once, so the result must be pumped for.
    p.noiseButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return mode->getRealValue() == 0.0f; }));
    EXPECT_FALSE (p.noiseButton.getToggleState());

    // The opposite direction: the parameter changes first, and the change message, which is
    // delivered asynchronously, brings the button along.
    mode->setRealValue (1.0f);
    owner->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.noiseButton.getToggleState(); }));
    const auto image = paintAndSnapshot (p, "bit-crusher-ui-noise-on");
    // The probe is at y 12, in the strip above the filter graph, which starts at y 27.
    EXPECT_NE (image.getPixelAt (p.filterGraph->getX() + 4, 12).getAlpha(), 0) << "the \"Noise Mode\" plate";
}

// A crusher whose cutoff LFO was removed gets a new one at the panel's opening, linked to the
// cutoff at full depth, and the wave graph shows its oscillator.
TEST_F (BitCrusherPanelTest, RemovedCutoffLfoComesBackLinkedAtFullDepth)
{
    auto* cutoff = owner->getParam (9);
    // The cutoff may be an alias of a master parameter. Modulators are compared with the master
    // when there is one, otherwise with the cutoff itself.
    auto* target = cutoff->getMasterParam() != nullptr ? cutoff->getMasterParam() : cutoff;
    const auto isCutoffLfo = [target] (AutoMod* m)
    { return m->getType() == AutoMod::lfo && m->boundParam.get() == target; };
    const auto mods = owner->getModulators();
    // Counting down keeps the remaining indexes valid, because entries shifted by a removal have
    // already been visited.
    for (int i = mods.size(); --i >= 0;)
        if (isCutoffLfo (mods[i].get()))
            owner->removeModulator (i);
    // Confirms the starting point, so an LFO found later must have come from opening the panel.
    for (auto* m : owner->getModulators())
        ASSERT_FALSE (isCutoffLfo (m));

    auto panel = panelOf<BitCrusherUI> (*owner);
    ASSERT_NE (panel, nullptr);
    WaveGenMod* lfo = nullptr;
    for (auto* m : owner->getModulators())
        if (isCutoffLfo (m))
            lfo = dynamic_cast<WaveGenMod*> (m);
    ASSERT_NE (lfo, nullptr);
    // Exactly one link at depth 1.0 is expected, so a duplicate would fail as well as a missing
    // one.
    EXPECT_EQ (FilterStage::countLinks (*lfo, *target, 1.0f), 1);
    // Comparing pointers shows that the graph displays this LFO's own oscillator and not an equal
    // copy.
    EXPECT_EQ (panel->waveGraph->generator, lfo->getOscillator());
    EXPECT_EQ (panel->waveGraph->xParam.get(), owner->getParam (14));
    EXPECT_EQ (panel->waveGraph->yParam.get(), owner->getParam (15));
}
