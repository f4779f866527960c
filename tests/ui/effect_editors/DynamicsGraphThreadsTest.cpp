/*
 * Stress tests that run effect processors on an audio thread while the message thread edits,
 * paints, opens and closes their graphs and panels. The first test keeps four graphs open and
 * drives them with synthetic mouse and key events; the other two build and destroy whole panels
 * fifty times. Processors are prepared before the audio thread starts, and that thread is stopped
 * and joined before they are destroyed. The two sides meet in the processors, and an atomic block
 * counter proves that audio really ran.
 */
#include "GraphTestSupport.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/EnvFollowerUI.h"
#include "ui/effect_editors/MBandCompressorUI.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "ui/effect_editors/CurveGraph.h"
#include "ui/effect_editors/HistoryGraph.h"
#include "ui/effect_editors/TransferCurve.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "ui/effect_editors/OverdriveUI.h"
#include "ui/effect_editors/SculptaneUI.h"
#include "ui/effect_editors/ZestoraProcessorUI.h"

#include <thread>
#include <vector>

using namespace tamberlo::test;

namespace
{
// The processors are prepared with this rate and block size, and the audio buffers are made with
// the same block size, so the two must stay in step.
constexpr double dynamicsThreadsRate = 48000.0;
constexpr int dynamicsThreadsBlock = 256;

class DynamicsGraphThreads : public GraphWindowTest
{
protected:
    static void prepareAll (std::initializer_list<InternalPlugin*> effects)
    {
        for (auto* p : effects)
        {
            // In JUCE prepareToPlay() does not itself store the rate and block size that
            // getSampleRate() and getBlockSize() report, so they are set first, as a host does.
            p->setRateAndBufferSizeDetails (dynamicsThreadsRate, dynamicsThreadsBlock);
            p->prepareToPlay (dynamicsThreadsRate, dynamicsThreadsBlock);
        }
    }

    /** Blocks of a sine through each of the effects in turn, on an audio thread of their own,
        until stopped. */
    struct SineBlocks
    {
        // The thread starts running inside this initialiser list and reads the other members at
        // once, which is why it is declared as the last member.
        explicit SineBlocks (std::initializer_list<InternalPlugin*> effectsToRun)
            : effects (effectsToRun)
            , audio ([this] { run(); })
        {
        }

        // Joins on every way out of a test, including a failed assertion; destroying a std::thread
        // that is still joinable would end the program. An instance has to be declared after the
        // processors it runs, so that it goes first.
        ~SineBlocks() { stop(); }

        // Can be called by the test and then again by the destructor: after the first join the
        // thread is no longer joinable and the second call does nothing more.
        void stop()
        {
            stopRequested.store (true);
            if (audio.joinable())
                audio.join();
        }

        void run()
        {
            juce::AudioBuffer<float> buffer (2, dynamicsThreadsBlock);
            juce::MidiBuffer midi;
            int index = 0;
            while (! stopRequested.load())
            {
                // The index carries on from block to block, so the sine has no jump at block
                // edges. At 0.13 radians per sample and 48000 samples per second it is a tone of
                // about 993 Hz.
                for (int i = 0; i < dynamicsThreadsBlock; ++i, ++index)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, 0.5f * (float) std::sin (0.13 * index));
                // The effects work in place on one buffer, so the second receives what the first
                // put out. The buffer is filled with the sine again before the next block.
                for (auto* p : effects)
                    p->processBlock (buffer, midi);
                blocks.fetch_add (1);
                // Blocks are not paced to real time; yielding gives the message thread its chance
                // to run between them.
                std::this_thread::yield();
            }
        }

        // The pointers are copied but the processors are not owned, so they have to outlive the
        // thread.
        std::vector<InternalPlugin*> effects;
        std::atomic<bool> stopRequested { false };
        std::atomic<int> blocks { 0 };
        // Declared last so that the effects, the stop flag and the counter exist before the thread
        // starts to use them.
        std::thread audio;
    };
};
} // namespace

