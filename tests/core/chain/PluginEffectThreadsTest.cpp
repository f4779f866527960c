#include "core/chain/EffectSlotTestSupport.h"

#include "core/chain/GainProcessor.h"
#include "support/Vst3StateEnvelope.h"

#include <thread>

using namespace tamberlo::test;

namespace
{
// Runs blocks of a constant input through a chain on a thread of its own, counting them and
// keeping the last sample of the latest one.
class BlockThread
{
public:
    BlockThread (EffectsHost& chainToRun, float inputLevel)
        : chain (chainToRun), input (inputLevel), thread ([this] { run(); })
    {
    }

    ~BlockThread()
    {
        stop = true;
        thread.join();
    }

    float getLastSample() const { return lastSample.load(); }

    /** Waits until this many more blocks have run; false when they do not come within the limit. */
    bool waitForBlocks (int count, int limitMs = slowWorkLimitMs) const
    {
        const int target = blocks.load() + count;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
        while (blocks.load() < target)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, slotTestBlock);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            fillBuffer (buffer, input);
            chain.process (buffer, midi);
            lastSample = buffer.getSample (0, slotTestBlock - 1);
            ++blocks;
        }
    }

    EffectsHost& chain;
    const float input;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> lastSample { 0.0f };
    std::thread thread;
};
} // namespace

// The message thread swaps what a slot holds while another thread keeps processing blocks.
TEST (PluginEffectThreads, SwapsProcessorsWhileBlocksRun)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);

    std::vector<juce::PluginDescription> choices { builtInDescription (43), builtInDescription (40) };
#ifdef TAMBERLO_TEST_GAIN_VST3
    const auto testGain = scanTestGain();
    ASSERT_EQ (testGain.name, "TestGain");
    choices.push_back (testGain);
#endif

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, slotTestBlock);
                           juce::MidiBuffer midi;
                           while (! stop.load())
                           {
                               fillBuffer (buffer, 0.5f);
                               chain.process (buffer, midi);
                               if (! std::isfinite (buffer.getSample (0, slotTestBlock - 1)))
                                   finite = false;
                               ++blocks;
                           }
                       });

    for (int round = 0; round < 4; ++round)
    {
        for (const auto& choice : choices)
        {
            const auto expected = choice.category == "Native" ? (choice.uniqueId == 43 ? "Gain" : "Compressor") : "TestGain";
            EXPECT_TRUE (loadIntoSlot (*slot, choice, expected)) << expected;
        }

        slot->unload();
        EXPECT_TRUE (pumpUntil ([&] { return ! slot->hasEffect(); }));
    }

    const int before = blocks.load();
    EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > before + 10; }));
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 0);
}

// Whoever holds a slot's lock, the audio thread does not wait for it: the block passes the
// slot by, dry, and the slot runs again from the next block that finds the lock free.
TEST (PluginEffectThreads, BlocksPassASlotWhoseLockIsHeld)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (GainProcessor::typeId), "Gain"));
    auto* gain = dynamic_cast<GainProcessor*> (chain.getSlotProcessor (0));
    ASSERT_NE (gain, nullptr);
    gain->getGainParam().setRealValue (-12.0f);

    constexpr float input = 0.5f;
    const float processed = input * juce::Decibels::decibelsToGain (-12.0f);
    BlockThread blocks (chain, input);
    ASSERT_TRUE (blocks.waitForBlocks (settleBlocks));
    EXPECT_NEAR (blocks.getLastSample(), processed, 1.0e-4f);

    {
        const juce::ScopedLock held (slot->getEffect()->getSlotLock());
        EXPECT_TRUE (blocks.waitForBlocks (8)) << "the audio thread waited for the slot lock";
        EXPECT_FLOAT_EQ (blocks.getLastSample(), input);
    }

    ASSERT_TRUE (blocks.waitForBlocks (settleBlocks));
    EXPECT_NEAR (blocks.getLastSample(), processed, 1.0e-4f);
}

#ifdef TAMBERLO_TEST_GAIN_VST3
// A hosted plug-in keeps processing while the slot hands it a state: the test plug-in's load
// waits until it has run a few blocks, which it can only do when the load holds no lock that
// the audio thread needs.
TEST (PluginEffectThreads, HostedStateLoadsWhileTheSlotProcesses)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, scanTestGain(), "TestGain"));
    auto* hosted = slot->getEffect()->getProcessor();

    constexpr int waitTag = 0x54494157, seenTag = 0x4e454553, blocksToWaitFor = 3;
    juce::MemoryBlock request;
    {
        juce::MemoryOutputStream out (request, false);
        out.writeFloat (0.5f);
        out.writeInt (waitTag);
        out.writeInt (blocksToWaitFor);
    }
    juce::MemoryBlock envelope;
    hosted->getStateInformation (envelope);
    const auto withRequest = withComponentState (envelope, request);

    juce::ValueTree saved ("effect0");
    slot->saveState (saved);
    saved.setProperty ("state", juce::String::toHexString (withRequest.getData(), (int) withRequest.getSize(), 1), nullptr);

    BlockThread blocks (chain, 1.0f);
    ASSERT_TRUE (blocks.waitForBlocks (settleBlocks));
    slot->getEffect()->restoreState (saved);

    juce::MemoryBlock after;
    hosted->getStateInformation (after);
    const auto component = componentStateOf (after);
    juce::MemoryInputStream report (component, false);
    EXPECT_FLOAT_EQ (report.readFloat(), 0.5f);
    ASSERT_EQ (report.readInt(), seenTag);
    EXPECT_GE (report.readInt(), blocksToWaitFor) << "the plug-in ran no blocks while its state went in";

    ASSERT_TRUE (blocks.waitForBlocks (settleBlocks));
    EXPECT_NEAR (blocks.getLastSample(), 0.5f, 1.0e-5f);
}
#endif
