#include "core/shared/MySharedData.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/CurveGraph.h"
#include "ui/effect_editors/HistoryGraph.h"
#include "ui/effect_editors/SculptaneUI.h"
#include "ui/effect_editors/TransferCurve.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int historyW = 600, historyH = 400;

// The histories scroll only while the shared transport plays.
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        return info;
    }
};

std::shared_ptr<MySharedData> playingTransport()
{
    auto shared = MySharedData::getInstance();
    PlayingHead head;
    shared->getTransport().copyFromHost (&head);
    return shared;
}

void feedHistory (LockFreeQueue& in, LockFreeQueue& out, LockFreeQueue& gain, int count, int& phase)
{
    for (int i = 0; i < count; ++i, ++phase)
    {
        const float level = -30.0f + 20.0f * std::sin (0.05f * (float) phase);
        in.writeValue (level);
        out.writeValue (level - 6.0f);
        gain.writeValue (-6.0f);
    }
}

void feedPairs (LockFreeQueue& in, LockFreeQueue& out, int count, int& phase)
{
    for (int i = 0; i < count; ++i, ++phase)
    {
        const float level = 0.3f + 0.25f * std::sin (0.07f * (float) phase);
        in.writeValue (level);
        out.writeValue (0.7f * level);
    }
}

// One frame of the compressor's history at 600 x 400: 30 new columns (argument 0) or every
// column redrawn (argument 1, after a resize or a threshold change).
void CompHistGraphPaint (benchmark::State& state)
{
    const auto shared = playingTransport();
    CompressorProcessor compressor;
    CompHistGraph graph (&compressor);
    graph.setSize (historyW, historyH);
    juce::Image frame (juce::Image::ARGB, historyW, historyH, true);
    const bool full = state.range (0) == 1;
    int phase = 0;
    for (auto _ : state)
    {
        feedHistory (*compressor.inputHistoryQueue, *compressor.outputHistoryQueue, *compressor.gainHistoryQueue, 30, phase);
        if (full)
            graph.history.fullRedraw = true;
        graph.renderHistory (true);
        juce::Graphics g (frame);
        graph.paint (g);
    }
}
BENCHMARK (CompHistGraphPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// One frame of the transfer curve at 400 x 400 taking 100 new level pairs.
void TransferCurvePaint (benchmark::State& state)
{
    CompressorProcessor compressor;
    TransferCurve view (&compressor);
    view.setSize (400, 400);
    juce::Image frame (juce::Image::ARGB, 400, 400, true);
    int phase = 0;
    for (auto _ : state)
    {
        feedPairs (*compressor.inputLevelQueue, *compressor.outputLevelQueue, 100, phase);
        juce::Graphics g (frame);
        view.paint (g);
    }
}
BENCHMARK (TransferCurvePaint)->Unit (benchmark::kMicrosecond);

// The curve graph at 500 x 300: a rebuild of the curve and the effect's table (an edit), and
// a frame with 50 new pairs.
void CurveGraphRebuild (benchmark::State& state)
{
    SculptaneAP effect;
    CurveGraph graph (&effect);
    graph.setSize (500, 300);
    for (auto _ : state)
    {
        graph.rebuildCurvePath();
        benchmark::DoNotOptimize (graph.curvePath.getBounds());
    }
}
BENCHMARK (CurveGraphRebuild)->Unit (benchmark::kMicrosecond);

void CurveGraphPaint (benchmark::State& state)
{
    SculptaneAP effect;
    CurveGraph graph (&effect);
    graph.setSize (500, 300);
    juce::Image frame (juce::Image::ARGB, 500, 300, true);
    int phase = 0;
    for (auto _ : state)
    {
        feedPairs (*effect.inputLevelQueue, *effect.outputLevelQueue, 50, phase);
        juce::Graphics g (frame);
        graph.paint (g);
    }
}
BENCHMARK (CurveGraphPaint)->Unit (benchmark::kMicrosecond);

// One frame of the effect's history at 600 x 400 with 30 new columns.
void HistoryGraphPaint (benchmark::State& state)
{
    const auto shared = playingTransport();
    SculptaneAP effect;
    HistoryGraph graph (&effect);
    graph.setSize (historyW, historyH);
    juce::Image frame (juce::Image::ARGB, historyW, historyH, true);
    int phase = 0;
    for (auto _ : state)
    {
        feedHistory (*effect.inputMeterQueue, *effect.outputMeterQueue, *effect.gainQueue, 30, phase);
        graph.renderHistory (true);
        juce::Graphics g (frame);
        graph.paint (g);
    }
}
BENCHMARK (HistoryGraphPaint)->Unit (benchmark::kMicrosecond);
} // namespace

