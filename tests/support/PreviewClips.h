#pragma once

#include "support/MessagePump.h"
#include "support/ProcessorWaits.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "online/AudioPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace tamberlo::test
{
using ClipSignal = std::function<float (int channel, int sample)>;

// A value in [-0.9, 0.9] that changes from sample to sample and channel to channel, so a
// sample played one place early or late, or from another channel, shows.
inline float scatteredSample (int channel, int sample)
{
    auto x = (juce::uint32) sample * 2654435761u + (juce::uint32) (channel + 1) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return ((float) (x % 20001u) / 10000.0f - 1.0f) * 0.9f;
}

inline ClipSignal tone (double frequency, double rate)
{
    return [=] (int, int i)
    { return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)); };
}

// The clip as 32-bit float WAV bytes, so that reading it back gives exactly these values.
inline juce::MemoryBlock wavBytes (double rate, int channels, int samples, const ClipSignal& signal)
{
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                              rate, (unsigned int) channels, 32, {}, 0));
        juce::AudioBuffer<float> block (channels, 4096);
        for (int start = 0; start < samples; start += block.getNumSamples())
        {
            const int n = juce::jmin (block.getNumSamples(), samples - start);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, signal (ch, start + i));
            writer->writeFromAudioSampleBuffer (block, 0, n);
        }
    }
    return bytes;
}

inline std::string asText (const juce::MemoryBlock& bytes) { return std::string ((const char*) bytes.getData(), bytes.getSize()); }

inline juce::File writeClipFile (const juce::String& name, double rate, int channels, int samples, const ClipSignal& signal)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("previews").getChildFile (name);
    file.getParentDirectory().createDirectory();
    const auto bytes = wavBytes (rate, channels, samples, signal);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A master as the host makes it, settled, with the blocks it plays collected end to end.
struct PreviewMaster
{
    PreviewMaster()
        : processor (createPluginFilter())
    {
        settled = waitUntilMasterSettled (*processor);
    }

    ~PreviewMaster()
    {
        processor.reset();
        pumpPostedCalls();
    }

    InternalPlugin& plugin() { return dynamic_cast<InternalPlugin&> (*processor); }
    AudioPlayer& player() { return *plugin().getSharedData()->getPreviewPlayer(); }

    void prepare (double rate, int blockSize)
    {
        processor->releaseResources();
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // One block of silence in, the master's output out.
    juce::AudioBuffer<float> block (int channels, int blockSize)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // Blocks until the preview has ended (or limitSamples have run), end to end.
    juce::AudioBuffer<float> playToEnd (int channels, int blockSize, int limitSamples)
    {
        juce::AudioBuffer<float> all (channels, limitSamples + blockSize);
        all.clear();
        int done = 0;
        while (player().isPlaying() && done < limitSamples)
        {
            const auto out = block (channels, blockSize);
            for (int ch = 0; ch < channels; ++ch)
                all.copyFrom (ch, done, out, ch, 0, blockSize);
            done += blockSize;
        }
        all.setSize (channels, done, true, false, true);
        return all;
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    bool settled = false;
};

// How far the output is from the clip's samples at its fade, 1 - s / length, over its length.
inline float worstFadeError (const juce::AudioBuffer<float>& out, int outChannel, const ClipSignal& clip, int clipChannel, int length, int offset = 0)
{
    float worst = 0.0f;
    for (int i = 0; i < juce::jmin (out.getNumSamples(), length - offset); ++i)
    {
        const auto s = offset + i;
        const auto expected = clip (clipChannel, s) * (1.0f - (float) s / (float) length);
        worst = juce::jmax (worst, std::abs (out.getSample (outChannel, i) - expected));
    }
    return worst;
}
} // namespace tamberlo::test
