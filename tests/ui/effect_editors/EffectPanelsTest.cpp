/*
 * Builds time-based effect processors, has each create its own editor panel, and checks what the
 * panel shows against the processor: slider bounds, knob names, the parameters the graphs are tied
 * to, and painted pixels. Layout checks read the bounds straight after the panel is made or
 * resized. Checks that depend on change messages or on state loaded by a worker pump the message
 * queue or wait for the loader first, because the panel catches up only later. Each processor is
 * declared before its panel, so the panel is destroyed while its processor still exists.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "support/ProcessorWaits.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/Vocoder.h"
#include "ui/effect_editors/ChorusUI.h"
#include "ui/effect_editors/DelayUI.h"
#include "ui/effect_editors/FlangerUI.h"
#include "ui/effect_editors/Reverb_Editor.h"
#include "ui/effect_editors/StereoizerUI.h"
#include "ui/effect_editors/TremoloUI.h"
#include "ui/effect_editors/VibratoUI.h"
#include "ui/effect_editors/VocoderUI.h"

#include <array>
#include <vector>

using namespace tamberlo::test;

namespace
{
using Rect = juce::Rectangle<int>;

class EffectPanelsTest : public GraphWindowTest
{
protected:
    // Makes the processor's own panel and hands it over as the concrete type, so that a test can
    // reach its sliders and graphs. A panel of another type gives null, which callers must assert
    // on before they use the result.
    template <typename Panel>
    static std::unique_ptr<Panel> panelOf (InternalPlugin& p)
    {
        std::unique_ptr<juce::Component> made (p.createPanel());
        auto* panel = dynamic_cast<Panel*> (made.get());
        // Ownership moves only once the cast has succeeded. If the cast fails, made still owns the
        // panel and deletes it on return; without the release after a good cast, two owners would
        // delete the same panel.
        if (panel != nullptr)
            made.release();
        return std::unique_ptr<Panel> (panel);
    }

    // No shown slider leaves the panel.
    static void expectInside (juce::Component& panel)
    {
        // Walks the direct children of every kind, graphs and switches included. Hidden children
        // and those with empty bounds are passed over, since a layout may leave unused controls
        // anywhere.
        for (auto* child : panel.getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
                EXPECT_TRUE (panel.getLocalBounds().contains (child->getBounds())) << child->getName();
    }

    // The reverb's state with its filter stage off, then on; the stage is left on.
    static std::array<juce::MemoryBlock, 2> reverbFilterPresets (ReverbProcessor& reverb)
    {
        // The index is the switch position: presets[0] holds the state with the stage off,
        // presets[1] with it on. The parameter has to be set before the state is read in each
        // pass, and because the pass for 1 comes last, callers start from a stage that is on.
        std::array<juce::MemoryBlock, 2> presets;
        for (int on = 0; on < 2; ++on)
        {
            reverb.getFilterStage().getEnabledParam().setValueNormalised ((float) on, true);
            reverb.getStateInformation (presets[(size_t) on]);
        }
        return presets;
    }
};

// JUCE's prepareToPlay does not itself store the rate and block size that the processor reports,
// so they are set first and both calls get the same values.
void prepare (InternalPlugin& p, int block = 256, double rate = 44100.0)
{
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// Feeds a stereo sine of amplitude 0.5, the same on both channels. The step of 0.05 radians a
// sample is about 351 Hz at 44100. The processor works in place, so the buffer is filled again
// before each block.
void runBlocks (InternalPlugin& p, int blocks, int block = 256)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The phase counts samples from the start of the run, not of the block: with 256-sample
        // blocks, the second block begins at sample 256, so the sine runs on without a jump at the
        // seam.
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) (b * block + i)));
        p.processBlock (buffer, midi);
    }
}
} // namespace

TEST_F (EffectPanelsTest, EachEffectMakesItsOwnPanelAtItsOwnSize)
{
    // One row of the table: how to make the processor, a test for the panel's concrete type, and
    // the size the panel must have before anything resizes it. The cast sits in a function because
    // the type differs from row to row.
    struct Case
    {
        std::function<std::unique_ptr<InternalPlugin>()> make;
        std::function<bool (juce::Component*)> isPanel;
        int w, h;
    };
    const Case cases[] = {
        { []
          { return std::make_unique<DelayProcessor>(); },
          [] (juce::Component* c)
          { return dynamic_cast<DelayUI*> (c) != nullptr; },
          880, 400 },
        { []
          { return std::make_unique<ReverbProcessor>(); },
          [] (juce::Component* c)
          { return dynamic_cast<Reverb_Editor*> (c) != nullptr; },
          800, 400 },
        { []
          { return std::make_unique<ChorusProcessor>(); },
          [] (juce::Component* c)
          { return dynamic_cast<ChorusUI*> (c) != nullptr; },
          450, 200 },
        { []
          { return std::make_unique<FlangerProcessor>(); },
          [] (juce::Component* c)
          { return dynamic_cast<FlangerUI*> (c) != nullptr; },
          500, 200 },
        { []
          { return std::make_unique<StereoizerProcessor>(); },
          [] (juce::Component* c)
          { return dynamic_cast<StereoizerUI*> (c) != nullptr; },
          400, 300 },
        { []
          { return std::make_unique<TremoloProcessor>(); },
          [] (juce::Component* c)
          { return dynamic_cast<TremoloUI*> (c) != nullptr; },
          450, 200 },
        { []
          { return std::make_unique<VibratoProcessor>(); },
          [] (juce::Component* c)
          { return dynamic_cast<VibratoUI*> (c) != nullptr; },
          450, 200 },
        { []
          { return std::make_unique<Vocoder>(); },
          [] (juce::Component* c)
          { return dynamic_cast<VocoderUI*> (c) != nullptr; },
          600, 250 },
    };
    for (const auto& c : cases)
    {
        auto processor = c.make();
        SCOPED_TRACE (processor->getName().toStdString());
        std::unique_ptr<juce::Component> panel (processor->createPanel());
        // Stops here on a null panel, as the lines below dereference it. The type and size checks
        // only record a failure, so a wrong size still gets its bounds checked and its snapshot
        // made.
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (c.isPanel (panel.get()));
        EXPECT_EQ (panel->getWidth(), c.w);
        EXPECT_EQ (panel->getHeight(), c.h);
        expectInside (*panel);
        paintAndSnapshot (*panel, "panel-" + processor->getName().toLowerCase());
    }
}

// Works out the expected bounds from the panel's size and compares them at three sizes, then
// checks that sizes too small to lay out leave the controls where they were.
TEST_F (EffectPanelsTest, DelayLayoutFollowsItsSizeAndHoldsBelowTheMinimum)
{
    DelayProcessor delay;
    auto panel = panelOf<DelayUI> (delay);
    ASSERT_NE (panel, nullptr);
    for (const auto size : { juce::Point<int> (880, 400), juce::Point<int> (1320, 600), juce::Point<int> (400, 200) })
    {
        SCOPED_TRACE (size.toString());
        panel->setSize (size.x, size.y);
        const int w = size.x, h = size.y;
        // d is a slider's width and m a row's height, capped at 20. At 880 x 400, d = 830 / 4 =
        // 207 and m = min(33, 20) = 20; at 400 x 200, d = 87 and m = 16, so the smallest size also
        // covers the uncapped row.
        const int d = (w - 50) / 4, m = juce::jmin (h / 12, 20);
        for (int tap = 0; tap < 2; ++tap)
        {
            // Each tap has nine sliders in a row, from 3 for the first and from 12 for the second.
            // At a width of 880 the second tap starts at x = 822 / 2 + 8 = 419, five pixels after
            // the first tap's graph ends at 414.
            const int x = ((w - 58) / 2 + 8) * tap, base = 3 + 9 * tap;
            EXPECT_EQ (panel->sliders[base]->getBounds(), Rect (x, 0, d, m)) << "mix";
            EXPECT_EQ (panel->sliders[base + 1]->getBounds(), Rect (x + d, 0, d, m)) << "feedback";
            EXPECT_EQ (panel->sliders[base + 4]->getBounds(), Rect (x, m, d, m)) << "pan";
            EXPECT_EQ (panel->sliders[base + 2]->getBounds(), Rect (x + d, m, d, m)) << "time";
            EXPECT_EQ (panel->filterGraphs[tap]->getBounds(), Rect (x, 2 * m, 2 * d, h - 4 * m));
            EXPECT_EQ (panel->sliders[base + 8]->getBounds(), Rect (x + d, h - m, d, m)) << "shape";
            EXPECT_FALSE (panel->sliders[base + 3]->isVisible()) << "offset";
        }
        // Two upright sliders share the right edge, each 20 wide. At a width of 880 they cover 838
        // to 858 and 858 to 878, clear of the second tap's graph, which ends at 833.
        EXPECT_EQ (panel->sliders[2]->getBounds(), Rect (w - 42, 2 * m, 20, h - 4 * m));
        EXPECT_EQ (panel->sliders[1]->getBounds(), Rect (w - 22, 2 * m, 20, h - 4 * m));
        EXPECT_FALSE (panel->sliders[0]->isVisible());
        expectInside (*panel);
    }

    // Goes back to a size that lays out, to have known bounds to compare with. They are read once,
    // before either small size, so a move caused by the first would still show at the second.
    panel->setSize (880, 400);
    const auto graph = panel->filterGraphs[1]->getBounds();
    const auto knob = panel->sliders[12]->getBounds();
    // One dimension is too small in each case while the other is ample, so either one alone must
    // be enough to hold the layout.
    for (const auto size : { juce::Point<int> (99, 400), juce::Point<int> (880, 199) })
    {
        panel->setSize (size.x, size.y);
        EXPECT_EQ (panel->filterGraphs[1]->getBounds(), graph) << size.toString();
        EXPECT_EQ (panel->sliders[12]->getBounds(), knob) << size.toString();
    }
}

TEST_F (EffectPanelsTest, DelayKnobsReadTheTapFilterModelsNames)
{
    DelayProcessor delay;
    auto panel = panelOf<DelayUI> (delay);
    ASSERT_NE (panel, nullptr);

    // Slider indices follow the tap blocks of nine: 3 and 4 are the first tap's mix and feedback,
    // 13 and 14 the second tap's feedback and time. The names carry no tap number.
    const std::pair<int, const char*> names[] = { { 1, "Wet" }, { 3, "Mix" }, { 4, "Feedback" }, { 13, "Feedback" }, { 14, "Time" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ (panel->sliders[index]->getName(), juce::String (name)) << index;

    struct NameCase
    {
        const char* given;
        const char* shown;
    };
    // The cases fix the shortening rule: a space and a single digit at the end are dropped, and so
    // is a leading "LFO". "Pan 12" stays whole because its number has two digits, and "Dry" has
    // nothing to lose.
    for (const auto& c : { NameCase { "Feedback 2", "Feedback" }, NameCase { "LFO Rate", "Rate" }, NameCase { "Dry", "Dry" },
                           NameCase { "Very Long Name 1", "Very Long Name" }, NameCase { "Pan 12", "Pan 12" } })
        EXPECT_EQ (DelayUI::knobNameFor (c.given), c.shown) << c.given;

    // The first change message names both taps' filter knobs after their models.
    const auto& tap2Filter = delay.getTap (1).getFilter();
    // The message arrives asynchronously, so the names are read only after pumping. Stopping on
    // failure matters here: names taken too early would become the reference for the second tap
    // below.
    delay.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel->sliders[17]->getName() == tap2Filter.getParameterInfo (0).name; }));
    std::vector<juce::String> tap2Names;
    for (int k = 17; k <= 20; ++k)
        tap2Names.push_back (panel->sliders[k]->getName());

    // The two models are set in turn, so the tap changes model at least once whichever it had at
    // the start. Only the first tap is switched; the second is there to show that its knobs are
    // left alone.
    for (const int type : { 1, 0 })
    {
        SCOPED_TRACE ("model " + juce::String (type));
        delay.getTap (0).setTopology (type);
        const auto& filter = delay.getTap (0).getFilter();
        EXPECT_TRUE (pumpUntil ([&]
                                {
                                    for (int k = 0; k < 4; ++k)
                                        if (panel->sliders[8 + k]->getName() != filter.getParameterInfo (k).name)
                                            return false;
                                    return true; }));
        for (int k = 0; k < 4; ++k)
        {
            const auto info = filter.getParameterInfo (k);
            // A tooltip is compared only where the model supplies one; for an empty one the test
            // asks nothing of the knob.
            if (info.tooltip.isNotEmpty())
                EXPECT_EQ (panel->sliders[8 + k]->getTooltip(), info.tooltip) << k;
            EXPECT_EQ (panel->sliders[17 + k]->getName(), tap2Names[(size_t) k]) << "tap 2 keeps its names";
        }
    }
}

// Drags the node of each tap's filter graph and checks that the tap's own two parameters move
// while the other tap's cutoff does not, which would catch graphs tied to the wrong tap.
TEST_F (EffectPanelsTest, DelayGraphNodesMoveEachTapsCutoffAndResonanceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    DelayProcessor delay;
    auto panel = panelOf<DelayUI> (delay);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (showOnWindow (*panel, 880, 400));
    for (int tap = 0; tap < 2; ++tap)
    {
        SCOPED_TRACE ("tap " + juce::String (tap + 1));
        auto& graph = *panel->filterGraphs[tap];
        // Parameters step by nine from tap to tap: cutoff and resonance are 8 and 9 for the first,
        // 17 and 18 for the second. The other tap's cutoff is therefore 17 on the first pass and 8
        // on the second.
        auto& cutoff = *delay.getParam (8 + 9 * tap);
        auto& resonance = *delay.getParam (9 + 9 * tap);
        auto& otherCutoff = *delay.getParam (8 + 9 * (1 - tap));
        EXPECT_EQ (graph.xParam.get(), &cutoff);
        EXPECT_EQ (graph.yParam.get(), &resonance);
        EXPECT_EQ (graph.plugin.get(), &delay);

        // The values are copied before the drag, as the references above read the live parameters
        // and would show the new values afterwards.
        const auto before = std::make_tuple (cutoff.getValue(), resonance.getValue(), otherCutoff.getValue());
        // The press lands exactly on the node, at the place the graph gives for the current
        // values, so the drag takes hold of it. The target is a fraction of the graph's own size
        // and needs no knowledge of the value scale.
        const juce::Point<float> down (graph.valueToX (cutoff.getValue()), graph.valueToY (resonance.getValue()));
        const juce::Point<float> to (0.3f * (float) graph.getWidth(), 0.3f * (float) graph.getHeight());
        graph.mouseDown (mouseAt (graph, down, down, false));
        graph.mouseDrag (mouseAt (graph, to, down, true));
        graph.mouseUp (mouseAt (graph, to, down, true));
        EXPECT_NE (cutoff.getValue(), std::get<0> (before));
        EXPECT_NE (resonance.getValue(), std::get<1> (before));
        EXPECT_EQ (otherCutoff.getValue(), std::get<2> (before));
    }
}

TEST_F (EffectPanelsTest, ReverbLayoutHasNoFreezeControl)
{
    ReverbProcessor reverb;
    auto panel = panelOf<Reverb_Editor> (reverb);
    ASSERT_NE (panel, nullptr);
    // One parameter has no slider. The count alone does not tell which, so the loop at the end
    // compares each visible slider's parameter with freeze.
    EXPECT_EQ (panel->sliders.size(), reverb.getNumParams() - 1);
    // 800 x 400: b = 133, t = 100.
    EXPECT_EQ (panel->sliders[0]->getBounds(), Rect (66, 0, 133, 133));
    EXPECT_EQ (panel->sliders[2]->getBounds(), Rect (199, 0, 133, 133));
    EXPECT_EQ (panel->sliders[4]->getBounds(), Rect (0, 119, 133, 133));
    EXPECT_EQ (panel->sliders[1]->getBounds(), Rect (266, 119, 133, 133));
    EXPECT_EQ (panel->sliders[8]->getBounds(), Rect (0, 300, 100, 100));
    EXPECT_EQ (panel->sliders[12]->getBounds(), Rect (300, 300, 100, 100));
    EXPECT_EQ (panel->filterSwitch.getBounds(), Rect (0, 285, 15, 15));
    // Both graphs start at 403, three pixels after slider 12 ends at 400, and their 397 pixels
    // reach the right edge at 800. The lower one begins at 300, where the upper one ends.
    EXPECT_EQ (panel->filterGraph.getBounds(), Rect (403, 0, 397, 300));
    EXPECT_EQ (panel->lfoGraph->getBounds(), Rect (403, 300, 397, 100));
    EXPECT_EQ (panel->sliders[8]->getName(), "Freq");
    EXPECT_EQ (panel->sliders[9]->getName(), "Q");
    EXPECT_EQ (panel->lfoGraph->xParam.get(), reverb.getParam (11));
    EXPECT_EQ (panel->lfoGraph->yParam.get(), reverb.getParam (12));
    EXPECT_EQ (panel->lfoGraph->generator, reverb.getFilterLfo()->getOscillator());

    for (auto* slider : panel->sliders)
        if (slider->isVisible())
            EXPECT_NE (slider->getParameter(), &reverb.freeze) << slider->getName();
    expectInside (*panel);
}

// Turns the filter stage off and on in three ways, by click, by parameter and by loading a state,
// and expects the parameter and both graphs to agree after each.
TEST_F (EffectPanelsTest, ReverbFilterSwitchGreysBothGraphsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ReverbProcessor reverb;
    auto panel = panelOf<Reverb_Editor> (reverb);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (showOnWindow (*panel, 800, 400));
    auto& enable = reverb.getFilterStage().getEnabledParam();
    const auto graphsAre = [&] (bool on)
    { return panel->filterGraph.isEnabled() == on && panel->lfoGraph->isEnabled() == on; };

    struct Way
    {
        const char* name;
        std::function<void (bool)> set;
    };
    const auto presets = reverbFilterPresets (reverb);
    const Way ways[] = {
        { "the switch", [&] (bool on)
          {
              // A click toggles and cannot ask for a given position, so it is made only when the
              // switch stands on the other side. A click on a switch already in place would turn
              // it the wrong way.
              if ((enable.getRealValue() != 0.0f) != on)
              {
                  const juce::Point<float> centre (7.0f, 7.0f);
                  panel->filterSwitch.mouseDown (mouseAt (panel->filterSwitch, centre, centre, false));
                  panel->filterSwitch.mouseUp (mouseAt (panel->filterSwitch, centre, centre, false));
              }
          } },
        { "automation", [&] (bool on)
          {
              // The value is set before the message goes out, so the panel finds the new one when
              // it hears of the change.
              enable.setValueNormalised (on ? 1.0f : 0.0f, true);
              reverb.sendChangeMessage();
          } },
        { "a preset", [&] (bool on)
          {
              const auto& preset = presets[on ? 1 : 0];
              reverb.setStateInformation (preset.getData(), (int) preset.getSize());
          } },
    };
    // Each way goes off and then on, and the helper that made the presets left the stage on. Every
    // step is therefore a real change, and no way can pass on the state left by the one before.
    for (const auto& way : ways)
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (juce::String (way.name) + (on ? " on" : " off"));
            way.set (on);
            // A preset loads on a worker: on a loaded machine that can take longer than a few seconds.
            EXPECT_TRUE (pumpUntil ([&]
                                    { return (enable.getRealValue() != 0.0f) == on && graphsAre (on); },
                                    slowWorkLimitMs));
        }
}

// The reverb's own load sets the switch through its alias and tells the panel; its filter
// stage then loads its own session on the stage's worker, later, and has the last word. The panel
// follows that late load, and after quick successive loads it shows the last one.
TEST_F (EffectPanelsTest, ReverbPanelFollowsItsFilterStageLoadingLateGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ReverbProcessor reverb;
    auto panel = panelOf<Reverb_Editor> (reverb);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (showOnWindow (*panel, 800, 400));
    auto& stage = reverb.getFilterStage();
    auto& enable = stage.getEnabledParam();
    const auto shows = [&] (bool on)
    {
        return (enable.getRealValue() != 0.0f) == on && panel->filterGraph.isEnabled() == on
               && panel->lfoGraph->isEnabled() == on;
    };

    const auto presets = reverbFilterPresets (reverb);
    // The saved state is a binary ValueTree, so it can be read back, altered and written out again
    // as another loadable state.
    const auto treeOf = [] (const juce::MemoryBlock& block)
    { return juce::ValueTree::readFromData (block.getData(), block.getSize()); };
    // The reverb's own values from one preset, the stage's session from the other.
    const auto mixed = [&] (bool reverbOn, bool stageOn)
    {
        auto state = treeOf (presets[reverbOn ? 1 : 0]);
        const auto stageSession = treeOf (presets[stageOn ? 1 : 0]).getChildWithName (reverb.getStateIdentifier()).getChildWithName (stage.getStateIdentifier());
        // A ValueTree is a handle to shared data: target is a node inside state, so filling it
        // changes the tree that is written out below. The stage's node lies two levels down, under
        // the reverb's.
        auto target = state.getChildWithName (reverb.getStateIdentifier()).getChildWithName (stage.getStateIdentifier());
        // A name that is not found gives an invalid tree. Without this check the two halves might
        // not be mixed, and the test would load something other than it meant to.
        EXPECT_TRUE (stageSession.isValid() && target.isValid());
        target.copyPropertiesAndChildrenFrom (stageSession, nullptr);
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        state.writeToStream (out);
        return bytes;
    };
    const auto load = [&] (const juce::MemoryBlock& bytes)
    { reverb.setStateInformation (bytes.getData(), (int) bytes.getSize()); };
    // The loop below needs a known start: the panel must show on, as the preset helper left the
    // stage, before any load.
    ASSERT_TRUE (pumpUntil ([&] { return shows (true); }, slowWorkLimitMs));

    // The reverb's half of each load repeats what the panel already shows, and only the stage's
    // half differs. From on, the first pass loads on with a late off, the next off with a late on,
    // so every flip has to come from the late load.
    for (const bool stageOn : { false, true, false })
    {
        SCOPED_TRACE (juce::String ("the stage's late load ") + (stageOn ? "on" : "off"));
        {
            // The stage's loader waits for this lock, so the reverb's load ends and tells the panel first.
            const InternalPlugin::PresetListTryLock stageWaits (stage);
            // A try-lock may fail, and without the lock the stage could load too early, leaving
            // the check between the two loads open to chance.
            ASSERT_TRUE (stageWaits.isLocked());
            load (mixed (! stageOn, stageOn));
            ASSERT_TRUE (waitForStateLoad (reverb));
            EXPECT_TRUE (shows (! stageOn));
        }
        // The scope above has ended and let go of the lock, so the stage's loader can now finish
        // and its value takes over.
        EXPECT_TRUE (waitForStateLoad (stage));
        EXPECT_TRUE (shows (stageOn));
    }

    // The sequences end off, on, off, on, starting from a panel that shows off. From the second
    // one on, each ends opposite to the one before, so a panel that stopped following would fail.
    // The last also loads the same state twice in a row.
    const std::vector<bool> sequences[] = { { true, false }, { false, true }, { true, false, true, false }, { false, false, true } };
    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE ("back to back, " + juce::String ((int) sequence.size()) + " loads ending " + (sequence.back() ? "on" : "off"));
        for (const bool on : sequence)
            load (presets[on ? 1 : 0]);
        // The last reverb load posts the stage's; each waits for its own loader and messages.
        EXPECT_TRUE (waitForStateLoad (reverb));
        EXPECT_TRUE (waitForStateLoad (stage));
        EXPECT_TRUE (shows (sequence.back()));
    }
}

// Checks fixed layouts and graph wiring, one effect to a block. The braces end each trace and
// destroy the panel and then its processor before the next effect is made.
TEST_F (EffectPanelsTest, SimplePanelsLayOutAtTheirSizes)
{
    {
        SCOPED_TRACE ("flanger 500 x 200");
        FlangerProcessor p;
        auto panel = panelOf<FlangerUI> (p);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->waveGraph->getBounds(), Rect (15, 0, 230, 110));
        EXPECT_EQ (panel->sliders[1]->getBounds(), Rect (0, 0, 15, 110));
        EXPECT_EQ (panel->sliders[3]->getBounds(), Rect (15, 110, 230, 15));
        EXPECT_EQ (panel->sliders[0]->getBounds(), Rect (15, 129, 57, 57));
        // The knobs are a quarter of the graph's width, 230 / 4 = 57, and start at its left edge,
        // which puts the fourth at 15 + 171 = 186.
        EXPECT_EQ (panel->sliders[6]->getBounds(), Rect (15 + 3 * 57, 129, 57, 57));
        EXPECT_EQ (panel->goniometer.getBounds(), Rect (270, 0, 230, 185));
        EXPECT_EQ (panel->sliders[7]->getBounds(), Rect (255, 0, 15, 185));
        EXPECT_EQ (panel->sliders[2]->getBounds(), Rect (270, 185, 230, 15));
        EXPECT_EQ (panel->waveGraph->xParam.get(), p.getParam (3));
        EXPECT_EQ (panel->waveGraph->yParam.get(), p.getParam (1));
        EXPECT_EQ (panel->goniometer.xParam.get(), p.getParam (2));
        EXPECT_EQ (panel->goniometer.yParam.get(), p.getParam (7));
        // The queues are compared by pointer: the goniometer must read the very ones the input
        // node gives out for channels 0 and 1.
        EXPECT_EQ (panel->goniometer.left, p.getInNode().getOrCreateFifo (0));
        EXPECT_EQ (panel->goniometer.right, p.getInNode().getOrCreateFifo (1));
        EXPECT_TRUE (panel->getTooltip().startsWith ("Flanger\n"));
    }
    {
        SCOPED_TRACE ("tremolo 450 x 200");
        TremoloProcessor p;
        auto panel = panelOf<TremoloUI> (p);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->sliders[3]->getBounds(), Rect (20, 0, 200, 20));
        EXPECT_EQ (panel->sliders[0]->getBounds(), Rect (250, 0, 200, 20));
        EXPECT_EQ (panel->sliders[1]->getBounds(), Rect (0, 25, 20, 155));
        EXPECT_EQ (panel->waveGraph->getBounds(), Rect (20, 25, 425, 155));
        EXPECT_EQ (panel->sliders[2]->getBounds(), Rect (20, 180, 425, 20));
        // The text is matched to the letter, with the two spaces after the full stop.
        EXPECT_TRUE (panel->getTooltip().contains ("effect.  We use"));
    }
    {
        SCOPED_TRACE ("vibrato 450 x 200");
        VibratoProcessor p;
        auto panel = panelOf<VibratoUI> (p);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->waveGraph->getBounds(), Rect (0, 0, 450, 100));
        int k = 0;
        // The list is the order on screen, not the parameter order: k counts places of 450 / 5 =
        // 90 pixels, so slider 3 stands second at x = 90 and slider 4 last at 360.
        for (int index : { 0, 3, 1, 2, 4 })
            EXPECT_EQ (panel->sliders[index]->getBounds(), Rect (90 * k++, 104, 90, 92)) << index;
        EXPECT_EQ (panel->waveGraph->xParam.get(), p.getParam (3));
        EXPECT_EQ (panel->waveGraph->yParam.get(), p.getParam (2));
    }
    {
        SCOPED_TRACE ("chorus 450 x 200");
        ChorusProcessor p;
        auto panel = panelOf<ChorusUI> (p);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->waveGraph->getBounds(), Rect (0, 0, 450, 100));
        // Stops on a mismatch, since the loop divides the width by the number of parameters and
        // expects one slider for each. Multiplying before dividing keeps rounding from adding up:
        // with seven sliders the last would start at 2700 / 7 = 385, not 6 * 64 = 384.
        ASSERT_EQ (panel->sliders.size(), p.getNumParams());
        for (int i = 0; i < panel->sliders.size(); ++i)
            EXPECT_EQ (panel->sliders[i]->getBounds(), Rect (i * 450 / p.getNumParams(), 104, 450 / p.getNumParams(), 92)) << i;
    }
    {
        SCOPED_TRACE ("widener 400 x 300");
        StereoizerProcessor p;
        auto panel = panelOf<StereoizerUI> (p);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->goniometer.getBounds(), Rect (4, 4, 392, 292));
        // JUCE paints the child at index 0 first, so the goniometer lies behind the sliders, which
        // overlap its lower part.
        EXPECT_EQ (panel->getIndexOfChildComponent (&panel->goniometer), 0);
        // h = 280, t = 150: (380 / 4 - 8) x (280 - 150 - 8) from y = 164.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel->sliders[i]->getBounds(), Rect (14 + 95 * i, 164, 87, 122)) << i;
        EXPECT_EQ (panel->goniometer.left, p.getLeftDisplayQueue());
    }
    {
        SCOPED_TRACE ("vocoder 600 x 250");
        Vocoder p;
        auto panel = panelOf<VocoderUI> (p);
        ASSERT_NE (panel, nullptr);
        int k = 0;
        // The left edges are listed because the steps differ, 110 and then 120 pixels.
        for (int x : { 10, 120, 240 })
            EXPECT_EQ (panel->sliders[k++]->getBounds(), Rect (x, 10, 80, 80));
    }
}

// Checks the marker's position as a number for several delays, then paints a panel and looks for
// the marker in the pixels.
TEST_F (EffectPanelsTest, ChorusMarkerTrailsTheCentreLineByTheDelay)
{
    // Uses a new processor on each call, so no audio or position carries over from the last one.
    // The order matters: prepare, set the parameters, run the blocks, and only then ask a panel
    // for the marker on a width of 450.
    const auto markerFor = [] (float delayProportion, int blocks)
    {
        ChorusProcessor chorus;
        prepare (chorus);
        chorus.delay.setValueNormalised (delayProportion, false);
        chorus.depthAlias.setValueNormalised (1.0f, false);
        runBlocks (chorus, blocks);
        ChorusUI panel (chorus);
        return panel.delayMarkerX (450.0f);
    };
    EXPECT_FLOAT_EQ (markerFor (0.5f, 0), 225.0f) << "read and write positions meet";

    // Starts from the centre, so even a delay of 0 must put the marker left of it after eight
    // blocks. Each longer delay must then lie further left than the one before.
    float previous = 225.0f;
    for (const float delay : { 0.0f, 0.5f, 1.0f })
    {
        const auto x = markerFor (delay, 8);
        EXPECT_LT (x, previous) << "delay " << delay;
        previous = x;
    }

    ChorusProcessor chorus;
    prepare (chorus);
    chorus.depthAlias.setValueNormalised (1.0f, false);
    runBlocks (chorus, 8);
    ChorusUI panel (chorus);
    const auto image = paintAndSnapshot (panel, "chorus-panel");
    const int x = juce::roundToInt (panel.delayMarkerX (450.0f));
    // Keeps the marker clear of the centre line: at most 221, its search reaches column 222, while
    // the white line is looked for in 224 and 225.
    ASSERT_LT (x, 222);
    // Lines a pixel wide between pixel centres light their two neighbours by half.
    const auto mostGreen = [&] (int column)
    {
        // Green minus blue picks out the marker's colour, as white and grey have equal parts and
        // give about 0. The start value of -255 is the lowest the difference can be, so any pixel
        // replaces it.
        int best = -255;
        for (int c = column - 1; c <= column + 1; ++c)
        {
            const auto p = image.getPixelAt (c, 20);
            best = juce::jmax (best, (int) p.getGreen() - (int) p.getBlue());
        }
        return best;
    };
    EXPECT_GT (mostGreen (x), 30) << "the yellow-green marker";
    // Twelve pixels to the left serves as the comparison, so a background that was green all over
    // would not pass for a marker.
    EXPECT_LT (mostGreen (x - 12), mostGreen (x)) << "only at the marker";
    // Half of 450 is 225, the edge shared by columns 224 and 225, so the brighter of the two is
    // taken.
    EXPECT_GT (juce::jmax (image.getPixelAt (224, 20).getBrightness(), image.getPixelAt (225, 20).getBrightness()), 0.6f)
        << "the white centre line";
}

TEST_F (EffectPanelsTest, VocoderLaysOutAgainOnEveryChangeMessageGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    Vocoder vocoder;
    auto panel = panelOf<VocoderUI> (vocoder);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (showOnWindow (*panel, 600, 250));
    for (int round = 0; round < 3; ++round)
    {
        // The count is read before the message is sent, so a layout made earlier cannot satisfy
        // the wait. JUCE merges change messages that are still pending, which is why each round
        // waits for its layout before the next one sends again.
        const int before = panel->layoutCount;
        vocoder.sendChangeMessage(); // nothing moved
        EXPECT_TRUE (pumpUntil ([&]
                                { return panel->layoutCount > before; }))
            << round;
    }
}
