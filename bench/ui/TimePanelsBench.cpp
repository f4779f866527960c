/*
 * Times the drawing of recorded audio in the glitch and stutter panels. Both benchmarks set the
 * shared host rate, prepare the processor and record a tone along a simulated transport, then draw
 * from what was captured. The host rate goes back to zero at the end.
 */
#include "core/processor/CustomPlayHead.h"
#include "core/shared/MySharedData.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "ui/effect_editors/GlitchMachineUI.h"
#include "ui/effect_editors/StutterUI.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double benchRate = 44100.0;
constexpr int benchBlock = 512;

// Reports one fixed position for its whole life, so a new one is made for each block.
class PlayingHead : public juce::AudioPlayHead
{
public:
    explicit PlayingHead (double ppq)
    {
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
    }
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// Blocks of a sine along a playing 120 bpm transport, until the processor has recorded this many.
void record (InternalPlugin& p, MySharedData& shared, int samples)
{
    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    // Whole blocks are processed, so the count is rounded up: 176400 samples take 345 blocks,
    // which is 176640.
    for (int done = 0; done < samples; done += benchBlock)
    {
        // At 120 bpm two beats pass each second, so sample 88200 falls on beat 4, the end of a 4/4
        // bar.
        PlayingHead head ((double) done * 2.0 / benchRate);
        shared.getTransport().copyFromHost (&head);
        // The level depends on the block's start, so it changes between blocks, with peaks of 0.5,
        // 1.0 and 1.5 in turn.
        for (int i = 0; i < benchBlock; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * (float) std::sin (0.01 * (done + i)) * (float) (1 + (done / 20000) % 3));
        p.processBlock (buffer, midi);
    }
}

// One paint of the glitch machine's input view at its panel size with both bars captured.
void StutterViewerPaint (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate ((float) benchRate);
    GlitchProcessor glitch;
    glitch.setRateAndBufferSizeDetails (benchRate, benchBlock);
    glitch.prepareToPlay (benchRate, benchBlock);
    record (glitch, *shared, 2 * 88200);
    StutterViewer viewer (glitch);
    viewer.setSize (421, 75);
    juce::Image target (juce::Image::ARGB, 421, 75, true);
    juce::Graphics g (target);
    for (auto _ : state)
        viewer.paint (g);
    shared->setHostSampleRate (0.0f);
}
BENCHMARK (StutterViewerPaint)->Unit (benchmark::kMillisecond);

// One pass of the stutter's measure view over a whole recorded measure, at the panel's size.
void MeasureViewerPass (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate ((float) benchRate);
    StutterProcessor stutter;
    stutter.setRateAndBufferSizeDetails (benchRate, benchBlock);
    stutter.prepareToPlay (benchRate, benchBlock);
    StutterUI::MeasureViewer viewer (stutter);
    viewer.setSize (632, 117);
    // One block less than the bar keeps the rounding inside it: 172 blocks reach sample 88064,
    // while asking for 88200 would run on to 88576.
    record (stutter, *shared, 88200 - benchBlock);
    viewer.takeRecordedLevels();
    const int end = viewer.recordPosition;
    for (auto _ : state)
    {
        // Rewinds the drawing state, as otherwise the passes after the first would find no new
        // columns to draw.
        viewer.drawnUpTo = 0;
        viewer.lastPoint = {};
        viewer.recordPosition = end;
        viewer.drawNewColumns();
    }
    shared->setHostSampleRate (0.0f);
}
BENCHMARK (MeasureViewerPass)->Unit (benchmark::kMillisecond);
} // namespace
