#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "dsp/filters/FFT_History.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace tamberlo::test;

namespace
{
constexpr double historyRate = 44100.0;
constexpr int historyBlock = 512;

// An engine prepared as a host would, with the history its owner attaches and bar recording
// switched on, and the shared transport at 120 BPM in 4/4.
struct Attached
{
    Attached()
    {
        engine.setRateAndBufferSizeDetails (historyRate, historyBlock);
        engine.prepareToPlay (historyRate, historyBlock);
        setTransport (true);
        history = std::make_unique<FFT_History> (&engine);
        engine.setBarRecording (true);
    }

    ~Attached()
    {
        history.reset();
        setTransport (true);
    }

    void setTransport (bool playing, double ppq = 0.0)
    {
        TestPlayHead host (120.0, 4, playing, ppq);
        MySharedData::getInstance()->getTransport().copyFromHost (&host);
    }

    // Blocks of a sine at a bin centre of the engine's transform, or, for a period of that many
    // samples, one whose samples repeat exactly.
    void record (int numSamples, int bin, int period = 0)
    {
        const double hz = bin * historyRate / engine.getFftSize();
        juce::AudioBuffer<float> buffer (2, historyBlock);
        juce::MidiBuffer midi;
        for (int done = 0; done < numSamples; done += historyBlock)
        {
            for (int i = 0; i < historyBlock; ++i)
            {
                const double t = period > 0 ? (double) ((written + i) % period) / (double) period : hz * (double) (written + i) / historyRate;
                const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * t);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            written += historyBlock;
            engine.process (buffer, midi);
        }
    }

    FFTProcessor engine;
    std::unique_ptr<FFT_History> history;
    juce::int64 written = 0;
};
} // namespace

TEST (FFT_History, HoldsABarOfFramesOfTheEnginesSize)
{
    Attached a;
    EXPECT_EQ (a.history->getNumFrames(), 128);
    EXPECT_EQ (a.history->getFrameSize(), a.engine.getFftSize());
    EXPECT_EQ (a.history->getThreadName(), "Frame Allocator");

    // 120 BPM in 4/4 at 44.1 kHz: 88200 samples a bar, 689 between frame starts.
    EXPECT_EQ (MySharedData::getInstance()->getSamplesPerBar(), 88200);
    EXPECT_EQ (a.history->getHop(), 689);

    FftFrame frame;
    ASSERT_TRUE (a.history->copyFrame (5, frame));
    EXPECT_EQ (frame.bins.size(), (size_t) a.engine.getFftSize());
    EXPECT_EQ (frame.samples.size(), (size_t) (2 * a.engine.getFftSize()));
    EXPECT_EQ (frame.bands.size(), 128u);
    EXPECT_EQ (frame.cepstrum.size(), 64u);
    EXPECT_FALSE (a.history->copyFrame (128, frame));
}

TEST (FFT_History, SizeChangeRebuildsTheFramesOnTheHistoryThread)
{
    Attached a;
    a.engine.setFftSize (4096);
    ASSERT_TRUE (pumpUntil ([&] { return a.history->getFrameSize() == 4096 && a.history->isThreadRunning(); }));
    FftFrame frame;
    ASSERT_TRUE (pumpUntil ([&] { return a.history->copyFrame (0, frame) && frame.bins.size() == 4096u; }));
    EXPECT_EQ (a.history->getNumFrames(), 128);
}

