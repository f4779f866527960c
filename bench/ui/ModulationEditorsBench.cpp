/*
 * Times painting of the modulation UI: the row of modulators, the editor of one modulator at a
 * time, and two graphs on their own. Each benchmark builds its component, gives it a size and
 * passes it to one shared loop that paints into an off-screen image. The components that need a
 * processor get a gain effect from the factory, after the UI factories are registered.
 */
#include "core/chain/GainProcessor.h"
#include "core/processor/InternalPlugin.h"
#include "ui/modulation/EnvFollModUI.h"
#include "ui/modulation/ModRow.h"
#include "ui/modulation/SeqModUI.h"
#include "ui/shell/UiFactories.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int editorWidth = 242, editorHeight = 186;

// The image takes its size from the component, so the component must be sized before the call.
// Passing true paints it at full strength whatever its own alpha is.
void paintFrames (benchmark::State& state, juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    }
}

// One frame of the modulator row with 8 slots, 4 of them pinned open. Goal: under 4 ms.
void ModRowFrame (benchmark::State& state)
{
    registerUiFactories();
    std::unique_ptr<InternalPlugin> processor (InternalPlugin::createEffect (GainProcessor::typeId));
    // Clears the modulators first, so that the count and kinds depend on the calls below alone.
    processor->setModulatorCount (0);
    const int kinds[] = { AutoMod::lfo, AutoMod::adsr, AutoMod::sequencer, AutoMod::envelopeFollower };
    // The kinds repeat every four, so modulators 0 to 3 and 4 to 7 each hold one of every kind in
    // the list.
    for (int i = 0; i < 8; ++i)
        processor->addModulator (kinds[i % 4]);
    ModRow row (processor.get());
    row.setSize (1400, 210);
    row.rebuildRows();
    for (int i = 4; i < row.getNumContainers(); ++i)
        row.getContainer (i)->pinButton.setToggleState (false, juce::sendNotificationSync);
    row.resized();
    // Jumps running animations to their end positions; the paint loop dispatches no messages, so
    // they would otherwise stay part of the way.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    paintFrames (state, row);
}
BENCHMARK (ModRowFrame)->Unit (benchmark::kMicrosecond);

// One frame of each kind's editor at its slot size. Goal: under 2 ms each.
void ModKindEditorFrame (benchmark::State& state)
{
    registerUiFactories();
    const int kind = (int) state.range (0);
    std::unique_ptr<InternalPlugin> processor (InternalPlugin::createEffect (GainProcessor::typeId));
    processor->setModulatorCount (0);
    auto mod = processor->addModulator (kind);
    std::unique_ptr<juce::Component> editor (mod->createEditor());
    if (editor == nullptr)
    {
        state.SkipWithError ("no editor");
        return;
    }
    editor->setSize (editorWidth, editorHeight);
    state.SetLabel (AutoMod::getKindName (kind).toStdString());
    paintFrames (state, *editor);
}
BENCHMARK (ModKindEditorFrame)
    ->Arg (AutoMod::none)
    ->Arg (AutoMod::lfo)
    ->Arg (AutoMod::envelopeFollower)
    ->Arg (AutoMod::adsr)
    ->Arg (AutoMod::sequencer)
    ->Arg (AutoMod::curve)
    ->Arg (AutoMod::audioRate)
    ->Unit (benchmark::kMicrosecond);

// The follower's history graph (scrolls 2 pixels a frame) and the sequencer's step graph.
// Goal: under 1 ms a frame.
void ModHistoryGraphFrame (benchmark::State& state)
{
    // The graph refers to the follower, which is declared first and so is released last.
    EnvFollMod::Ptr follower (new EnvFollMod());
    EnvFollModUI::HistGraph graph (*follower);
    graph.setSize (200, 90);
    paintFrames (state, graph);
}
BENCHMARK (ModHistoryGraphFrame)->Unit (benchmark::kMicrosecond);

void ModStepGraphFrame (benchmark::State& state)
{
    SeqMod::Ptr seq (new SeqMod());
    SeqModUI::ModGraph graph (*seq);
    graph.setSize (234, 110);
    paintFrames (state, graph);
}
BENCHMARK (ModStepGraphFrame)->Unit (benchmark::kMicrosecond);
} // namespace
