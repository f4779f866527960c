#include "InstrumentBenchSupport.h"

#include <benchmark/benchmark.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// A combo playing through the master's whole block: scratch curve, fade gate, deck and
// players, restarted whenever its run ends. "realtime" is seconds of audio per CPU second.
void instrumentComboBlock (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    const int blockSize = (int) state.range (0);

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& instrument = dynamic_cast<TamberloProcessor&> (*processor);

    juce::AudioBuffer<float> clip (2, 5 * (int) sampleRate);
    for (int ch = 0; ch < clip.getNumChannels(); ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, std::sin ((float) i * 0.03f));
    for (int i = 0; i < instrument.getNumSamplePlayers(); ++i)
    {
        instrument.getSamplePlayer (i)->setClip (clip);
        instrument.getSamplePlayer (i)->setCue (0, 0.3f);
    }

    // A scratch that swings back and forth, and a gate that chops it twice per beat.
    tamberlo::bench::makeSwingingScratch (instrument);
    for (int n = 0; n < 8; ++n)
        instrument.getFadeSequence (0)->addNote (n * 0.5, n * 0.5 + 0.25);

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    instrument.pressCombo (0);

    for (auto _ : state)
    {
        if (instrument.getComboCounter() < 0)
            instrument.pressCombo (0);
        buffer.clear();
        midi.clear();
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    processor->releaseResources();
    instrument.stopLoaderThread();
}
} // namespace

BENCHMARK (instrumentComboBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
