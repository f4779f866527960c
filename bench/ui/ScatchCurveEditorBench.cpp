/*
 * Times painting of the scratch curve editor over a processor with a long clip, a cue, fade notes
 * and a zigzag curve. The clip has to reach the player before the cue is set and the editor is
 * made, so the setup runs the message loop until the length matches.
 */
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "ui/shell/ScatchCurveEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int scratchBenchWidth = 640;
constexpr int scratchBenchHeight = 300;
constexpr double scratchBenchRate = 44100.0;
constexpr int scratchClipSeconds = 60;

// One paint of the scratch editor at 640 x 300 on a 60 s clip: audio outline, fade blocks,
// shaded curve and grid, with a fade note and a bent five-point curve.
void ScatchCurveEditorPaint (benchmark::State& state)
{
    TamberloProcessor processor;
    auto* player = processor.getFocusedPlayer();
    juce::AudioBuffer<float> clip (2, (int) scratchBenchRate * scratchClipSeconds);
    // The slow sine shapes the level into swells of about 2.4 s, some 25 over the clip, so the
    // outline is not a flat band.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (c, i, 0.5f * std::sin (0.01f * (float) i) * std::sin (0.00003f * (float) i));
    player->setClip (clip);
    // Gives up after 6000 turns of 10 ms, about a minute, and goes on with whatever the player
    // holds; the clip_s counter then shows the length really used.
    for (int tries = 0; player->getClipLength() != clip.getNumSamples() && tries < 6000; ++tries)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    player->getCueControl().setCue (processor.getCueIndex(), 0.25f);

    processor.getFadeSequence (processor.getScratchIndex())->addNote (0.0, 1.0);
    processor.getFadeSequence (processor.getScratchIndex())->addNote (2.0, 3.5);
    processor.getCombo (processor.getCurrentCombo()).playFade.store (true);

    auto* curve = processor.getScratchCurve (processor.getScratchIndex());
    // The point count is changed by a round trip through the saved state, with just numPts
    // replaced in between.
    juce::ValueTree tree ("curve");
    curve->saveState (tree);
    tree.setProperty ("numPts", 5, nullptr);
    curve->loadState (tree);
    {
        const Curve::PointArray::ScopedLockType lock (curve->points.getLock());
        for (int i = 0; i < curve->points.size(); ++i)
        {
            // Five points lie at 0, 0.25, 0.5, 0.75 and 1, so the divisor must stay one less than
            // numPts. The heights alternate between 0.1 and 0.9.
            curve->points[i]->x = (float) i / 4.0f;
            curve->points[i]->y = i % 2 == 0 ? 0.1f : 0.9f;
            curve->points[i]->curve_y = 0.2f;
        }
    }
    // The points were written directly, so the path is rebuilt from them before the editor is
    // made.
    curve->rebuildPath (0.0f, 1.0f);

    TamberloEditor::ScatchCurveEditor editor (&processor, curve);
    editor.setSize (scratchBenchWidth, scratchBenchHeight);
    juce::Image image (juce::Image::ARGB, scratchBenchWidth, scratchBenchHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["clip_s"] = (double) player->getClipLength() / scratchBenchRate;
}
BENCHMARK (ScatchCurveEditorPaint)->Unit (benchmark::kMicrosecond);
} // namespace