TEST (FFT_History, BinCentredToneHasNoPhaseDeviation)
{
    Attached a;
    constexpr int bin = 300;
    a.record (88200 + 30000, bin);

    a.history->analyseFrame (1);
    a.history->analyseFrame (2);
    FftFrame frame;
    ASSERT_TRUE (a.history->copyFrame (2, frame));

    EXPECT_NEAR (frame.records[bin].phaseDeviation, 0.0f, 2.0e-3f);
    EXPECT_GT (frame.records[bin].magnitude, 100.0f * frame.records[bin + 40].magnitude);
    // The tone is steady: its magnitude does not change between the frames.
    EXPECT_NEAR (frame.records[bin].magnitudeChange, 0.0f, 1.0e-3f * frame.records[bin].magnitude);

    // Its band carries it, and the band's neighbours far away read much less.
    int loudest = 0;
    for (int j = 1; j < 128; ++j)
        if (frame.bands[(size_t) j] > frame.bands[(size_t) loudest])
            loudest = j;
    const float hz = bin * (float) historyRate / (float) a.engine.getFftSize();
    EXPECT_NEAR (SharedConstants::convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) loudest / 128.0f), hz, 0.1f * hz);
}

TEST (FFT_History, IdenticalFramesChangeNothing)
{
    Attached a;
    // A period of 53 samples divides the hop of 689 (13 x 53): frames 1 and 2 hold the same
    // samples, so they have the same bins, bands and cepstrum.
    a.record (88200 + 30000, 0, 53);
    a.history->analyseFrame (1);
    a.history->analyseFrame (2);
    FftFrame one, two;
    ASSERT_TRUE (a.history->copyFrame (1, one));
    ASSERT_TRUE (a.history->copyFrame (2, two));
    for (int j = 0; j < 128; ++j)
        EXPECT_EQ (two.bandChange[(size_t) j], 0.0f) << j;
    for (int b = 0; b < 4096; ++b)
        ASSERT_EQ (two.records[(size_t) b].magnitudeChange, 0.0f) << b;
    EXPECT_EQ (two.cepstrum[0], 0.0f);
    for (int k = 1; k < 64; ++k)
        EXPECT_EQ (two.cepstrum[(size_t) k], one.cepstrum[(size_t) k]) << k;
    EXPECT_NE (two.cepstrum[1], 0.0f);
}

TEST (FFT_History, StoppedTransportRestsAtFrameZeroAndTheAudioThreadClearsTheRing)
{
    Attached a;
    a.record (20000, 100);
    float window[16] {};
    a.engine.readBarWindow (5000, 16, window);
    EXPECT_NE (window[0], 0.0f);

    a.setTransport (false);
    a.history->analysePendingFrames();
    EXPECT_EQ (a.history->getNextFrame(), 0);
    a.engine.readBarWindow (5000, 16, window);
    EXPECT_NE (window[0], 0.0f) << "the history only asks";

    juce::AudioBuffer<float> silent (2, historyBlock);
    silent.clear();
    juce::MidiBuffer midi;
    a.engine.process (silent, midi);
    // Cleared and restarted: the block it then recorded lies one block past the start.
    EXPECT_EQ (a.engine.getBarWriteEnd(), 2 * historyBlock);
    a.engine.readBarWindow (5000, 16, window);
    for (float v : window)
        EXPECT_EQ (v, 0.0f);
}

TEST (FFT_History, ThreadsHistoryFollowsThePlayingTransportAndStopsWhenAsked)
{
    Attached a;
    a.history->startThread();
    // More than a bar, so the write end lies past every window of frames 0 to 31.
    a.record (88200 + 40000, 50);
    // A quarter of a bar into 4/4: frame 32 is the target.
    a.setTransport (true, 1.0);
    a.record (historyBlock, 50);
    ASSERT_TRUE (pumpUntil ([&] { return a.history->getNextFrame() == 32; }, slowWorkLimitMs));
    a.history->stopCooperatively();
    EXPECT_FALSE (a.history->isThreadRunning());

    FftFrame frame;
    ASSERT_TRUE (a.history->copyFrame (10, frame));
    EXPECT_GT (frame.records[50].magnitude, 1.0f) << "frame 10 was analysed";
}

