/*
 * Checks three reading paths for allocations: the speed readers, the grain delay buffer and the
 * rendering of a clip. Each test gives the same harness two lambdas, one that sets up for a rate
 * and block size and one that does a single block's work, sharing state they capture by reference.
 * Whatever a block needs has to be sized in the first, because the second runs under the
 * allocation counter.
 */
#include "effects/time/GrainDelayBuffer.h"
#include "effects/time/SpeedReader.h"
#include "effects/time/StereoSpeedReader.h"
#include "sampler/AudioClip.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
// The block lambdas choose settings by block % 2, % 3 and % 4; sixteen blocks go through each of
// these cycles at least four times.
constexpr int blocksPerRun = 16;

// Runs an audio path for 16 blocks of every host rate and block size, counting what the
// blocks allocate on this thread; prepare runs first, outside the count.
void expectNoAllocations (const std::function<void (double rate, int blockSize)>& prepare,
                          const std::function<void (int block)>& runBlock)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            // Called 21 times per test, for 3 rates by 7 sizes, on the same captured state, so it
            // must set again whatever the blocks have moved.
            prepare (rate, blockSize);
            tamberlo::test::ScopedAllocationCounter counter;
            for (int block = 0; block < blocksPerRun; ++block)
                runBlock (block);
            EXPECT_EQ (counter.getCount(), 0u);
        }
    }
}

// A sine with a period of about 203 samples (2 pi / 0.031).
std::vector<float> sineTable (int length)
{
    std::vector<float> table ((size_t) length);
    for (int i = 0; i < length; ++i)
        table[(size_t) i] = std::sin (0.031f * (float) i);
    return table;
}

// Speeds that sweep both directions and both reading paths within each block.
void fillSpeeds (std::vector<float>& speeds, int block)
{
    // The sine's index runs on from block to block: with 512 speeds, block 2 starts at 1024. Its
    // values lie within -2.5 and 2.5, and the offset moves that range to -1.8 and 3.2 in two
    // blocks out of three.
    for (size_t i = 0; i < speeds.size(); ++i)
        speeds[i] = 2.5f * std::sin (0.002f * (float) (i + (size_t) block * speeds.size())) + (block % 3 == 0 ? 0.0f : 0.7f);
}
} // namespace

// Fresh readers design their first low-pass inside the block: that must not allocate either.
TEST (ReaderAllocation, SpeedReadersAllocateNothing)
{
    const auto table = sineTable (1 << 16);
    juce::AudioBuffer<float> source (2, (int) table.size());
    for (int ch = 0; ch < 2; ++ch)
        source.copyFrom (ch, 0, table.data(), (int) table.size());

    // Held by pointer so that the set-up can replace them for each combination; a reader kept from
    // the one before would already have its filter.
    std::unique_ptr<SpeedReader> mono, monoPlain;
    std::unique_ptr<StereoSpeedReader> stereo;
    std::vector<float> speeds, out;
    juce::AudioBuffer<float> destination;
    double position = 0.0;
    float stereoPosition = 0.0f;

    expectNoAllocations (
        [&] (double rate, int blockSize)
        {
            mono = std::make_unique<SpeedReader>();
            monoPlain = std::make_unique<SpeedReader>();
            monoPlain->setAntiAliasing (false);
            stereo = std::make_unique<StereoSpeedReader>();
            stereo->prepare (rate, blockSize);
            // Full size from the start: fillSpeeds and the readers write into these vectors in
            // place, as growing one inside a block would be counted.
            speeds.assign ((size_t) blockSize, 1.0f);
            out.assign ((size_t) blockSize, 0.0f);
            destination.setSize (2, blockSize);
            // Near the middle of the 65536 samples, with room both ways: 2048 samples at a speed
            // of 3.2 cover about 6554.
            position = 30000.0;
            stereoPosition = 30000.0f;
        },
        [&] (int block)
        {
            fillSpeeds (speeds, block);
            const auto n = (int) speeds.size();
            const auto length = (int) table.size();
            // This call returns how far it moved, which is added to the position, while the stereo
            // reader below returns the new position itself. The other two mono reads drop their
            // result, so both start from where this one ended.
            position += mono->readWithSpeeds (out.data(), table.data(), length, (float) position, speeds.data(), n, true);
            // fmod keeps the sign of its first argument: 65600 becomes 64, but -100 stays -100.
            position = std::fmod (position, (double) length);
            monoPlain->readWithSpeeds (out.data(), table.data(), length, (float) position, speeds.data(), n, false);
            mono->readWithSpeed (out.data(), table.data(), length, (float) position, n, 1.37f, false);
            destination.clear();
            stereoPosition = stereo->process (source, destination, speeds.data(), n, stereoPosition);
        });
}

