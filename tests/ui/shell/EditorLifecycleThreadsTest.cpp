/*
 * Takes an instrument from the plugin's entry point and checks two things about its life. Editors
 * are created, painted and destroyed on the test's own thread while a second thread keeps
 * processing blocks, and the update check is counted at a test web service. Both tests stop the
 * loader thread before the processor is destroyed.
 */
#include "ui/shell/AP_Editor.h"

#include "UiSnapshot.h"
#include "core/chain/GainProcessor.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace tamberlo::test;

// The instrument's editor opened and closed 50 times, painted and its timers running, while
// blocks run on an audio thread: nothing races (the thread-sanitizer build) or leaks.
TEST (EditorLifecycle, TheInstrumentsEditorOpensAndClosesWhileBlocksRunThreads)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* instrument = dynamic_cast<InternalPlugin*> (processor.get());
    ASSERT_NE (instrument, nullptr);
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    // prepareToPlay alone does not store the rate and block size in the JUCE base class, so they
    // are set first, as a host would.
    instrument->setRateAndBufferSizeDetails (rate, blockSize);
    instrument->prepareToPlay (rate, blockSize);

    // Shared by both threads, hence atomic: the test clears the first to end the loop, and the
    // audio thread counts finished blocks in the second.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           while (running.load())
                           {
                               // The block is processed in place, so without this the last output
                               // would come back as input.
                               buffer.clear();
                               instrument->processBlock (buffer, midi);
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instrument->createEditor());
        ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        // Lets the open editor's timers and posted messages run before it is closed.
        pumpMessages (2);
        if (i == 0)
            saveSnapshot (image, "AP_Editor instrument");
        // The processor is told while the editor still exists; the unique_ptr deletes it at the
        // end of this pass.
        instrument->editorBeingDeleted (editor.get());
    }

    // A count that still rises after the last editor has closed shows that the audio thread is not
    // stuck.
    const auto before = blocks.load();
    EXPECT_TRUE (pumpUntil ([&]
                            { return blocks.load() > before; }));
    // The thread is joined before releaseResources, so no block can be running while the resources
    // go.
    running = false;
    audio.join();
    instrument->releaseResources();
    instrument->stopLoaderThread();
}

// The master asks for the current versions once per process; a nested processor neither asks
// nor uses up the check.
TEST (EditorLifecycle, OnlyTheMasterChecksForUpdatesAndOnlyOnce)
{
    ServiceScope web;
    const auto path = std::string ("updates/get_all_current_versions/");
    // The flag belongs to the process, so an earlier test may have used up the check already; the
    // expectations below depend on this value.
    const auto checkedBefore = InternalPlugin::hasCheckedForUpdate();

    std::unique_ptr<InternalPlugin> nested (InternalPlugin::createEffect (GainProcessor::typeId));
    if (nested != nullptr)
    {
        ASSERT_FALSE (nested->isMasterProcessor());
        nested->checkForUpdateOnce();
        EXPECT_EQ (InternalPlugin::hasCheckedForUpdate(), checkedBefore);
    }

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* instrument = dynamic_cast<InternalPlugin*> (processor.get());
    ASSERT_NE (instrument, nullptr);
    instrument->checkForUpdateOnce();
    instrument->checkForUpdateOnce();
    EXPECT_TRUE (InternalPlugin::hasCheckedForUpdate());
    if (! checkedBefore)
        EXPECT_TRUE (web.service.waitForHits (path, 1));
    // Gives a second, unwanted request time to arrive before the hits are counted: at most 1 if
    // the check was still open, otherwise 0.
    pumpMessages (200);
    EXPECT_LE (web.service.hitsTo (path).size(), checkedBefore ? 0u : 1u);
    instrument->stopLoaderThread();
}
