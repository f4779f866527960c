#include "effects/time/AudioVisualAP.h"
#include "core/shared/SharedConstants.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace tamberlo::test;

namespace
{
constexpr int visualBlock = 512;
constexpr double visualToneHz = 1000.0;

// The shared rate and a playing 120 BPM 4/4 transport that the blocks move on, restored to
// no rate and a stopped transport afterwards.
struct VisualTransport
{
    explicit VisualTransport (float rate)
        : deviceRate (shared->getDeviceSetup().sampleRate)
    {
        // Without a host rate the device set-up's counts; for rate 0 both are 0.
        shared->setHostSampleRate (rate);
        if (rate == 0.0f)
            shared->getDeviceSetup().sampleRate = 0.0;
        publish (0.0);
    }

    ~VisualTransport()
    {
        TestPlayHead stopped (120.0, 4, false);
        shared->getTransport().copyFromHost (&stopped);
        shared->setHostSampleRate (0.0f);
        shared->getDeviceSetup().sampleRate = deviceRate;
    }

    void publish (double ppq)
    {
        TestPlayHead head (120.0, 4, true, ppq);
        shared->getTransport().copyFromHost (&head);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    double deviceRate;
};

// Stereo noise with a 1 kHz tone on top, different in each channel.
void fillVisualBlock (juce::AudioBuffer<float>& buffer, juce::Random& random, juce::int64 start)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto tone = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * visualToneHz * (double) (start + i) / effectRate);
        buffer.setSample (0, i, tone + 0.01f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, tone + 0.01f * (random.nextFloat() - 0.5f));
    }
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// How often the visualiser looks whether its history's thread is wanted.
constexpr int visualStartPollMs = 50;

// The display point whose weighting range holds the tone, on the shared mel axis.
int tonePoint (int numPoints)
{
    return juce::roundToInt (SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, (float) visualToneHz) * (float) numPoints);
}
} // namespace

// Built by the factory: its engine at 4096 with bar recording on, the history of 128 frames
// on it, no parameters of its own, and no thread yet.
TEST (AudioVisual, BuiltWithItsEngineAndHistoryAndNoThread)
{
    auto visual = makeTimeEffect<AudioVisualAP>();
    ASSERT_NE (visual, nullptr);
    EXPECT_EQ (visual->getName(), "AudioVisual");
    EXPECT_EQ (visual->getNumParams(), 0);
    EXPECT_EQ (visual->getEngine().getFftSize(), 4096);
    EXPECT_TRUE (visual->getEngine().isBarRecording());
    EXPECT_EQ (visual->getHistory().getNumFrames(), FFT_History::frameCount);
    ASSERT_TRUE (pumpTimersDue (visualStartPollMs));
    EXPECT_FALSE (visual->getHistory().isThreadRunning()) << "the size change alone starts no thread";
}

// Every block comes out with the bits it went in with: from the effect's own processing
// always, and through the whole block road once the processor core's start-up ramps after
// prepare (its 50 ms fade-in and node gain smoothing, common to every effect) are over.
// The engine has been fed.
TEST (AudioVisual, OutputIsBitIdenticalToTheInput)
{
    VisualTransport transport (44100.0f);
    for (const int block : { 32, 441, 2048 })
    {
        SCOPED_TRACE (block);
        AudioVisualAP visual;
        prepareEffect (visual, block);
        juce::AudioBuffer<float> buffer (2, block), input (2, block);
        juce::MidiBuffer midi;
        juce::Random random (4);
        const int fadeBlocks = (int) std::ceil (0.05 * effectRate / block);
        for (int b = 0; b < 40; ++b)
        {
            fillVisualBlock (buffer, random, (juce::int64) b * block);
            input.makeCopyOf (buffer);
            visual.process (buffer, midi);
            ASSERT_TRUE (sameBits (buffer, input)) << "block " << b;
            visual.processBlock (buffer, midi);
            if (b > fadeBlocks)
                ASSERT_TRUE (sameBits (buffer, input)) << "block " << b;
        }
        EXPECT_GT (visual.getEngine().getNumSamplesReady(), 0);
    }
}

// While the shared rate is 0 the engine is not fed and no thread starts, however many
// blocks come and however long the message thread runs.
TEST (AudioVisual, SampleRateZeroRunsNothing)
{
    VisualTransport transport (0.0f);
    ASSERT_EQ (transport.shared->getSampleRate(), 0.0);
    AudioVisualAP visual;
    prepareEffect (visual, visualBlock);
    ASSERT_TRUE (pumpPostedCalls());
    juce::AudioBuffer<float> buffer (2, visualBlock);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int b = 0; b < 20; ++b)
    {
        fillVisualBlock (buffer, random, (juce::int64) b * visualBlock);
        visual.processBlock (buffer, midi);
    }
    ASSERT_TRUE (pumpTimersDue (visualStartPollMs));
    EXPECT_EQ (visual.getEngine().getNumSamplesReady(), 0);
    EXPECT_EQ (visual.getEngine().getLastPushTime(), 0u);
    EXPECT_FALSE (visual.getHistory().isThreadRunning());
}

