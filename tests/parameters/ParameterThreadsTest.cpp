#include "ParamTestSupport.h"
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace tamberlo::test;

namespace
{
struct ParameterChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};
} // namespace

// An audio thread drives a parameter from learned MIDI, renders its timed events and runs
// its modulation bookkeeping, while the message thread reads the shared value through an
// alias and the host face, adds timed events and delivers the change messages.
TEST (ParameterThreads, AudioThreadSetsWhileMessageThreadReads)
{
    MidiParam param ("Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam alias ("", &param);
    auto face = param.createHostParameter();
    auto vo = param.getValueObject();
    vo->setTimedEventsEnabled (true);
    vo->setAudioRate (true);
    param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));

    ParameterChangeCounter changes;
    alias.addChangeListener (&changes);

    constexpr int blocks = 3000;
    std::atomic<bool> audioDone { false };
    std::atomic<int> blocksRun { 0 }, reads { 0 }, lastApplied { -1 };

    std::thread audio ([&]
                       {
                           juce::MidiBuffer out;
                           for (int i = 0; i < blocks; ++i)
                           {
                               // On a loaded machine the reader may get no turn in the whole run:
                               // the last block waits until it has read a few times.
                               if (i == blocks - 1)
                                   for (int wait = 0; wait < 60000 && reads.load() < 20; ++wait)
                                       std::this_thread::sleep_for (std::chrono::milliseconds (1));
                               juce::MidiBuffer in;
                               in.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), i % 64);
                               // A block that finds the mapping lock held passes its controller by.
                               if (param.handleMidiBuffer (in, out, {}, param.getValue()))
                                   lastApplied = i % 128;

                               vo->renderSmoothedBlock (256, 48000);
                               vo->clearModulationBuffer (256);
                               vo->setModulationOffset ((float) (i % 10) * 0.01f);
                               vo->latchDisplayModulation();
                               vo->prepareAudioRateBuffer (256);
                               vo->renderAudioRateValues (256);
                               blocksRun = i + 1;
                           }
                           audioDone = true; });

    float lastSeen = -1.0f;
    while (! audioDone)
    {
        const auto v = alias.getValue();
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
        EXPECT_GE (face->getValue(), 0.0f);
        EXPECT_GE (alias.getRealValue(), 0.0f);
        juce::ignoreUnused (alias.getCurrentValueAsText(), alias.isActive(), vo->getDisplayModulation(), vo->getBlockModulationMax());
        vo->addTimedEvent ((float) (reads.load() % 7) / 7.0f, (float) (reads.load() % 200));
        lastSeen = v;
        ++reads;
        pumpMessages (1);
    }
    audio.join();
    ASSERT_TRUE (pumpPostedCalls());

    EXPECT_EQ (blocksRun.load(), blocks);
    EXPECT_GE (reads.load(), 20);
    // The change notice may come on a later turn of the message loop than the posted calls.
    EXPECT_TRUE (pumpUntil ([&changes] { return changes.calls > 0; }, slowWorkLimitMs));
    EXPECT_GE (lastSeen, 0.0f);
    // The controller value of the last block that took the mapping lock.
    ASSERT_GE (lastApplied.load(), 0);
    EXPECT_FLOAT_EQ (param.getValue(), (float) lastApplied.load() / 127.0f);
    EXPECT_FALSE (param.isGestureActive());

    alias.removeChangeListener (&changes);
}

// A block thread reads a parameter through its own store reader and through the plain
// getters while the message thread keeps giving the parameter fresh stores and lets the
// housekeeper free the ones it let go of. Every read sees one of the values set, and once
// the blocks stop the reader's next look is at the store last published.
TEST (ParameterThreads, BlockReadersFollowStoresTheMessageThreadReplaces)
{
    const juce::NormalisableRange<float> range (0.0f, 100.0f);
    MidiParam param ("Depth", range);
    param.setRealValue (0.0f);

    std::atomic<bool> swapsDone { false };
    std::atomic<int> reads { 0 }, badReads { 0 };
    std::thread blocks ([&]
                        {
                            MidiParam::StoreReader reader (param);
                            while (! swapsDone.load())
                            {
                                const auto* store = reader.get();
                                const auto v = store != nullptr ? store->getValue() : -1.0f;
                                const auto n = MidiParam::normalisedValueOf (store);
                                const auto plain = param.getRealValue();
                                const auto isSetValue = [] (float x)
                                { return x > -1.0e-3f && x < 100.001f && std::abs (x / 10.0f - std::round (x / 10.0f)) < 1.0e-4f; };
                                if (! isSetValue (v) || ! isSetValue (plain) || std::abs (n * 100.0f - v) > 1.0e-3f)
                                    ++badReads;
                                ++reads;
                            } });

    constexpr int swaps = 400;
    for (int i = 1; i <= swaps || reads.load() < 200; ++i)
    {
        {
            MidiParam fresh ("Fresh", range);
            fresh.setRealValue ((float) (10 * (i % 11)));
            param.setValueObject (fresh.getValueObject());
        }
        pumpMessages (1);
        if (i > 100 * swaps)
            break;
    }
    swapsDone = true;
    blocks.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_GE (reads.load(), 200);

    // On its own thread now: a reader that last saw an older store moves to the current one.
    MidiParam::StoreReader reader (param);
    const auto* before = reader.get();
    MidiParam fresh ("Fresh", range);
    fresh.setRealValue (70.0f);
    param.setValueObject (fresh.getValueObject());
    const auto* after = reader.get();
    EXPECT_NE (after, before);
    EXPECT_EQ (after, param.getValueObject().get());
    EXPECT_NEAR (after->getValue(), 70.0f, 1.0e-3f);
}
