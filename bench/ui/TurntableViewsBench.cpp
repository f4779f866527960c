#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "turntable/TurntableManager.h"
#include "ui/shell/UiFactories.h"
#include "ui/turntable/DeckControl.h"
#include "ui/turntable/TT_LinearWaveDisplay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double viewBenchRate = 48000.0;
constexpr int viewBenchBlock = 480;

struct ViewBenchHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        info.setPpqPosition (1.3);
        return info;
    }
};

/** A deck with five players playing 20 s clips, a few blocks in. */
struct PlayingDeck
{
    PlayingDeck()
    {
        shared->setHostSampleRate ((float) viewBenchRate);
        shared->getTransport().copyFromHost (&host);
        juce::AudioBuffer<float> clip (2, 20 * (int) viewBenchRate);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clip.getNumSamples(); ++i)
                clip.setSample (ch, i, 0.4f * std::sin (0.02f * (float) i) * (float) (1 + (i / 9000) % 4) / 4.0f);
        manager.createTurntables (1);
        juce::Array<SamplePlayer*> list;
        for (auto& player : players)
        {
            player = std::make_unique<SamplePlayer>();
            player->setPlayHead (&host);
            player->prepareToPlay (viewBenchRate, viewBenchBlock);
            player->setClip (clip);
            player->getClip().setSampleRate ((float) viewBenchRate);
            player->setLoopMode (false);
            player->setLinkedTurntable (deck());
            list.add (player.get());
        }
        manager.addSamplePlayers (list);
        manager.setPlayHead (&host);
        manager.prepareToPlay (viewBenchRate, viewBenchBlock);
        for (int k = 0; k < 5; ++k)
            players[k]->queueLaunch (200000.0 + 30000.0 * k, 0.0, 1.0f);
        juce::AudioBuffer<float> block (2, viewBenchBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < 20; ++b)
        {
            block.clear();
            manager.processBlock (block, midi);
        }
    }

    ~PlayingDeck() { shared->setHostSampleRate (0.0f); }

    Turntable* deck() const { return manager.getTurntable (0); }

    // The UI's look (its palette and light) before the shared data is first made.
    bool registered = (registerUiFactories(), true);
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ViewBenchHost host;
    TurntableManager manager;
    std::unique_ptr<SamplePlayer> players[5];
};

// One frame of a deck's waveform strip at 720 x 141 with its five players playing: stripes,
// the level curve from the players' peaks, both blits and the light.
void deckStripFrame (benchmark::State& state)
{
    PlayingDeck rig;
    TT_LinearWaveDisplay strip (rig.deck());
    strip.setSize (720, 141);
    strip.pages.setVisible (false);
    juce::Image target (juce::Image::ARGB, 720, 141, true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        strip.paint (g);
        benchmark::DoNotOptimize (target.getPixelAt (360, 70));
    }
}
BENCHMARK (deckStripFrame)->Unit (benchmark::kMicrosecond);

// One frame of the platter at 120 x 120: the ring of 480 spokes from the deck's strip.
void deckDiscFrame (benchmark::State& state)
{
    PlayingDeck rig;
    TT_DiscUI disc (rig.deck());
    disc.setSize (120, 120);
    juce::Image target (juce::Image::ARGB, 120, 120, true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        disc.paint (g);
        benchmark::DoNotOptimize (target.getPixelAt (60, 60));
    }
}
BENCHMARK (deckDiscFrame)->Unit (benchmark::kMicrosecond);
} // namespace