// The audio thread runs both effects with the transport playing, so every queue fills, while
// the message thread paints the four graphs, adds, moves, bends and deletes curve points and
// resizes the histories.
TEST_F (DynamicsGraphThreads, GraphsPaintWhileBothEffectsRunGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    TestPlayHead host (120.0, 4, true);
    shared->getTransport().copyFromHost (&host);

    CompressorProcessor compressor;
    SculptaneAP sculptane;
    sculptane.getEnabledParam().setRealValue (1.0f);
    for (auto* p : std::initializer_list<InternalPlugin*> { &compressor, &sculptane })
    {
        p->setRateAndBufferSizeDetails (dynamicsThreadsRate, dynamicsThreadsBlock);
        p->prepareToPlay (dynamicsThreadsRate, dynamicsThreadsBlock);
    }
    // Both rates are set before the audio thread exists, so nothing reads them while they change.
    compressor.meterRate = 2000.0f;
    sculptane.historyRate = 2000.0f;

    // The graphs hold pointers to the processors, so they are declared after them and destroyed
    // before them.
    CompHistGraph compHistory (&compressor);
    TransferCurve transfer (&compressor);
    HistoryGraph history (&sculptane);
    CurveGraph curve (&sculptane);
    window.setSize (900, 700);
    for (auto* c : std::initializer_list<juce::Component*> { &transfer, &history, &curve })
        window.addAndMakeVisible (c);
    transfer.setBounds (500, 0, 300, 200);
    history.setBounds (0, 350, 500, 300);
    curve.setBounds (500, 350, 300, 300);
    // The last assertion before the thread starts. From there until the join a return from the
    // test would destroy a joinable std::thread and end the program, so the loop below has no
    // assertions.
    ASSERT_TRUE (showOnWindow (compHistory, 500, 300));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, dynamicsThreadsBlock);
                           juce::MidiBuffer midi;
                           int index = 0;
                           while (! stop.load())
                           {
                               // The amplitude switches between 0.5 and 1.0 after each 20000
                               // samples, about 0.42 seconds of audio at this rate, so the levels
                               // reaching the graphs keep changing: sample 19999 has the factor 1,
                               // sample 20000 the factor 2.
                               for (int i = 0; i < dynamicsThreadsBlock; ++i, ++index)
                                   for (int c = 0; c < 2; ++c)
                                       buffer.setSample (c, i, 0.5f * (float) std::sin (0.13 * index) * (float) (1 + (index / 20000) % 2));
                               compressor.processBlock (buffer, midi);
                               sculptane.processBlock (buffer, midi);
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    juce::Image image (juce::Image::ARGB, 500, 300, true);
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    int round = 0;
    // Runs for at least a second and a half and also until 50 blocks are through, so a slow
    // machine that starts its audio thread late still gets the two sides overlapping.
    while (juce::Time::getMillisecondCounter() < end || blocks.load() < 50)
    {
        ++round;
        // x runs from 60 to 259 and y from 40 to 219, inside the 300 by 300 curve. The two periods
        // differ, so a pair of coordinates repeats only after 1800 rounds.
        const juce::Point<float> spot (60.0f + (float) (round % 200), 40.0f + (float) (round % 180));
        // Handlers are called directly, in a cycle of four: add a point, drag, delete, bend. The
        // counter is raised before this, so the very first round is a drag without a press before
        // it.
        switch (round % 4)
        {
            case 0:
                curve.mouseDown (mouseAt (curve, spot, spot, false));
                curve.mouseDoubleClick (mouseAt (curve, spot, spot, false));
                curve.mouseUp (mouseAt (curve, spot, spot, false));
                break;
            case 1:
                curve.mouseDrag (mouseAt (curve, spot + juce::Point<float> (5.0f, 9.0f), spot, true));
                break;
            case 2:
                curve.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &curve);
                break;
            default:
                curve.mouseDown (mouseAt (curve, { 250.0f, 100.0f }, { 250.0f, 100.0f }, false));
                curve.mouseDrag (mouseAt (curve, { 250.0f, 20.0f + (float) (round % 250) }, { 250.0f, 100.0f }, true));
                curve.mouseUp (mouseAt (curve, { 250.0f, 20.0f }, { 250.0f, 100.0f }, true));
                break;
        }
        // The histories change width while the audio thread fills their queues. The bank
        // alternates because the multiples of 25 are odd and even in turn: round 25 selects bank
        // 1, round 50 bank 0.
        if (round % 25 == 0)
        {
            compHistory.setSize (400 + round % 200, 300);
            history.setSize (400 + round % 150, 300);
            curve.setBank (round % 2);
        }
        juce::Graphics g (image);
        // Painting directly into an image makes the graphs paint in each round, whether or not the
        // window system asks for it.
        for (auto* c : std::initializer_list<juce::Component*> { &compHistory, &transfer, &history, &curve })
            c->paint (g);
        pumpMessages (1);
    }
    stop.store (true);
    // Joined before the gain table is read, so the check below sees the outcome of the edits with
    // no audio thread running.
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    // Reads the table at 101 levels from 0 to 1, since a bad edit could spoil just one stretch of
    // the curve.
    for (int i = 0; i <= 100; ++i)
        ASSERT_TRUE (std::isfinite (sculptane.getGainForLevel ((float) i / 100.0f, 0.0f))) << "the edits left a finite table";
    window.removeAllChildren();
}

