#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/UiFactories.h"

#include <benchmark/benchmark.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// One frame of the instrument's editor at its opening size: the bar, its light and grain, the
// main panel. The goal is 2 ms or less (4 ms after a move).
void InstrumentEditorPaint (benchmark::State& state)
{
    // As the plug-in's entry point does before its first processor.
    registerUiFactories();
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* instrument = dynamic_cast<InternalPlugin*> (processor.get());
    // Every run opens at the default size, scaled just below 1: the last run's editor wrote
    // its width back, and a reopened editor would be at the layout's own size.
    if (instrument != nullptr)
        MySharedData::getInstance()->getSettings (instrument->getName()).removeProperty ("width", nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instrument != nullptr ? instrument->createEditor() : nullptr);
    if (editor == nullptr)
    {
        state.SkipWithError ("no editor: the UI is not registered");
        return;
    }
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    for (auto _ : state)
    {
        // A moved window: the light is drawn afresh every frame, the worst case.
        if (frame != nullptr && state.range (0) == 1)
            frame->getLayout().invalidateLight();
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
    state.counters["width"] = (double) editor->getWidth();
    editor.reset();
    instrument->stopLoaderThread();
}
BENCHMARK (InstrumentEditorPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
