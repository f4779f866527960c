/*
 * Runs processBlock on a second thread while the test thread, acting as the message thread, pumps
 * messages. MIDI controllers move three mapped parameters and feed two learns; what the audio
 * thread starts is completed during the pumping. GestureEars records what a host would hear. After
 * the audio thread is joined and the remaining calls have run, the test checks that the gestures
 * are paired and the learned mappings are stored.
 */
#include "core/instrument/TamberloProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// What a host wrapper hears of gestures: per parameter index, and whether any came from
// another thread than the message thread.
struct GestureEars : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { heard (index, 1); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { heard (index, -1); }

    void heard (int index, int step)
    {
        // A call from another thread sets the atomic flag and returns, so the map and the plain
        // members below are changed by the message thread alone and need no lock.
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            offMessageThread = true;
            return;
        }
        open[index] += step;
        // Stays true once set. Begin then end moves the count 0, 1, 0; a second begin would give 2
        // and a stray end -1, and either one marks it.
        malformed = malformed || open[index] < 0 || open[index] > 1;
        begins += step > 0 ? 1 : 0;
    }

    std::atomic<bool> offMessageThread { false };
    // Closed gestures stay in the map with count 0, so its size is the number of parameters ever
    // heard.
    std::map<int, int> open;
    bool malformed = false;
    int begins = 0;
};
} // namespace

// The audio thread drives MIDI-mapped parameters of the master with "Live" on and learns
// controllers, while the message thread starts the learns, takes the learned messages over
// and finishes every gesture: the host, the touched list and "Enabled" hear of them there.
TEST (MidiMappingThreads, LearnedMessagesAndGesturesAreFinishedOnTheMessageThread)
{
    constexpr int blockSize = 256;
    constexpr int learnedController = 50;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& master = dynamic_cast<TamberloProcessor&> (*processor);
    // The settings load, posted at construction, gives every parameter its mapping tree.
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    // A load still running could overlap with the mappings added below.
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! master.getLoader().isThreadRunning(); }));
    master.prepareToPlay (48000.0, blockSize);

    GestureEars ears;
    master.addListener (&ears);

    const int mappedIndexes[] = { TamberloProcessor::gainParamIndex, TamberloProcessor::comboStrengthParamIndex,
                                  TamberloProcessor::strengthAdjustParamIndex };
    for (int i = 0; i < 3; ++i)
        master.getParamIfExists (mappedIndexes[i])->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20 + i, 0), {}));
    master.getLiveParam().setRealValue (1.0f);
    master.getEnabledParam().setRealValue (0.0f);

    MidiParam* learners[] = { master.getParamIfExists (TamberloProcessor::scratchLengthParamIndex),
                              master.getParamIfExists (TamberloProcessor::lengthAdjustParamIndex) };

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           for (int block = 0; ! stop; ++block)
                           {
                               buffer.clear();
                               midi.clear();
                               // Comes in every block, so a learn finds it whenever it starts.
                               midi.addEvent (juce::MidiMessage::controllerEvent (2, learnedController, block % 128), 0);
                               // Values grow by 5 per block, modulo 128, so each differs from the
                               // block before: block 10 sends 50, 90 and 130 % 128 = 2, at samples
                               // 16, 80 and 144.
                               for (int i = 0; i < 3; ++i)
                                   midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + i, (block * 5 + i * 40) % 128), 16 + 64 * i);
                               master.processBlock (buffer, midi);
                               blocks = block + 1;
                           } });

    // Each learn starts while blocks run and is taken over while they go on.
    for (auto* learner : learners)
    {
        // Read before the learn starts, so the second wait below lasts until at least 21 more
        // blocks have finished: from 100 it waits for 121.
        const auto startedAt = blocks.load();
        learner->startMidiLearn();
        EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return learner->getMappings().size() == 1; }, tamberlo::test::slowWorkLimitMs));
        EXPECT_FALSE (learner->isMidiLearning());
        EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return blocks.load() > startedAt + 20; }, tamberlo::test::slowWorkLimitMs));
        // The results are dropped, since they change while blocks run; what counts is reading them
        // at the same time as the audio thread works.
        juce::ignoreUnused (master.getTouchedParameters().size(), master.getEnabledParam().getRealValue());
    }
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return ears.begins > 20; }, tamberlo::test::slowWorkLimitMs));

    stop = true;
    audio.join();
    // No new MIDI arrives after the join, but gestures still open need the message thread to end
    // them, so pumping must go on.
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            {
                                                for (const auto& [index, count] : ears.open)
                                                    if (count != 0)
                                                        return false;
                                                return true;
                                            }))
        << "every gesture the host heard begin has ended";

    EXPECT_FALSE (ears.offMessageThread.load()) << "a gesture reached the host from the audio thread";
    EXPECT_FALSE (ears.malformed);
    EXPECT_EQ (ears.open.size(), 5u) << "the three mapped parameters and the two learners";
    EXPECT_TRUE (master.getTouchedParameters().isEmpty());
    EXPECT_EQ (master.getEnabledParam().getRealValue(), 0.0f) << "live: off once nothing is touched";

    for (auto* learner : learners)
    {
        ASSERT_EQ (learner->getMappings().size(), 1);
        EXPECT_EQ (learner->getMappings()[0]->message.getControllerNumber(), learnedController);
        // The learned message must be in the mapping tree as well as in the parameter's own list.
        const auto midiMap = learner->getMappingTree().getChildWithName (learner->getIdentifier()).getChildWithName ("midiMap");
        ASSERT_EQ (midiMap.getNumChildren(), 1);
        EXPECT_EQ (midiMap.getChild (0).getProperty ("type").toString(), "Control");
        EXPECT_EQ ((int) midiMap.getChild (0).getProperty ("channel"), 2);
        EXPECT_EQ ((int) midiMap.getChild (0).getProperty ("controllerNumber"), learnedController);
    }

    // Removed first, so ears hears nothing of the teardown; pumping after the reset runs calls
    // still waiting, with the processor already gone.
    master.removeListener (&ears);
    processor.reset();
    tamberlo::test::pumpPostedCalls();
}