// The dynamics panels opened and closed on a window fifty times, switching views and
// painting, while the audio thread runs their processors.
TEST_F (DynamicsGraphThreads, PanelsOpenAndCloseWhileTheirEffectsRunGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    TestPlayHead host (120.0, 4, true);
    shared->getTransport().copyFromHost (&host);

    CompressorProcessor compressor;
    MBandCompressorProcessor multiband;
    EnvFollowerProcessor follower;
    const std::initializer_list<InternalPlugin*> effects { &compressor, &multiband, &follower };
    prepareAll (effects);
    compressor.meterRate = 2000.0f;

    {
        // One panel is shown in the ordinary way before the audio starts, which gets the window
        // itself up. The rounds below then just add and remove children.
        CompressorUI first (&compressor);
        ASSERT_TRUE (showOnWindow (first, CompressorUI::fullWidth, CompressorUI::fullHeight));
        window.removeAllChildren();
    }

    // Declared after the processors and so destroyed, with its thread joined, before them.
    SineBlocks audio (effects);

    juce::Image image (juce::Image::ARGB, CompressorUI::fullWidth, CompressorUI::fullHeight, true);
    for (int round = 0; round < 50; ++round)
    {
        auto panel = std::make_unique<CompressorUI> (&compressor);
        auto strip = std::make_unique<MBandCompressorUI> (&multiband);
        auto env = std::make_unique<EnvFollowerUI> (&follower);
        window.addAndMakeVisible (*panel);
        window.addAndMakeVisible (*strip);
        window.addAndMakeVisible (*env);
        strip->setBounds (0, 0, 400, 200);
        env->setBounds (0, 200, 400, 200);
        // Synced by hand, since a panel that lives for one round might close before its own update
        // came. Rounds divisible by three then press Input, 17 of the 50, and the others press
        // Response.
        panel->updateControls();
        (round % 3 == 0 ? panel->inputButton : panel->responseButton).triggerClick();
        // Delivers the posted click, so the view has switched before the panels are painted.
        pumpMessages (2);
        juce::Graphics g (image);
        // Paints the children as well, unlike the plain paint() call used for the single graphs.
        for (auto* c : std::initializer_list<juce::Component*> { panel.get(), strip.get(), env.get() })
            c->paintEntireComponent (g, true);
        // The panels are freed when the round ends, so they leave the window first.
        window.removeAllChildren();
    }
    audio.stop();
    EXPECT_GT (audio.blocks.load(), 0);
}

// The distortion's, the tone effect's and the transfer-curve effect's panels opened on a
// window and closed fifty times, clicked, dragged and painted, while the audio thread runs
// their processors with the transport playing (the scopes' threads render meanwhile).
TEST_F (DynamicsGraphThreads, ShaperPanelsOpenAndCloseWhileTheirEffectsRunGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    TestPlayHead host (120.0, 4, true);
    shared->getTransport().copyFromHost (&host);

    OverdriveProcessor drive;
    ZestoraProcessor tone;
    SculptaneAP sculptane;
    const std::initializer_list<InternalPlugin*> effects { &drive, &tone, &sculptane };
    for (auto* p : effects)
        p->getEnabledParam().setRealValue (1.0f);
    prepareAll (effects);
    sculptane.historyRate = 2000.0f;

    {
        SculptaneUI first (&sculptane);
        ASSERT_TRUE (showOnWindow (first, SculptaneUI::defaultWidth, SculptaneUI::defaultHeight));
        window.removeAllChildren();
    }

    SineBlocks audio (effects);

    // The three panels are stacked: the sculptane panel at the top, the distortion below it and
    // the tone panel from here down. The window is made tall enough for all three.
    constexpr int toneTop = SculptaneUI::defaultHeight + OverdriveUI::fullHeight;
    window.setSize (SculptaneUI::defaultWidth, toneTop + ZestoraProcessorUI::fullHeight);
    juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
    for (int round = 0; round < 50; ++round)
    {
        auto sculpt = std::make_unique<SculptaneUI> (&sculptane);
        auto distortion = std::make_unique<OverdriveUI> (&drive);
        auto toneUI = std::make_unique<ZestoraProcessorUI> (&tone);
        for (juce::Component* c : std::initializer_list<juce::Component*> { sculpt.get(), distortion.get(), toneUI.get() })
            window.addAndMakeVisible (c);
        distortion->setTopLeftPosition (0, SculptaneUI::defaultHeight);
        toneUI->setTopLeftPosition (0, toneTop);
        // Even rounds press the morph switch and odd ones the B button. The two have different
        // types, so the cast to juce::Button& gives the conditional below one common type.
        sculpt->updateControls();
        (round % 2 == 0 ? (juce::Button&) sculpt->morph.enabledButton : sculpt->morph.bButton).triggerClick();
        // The press lands at 40 percent of the band's width, whatever size the panel was given.
        // The drag then goes 7 pixels right and between 4 up and 4 down, depending on the round.
        const juce::Point<float> from (0.4f * (float) sculpt->fftBand.getWidth(), 15.0f);
        sculpt->fftBand.mouseDown (mouseAt (sculpt->fftBand, from, from, false));
        sculpt->fftBand.mouseDrag (mouseAt (sculpt->fftBand, from + juce::Point<float> (7.0f, (float) (round % 9) - 4.0f), from, true));
        sculpt->fftBand.mouseUp (mouseAt (sculpt->fftBand, from, from, true));
        pumpMessages (2);
        juce::Graphics g (image);
        // The window is painted as a whole, which takes in the three panels at their stacked
        // positions; the image has the window's size for that reason.
        window.paintEntireComponent (g, true);
        window.removeAllChildren();
    }
    audio.stop();
    EXPECT_GT (audio.blocks.load(), 0);
}