TEST (ReaderAllocation, GrainDelayBufferAllocatesNothing)
{
    const auto table = sineTable (1 << 15);
    juce::AudioBuffer<float> source (2, (int) table.size());
    for (int ch = 0; ch < 2; ++ch)
        source.copyFrom (ch, 0, table.data(), (int) table.size());

    // One object serves all the combinations, unlike the readers above; the set-up only changes
    // its maximum length, to 882, 960 or 1920 samples.
    GrainDelayBuffer grains;
    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> mono;

    expectNoAllocations (
        [&] (double rate, int blockSize)
        {
            grains.setMaxLength ((int) (rate / 50.0)); // the sample player's fiftieth of a second
            buffer.setSize (2, blockSize);
            mono.setSize (1, blockSize);
        },
        [&] (int block)
        {
            // The first argument goes from 1000.0 to 1562.5 over the run and falls halfway between
            // two whole numbers in odd blocks, the same ones that get the negative last argument.
            grains.addGrain (1000.0 + 37.5 * block, source, 0.8f, block % 2 == 0 ? 1.0f : -0.75f);
            grains.setGainDb (block % 4 == 0 ? -80.0f : -150.0f);
            // Each block copies from one sample further on. The furthest read ends at 15 + 2048 =
            // 2063, well inside the 32768 samples of the source.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, block, buffer.getNumSamples());
            grains.process (buffer);
            mono.copyFrom (0, 0, source, 0, block, mono.getNumSamples());
            // The same object takes two channels and then one within a block, so a change of
            // channel count is covered too.
            grains.process (mono);
        });
}

// The render side of a clip: it only try-locks the clip and reads through a reader, while
// the loader thread swaps new buffers in.
TEST (ReaderAllocation, ClipRenderDuringLoadsAllocatesNothing)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-render-alloc.wav");
    {
        juce::AudioBuffer<float> samples (2, 200000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (ch, i, 0.5f * std::sin (0.01f * (float) i));
        // A FileOutputStream appends to a file that exists, so one left by an earlier run has to
        // go first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created. Letting go only after the null
        // check keeps the stream from leaking when creation fails.
        stream.release();
        // The writer is destroyed at the end of this scope, which completes the file and closes it
        // before the clip loads it.
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    AudioClip clip;
    std::vector<SpeedReader> readers (2);
    juce::AudioBuffer<float> out;
    double position = 0.0;
    // Counts over all the combinations and isn't reset per rate: the seventh load uses 44100, the
    // eighth half of 48000, 24000.
    int loads = 0;

    expectNoAllocations (
        [&] (double rate, int blockSize)
        {
            out.setSize (2, blockSize);
            // Alternating rates make every load a new buffer.
            clip.setSampleRate ((float) (loads++ % 2 == 0 ? rate : rate * 0.5));
            clip.clear();
            clip.loadFile (file, false);
        },
        [&] (int)
        {
            out.clear();
            // Has to live until the end of the block, as the samples are read through it.
            const AudioClip::ScopedRenderAccess access (clip);
            const auto* samples = access.getBuffer();
            // With no buffer, a load under way or fewer than two samples, the block leaves its
            // output cleared and the position where it was.
            if (samples == nullptr || clip.loading.load() || samples->getNumSamples() < 2)
                return;
            for (int ch = 0; ch < 2; ++ch)
                readers[(size_t) ch].readWithSpeed (out.getWritePointer (ch), samples->getReadPointer (ch), samples->getNumSamples(),
                                                    (float) position, out.getNumSamples(), 1.37f, false);
            // Moved once, after both channels have read from the same place: 512 samples at 1.37
            // advance it by 701.44. The wrap uses the length of the buffer just read, since a load
            // can bring one of another length.
            position = std::fmod (position + 1.37 * out.getNumSamples(), (double) samples->getNumSamples());
        });

    clip.clear();
    file.deleteFile();
}
