/*
 * Stresses two displays while an audio thread feeds the objects behind them. One test turns a
 * limiter's controls and paints its strip while the limiter works on noise. The other paints a
 * spectrogram from a history that analyses on its own thread, and changes the FFT size as new
 * frames arrive. Both loops run until set amounts of audio and drawing have been reached, with an
 * upper bound so that a stall ends in a failed check instead of a hang.
 */
#include "GraphTestSupport.h"

#include "core/processor/SimpleLimiter.h"
#include "effects/time/AudioVisualAP.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/LimiterControl.h"
#include "ui/effect_editors/Spectrogram.h"

#include <thread>

using namespace tamberlo::test;

namespace visualiser_threads_test
{
constexpr double visualiserThreadsRate = 44100.0;
constexpr int visualiserThreadsBlock = 256;

class VisualiserThreads : public GraphWindowTest
{
protected:
    void TearDown() override
    {
        stopSharedTransport (*shared);
        GraphWindowTest::TearDown();
    }
};

// Paints the component and its children into an off-screen image of the component's own size, so
// the caller must give it a size first. No window is needed.
void paintVisualiserComponent (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}
} // namespace visualiser_threads_test

using namespace visualiser_threads_test;

// The message thread moves every control of the strip and paints it while an audio thread
// limits noise with the same limiter.
TEST_F (VisualiserThreads, LimiterStripMovesWhileTheAudioThreadLimits)
{
    shared->setHostSampleRate ((float) visualiserThreadsRate);
    SimpleLimiter limiter;
    LimiterControl strip (limiter);
    strip.setSize (80, 300);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, visualiserThreadsBlock);
                           // The fixed seed gives the same noise on every run.
                           juce::Random random (3);
                           while (! stop.load())
                           {
                               // Fresh noise for each block, since the limiter works in place.
                               // nextFloat lies in 0 to 1, so the samples span -1 up to just under
                               // 1.
                               for (int c = 0; c < 2; ++c)
                                   for (int i = 0; i < visualiserThreadsBlock; ++i)
                                       buffer.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);
                               limiter.process (buffer);
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    // At least 200 rounds, and more until the audio thread has finished 50 blocks, so a late start
    // of that thread cannot leave the test without overlap.
    for (int round = 0; round < 200 || blocks.load() < 50; ++round)
    {
        // Synchronous notification runs the slider's listeners inside the call, while the audio
        // thread may be in the middle of a block. The ceiling steps from -12 to -3 and repeats
        // every ten rounds.
        strip.ceilingSlider.setValue (-12.0 + (round % 10), juce::sendNotificationSync);
        strip.attackSlider.setValue (0.1 + (round % 20), juce::sendNotificationSync);
        // Steps from 5 to 495 in tens. The three sliders repeat after 10, 20 and 50 rounds, so
        // their combinations vary.
        strip.releaseSlider.setValue (5.0 + 10.0 * (round % 50), juce::sendNotificationSync);
        // triggerClick only posts the click. It takes effect when messages are pumped at the end
        // of the round.
        if (round % 7 == 0)
            strip.enableButton.triggerClick();
        paintVisualiserComponent (strip);
        pumpMessages (1);
        // Keeps the loop from running forever if the audio thread never reaches 50 blocks.
        if (round > 100000)
            break;
    }
    stop = true;
    audio.join();
    EXPECT_GE (blocks.load(), 50);
    // A NaN or infinity in the gain would show that a change of settings had spoiled the limiter's
    // running state.
    EXPECT_TRUE (std::isfinite (limiter.getGain()));
}

