#include "core/processor/SimpleLimiter.h"
#include "dsp/filters/FFTProcessor.h"
#include "dsp/filters/FFT_History.h"
#include "ui/effect_editors/LimiterControl.h"
#include "ui/effect_editors/Spectrogram.h"

#include <benchmark/benchmark.h>

namespace
{
// One whole paint of a spectrogram over a history of 4096-point frames: with the write index a
// full ring ahead (127 new columns, every frame copied and turned into pixels, as after the view
// was out of sight) when the first argument is 1, with no new frame (what an exposed or resized
// view paints) when it is 0; at the picture's largest, 1024 x 720, and at the visualiser
// panel's 600 x 300.
void SpectrogramPaintAt (benchmark::State& state, int width, int height)
{
    FFTProcessor engine;
    engine.setFftSize (4096, true);
    FFT_History history (&engine); // never started: its frames stay as built
    history.reinitialise();
    Spectrogram view (&history);
    view.setSize (width, height);
    juce::Image target (juce::Image::ARGB, width, height, true);
    const bool newColumns = state.range (0) == 1;
    for (auto _ : state)
    {
        if (newColumns)
            view.lastColumn = (history.getNextFrame() + 1) % FFT_History::frameCount;
        juce::Graphics g (target);
        view.paint (g);
    }
}

void SpectrogramPaint (benchmark::State& state)
{
    SpectrogramPaintAt (state, 1024, 720);
}
BENCHMARK (SpectrogramPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void SpectrogramPanelPaint (benchmark::State& state)
{
    SpectrogramPaintAt (state, 600, 300);
}
BENCHMARK (SpectrogramPanelPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// A blank of the same view with one new frame, as the window paints it: the strip its blank
// repaints (the new column and the cursor's way), clipped, not the whole picture.
void SpectrogramBlankWithOneNewColumn (benchmark::State& state)
{
    FFTProcessor engine;
    engine.setFftSize (4096, true);
    FFT_History history (&engine);
    history.reinitialise();
    Spectrogram view (&history);
    view.setSize (1024, 720);
    juce::Image target (juce::Image::ARGB, 1024, 720, true);
    const int frames = history.getNumFrames();
    const int x0 = (frames - 1) * view.getWidth() / frames;
    const auto strip = juce::Rectangle<int>::leftTopRightBottom (x0 - 4, 0, view.getWidth(), view.getHeight());
    for (auto _ : state)
    {
        view.lastColumn = (history.getNextFrame() + frames - 1) % frames;
        juce::Graphics g (target);
        g.reduceClipRegion (strip);
        view.paint (g);
    }
}
BENCHMARK (SpectrogramBlankWithOneNewColumn)->Unit (benchmark::kMicrosecond);

// One paint of the limiter strip at 80 x 300 while it shows a reduction.
void LimiterStripPaint (benchmark::State& state)
{
    SimpleLimiter limiter (-12.0f, 44.1f, 4410.0f);
    juce::AudioBuffer<float> loud (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            loud.setSample (c, i, i % 2 == 0 ? 0.9f : -0.9f);
    limiter.process (loud);
    LimiterControl strip (limiter);
    strip.setSize (80, 300);
    juce::Image target (juce::Image::ARGB, 80, 300, true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        strip.paintEntireComponent (g, false);
    }
}
BENCHMARK (LimiterStripPaint)->Unit (benchmark::kMicrosecond);
} // namespace
