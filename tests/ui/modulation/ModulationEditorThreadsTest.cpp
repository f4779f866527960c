/*
 * Exercises modulator state shared between a thread that runs blocks and the message thread that
 * edits and draws it. The processor, row and viewer are built before the audio thread starts. The
 * main loop then does 40 rounds of pumping messages, toggling a link, at times setting a kind,
 * refreshing and painting. Two atomics tie the threads together in the test: one stops the audio
 * loop, the other counts its blocks. The thread is joined before the views and links go.
 */
#include "support/MessagePump.h"
#include "support/TestProcessor.h"

#include "core/shared/MySharedData.h"
#include "ui/modulation/ModLinkToggle.h"
#include "ui/modulation/ModLinkViewer.h"
#include "ui/modulation/ModRow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

namespace modulation_editor_threads_test
{
constexpr double rate = 44100.0;
constexpr int blockSize = 256;

// Every kind linked while blocks run: the row and every kind's editor open with their timers
// firing and painting, links toggled and kinds changed on the message thread.
TEST (ModulationEditorThreads, EditorsFollowRunningModulatorsWhileLinksAndKindsChange)
{
    TestProcessor processor (8);
    processor.hostedInSlot = true; // so its blocks run its modulators
    // Starts from an empty list, so that the row's container count can be checked against the six
    // kinds added below.
    processor.setModulatorCount (0);
    const int kinds[] = { AutoMod::lfo, AutoMod::envelopeFollower, AutoMod::adsr, AutoMod::sequencer, AutoMod::curve, AutoMod::audioRate };
    for (int i = 0; i < (int) std::size (kinds); ++i)
    {
        auto mod = processor.addModulator (kinds[i]);
        ASSERT_NE (mod, nullptr);
        toggleModLink (processor.getParam (i), mod, {});
    }
    processor.prepareToPlay (rate, blockSize);

    auto row = std::make_unique<ModRow> (&processor);
    row->setSize (1800, 210);
    ASSERT_TRUE (pumpUntil ([&]
                            { return row->getNumContainers() == (int) std::size (kinds); }));
    std::unique_ptr<ModLinkViewer> viewer (new ModLinkViewer (processor, *processor.getParam (0), nullptr));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           int index = 0;
                           while (! stop.load())
                           {
                               for (int i = 0; i < blockSize; ++i, ++index)
                                   for (int c = 0; c < 2; ++c)
                                       buffer.setSample (c, i, 0.5f * (float) std::sin (0.01 * index));
                               processor.processBlock (buffer, midi);
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    juce::Image canvas (juce::Image::ARGB, row->getWidth(), row->getHeight(), true);
    for (int round = 0; round < 40; ++round)
    {
        pumpMessages (5);
        const auto mods = processor.getModulators();
        auto mod = mods[round % mods.size()];
        // With six modulators and eight parameters a pairing comes back after 24 rounds, so round
        // 24 toggles the pair of round 0 again. Parameter 0, which the viewer was given, comes up
        // at rounds 7, 15, 23, 31 and 39, each with shift.
        toggleModLink (processor.getParam ((round + 1) % 8), mod, juce::ModifierKeys (round % 2 == 0 ? 0 : juce::ModifierKeys::shiftModifier));
        // With six modulators, rounds 9, 19, 29 and 39 set slots 3, 1, 5 and 3 to kinds[0] to
        // kinds[3].
        if (round % 10 == 9)
            processor.setModulatorType (round % mods.size(), kinds[(round / 10) % (int) std::size (kinds)]);
        // Called directly so that the row updates every round, whether or not its own timer came
        // due in the short pump.
        row->timerCallback();
        viewer->refresh();
        {
            juce::Graphics g (canvas);
            row->paintEntireComponent (g, true);
        }
        juce::Image small (juce::Image::ARGB, viewer->getWidth(), viewer->getHeight(), true);
        juce::Graphics vg (small);
        viewer->paintEntireComponent (vg, true);
    }
    const auto target = blocks.load() + 20;
    AutoMod::Ptr first (processor.getModulators()[0]);
    // An ASSERT that failed here would return and destroy a joinable std::thread, which ends the
    // program.
    EXPECT_TRUE (pumpUntil ([&]
                            { return blocks.load() >= target && first->getDisplaySnapshot().valid.load(); },
                            20000))
        << "the blocks ran the modulators";
    stop.store (true);
    audio.join();

    viewer.reset();
    row.reset();
    for (auto* mod : processor.getModulators())
        mod->clearLinks();
    pumpPostedCalls();
}
} // namespace modulation_editor_threads_test