// The spectrogram paints while the visualiser's history analyses on "Frame Allocator" and
// the engine's size changes under it (the history rebuilds its frames each time).
TEST_F (VisualiserThreads, SpectrogramPaintsWhileTheHistoryAnalysesAndTheSizeChanges)
{
    shared->setHostSampleRate ((float) visualiserThreadsRate);
    // Declared before the view, so the history whose address the view is given outlives it.
    AudioVisualAP visual;
    visual.setRateAndBufferSizeDetails (visualiserThreadsRate, visualiserThreadsBlock);
    visual.prepareToPlay (visualiserThreadsRate, visualiserThreadsBlock);
    ASSERT_TRUE (pumpPostedCalls());
    auto& history = visual.getHistory();
    Spectrogram view (&history);
    view.setSize (256, 200);

    // The audio runs on past two bars, so the recording laps the frames the history read.
    const int oneBar = shared->getSamplesPerBar();
    // A bar of zero would make the two-bar condition below true at once, and the recording would
    // never lap.
    ASSERT_GT (oneBar, 0);
    // The history's thread starts once audio has flowed, then builds its frames at the
    // engine's size; the bar's audio starts after that.
    {
        // This one block is processed on the test's own thread, before the audio thread exists, so
        // processBlock is never entered twice at once.
        juce::AudioBuffer<float> silence (2, visualiserThreadsBlock);
        juce::MidiBuffer none;
        silence.clear();
        visual.processBlock (silence, none);
    }
    ASSERT_TRUE (pumpUntil ([&]
                            { return history.isThreadRunning(); },
                            slowWorkLimitMs));
    FftFrame built;
    // Frame 0 must be copyable and already have the engine's size. Otherwise the size changes
    // below could begin before there was anything to rebuild.
    ASSERT_TRUE (pumpUntil ([&]
                            { return history.copyFrame (0, built) && (int) built.bins.size() == visual.getEngine().getFftSize(); },
                            slowWorkLimitMs));

    std::atomic<bool> stop { false };
    // Samples handed over so far. Only the audio thread writes it, so a plain load and store is
    // enough there.
    std::atomic<juce::int64> written { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, visualiserThreadsBlock);
                           juce::MidiBuffer midi;
                           while (! stop.load())
                           {
                               const auto start = written.load();
                               // At 120 beats a minute two quarter notes pass each second: sample
                               // 22050 gives position 1.0.
                               TestPlayHead head (120.0, 4, true, (double) start * 2.0 / visualiserThreadsRate);
                               shared->getTransport().copyFromHost (&head);
                               for (int c = 0; c < 2; ++c)
                                   for (int i = 0; i < visualiserThreadsBlock; ++i)
                                       buffer.setSample (c, i, 0.01f * (float) std::sin (0.14 * (double) (start + i)));
                               visual.processBlock (buffer, midi);
                               // Stored after processing, so the count covers only audio the
                               // visualiser has really received.
                               written.store (start + visualiserThreadsBlock);
                               // A block lasts about 5.8 ms, so a 3 ms pause lets the audio run at
                               // up to about twice real time while leaving the history room to
                               // analyse.
                               std::this_thread::sleep_for (std::chrono::milliseconds (3));
                           } });

    // The sizes go both up and down, so the frames have to grow and shrink.
    const int sizes[] = { 2048, 4096, 1024, 8192 };
    int changes = 0, framesSeen = 0, lastFrame = history.getNextFrame();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) slowWorkLimitMs;
    while ((changes < 4 || framesSeen < 8 || written.load() < 2 * oneBar) && juce::Time::getMillisecondCounter() < end)
    {
        paintVisualiserComponent (view);
        const int next = history.getNextFrame();
        // Any change of the index counts, even one that goes back. Several frames finished between
        // two looks count as one.
        if (next != lastFrame)
        {
            ++framesSeen;
            lastFrame = next;
        }
        // Two more frames must be seen before each change: the sizes are set at 2, 4, 6 and 8
        // frames. The test on changes also keeps the index inside the array.
        if (framesSeen >= 2 * (changes + 1) && changes < 4)
            visual.getEngine().setFftSize (sizes[changes++], true);
        pumpMessages (2);
    }
    stop = true;
    audio.join();
    // If the time limit ended the loop early, these checks tell which goal was missed.
    EXPECT_EQ (changes, 4);
    EXPECT_GE (framesSeen, 8);
    EXPECT_GE (written.load(), 2 * oneBar);
    // One more paint with the audio stopped, after the last size change.
    paintVisualiserComponent (view);
}
