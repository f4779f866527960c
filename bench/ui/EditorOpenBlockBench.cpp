#include "core/processor/InternalPlugin.h"
#include "ui/shell/UiFactories.h"

#include "../BenchSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The master's block with its editor closed (0) and open (1). The message loop gets a turn
// every 32 blocks, untimed, in both cases: with the editor open its timers, meters and
// repaints run there and read what the blocks publish.
void masterBlockWithEditor (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    registerUiFactories();
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    auto* instrument = dynamic_cast<InternalPlugin*> (master.get());
    if (instrument == nullptr)
    {
        state.SkipWithError ("no instrument");
        return;
    }

    master->setRateAndBufferSizeDetails (sampleRate, blockSize);
    master->prepareToPlay (sampleRate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (state.range (0) == 1)
    {
        editor.reset (instrument->createEditor());
        if (editor == nullptr)
        {
            state.SkipWithError ("no editor: the UI is not registered");
            return;
        }
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    tamberlo::bench::NoiseBank noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        midi.clear();
        master->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        if (++block % 32 == 0)
        {
            state.PauseTiming();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            state.ResumeTiming();
        }
    }

    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
    if (editor != nullptr)
        instrument->editorBeingDeleted (editor.get());
    editor.reset();
    master->releaseResources();
    instrument->stopLoaderThread();
}
} // namespace

BENCHMARK (masterBlockWithEditor)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
