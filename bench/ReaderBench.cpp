/*
 * Times the sample readers, the grain delay and the clip loader, each followed by a JUCE
 * counterpart on the same material. The reading and delay runs share one long sine clip and a
 * block of 512 samples; they carry a read position from pass to pass and wrap it before the clip
 * ends, so a run can last as long as the benchmark library wants. The loading runs use a
 * ten-second file in the temp folder instead. Each run closes with reportRealtime and the amount
 * of audio one pass covers.
 */
#include "effects/time/GrainDelayBuffer.h"
#include "effects/time/SpeedReader.h"
#include "effects/time/StereoSpeedReader.h"
#include "sampler/AudioClip.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double readerSampleRate = 44100.0;
constexpr int blockSize = 512;
// Not a whole number, so the reads mostly fall between samples and need interpolation.
constexpr float readSpeed = 1.37f;

// A sine advancing 0.03 radians per sample, about 210 Hz at 44.1 kHz. The second channel is one
// radian ahead, so the two differ.
juce::AudioBuffer<float> stereoClip (int length)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            clip.setSample (ch, i, 0.5f * std::sin (0.03f * (float) i + (float) ch));
    return clip;
}

const juce::AudioBuffer<float>& benchClip()
{
    // Built on the first call and shared from then on. The benchmarks fetch it before their timed
    // loops, so filling its 1048576 samples per channel isn't measured.
    static const auto clip = stereoClip (1 << 20);
    return clip;
}

// Two SpeedReaders (one per channel) playing a stereo clip at 1.37, anti-aliasing on or off.
void speedReaderStereoClip (benchmark::State& state)
{
    const auto& clip = benchClip();
    SpeedReader readers[2];
    for (auto& r : readers)
        r.setAntiAliasing (state.range (0) != 0);
    juce::AudioBuffer<float> out (2, blockSize);
    double position = 0.0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            readers[ch].readWithSpeed (out.getWritePointer (ch), clip.getReadPointer (ch), clip.getNumSamples(),
                                       (float) position, blockSize, readSpeed, true);
        // Moves on by 1.37 * 512 = 701.44 samples once both channels have read from the same
        // place, then wraps at the clip length. The double keeps the fraction through the
        // additions; as a float, positions near the clip's end step by 1/16 of a sample.
        position = std::fmod (position + readSpeed * blockSize, (double) clip.getNumSamples());
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, readerSampleRate);
}

// The stutter's reader on the same clip and speed, one speed per sample.
void stereoSpeedReaderClip (benchmark::State& state)
{
    const auto& clip = benchClip();
    StereoSpeedReader reader;
    reader.setAntiAliasing (state.range (0) != 0);
    reader.prepare (readerSampleRate, blockSize);
    const std::vector<float> speeds (blockSize, readSpeed);
    juce::AudioBuffer<float> out (2, blockSize);
    float position = 0.0f;

    for (auto _ : state)
    {
        out.clear();
        position = reader.process (clip, out, speeds.data(), blockSize, position);
        // A block crosses about 702 samples, so starting over within the last 4096 keeps the next
        // read inside the clip with several blocks to spare.
        if (position > (float) clip.getNumSamples() - 4096.0f)
            position = 0.0f;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, readerSampleRate);
}

// The JUCE peer of the readers and of the sample player: a Lagrange interpolator per channel
// at 1.37, or at the speed in thousandths the run names.
void lagrangeInterpolatorClip (benchmark::State& state)
{
    const auto& clip = benchClip();
    // Argument 0 selects 1.37, and 4000 selects 4.0.
    const auto speed = state.range (0) > 0 ? (double) state.range (0) / 1000.0 : (double) readSpeed;
    juce::LagrangeInterpolator interpolators[2];
    juce::AudioBuffer<float> out (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        int used = 0;
        // The count from the last channel serves for both: the interpolators start in the same
        // state and get the same speed, so they consume the same number of samples.
        for (int ch = 0; ch < 2; ++ch)
            used = interpolators[ch].process (speed, clip.getReadPointer (ch) + position, out.getWritePointer (ch), blockSize);
        position += used;
        // At speed 4 a block consumes about 2048 samples, so the margin of 8 * 512 = 4096 covers
        // the next one. Speeds of 8 or more would need a larger margin.
        if (position > clip.getNumSamples() - 8 * blockSize)
            position = 0;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, readerSampleRate);
}

