#include "core/shared/MySharedData.h"
#include "sampler/AudioClip.h"
#include "sampler/AudioClipTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// A clip of one constant level with silent end samples, so it loads unramped.
juce::File levelFile (const juce::String& name, int length, float level)
{
    juce::AudioBuffer<float> samples (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (samples.getWritePointer (ch), level, length);
    samples.clear (0, 1);
    samples.clear (length - 1, 1);
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    EXPECT_TRUE (tamberlo::test::writeAudio (file, samples, 44100.0, 32));
    return file;
}
} // namespace

// While the loader swaps clips in, the audio thread only ever sees a whole clip, the old
// one or the new one, or nothing when the try-lock fails; after each swap it sees the new one.
TEST (AudioClipThreads, RenderSeesWholeClipsWhileLoadsSwap)
{
    const auto a = levelFile ("tamberlo-threads-a.wav", 150000, 0.25f);
    const auto b = levelFile ("tamberlo-threads-b.wav", 90000, -0.5f);

    AudioClip clip;
    clip.setSampleRate (44100.0f);
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, seen { 0 }, lastSeenLength { 0 };

    std::thread audio ([&]
                       {
                           while (! done.load())
                           {
                               {
                                   const AudioClip::ScopedRenderAccess access (clip);
                                   const auto* samples = access.getBuffer();
                                   if (samples != nullptr && samples->getNumSamples() > 0)
                                   {
                                       const auto length = samples->getNumSamples();
                                       const auto level = samples->getSample (1, length / 2);
                                       const bool whole = (length == 150000 && level == 0.25f) || (length == 90000 && level == -0.5f);
                                       torn += whole ? 0 : 1;
                                       ++seen;
                                       lastSeenLength = length;
                                   }
                               }
                               // At a host's pace: a render that takes the lock back at once, over
                               // and over, can keep a swap waiting on it for as long as it likes.
                               std::this_thread::sleep_for (std::chrono::microseconds (500));
                           } });

    for (int i = 0; i < 6; ++i)
    {
        const int length = i % 2 == 0 ? 150000 : 90000;
        clip.loadFile (i % 2 == 0 ? a : b, false);
        EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return ! clip.isThreadRunning(); }, tamberlo::test::slowWorkLimitMs));
        EXPECT_FALSE (clip.loading.load());
        EXPECT_EQ (clip.getNumSamples(), length);
        EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return lastSeenLength.load() == length; }, tamberlo::test::slowWorkLimitMs))
            << "the render never saw load " << i + 1;
    }
    done = true;
    audio.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (seen.load(), 0);
    a.deleteFile();
    b.deleteFile();
}

// A clip cleared or destroyed while its loader reads stops the read cooperatively and
// waits for it; the clear leaves the clip empty and not loading.
TEST (AudioClipThreads, ClearAndDestroyStopARunningLoad)
{
    const auto big = levelFile ("tamberlo-threads-big.wav", 3000000, 0.1f);
    {
        AudioClip clip;
        clip.loadFile (big, false);
        clip.clear();
        EXPECT_FALSE (clip.isThreadRunning());
        EXPECT_FALSE (clip.loading.load());
        EXPECT_EQ (clip.getNumSamples(), 0);
        EXPECT_EQ (clip.getPath(), "");
    }
    {
        auto clip = std::make_unique<AudioClip>();
        clip->loadFile (big, false);
        clip.reset();
    }
    tamberlo::test::pumpMessages (20);
    big.deleteFile();
}

// A two-minute clip plays block by block on an audio thread of its own while the message
// thread asks for its peaks at ever finer zooms, as a waveform paint does, and another thread
// saves it twice: no block of the playing clip falls silent.
TEST (AudioClipThreads, AWaveformPaintAndASaveNeverSilenceAPlayingClip)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate ((float) rate);
    tamberlo::test::TestPlayHead head (120.0, 4, false);
    shared->getTransport().copyFromHost (&head);

    SamplePlayer player;
    player.setPlayHead (&head);
    player.prepareToPlay (rate, blockSize);
    player.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
    player.setClip (tamberlo::test::stereoSine ((int) (120.0 * rate), 1000.0, rate));
    player.setLoopMode (false);
    player.launch (0, 1.0f, false);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, silent { 0 };
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        while (! done.load() && player.getPlayPosition() < 110.0 * rate)
        {
            block.clear();
            player.processBlock (block, midi);
            // The launch fades in over the first blocks.
            if (blocks.fetch_add (1) > 8 && block.getRMSLevel (0, 0, blockSize) < 0.05f)
                ++silent;
            // At a host's pace, so the clip plays on while the other threads work.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        } });
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return blocks.load() > 20; },
                                            10000));

    const juce::TemporaryFile saved (".wav");
    std::atomic<int> writes { 0 };
    std::thread saver ([&]
                       {
        for (int i = 0; i < 2; ++i)
            writes += player.getClip().writeToFile (saved.getFile()) ? 1 : 0; });

    float sum = 0.0f;
    const auto length = player.getClipLength();
    for (int samplesPerPixel = 256; samplesPerPixel >= 1; samplesPerPixel /= 2)
        for (int x = 0; x < 200; ++x)
            sum += player.getPeakLevel (x * (length / 200), samplesPerPixel, -1);
    saver.join();
    done = true;
    audio.join();

    EXPECT_EQ (writes.load(), 2);
    EXPECT_GT (sum, 0.0f);
    EXPECT_FLOAT_EQ (player.getClip().getPeakStep(), 1.0f) << "the finest zoom's table is the clip's";
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (silent.load(), 0);

    tamberlo::test::TestPlayHead stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&stopped);
    shared->setHostSampleRate (0.0f);
    tamberlo::test::pumpMessages (50);
}