// An owner that starts the thread itself: a size change of a stopped history only flags the
// rebuild, which the thread does once started; a running one is restarted on the new size.
TEST (FFT_History, OwnerStartedHistoryStaysStoppedThroughASizeChange)
{
    Attached a;
    a.history->setOwnerStartsThread (true);
    a.engine.setFftSize (4096);
    ASSERT_TRUE (pumpPostedCalls()); // the history hears of the size by a change message
    EXPECT_FALSE (a.history->isThreadRunning());
    EXPECT_EQ (a.history->getFrameSize(), 4096);

    a.history->startThread();
    FftFrame frame;
    ASSERT_TRUE (pumpUntil ([&]
                            { return a.history->copyFrame (0, frame) && frame.bins.size() == 4096u; }));

    a.engine.setFftSize (2048);
    ASSERT_TRUE (pumpUntil ([&]
                            { return a.history->copyFrame (0, frame) && frame.bins.size() == 2048u; }));
    EXPECT_TRUE (a.history->isThreadRunning());
}

// An audio thread records bar after bar, through a change of tempo that resizes the ring on
// the audio thread, while the history analyses on its own thread: the recording laps the
// windows the history has read, and the history reads while the ring is written and resized.
TEST (FFT_History, ThreadsAudioLapsTheBarRingWhileTheHistoryAnalyses)
{
    Attached a;
    a.history->startThread();
    constexpr int bin = 50;
    const double hz = bin * historyRate / a.engine.getFftSize();

    struct Stretch
    {
        double bpm;
        int bars;
    };
    // The last stretch goes on until the history has wrapped often enough.
    const Stretch script[] = { { 120.0, 2 }, { 100.0, 2 } };

    std::atomic<bool> stop { false }, outputUntouched { true };
    std::atomic<int> stretchesDone { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, historyBlock), input (2, historyBlock);
                           juce::MidiBuffer midi;
                           juce::int64 sample = 0;
                           double ppq = 0.0;
                           for (size_t s = 0; s < std::size (script) && ! stop.load(); ++s)
                           {
                               const auto& stretch = script[s];
                               const bool last = s + 1 == std::size (script);
                               const auto length = stretch.bars * (juce::int64) (historyRate * 60.0 / stretch.bpm * 4.0);
                               for (juce::int64 done = 0; (last || done < length) && ! stop.load(); done += historyBlock)
                               {
                                   TestPlayHead head (stretch.bpm, 4, true, ppq);
                                   MySharedData::getInstance()->getTransport().copyFromHost (&head);
                                   for (int i = 0; i < historyBlock; ++i)
                                   {
                                       const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) (sample + i) / historyRate);
                                       input.setSample (0, i, v);
                                       input.setSample (1, i, v);
                                   }
                                   buffer.makeCopyOf (input, true);
                                   a.engine.process (buffer, midi);
                                   for (int c = 0; c < 2; ++c)
                                       if (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * historyBlock) != 0)
                                           outputUntouched.store (false);
                                   sample += historyBlock;
                                   ppq += historyBlock * stretch.bpm / 60.0 / historyRate;
                                   if (done + historyBlock >= length)
                                       stretchesDone.store ((int) s + 1);
                                   std::this_thread::yield();
                               }
                           } });

    // Each wrap of the history's next frame is a bar analysed; the ring has been lapped and
    // resized under it well before the fourth.
    int wraps = 0, lastFrame = a.history->getNextFrame();
    const bool analysed = pumpUntil ([&]
                                     {
                                         const int next = a.history->getNextFrame();
                                         if (next < lastFrame)
                                             ++wraps;
                                         lastFrame = next;
                                         return wraps >= 4 && stretchesDone.load() == (int) std::size (script); },
                                     slowWorkLimitMs);
    stop = true;
    audio.join();
    a.history->stopCooperatively();
    ASSERT_TRUE (analysed) << wraps << " wraps";
    EXPECT_TRUE (outputUntouched.load()) << "the engine passes its audio through";

    FftFrame frame;
    ASSERT_TRUE (a.history->copyFrame (64, frame));
    ASSERT_EQ ((int) frame.records.size(), a.engine.getFftSize());
    EXPECT_GT (frame.records[bin].magnitude, 10.0f * frame.records[bin + 200].magnitude) << "the tone was analysed";
}
