/*
 * Measures what a playing preview adds to the plugin's processBlock by running the same noise
 * blocks with and without one. The real plugin is created through its factory, pumped until its
 * loading is done, and only then prepared and timed. The preview comes from a temporary WAV file
 * and is restarted often enough to keep sounding through the run.
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "online/AudioPlayer.h"

#include "BenchSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

// JUCE's factory function for the plugin, declared here so that the bench can build the processor
// a host would get.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 44100.0;

// Three seconds of stereo noise at the device rate.
juce::File writePreviewClip()
{
    const auto file = juce::File::createTempFile (".wav");
    juce::AudioBuffer<float> clip (2, (int) sampleRate * AudioPlayer::clipSeconds);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, random.nextFloat() - 0.5f);
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created, hence the release inside the
    // branch; on failure out still deletes it. The writer is destroyed when the if ends, which
    // finishes the file before it is returned.
    if (auto out = file.createOutputStream())
        if (std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, 2, 24, {}, 0)); writer != nullptr)
        {
            out.release();
            writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
        }
    return file;
}

// The master's block with a preview playing (argument 1) beside the same block without one
// (argument 0). "realtime" is seconds of audio per second of CPU.
void masterBlockWithPreview (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const bool withPreview = state.range (1) != 0;

    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    // Its settings load holds the blocks back until it is done.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    // Pumps once before the first isBusy check, so that work already posted to the message loop
    // can begin. After 30 seconds it goes on regardless.
    do
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    while (plugin.isBusy() && juce::Time::getMillisecondCounter() < end);

    master->setRateAndBufferSizeDetails (sampleRate, blockSize);
    master->prepareToPlay (sampleRate, blockSize);
    auto& player = *plugin.getSharedData()->getPreviewPlayer();
    const auto clip = writePreviewClip();
    // The restart comes just before the clip runs out: three seconds are 132300 samples, so blocks
    // of 512 give 258 - 1 = 257 and blocks of 64 give 2067 - 1 = 2066.
    const int blocksPerClip = (int) sampleRate * AudioPlayer::clipSeconds / blockSize - 1;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    int block = 0;
    for (auto _ : state)
    {
        if (withPreview && block++ % blocksPerClip == 0)
        {
            // Asked again while it plays, the clip starts over without loading.
            state.PauseTiming();
            player.playFile (clip.getFullPathName());
            state.ResumeTiming();
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        midi.clear();
        master->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Marks the run as failed, since its figure would otherwise pass for a block with a preview.
    if (withPreview && ! player.isPlaying())
        state.SkipWithError ("the preview was not playing");

    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
    player.stop();
    player.stop();
    master->releaseResources();
    master.reset();
    clip.deleteFile();
}
} // namespace

BENCHMARK (masterBlockWithPreview)->ArgsProduct ({ { 64, 512 }, { 0, 1 } })->ArgNames ({ "block", "preview" })->Unit (benchmark::kMicrosecond);
