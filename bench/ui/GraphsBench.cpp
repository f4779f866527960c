/*
 * Times one frame each of the filter graph, the spectrum view, the two scopes and the wave graph.
 * Each benchmark builds and sizes its view ahead of the loop, so the setup is not part of the
 * figures. Where a view needs new data for a frame, it is fed with the timer paused. There are two
 * ways to feed: whole blocks of a tone sent through the filter effect, or values written straight
 * into a queue until it has no room left.
 */
#include "core/chain/GainProcessor.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/time/WaveGenProcessor.h"
#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double graphBenchRate = 44100.0;
constexpr int graphBenchBlock = 512;

// The caller's index runs on from call to call, so successive blocks join into one unbroken sine.
// A step of 0.14 radians at 44100 Hz is a tone of about 983 Hz.
void feedTone (FlowFilterProcessor& effect, int& index)
{
    juce::AudioBuffer<float> buffer (2, graphBenchBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < graphBenchBlock; ++i, ++index)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * std::sin (0.14f * (float) index));
    effect.process (buffer, midi);
}

// Tops the queue up instead of writing a fixed count, so a queue that is still full gets nothing.
// The loop ends only when no space is left, so nothing may drain the queue meanwhile.
void fillQueue (LockFreeQueue& queue, float phase)
{
    for (int i = 0; queue.getFreeSpace() > 0; ++i)
        queue.writeValue (std::sin (phase + 0.05f * (float) i));
}

// One frame of the filter graph at 720 x 400: the stored response, range, curve and spectrum;
// with a new response every frame when the argument is 1 (a knob being turned).
void FilterGraphRender (benchmark::State& state)
{
    FlowFilterProcessor effect;
    effect.prepare (graphBenchRate, graphBenchBlock);
    FilterGraph graph (effect);
    graph.setSize (720, 400);
    const bool newResponse = state.range (0) == 1;
    for (auto _ : state)
    {
        // Marked again before each render, so that every frame of this variant meets a changed
        // response and not just the first.
        if (newResponse)
            effect.getFilter().responseDirty.store (true);
        graph.renderFrame();
    }
}
BENCHMARK (FilterGraphRender)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// The render thread's cycle of a 1024 px view (512 x 200 render, 512 points) on fresh audio,
// and the message thread's draw of it.
void SpectrumViewRenderCycle (benchmark::State& state)
{
    FlowFilterProcessor effect;
    effect.prepare (graphBenchRate, graphBenchBlock);
    FFTGraphView view (&effect.getAnalyser()); // never started: no message loop runs here
    view.setRenderSize (1024, 400);
    int index = 0;
    for (auto _ : state)
    {
        // Four blocks of 512 make 2048 new samples per channel for each cycle, produced off the
        // clock.
        state.PauseTiming();
        for (int b = 0; b < 4; ++b)
            feedTone (effect, index);
        state.ResumeTiming();
        benchmark::DoNotOptimize (view.renderCycle());
    }
}
BENCHMARK (SpectrumViewRenderCycle)->Unit (benchmark::kMicrosecond);

void SpectrumViewDraw (benchmark::State& state)
{
    FlowFilterProcessor effect;
    effect.prepare (graphBenchRate, graphBenchBlock);
    FFTGraphView view (&effect.getAnalyser());
    view.setRenderSize (1024, 400);
    int index = 0;
    for (int b = 0; b < 4; ++b)
        feedTone (effect, index);
    // Run by hand once, so that the loop draws the same finished spectrum each time and no
    // analysis is timed.
    view.renderCycle();
    juce::Image target (juce::Image::ARGB, 1024, 400, true);
    juce::Graphics g (target);
    for (auto _ : state)
        view.draw (g);
}
BENCHMARK (SpectrumViewDraw)->Unit (benchmark::kMicrosecond);

// Both scopes, each frame reading a full queue.
void OscilloscopeFullQueue (benchmark::State& state)
{
    GainProcessor gain;
    OscScope scope (&gain);
    scope.setSize (600, 150);
    juce::Image target (juce::Image::ARGB, 600, 150, true);
    juce::Graphics g (target);
    // A paint ahead of the loop keeps any first-time work of the scope out of the figures.
    scope.paint (g);
    // The scope was given the gain and not a queue, so the values go in through the gain's output
    // node.
    auto feed = gain.getOutNode().getOrCreateFifo (0);
    float phase = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillQueue (*feed, phase += 0.3f);
        state.ResumeTiming();
        scope.paint (g);
    }
}
BENCHMARK (OscilloscopeFullQueue)->Unit (benchmark::kMicrosecond);

void GoniometerFullQueues (benchmark::State& state)
{
    LockFreeQueue::Ptr left (new LockFreeQueue()), right (new LockFreeQueue());
    Goniometer scope (left, right);
    scope.setSize (300, 300);
    float phase = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillQueue (*left, phase += 0.3f);
        // The phase has already moved on in the line above, so the right side leads the left by
        // one radian: 0.3 against 1.3 in the first frame. With equal phases the figure would
        // collapse from an ellipse to a straight line.
        fillQueue (*right, phase + 1.0f);
        state.ResumeTiming();
        scope.renderFrame();
    }
}
BENCHMARK (GoniometerFullQueues)->Unit (benchmark::kMicrosecond);

// A 300 px wave graph drawing its LFO's queue, and its shape without one.
void WaveGraphRender (benchmark::State& state)
{
    WaveGenProcessor lfo;
    WaveGeneratorGraph graph (lfo.getGenerator());
    const bool withQueue = state.range (0) == 1;
    if (withQueue)
        graph.queue = lfo.getDisplayQueue();
    graph.setSize (300, 100);
    float phase = 0.0f;
    for (auto _ : state)
    {
        // Without a queue the timer is not paused at all, so argument 0 is also free of the cost
        // of pausing and resuming.
        if (withQueue)
        {
            state.PauseTiming();
            fillQueue (*graph.queue, phase += 0.3f);
            state.ResumeTiming();
        }
        graph.renderFrame();
    }
}
BENCHMARK (WaveGraphRender)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
