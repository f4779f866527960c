/*
 * Checks the ring modulator's editor panel against the processor it edits: which parameters the
 * controls stand for, where they sit at several sizes, and how a change on either side reaches the
 * other. The fixture prepares the processor before each test, and the tests build their panels
 * straight over it. Parameter indices double as indices into the panel's sliders, so one table of
 * stages serves both sides. Changes that travel by message are waited for with pumpUntil; direct
 * effects are checked at once. The last test leaves the panel out and feeds a circle scope from
 * the processor's output node.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/time/RingModProcessor.h"
#include "ui/effect_editors/RingModUI.h"

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr double ringRate = 44100.0;
constexpr int ringBlock = 256;

// The caller's index counts samples across calls, so the sine goes on without a jump from one call
// to the next. Processing works in place, so the buffer is filled again before every block.
void runSineThrough (InternalPlugin& p, int blocks, int& index)
{
    juce::AudioBuffer<float> buffer (2, ringBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < ringBlock; ++i, ++index)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * index / ringRate));
        p.processBlock (buffer, midi);
    }
}

// enableIndex goes to getParam, while knobs index the panel's sliders. The button is a pointer to
// member, so a case can be named before any panel exists and is bound to one with
// panel.*(stage.button).
struct StageCase
{
    const char* name;
    int enableIndex;
    juce::TextButton RingModUI::*button;
    std::vector<int> knobs;
};

// The flanger must stay first: the preset check further down takes stageCases[0] together with
// parameter 7.
const StageCase stageCases[] = {
    { "flanger", 7, &RingModUI::flangerButton, { 8, 9, 10 } },
    { "chorus", 11, &RingModUI::chorusButton, { 12, 13, 14 } },
    { "stereo", 15, &RingModUI::stereoButton, { 16, 17 } },
};

class RingModPanelTest : public GraphWindowTestWith<RingModProcessor>
{
protected:
    // The base goes first because the lines after it already use owner.
    void SetUp() override
    {
        GraphWindowTestWith<RingModProcessor>::SetUp();
        owner->setRateAndBufferSizeDetails (ringRate, ringBlock);
        owner->prepareToPlay (ringRate, ringBlock);
    }

    // True only when every knob of the stage matches, so a half-switched stage gives false for on
    // and for off alike.
    static bool knobsEnabled (RingModUI& panel, const StageCase& stage, bool on)
    {
        for (int k : stage.knobs)
            if (panel.sliders[k]->isEnabled() != on)
                return false;
        return true;
    }
};
} // namespace

TEST_F (RingModPanelTest, ProcessorMakesItsPanelWithTheProcessorsNames)
{
    // The unique_ptr keeps ownership; the cast below only borrows the panel, and the assertion
    // stops the test before a null pointer is used.
    std::unique_ptr<juce::Component> made (owner->createPanel());
    auto* panel = dynamic_cast<RingModUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 620);
    EXPECT_EQ (panel->getHeight(), 420);
    EXPECT_TRUE ((bool) panel->getProperties()["miniview"]);
    // An assertion, since the checks below index the sliders by parameter number and would run
    // past the end of a shorter array.
    ASSERT_EQ (panel->sliders.size(), owner->getNumParams());

    // The LFO's knobs by its own parameters' names; the stages' by short ones.
    for (int index = 1; index <= 6; ++index)
        EXPECT_EQ (panel->sliders[index]->getName(), owner->getParam (index)->getName()) << index;
    // "Mix", "Freq" repeat between the stages, so a failure prints the index to tell which knob
    // was wrong.
    const std::pair<int, const char*> names[] = { { 8, "Mix" }, { 9, "Freq" }, { 10, "Feedback" }, { 12, "Mix" }, { 13, "Freq" }, { 14, "Depth" }, { 16, "Mix" }, { 17, "Width" }, { 18, "Min" }, { 19, "Max" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ (panel->sliders[index]->getName(), juce::String (name)) << index;
    for (int index : { 18, 19 })
        EXPECT_FALSE (panel->sliders[index]->isVisible()) << index;
    // Parameter 2 runs along x in both graphs and parameter 1 along y in the modulation graph. The
    // layout test finds the matching sliders below and to the left of that graph.
    EXPECT_EQ (panel->modGraph.xParam.get(), owner->getParam (2));
    EXPECT_EQ (panel->modGraph.yParam.get(), owner->getParam (1));
    EXPECT_EQ (panel->waveGraph->xParam.get(), owner->getParam (2));
    // These compare pointers: the wave graph must work on the LFO's own generator and queue, not
    // on copies of them.
    EXPECT_EQ (panel->waveGraph->generator, owner->lfo.getGenerator());
    EXPECT_EQ (panel->waveGraph->queue, owner->lfo.getDisplayQueue());
}

TEST_F (RingModPanelTest, LayoutAtFullSizeAndOnlyTheScopeBelowIt)
{
    struct Case
    {
        int w, h;
        bool full;
    };
    // 620 x 420 is the smallest full layout. One pixel less in either direction is enough to leave
    // the scope alone, hence 619 x 420 and 620 x 419.
    for (const auto& c : { Case { 620, 420, true }, Case { 1240, 840, true }, Case { 619, 420, false }, Case { 620, 419, false },
                           Case { 310, 210, false } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        RingModUI fresh (*owner);
        // Taken before setSize, so that a panel too small for the full layout can be shown to keep
        // the bounds it was built with.
        const auto graphAtFullSize = fresh.modGraph.getBounds();
        const auto knobAtFullSize = fresh.sliders[8]->getBounds();
        fresh.setSize (c.w, c.h);
        EXPECT_EQ (fresh.circleScope.getBounds(), fresh.getLocalBounds());
        // The last child is drawn in front and child 0 at the back. The scope fills the panel in
        // both layouts, so it has to be in front when alone and behind the controls otherwise.
        const bool scopeInFront = fresh.getIndexOfChildComponent (&fresh.circleScope) == fresh.getNumChildComponents() - 1;
        EXPECT_EQ (scopeInFront, ! c.full);
        if (! c.full)
        {
            EXPECT_EQ (fresh.modGraph.getBounds(), graphAtFullSize) << "nothing else is laid out";
            EXPECT_EQ (fresh.sliders[8]->getBounds(), knobAtFullSize);
            continue;
        }
        EXPECT_EQ (fresh.getIndexOfChildComponent (&fresh.circleScope), 0) << "the scope at the back";
        const int w = c.w, h = c.h;
        EXPECT_EQ (fresh.sliders[1]->getBounds(), juce::Rectangle<int> (0, 0, 13, h - 13));
        // All divisions here are on integers and their order counts: at w = 620, 2 * w / 3 is 1240
        // / 3 = 413, while 2 * (w / 3) would give 412.
        EXPECT_EQ (fresh.modGraph.getBounds(), juce::Rectangle<int> (13, 0, 2 * w / 3, h - 13));
        EXPECT_EQ (fresh.sliders[2]->getBounds(), juce::Rectangle<int> (13, h - 13, 2 * w / 3, 13));
        // At 620 x 420 the right-hand column starts at 13 + 413 + 4 = 430, which leaves the wave
        // graph 190 x 105.
        const int x0 = 13 + 2 * w / 3 + 4;
        EXPECT_EQ (fresh.waveGraph->getBounds(), juce::Rectangle<int> (x0, 0, w - x0, h / 4));
        // Half of what is left beside the graph after 8 pixels of gaps: (620 - 426 - 8) / 2 = 93,
        // so slider 6 sits at x = 523, y = 127.
        const int o = (w - (13 + 2 * w / 3) - 8) / 2;
        EXPECT_EQ (fresh.sliders[6]->getBounds(), juce::Rectangle<int> (x0 + o, h / 4 + 22, o, 20));
        // One column per stage, in the order flanger, chorus, stereo: 190 / 3 = 63 wide, so the
        // chorus starts at x = 493.
        const int g = (w - x0) / 3;
        const int buttonsY = h / 4 + 22 + 20 + 8;
        EXPECT_EQ (fresh.chorusButton.getBounds(), juce::Rectangle<int> (x0 + g, buttonsY, g, 20));
        // Three knob rows share the height under the buttons. At 420 high the buttons start at
        // 155, so a knob gets (420 - 155 - 20) / 3 = 81 and the third row ends at 418, inside the
        // panel.
        const int knob = (h - buttonsY - 20) / 3;
        EXPECT_EQ (fresh.sliders[14]->getBounds(), juce::Rectangle<int> (x0 + g, buttonsY + 20 + 2 * knob, g, knob));
        EXPECT_EQ (fresh.sliders[17]->getBounds(), juce::Rectangle<int> (x0 + 2 * g, buttonsY + 20 + knob, g, knob));
        // 7, 11 and 15 are the stage enables, which have buttons instead of knobs, and 18 and 19
        // are hidden; these sliders exist so that the indices match, but take no room.
        for (int index : { 0, 7, 11, 15, 18, 19 })
            EXPECT_TRUE (fresh.sliders[index]->getBounds().isEmpty()) << index;

        // No shown control leaves the panel or overlaps another (the scope is the backdrop).
        std::vector<juce::Component*> controls { &fresh.modGraph, fresh.waveGraph.get(), &fresh.flangerButton,
                                                 &fresh.chorusButton, &fresh.stereoButton };
        for (auto* slider : fresh.sliders)
            controls.push_back (slider);
        // Each control is compared with those accepted before it, so every pair is tested once.
        // Controls that merely share an edge do not intersect.
        std::vector<juce::Component*> shown;
        for (auto* child : controls)
            if (child->isVisible() && ! child->getBounds().isEmpty())
            {
                EXPECT_TRUE (fresh.getLocalBounds().contains (child->getBounds())) << child->getName();
                for (auto* other : shown)
                    EXPECT_FALSE (other->getBounds().intersects (child->getBounds())) << other->getName() << " / " << child->getName();
                shown.push_back (child);
            }
        // The small sizes have already left through continue, so this saves the 620 x 420 case
        // alone.
        if (c.w == 620)
            paintAndSnapshot (fresh, "ring-mod-panel");
    }
}

TEST_F (RingModPanelTest, StageSwitchedInTheProcessorFollowsAtTheNextChangeMessageGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    RingModUI panel (*owner);
    ASSERT_TRUE (showOnWindow (panel, 620, 420));
    for (const auto& stage : stageCases)
    {
        SCOPED_TRACE (stage.name);
        auto& button = panel.*(stage.button);
        auto& enable = *owner->getParam (stage.enableIndex);
        // On comes first and off last, so each stage ends switched off. The preset part below
        // relies on that when it saves its state.
        for (const bool on : { true, false })
        {
            enable.setValueNormalised (on ? 1.0f : 0.0f, true); // as automation sets it
            owner->sendChangeMessage();
            EXPECT_TRUE (pumpUntil ([&]
                                    { return button.getToggleState() == on && knobsEnabled (panel, stage, on); }))
                << (on ? "on" : "off");
        }
    }

    // A preset that switches the flanger off.
    juce::MemoryBlock flangerOff;
    // Saved with the flanger off, then the flanger is switched on, so that restoring the state has
    // something to change.
    owner->getStateInformation (flangerOff);
    owner->getParam (7)->setValueNormalised (1.0f, true);
    owner->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel.flangerButton.getToggleState(); }));
    // No change message is sent by hand here: restoring the state has to bring the panel up to
    // date by itself.
    owner->setStateInformation (flangerOff.getData(), (int) flangerOff.getSize());
    EXPECT_TRUE (pumpUntil ([&]
                            { return owner->getParam (7)->getRealValue() == 0.0f && ! panel.flangerButton.getToggleState()
                                     && knobsEnabled (panel, stageCases[0], false); }));
}

TEST_F (RingModPanelTest, ButtonsWriteTheStageEnablesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    RingModUI panel (*owner);
    ASSERT_TRUE (showOnWindow (panel, 620, 420));
    for (const auto& stage : stageCases)
    {
        SCOPED_TRACE (stage.name);
        auto& button = panel.*(stage.button);
        // A click toggles, so the expected order of on, then off holds only if the stage starts
        // off.
        ASSERT_EQ (owner->getParam (stage.enableIndex)->getRealValue(), 0.0f);
        for (const bool on : { true, false })
        {
            // triggerClick posts the click as a message, so the parameter changes only once
            // messages are pumped.
            button.triggerClick();
            EXPECT_TRUE (pumpUntil ([&]
                                    { return (owner->getParam (stage.enableIndex)->getRealValue() != 0.0f) == on; }));
            // Checked without a further wait: once the parameter has changed, the knobs must
            // already agree with it.
            EXPECT_TRUE (knobsEnabled (panel, stage, on));
        }
    }
}

TEST_F (RingModPanelTest, WaveBoxSetsTheGeneratorsTypeGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    RingModUI panel (*owner);
    ASSERT_TRUE (showOnWindow (panel, 620, 420));
    auto& generator = *owner->lfo.getGenerator();
    // The box's item ids are the generator's type numbers. The loop ends on sine, so the switch to
    // sine + 1 below is a real change for the box to follow.
    for (const int type : { (int) WaveGenerator::sine + 1, (int) WaveGenerator::sine })
    {
        panel.waveGraph->waveCombo.setSelectedId (type);
        EXPECT_EQ (generator.getWaveType(), type);
    }
    generator.setWaveType (WaveGenerator::sine + 1);
    // The other direction: the LFO itself sends the message here, not the processor.
    owner->lfo.sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([&]
                            { return panel.waveGraph->waveCombo.selectedIndex == WaveGenerator::sine + 1; }));
}

TEST_F (RingModPanelTest, CircleScopeEmptiesTheQueueEveryPaintAndNeedsFourSamples)
{
    CircleScope scope (owner.get());
    scope.setSize (620, 420);
    juce::Image target (juce::Image::ARGB, 620, 420, true);
    juce::Graphics g (target);
    scope.paint (g); // the first paint takes the feed
    // Must be the same feed that the scope took in its first paint, since samples written here are
    // expected to reach it.
    auto feed = owner->getOutNode().getOrCreateFifo (0);
    int index = 0;

    struct Case
    {
        const char* name;
        int waitingFromBlocks; // blocks of a sine through the ring modulator until this many wait
        int pushed; // or samples put in directly
        bool stroked;
    };
    // Expected reads follow from the smaller of what waits and 512: with 700 or more waiting the
    // scope keeps 512, with three it reads 3 but strokes nothing.
    const Case cases[] = {
        { "a sine through real blocks", 40, 0, true },
        { "more than the scope holds (a longer feed): the newest 512", 700, 0, true },
        { "three samples", 0, 3, false },
        { "four samples", 0, 4, true },
        { "nothing", 0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The node's own feed holds less than the scope; a longer one shows the surplus dropped.
        if (c.waitingFromBlocks > feed->getCapacity())
            feed->setCapacity (2 * c.waitingFromBlocks);
        // The node feeds one sample per control step of the block.
        for (int b = 0; b < 100000 && feed->getNumReady() < c.waitingFromBlocks; ++b)
            runSineThrough (*owner, 1, index);
        for (int i = 0; i < c.pushed; ++i)
            feed->writeValue (0.5f * std::sin ((float) i));
        // Counted rather than assumed, because the last block can take the feed past the number
        // asked for. If the blocks do not fill it within the loop's limit, the assertion fails
        // instead of the test hanging.
        const int waiting = feed->getNumReady();
        ASSERT_GE (waiting, c.waitingFromBlocks + c.pushed);
        scope.paint (g);
        EXPECT_EQ (feed->getNumReady(), 0) << "the paint read everything waiting";
        // The feed is emptied even when more waits than the scope holds, so the surplus does not
        // turn up in a later paint.
        EXPECT_EQ (scope.lastReadCount, juce::jmin (waiting, CircleScope::maxSamples));
        EXPECT_EQ (scope.strokedLastPaint, c.stroked);
    }
    saveSnapshot (target, "circle-scope");
}