// A grain dropped every block over a live stereo block, with the gain ramping.
void grainDelayBufferBlock (benchmark::State& state)
{
    const auto& clip = benchClip();
    GrainDelayBuffer grains;
    // 44100 / 50 = 882 samples, or 20 ms.
    grains.setMaxLength ((int) (readerSampleRate / 50.0));
    juce::AudioBuffer<float> buffer (2, blockSize);
    double start = 0.0;

    for (auto _ : state)
    {
        // Fresh input on each pass; without it the previous block's grains would be processed
        // again and build up.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, clip, ch, 0, blockSize);
        grains.addGrain (start, clip, 0.7f, 1.0f);
        grains.setGainDb (-60.0f);
        grains.process (buffer);
        // Wrapping at 500000 leaves more than half of the clip ahead of the grain's start.
        start = std::fmod (start + 997.0, 500000.0);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, readerSampleRate);
}

// Its JUCE peer: a linear-interpolating delay line over the same block, one tap per sample.
void juceDelayLineBlock (benchmark::State& state)
{
    const auto& clip = benchClip();
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delay (20000);
    delay.prepare ({ readerSampleRate, (juce::uint32) blockSize, 2 });
    // Close to the 882 samples given to the grain buffer. The half sample makes the linear
    // interpolation blend two neighbours equally.
    delay.setDelay (882.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            buffer.copyFrom (ch, 0, clip, ch, 0, blockSize);
            auto* s = buffer.getWritePointer (ch);
            for (int i = 0; i < blockSize; ++i)
            {
                // The dry sample is pushed before the delayed one is added to it, so the line
                // holds input only and there is no feedback.
                delay.pushSample (ch, s[i]);
                s[i] += delay.popSample (ch);
            }
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, readerSampleRate);
}

// Returns the test file, writing it if it isn't there yet. An existing file is reused, also by
// later runs, so a change to its content takes effect only once the old file is gone or the name
// is changed.
juce::File benchFile (bool flac)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (flac ? "tamberlo-bench-clip.flac" : "tamberlo-bench-clip.wav");
    if (! file.existsAsFile())
    {
        const auto samples = stereoClip (10 * (int) readerSampleRate);
        std::unique_ptr<juce::AudioFormat> format;
        if (flac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        // As the writer owns the stream once created, the unique_ptr lets go of it. Leaving the
        // block destroys the writer, which completes the file before a benchmark opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), readerSampleRate, 2, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        }
    }
    return file;
}

// Ten seconds of a 24-bit file loaded into a clip at the file's rate, then at 48 kHz.
void audioClipLoad (benchmark::State& state)
{
    const auto file = benchFile (state.range (0) != 0);
    for (auto _ : state)
    {
        AudioClip clip;
        // The rate is set before loading. The clip itself is new on each pass, so no samples from
        // the last load can be reused through it.
        clip.setSampleRate (state.range (1) != 0 ? 48000.0f : (float) readerSampleRate);
        clip.loadFile (file, true);
        benchmark::DoNotOptimize (clip.getNumSamples());
    }
    // A pass counts as 441000 samples at 44.1 kHz, ten seconds, in the 48 kHz run too, so the
    // results compare directly.
    tamberlo::bench::reportRealtime (state, 10 * (int) readerSampleRate, readerSampleRate);
}

// Its JUCE peer: the format manager's reader straight into a buffer.
void juceReaderLoad (benchmark::State& state)
{
    const auto file = benchFile (state.range (0) != 0);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        // Allocated inside the loop, so that memory for the samples is part of the time, as it is
        // for a newly made AudioClip.
        juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize (samples.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, 10 * (int) readerSampleRate, readerSampleRate);
}
} // namespace

BENCHMARK (speedReaderStereoClip)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (stereoSpeedReaderClip)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (lagrangeInterpolatorClip)->Arg (0)->Arg (4000)->Unit (benchmark::kMicrosecond);
BENCHMARK (grainDelayBufferBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceDelayLineBlock)->Unit (benchmark::kMicrosecond);
// WAV at the file's rate, FLAC at the file's rate, then FLAC at 48 kHz; the last two differ only
// in the target rate.
BENCHMARK (audioClipLoad)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (juceReaderLoad)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
