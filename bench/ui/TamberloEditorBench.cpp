/*
 * Times painting of the whole instrument editor while the processor keeps playing. The clips are
 * loaded one player at a time, each waited for on the message loop, before playback is prepared
 * and the editor is made. In the timed loop the processor advances one block with the timer
 * paused, then the editor paints the state that results.
 */
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "ui/shell/TamberloEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double editorBenchRate = 44100.0;
// At 44100 Hz this is exactly 10 ms of audio for each frame.
constexpr int editorBenchBlock = 441;
constexpr int editorBenchClip = 30 * 44100;

// One frame of the main instrument panel at 720 x 564, five clips loaded and a combo run
// going (a block runs between frames, untimed). The goal is 4 ms or less.
void TamberloEditorFrame (benchmark::State& state)
{
    TamberloProcessor processor;
    juce::AudioBuffer<float> clip (2, editorBenchClip);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < editorBenchClip; ++i)
            clip.setSample (c, i, 0.5f * std::sin (0.02f * (float) i) * std::sin (0.0001f * (float) i));
    for (int p = 0; p < processor.getNumSamplePlayers(); ++p)
    {
        auto* player = processor.getSamplePlayer (p);
        player->setClip (clip);
        for (int tries = 0; player->getClipLength() != editorBenchClip && tries < 6000; ++tries)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    processor.prepareToPlay (editorBenchRate, editorBenchBlock);
    processor.getFadeSequence (0)->addNote (0.0, 1.0);

    juce::AudioBuffer<float> buffer (2, editorBenchBlock);
    juce::MidiBuffer midi;
    TamberloEditor editor (&processor);
    juce::Image image (juce::Image::ARGB, TamberloEditor::defaultWidth, TamberloEditor::defaultHeight, true);
    int runs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A counter below zero is taken to mean that no combo is running, so the next one is
        // pressed, wrapping round after the last.
        if (processor.getComboCounter() < 0)
        {
            processor.pressCombo (runs % TamberloProcessor::numCombos);
            ++runs;
        }
        buffer.clear();
        processor.process (buffer, midi);
        state.ResumeTiming();

        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["runs"] = (double) runs;
    // The shared data must not keep a pointer to this processor, which is destroyed on return.
    processor.getSharedData()->setFocusedProcessor (nullptr);
}
BENCHMARK (TamberloEditorFrame)->Unit (benchmark::kMillisecond);
} // namespace
