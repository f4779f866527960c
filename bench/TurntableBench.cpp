#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "turntable/TurntableManager.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double deckBenchRate = 48000.0;
constexpr int deckBenchBlock = 512;
constexpr int deckBenchClip = 1 << 19;

struct PlayingDeckHost : juce::AudioPlayHead
{
    // Only tempo, meter and the playing flag are filled in. Song position fields stay unset, so
    // code that asks for them gets an empty Optional.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (playing);
        return info;
    }
    bool playing = true;
};

// One deck block with its five players playing: the platter, the slice loop (range 0: off
// or a 1/16-measure loop relaunching every player) and the players' mix.
void turntableDeckBlock (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate ((float) deckBenchRate);
    PlayingDeckHost host;
    shared->getTransport().copyFromHost (&host);

    juce::AudioBuffer<float> clip (2, deckBenchClip);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < deckBenchClip; ++i)
            clip.setSample (ch, i, 0.4f * std::sin (0.02f * (float) i + (float) ch));

    TurntableManager manager;
    manager.createTurntables (1);
    auto* deck = manager.getTurntable (0);
    std::unique_ptr<SamplePlayer> players[5];
    juce::Array<SamplePlayer*> list;
    for (auto& player : players)
    {
        player = std::make_unique<SamplePlayer>();
        player->setPlayHead (&host);
        player->prepareToPlay (deckBenchRate, deckBenchBlock);
        player->setClip (clip);
        player->getClip().setSampleRate ((float) deckBenchRate);
        player->setLoopMode (false);
        player->setLinkedTurntable (deck);
        list.add (player.get());
    }
    manager.addSamplePlayers (list);
    manager.setPlayHead (&host);
    manager.prepareToPlay (deckBenchRate, deckBenchBlock);
    if (state.range (0) != 0)
    {
        // At 120 BPM a 4/4 measure lasts 2 s, or 96000 samples, so a 1/16 slice is 6000 samples
        // and the loop comes round about every 11.7 blocks.
        deck->getDeckParam (Turntable::sliceLengthIndex).setRealValue (1.0f / 16.0f);
        deck->getDeckParam (Turntable::sliceTriggerIndex).setRealValue (1.0f);
    }

    juce::AudioBuffer<float> block (2, deckBenchBlock);
    juce::MidiBuffer midi;
    // Starts at 0 so that the first measured block queues the launches. The next ones come 800
    // blocks later, after 409600 samples; at normal speed that leaves 114688 of the clip's 524288,
    // well above the largest launch value of 4000.
    int blocks = 0;
    for (auto _ : state)
    {
        // Relaunched before any player runs off its clip.
        if (blocks++ % 800 == 0)
            for (int k = 0; k < 5; ++k)
                players[k]->queueLaunch (1000.0 * k, 0.0, 1.0f);
        block.clear();
        manager.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * deckBenchBlock);
    // Undoes the rate set at the top, because the shared data may be used again by a later
    // benchmark.
    shared->setHostSampleRate (0.0f);
}
BENCHMARK (turntableDeckBlock)->Arg (0)->Arg (1);
} // namespace

#include "InstrumentBenchSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double instrumentDeckRate = 44100.0;

// The whole instrument's block with its five players playing on the deck and a 1 kHz
// control tone on its input: range 0 the platter at the motor speed, 1 at FF (4x), 2 in a
// scratch combo; range 1 the block size. "realtime" is seconds of audio per CPU second.
void instrumentDeckBlock (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const int blockSize = (int) state.range (1);

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // The reference form of the cast throws std::bad_cast if the factory returns another type, so
    // no null check follows.
    auto& instrument = dynamic_cast<TamberloProcessor&> (*processor);
    juce::AudioBuffer<float> clip (2, 10 * (int) instrumentDeckRate);
    for (int ch = 0; ch < clip.getNumChannels(); ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, 0.4f * std::sin ((float) i * 0.03f + (float) ch));
    for (int i = 0; i < instrument.getNumSamplePlayers(); ++i)
    {
        auto* player = instrument.getSamplePlayer (i);
        player->setClip (clip);
        // Looping keeps the ten-second clips going however many iterations the library picks, so
        // no periodic relaunch is needed here.
        player->setLoopMode (true);
    }

    if (mode == 2)
        tamberlo::bench::makeSwingingScratch (instrument);

    // Players in Loop mode wait for a playing transport: without one they would render nothing.
    PlayingDeckHost host;
    // The processor keeps this pointer, and the host, declared later, is destroyed first. The
    // pointer is therefore cleared before the function returns.
    processor->setPlayHead (&host);
    processor->setRateAndBufferSizeDetails (instrumentDeckRate, blockSize);
    processor->prepareToPlay (instrumentDeckRate, blockSize);
    auto* deck = instrument.getTurntable();
    deck->setPlatterSpeed (1.0f);
    if (mode == 1)
        deck->getDeckParam (Turntable::ffIndex).setRealValue (1.0f);
    for (int i = 0; i < instrument.getNumSamplePlayers(); ++i)
        instrument.getSamplePlayer (i)->queueLaunch (20000.0 * i, 0.0, 1.0f);
    if (mode == 2)
        instrument.pressCombo (0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto toneStep = juce::MathConstants<float>::twoPi * 1000.0f / (float) instrumentDeckRate;
    double phase = 0.0;
    for (auto _ : state)
    {
        // A negative counter is taken to mean that the combo has ended. Pressing it again before
        // the block keeps a run of any length scratching.
        if (mode == 2 && instrument.getComboCounter() < 0)
            instrument.pressCombo (0);
        // The block is processed in place, so the tone has to be written again each time. This
        // fill is inside the timed loop and counts towards the result.
        for (int i = 0; i < blockSize; ++i)
        {
            const auto tone = 0.5f * std::sin ((float) phase);
            // Wrapping at two pi keeps the phase small, so the cast to float stays precise in long
            // runs, and the tone continues smoothly from block to block.
            phase = std::fmod (phase + (double) toneStep, juce::MathConstants<double>::twoPi);
            buffer.setSample (0, i, tone);
            buffer.setSample (1, i, tone);
        }
        midi.clear();
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    tamberlo::bench::reportRealtime (state, blockSize, instrumentDeckRate);
    processor->releaseResources();
    instrument.stopLoaderThread();
    processor->setPlayHead (nullptr);
    PlayingDeckHost stopped;
    stopped.playing = false;
    instrument.getSharedData()->getTransport().copyFromHost (&stopped);
}
} // namespace

// Six runs, one for each mode and block size. To keep up with real time, a block must take less
// than about 1451 microseconds at 64 samples and 11610 at 512.
BENCHMARK (instrumentDeckBlock)->ArgsProduct ({ { 0, 1, 2 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