// The compressor panel in the history (0), response (1) or input (2) view.
static void showView (CompressorUI& panel, int view)
{
    panel.responseButton.setToggleState (view == 1, juce::dontSendNotification);
    panel.inputButton.setToggleState (view == 2, juce::dontSendNotification);
    panel.applyView();
}

// One frame of the whole compressor panel at its default size with 30 new history columns, in
// the history (0), response (1) and input (2) views.
void CompressorUIPaint (benchmark::State& state)
{
    const auto shared = playingTransport();
    CompressorProcessor compressor;
    CompressorUI panel (&compressor);
    showView (panel, (int) state.range (0));
    juce::Image frame (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    int phase = 0;
    for (auto _ : state)
    {
        feedHistory (*compressor.inputHistoryQueue, *compressor.outputHistoryQueue, *compressor.gainHistoryQueue, 30, phase);
        panel.historyGraph.renderHistory (true);
        juce::Graphics g (frame);
        panel.paintEntireComponent (g, true);
    }
}
BENCHMARK (CompressorUIPaint)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);

// The areas of a panel's showing displays, in the panel's coordinates.
juce::RectangleList<int> displayAreas (juce::Component& panel)
{
    juce::RectangleList<int> displays;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (! child->isVisible())
                continue;
            if (dynamic_cast<SyncRepaintComponent*> (child) != nullptr)
                displays.addWithoutMerging (panel.getLocalArea (child, child->getLocalBounds()));
            collect (*child);
        }
    };
    collect (panel);
    return displays;
}

// Frames of a panel that paint only its displays' areas, each after `feed`; the panel is painted
// whole once first, as it is when it opens.
void paintDisplayFrames (benchmark::State& state, juce::Component& panel, const std::function<void()>& feed)
{
    juce::Image frame (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (frame);
        panel.paintEntireComponent (g, true);
    }
    const auto displays = displayAreas (panel);
    for (auto _ : state)
    {
        feed();
        juce::Graphics g (frame);
        g.reduceClipRegion (displays);
        panel.paintEntireComponent (g, true);
    }
    state.counters["displays"] = (double) displays.getNumRectangles();
}

// What a frame of the compressor panel paints while the audio plays: only the areas of its
// showing displays (the graphs and the meters), each clipped as the framework clips a repaint;
// the full paint above is the frame after a change of view or size.
void CompressorUIFrame (benchmark::State& state)
{
    const auto shared = playingTransport();
    CompressorProcessor compressor;
    CompressorUI panel (&compressor);
    showView (panel, (int) state.range (0));
    int phase = 0;
    paintDisplayFrames (state, panel, [&]
                        {
                            feedHistory (*compressor.inputHistoryQueue, *compressor.outputHistoryQueue, *compressor.gainHistoryQueue, 30, phase);
                            feedPairs (*compressor.inputLevelQueue, *compressor.outputLevelQueue, 100, phase);
                            panel.historyGraph.renderHistory (true); });
}
BENCHMARK (CompressorUIFrame)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);

// One frame of the transfer-curve effect's panel at 700 x 450 with 30 new history columns.
void SculptaneUIPaint (benchmark::State& state)
{
    const auto shared = playingTransport();
    SculptaneAP effect;
    SculptaneUI panel (&effect);
    panel.setSize (700, 450);
    juce::Image frame (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    int phase = 0;
    for (auto _ : state)
    {
        feedHistory (*effect.inputMeterQueue, *effect.outputMeterQueue, *effect.gainQueue, 30, phase);
        panel.history.renderHistory (true);
        juce::Graphics g (frame);
        panel.paintEntireComponent (g, true);
    }
}
BENCHMARK (SculptaneUIPaint)->Unit (benchmark::kMicrosecond);

// The same panel's frame while the audio plays: its displays' areas only.
void SculptaneUIFrame (benchmark::State& state)
{
    const auto shared = playingTransport();
    SculptaneAP effect;
    SculptaneUI panel (&effect);
    panel.setSize (700, 450);
    int phase = 0;
    paintDisplayFrames (state, panel, [&]
                        {
                            feedHistory (*effect.inputMeterQueue, *effect.outputMeterQueue, *effect.gainQueue, 30, phase);
                            feedPairs (*effect.inputLevelQueue, *effect.outputLevelQueue, 50, phase);
                            panel.history.renderHistory (true); });
}
BENCHMARK (SculptaneUIFrame)->Unit (benchmark::kMicrosecond);
