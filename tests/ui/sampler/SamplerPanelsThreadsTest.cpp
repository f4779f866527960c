#include "SamplerTestSupport.h"
#include "ui/sampler/CueControlUI.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/SamplerPad.h"

#include <atomic>
#include <thread>

using namespace tamberlo::test;

namespace
{
class SamplerPanelsThreads : public GraphWindowTest
{
};
} // namespace

// Five players play a 1 kHz sine block by block on an audio thread of their own while the
// viewer, five pads, a transport page and a cue page paint frame after frame, each frame
// asking for peaks at new zooms: no block of any player falls silent, wholly or in part.
TEST_F (SamplerPanelsThreads, PaintingEveryPanelNeverSilencesPlayingPlayersGui)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    shared->setHostSampleRate ((float) rate);
    TestPlayHead head (120.0, 4, false);
    shared->getTransport().copyFromHost (&head);

    juce::OwnedArray<SamplePlayer> players;
    juce::Array<SamplePlayer*> shown;
    for (int i = 0; i < 5; ++i)
    {
        auto* p = players.add (new SamplePlayer());
        p->setPlayHead (&head);
        p->prepareToPlay (rate, blockSize);
        p->getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
        p->setClip (stereoSine ((int) (90.0 * rate), 1000.0, rate));
        p->setLoopMode (false);
        p->launch (0, 1.0f, false);
        shown.add (p);
    }

    WaveformViewer viewer (players[0]);
    PadsContainer pads (shown, 1);
    SamplePlayerUI transport (players[1]);
    CueControlUI cues (players[2]);
    ASSERT_TRUE (showOnWindow (viewer, 800, 200));
    for (auto* c : std::initializer_list<juce::Component*> { &pads, &transport, &cues })
        window.addAndMakeVisible (c);
    pads.setBounds (0, 200, 510, 120);
    transport.setBounds (0, 320, 300, 180);
    cues.setBounds (300, 320, 400, 150);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, silent { 0 };
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            const auto n = blocks.fetch_add (1);
            for (auto* p : players)
            {
                block.clear();
                p->processBlock (block, midi);
                // A partly silent block shows as a quiet quarter.
                if (n > 8)
                    for (int q = 0; q < 4; ++q)
                        if (block.getRMSLevel (0, q * blockSize / 4, blockSize / 4) < 0.05f)
                        {
                            ++silent;
                            break;
                        }
            }
            // At about a host's pace, so the clips play on while the panels paint.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        } });
    ASSERT_TRUE (pumpUntil ([&]
                            { return blocks.load() > 20; },
                            slowWorkLimitMs));

    juce::Image frame (juce::Image::ARGB, 800, 520, true);
    for (int f = 0; f < 200; ++f)
    {
        // A new zoom every frame rebuilds the path from the peaks.
        viewer.rangeSpan = 1.0f / (float) (1 + f % 40);
        viewer.wavePath.clear();
        juce::Graphics g (frame);
        window.paintEntireComponent (g, true);
        for (auto* pad : pads.pads)
            pad->miniWave.clear();
    }
    done = true;
    audio.join();

    std::printf ("blocks %d, silent or partial %d\n", blocks.load(), silent.load());
    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (silent.load(), 0);
    window.removeAllChildren();
    TestPlayHead stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&stopped);
    shared->setHostSampleRate (0.0f);
}
