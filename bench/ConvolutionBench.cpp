/*
 * Times two impulse-driven processors beside JUCE peers, in two-channel blocks of 512 samples at
 * 48 kHz. Both sides convolve the same synthetic room: the processors read it from a WAV file in
 * the temp directory, while the peers get the samples straight from memory. Impulses are loaded
 * and chains prepared before the timed loop, so the figures cover block work and not setup. The
 * result is "realtime", seconds of audio per second of CPU, and it compares directly between a
 * processor and its peer when the room lengths match.
 */
#include "BenchSupport.h"
#include "effects/time/ConvolutionProcessor.h"
#include "effects/time/HollowmarkProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
constexpr double convolutionBenchRate = 48000.0;
constexpr int convolutionBenchBlock = 512;

// A decaying noise room of the given length, the same for every contender.
juce::AudioBuffer<float> benchRoom (double seconds)
{
    // 0.5 s gives 24000 samples and 3 s gives 144000.
    const int length = (int) (seconds * convolutionBenchRate);
    juce::AudioBuffer<float> room (1, length);
    // The fixed seed makes repeated calls draw the same noise, so the room in the file and the one
    // handed to the peer match.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // The decay is tied to the length, not to time: the envelope falls from 1 to e^-4, about
    // 0.018, over the room, whether it lasts 0.5 s or 3 s.
    for (int i = 0; i < length; ++i)
        room.setSample (0, i, noise (random) * (float) std::exp (-4.0 * i / length));
    // A strong first sample stands for the direct sound and leaves the peers' Trim::yes no quiet
    // start to cut off.
    room.setSample (0, 0, 0.9f);
    return room;
}

// The room written as a float WAV once per length, where the player reads it from.
juce::File benchRoomFile (double seconds)
{
    // One decimal goes into the name, so 0.5 and 3 give "0.5" and "3.0"; lengths that round to the
    // same tenth would share a file.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tamberlo-bench-room-" + juce::String (seconds, 1) + ".wav");
    // A file already there is used as it stands, so a change to benchRoom takes effect here only
    // after the old file is deleted.
    if (! file.existsAsFile())
    {
        const auto room = benchRoom (seconds);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), convolutionBenchRate, 1, 32, {}, 0));
        if (writer != nullptr)
        {
            // The writer owns the stream once it has been created, so the unique_ptr must let go
            // or the stream would be deleted twice. If creation fails, the unique_ptr still holds
            // the stream and frees it.
            stream.release();
            writer->writeFromAudioSampleBuffer (room, 0, room.getNumSamples());
        }
    }
    return file;
}

void playerBlock (benchmark::State& state)
{
    // Benchmark arguments are integers, hence tenths: 5 becomes 0.5 s and 30 becomes 3 s.
    const double seconds = (double) state.range (0) / 10.0;
    ConvolutionProcessor player;
    player.loadImpulseFile (benchRoomFile (seconds));
    tamberlo::bench::runBlocks (state, player, convolutionBenchRate, convolutionBenchBlock);
}

void juceConvolutionBlock (benchmark::State& state)
{
    const double seconds = (double) state.range (0) / 10.0;
    juce::dsp::Convolution convolution;
    convolution.loadImpulseResponse (benchRoom (seconds), convolutionBenchRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    // Preparing after the load lets the first timed block run with this impulse; one loaded later
    // would arrive from a background thread some blocks into the run.
    convolution.prepare ({ convolutionBenchRate, (juce::uint32) convolutionBenchBlock, 2 });

    juce::AudioBuffer<float> buffer (2, convolutionBenchBlock);
    tamberlo::bench::NoiseBank noise (convolutionBenchBlock);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, convolutionBenchBlock, convolutionBenchRate);
}

// The echo with a 1 s room and 20 ms of pre-delay...
void echoBlock (benchmark::State& state)
{
    HollowmarkProcessor echo;
    echo.setImpulseFile (benchRoomFile (1.0).getFullPathName());
    echo.getParamIfExists (HollowmarkProcessor::preDelayIndex)->setRealValue (20.0f);
    tamberlo::bench::runBlocks (state, echo, convolutionBenchRate, convolutionBenchBlock);
}

// ...beside the framework's convolution, delay line and compressor in the same order.
void juceEchoChainBlock (benchmark::State& state)
{
    const juce::dsp::ProcessSpec spec { convolutionBenchRate, (juce::uint32) convolutionBenchBlock, 2 };
    juce::dsp::Convolution convolution;
    convolution.loadImpulseResponse (benchRoom (1.0), convolutionBenchRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    convolution.prepare (spec);
    // Capacity is 24000 samples, half a second; the delay set below is 0.02 x 48000 = 960 samples,
    // well inside it.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> preDelay ((int) (convolutionBenchRate * 0.5));
    preDelay.prepare (spec);
    preDelay.setDelay ((float) (0.02 * convolutionBenchRate));
    juce::dsp::Compressor<float> compressor;
    compressor.prepare (spec);
    // With the 4:1 ratio, a level of -8 dB, 8 dB over the threshold, comes out 2 dB over it, at
    // -14 dB.
    compressor.setThreshold (-16.0f);
    compressor.setRatio (4.0f);

    juce::AudioBuffer<float> buffer (2, convolutionBenchBlock), wet (2, convolutionBenchBlock);
    tamberlo::bench::NoiseBank noise (convolutionBenchBlock);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        // The chain works in place, so it gets a copy and the dry signal stays in buffer for the
        // mix. Passing true reuses the storage already allocated, which keeps allocation out of
        // the timing.
        wet.makeCopyOf (buffer, true);
        juce::dsp::AudioBlock<float> block (wet);
        juce::dsp::ProcessContextReplacing<float> context (block);
        convolution.process (context);
        preDelay.process (context);
        compressor.process (context);
        for (int ch = 0; ch < 2; ++ch)
        {
            // The dry part is scaled before the wet is added; the other way round, the wet would
            // be turned down as well. The weights 0.15 and 0.85 add up to 1.
            buffer.applyGain (ch, 0, convolutionBenchBlock, 0.15f);
            buffer.addFrom (ch, 0, wet, ch, 0, convolutionBenchBlock, 0.85f);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, convolutionBenchBlock, convolutionBenchRate);
}
} // namespace

// Impulse lengths in tenths of a second: 0.5 s and 3 s.
BENCHMARK (playerBlock)->Arg (5)->Arg (30);
// Takes the same lengths as playerBlock so that the rows pair up; a length added to one belongs in
// the other.
BENCHMARK (juceConvolutionBlock)->Arg (5)->Arg (30);
BENCHMARK (echoBlock);
BENCHMARK (juceEchoChainBlock);