// The audio thread only asks for the history's thread: it starts when the message thread
// runs, not while blocks come. Then, while an audio thread plays a 1 kHz tone along a
// playing transport, a reader thread gets the tone from the engine's spectrum and from the
// frames the history analyses, and the history's thread stops with the visualiser.
TEST (AudioVisual, ThreadsFeedReachesTheReaderAndTheHistoryStartsOffTheAudioThread)
{
    VisualTransport transport (44100.0f);
    auto visual = std::make_unique<AudioVisualAP>();
    prepareEffect (*visual, visualBlock);
    ASSERT_TRUE (pumpPostedCalls()); // the history follows the engine's new size
    auto& history = visual->getHistory();
    const int size = visual->getEngine().getFftSize();
    ASSERT_EQ (size, 8192) << "sized from the rate by prepare";

    juce::int64 written = 0;
    std::atomic<bool> readerSawEnough { false };
    const auto runBlocks = [&] (int maxBlocks, int pauseMs)
    {
        juce::AudioBuffer<float> buffer (2, visualBlock);
        juce::MidiBuffer midi;
        juce::Random random (6);
        for (int b = 0; b < maxBlocks && ! readerSawEnough.load(); ++b)
        {
            transport.publish ((double) written * 2.0 / effectRate);
            fillVisualBlock (buffer, random, written);
            visual->processBlock (buffer, midi);
            written += visualBlock;
            if (pauseMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        }
    };

    std::thread first ([&]
                       { runBlocks (8, 0); });
    first.join();
    EXPECT_FALSE (history.isThreadRunning()) << "no message has run since the blocks";
    ASSERT_TRUE (pumpUntil ([&]
                            { return history.isThreadRunning(); },
                            30000));
    // The thread first rebuilds the frames at the engine's size.
    FftFrame frame;
    ASSERT_TRUE (pumpUntil ([&]
                            { return history.copyFrame (0, frame) && frame.bins.size() == (size_t) size; },
                            60000));

    // Paced blocks until the reader has seen the tone in both: however slowly the history's
    // thread gets its turns, a minute at most.
    std::atomic<bool> audioDone { false };
    std::atomic<int> spectrumPeak { -1 };
    std::atomic<float> frameToneMagnitude { 0.0f };
    constexpr int points = 256;
    std::thread audio ([&]
                       {
                           runBlocks (30000, 2);
                           audioDone = true; });
    std::thread reader ([&]
                        {
                            FftFrame latestFrame;
                            const int toneBin = juce::roundToInt (visualToneHz * (double) size / effectRate);
                            while (! audioDone.load())
                            {
                                const float* spectrum = visual->getEngine().getSpectrum (points, true);
                                int best = 0;
                                for (int j = 1; j < points; ++j)
                                    if (spectrum[j] > spectrum[best])
                                        best = j;
                                spectrumPeak = best;
                                const int next = history.getNextFrame();
                                const int latest = (next + FFT_History::frameCount - 1) % FFT_History::frameCount;
                                if (next > 1 && history.copyFrame (latest, latestFrame) && latestFrame.records.size() > (size_t) toneBin)
                                    frameToneMagnitude = juce::jmax (frameToneMagnitude.load(), latestFrame.records[(size_t) toneBin].magnitude);
                                if (next > 4 && frameToneMagnitude.load() > 0.0f)
                                    readerSawEnough = true;
                                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                            } });
    while (! audioDone.load())
        pumpMessages (5);
    audio.join();
    reader.join();

    EXPECT_NEAR (spectrumPeak.load(), tonePoint (points), 2);
    EXPECT_GT (frameToneMagnitude.load(), 100.0f) << "the history analysed frames of the tone";
    EXPECT_TRUE (readerSawEnough.load());

    visual.reset();
    pumpPostedCalls();
}

// A restored state only tells the panel.
TEST (AudioVisual, LoadingStateSendsAChangeMessage)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
    AudioVisualAP visual;
    Counter counter;
    visual.addChangeListener (&counter);
    visual.loadExtraState (juce::ValueTree ("state"));
    EXPECT_TRUE (pumpPostedCalls());
    EXPECT_EQ (counter.count, 1);
    visual.removeChangeListener (&counter);
}
