#include "core/processor/ModulationTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tamberlo::test::ModProcessor;
using tamberlo::test::pumpMessages;
using tamberlo::test::pumpUntil;
using tamberlo::test::RampMod;
using tamberlo::test::runBlocks;

namespace
{
constexpr double loadTestRate = 48000.0;
constexpr int testBlock = 128;
constexpr int mappedController = 7;

// Knob 0 follows a controller, knob 1 the controller and a modulator, knob 2 the modulator
// through its offset; knob 3 only takes what sessions give it.
struct MappedProcessor : public ModProcessor
{
    MappedProcessor()
        : ModProcessor (4)
    {
        for (auto* knob : { own[0], own[1] })
            knob->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, mappedController, 0), juce::String()));

        own[2]->modulationOffsetEnabled = true;
        auto* mod = addMod (new RampMod (0.3f, 0.0001f));
        mod->addLink (own[1], 0.5f);
        mod->addLink (own[2], 0.4f);
        prepareToPlay (loadTestRate, testBlock);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        getStateInformation (block);
        return block;
    }

    void load (const juce::MemoryBlock& block) { setStateInformation (block.getData(), (int) block.getSize()); }

    void runMappedBlock (int controllerValue)
    {
        juce::AudioBuffer<float> buffer (2, testBlock);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, mappedController, controllerValue), 0);
        processBlock (buffer, midi);
    }
};

// The processor's saved session with every knob's ranges and value rewritten, so a load
// changes what the audio thread reads.
juce::MemoryBlock withKnobs (const juce::MemoryBlock& saved, float maxEnd, float value)
{
    auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    auto session = state.getChildWithName ("ModTest");
    for (int i = 0; i < 4; ++i)
    {
        auto knob = session.getOrCreateChildWithName ("Knob" + juce::String (i), nullptr);
        knob.setProperty ("UnQ_Prop_MaxRange_max", maxEnd, nullptr);
        knob.setProperty ("UnQ_Prop_CurrentRange_max", maxEnd, nullptr);
        knob.setProperty ("value", value * maxEnd, nullptr);
    }

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    state.writeToStream (out);
    return block;
}

// Runs blocks with a moving controller value on a thread of its own, as a device would.
struct AudioThread
{
    explicit AudioThread (MappedProcessor& p)
        : thread ([this, &p]
                  {
                      while (! stop.load())
                          p.runMappedBlock (blocks.fetch_add (1) % 128); })
    {
    }

    ~AudioThread()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    // Lets some more blocks run, then stops the thread.
    void finish()
    {
        const int before = blocks.load();
        EXPECT_TRUE (pumpUntil ([&]
                                { return blocks.load() > before + 20; },
                                tamberlo::test::slowWorkLimitMs));
        stop = true;
        thread.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

// A value store that counts how many of its kind were freed, and where.
struct CountedStore : public ParameterValueObject
{
    ~CountedStore() override
    {
        ++freed;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++freedElsewhere;
    }

    static inline std::atomic<int> freed { 0 }, freedElsewhere { 0 };
};

// A processor whose session load stops inside the loader until the test lets it go on.
struct StalledLoadProcessor : public MappedProcessor
{
    ~StalledLoadProcessor() override
    {
        release.signal();
        shutDownProcessor();
    }

    void loadExtraState (juce::ValueTree) override
    {
        inside.signal();
        release.wait (5000);
    }

    juce::WaitableEvent inside, release;
};
} // namespace

// Blocks with mapped controllers and modulation run on one thread while the message thread
// keeps loading sessions that rewrite the same parameters' ranges, values and state trees.
TEST (ParameterWriteThreads, MappedMidiAndModulationWhileSessionsLoad)
{
    MappedProcessor p;
    const auto saved = p.save();
    const juce::MemoryBlock sessions[] = { withKnobs (saved, 1.0f, 0.25f), withKnobs (saved, 10.0f, 0.75f) };

    AudioThread audio (p);

    constexpr int loads = 40;
    for (int i = 0; i < loads; ++i)
    {
        const auto expectedMax = i % 2 == 0 ? 1.0f : 10.0f;
        p.load (sessions[i % 2]);
        EXPECT_TRUE (pumpUntil ([&]
                                { return ! p.getLoader().isThreadRunning() && p.own[3]->getMaxRange().end == expectedMax; },
                                tamberlo::test::slowWorkLimitMs))
            << "load " << i;
    }

    audio.finish();

    // After the last load the controller and the modulator drive their parameters again.
    p.runMappedBlock (127);
    runBlocks (p, 2, testBlock);
    EXPECT_FLOAT_EQ (p.own[0]->getValue(), 1.0f);
    EXPECT_NE (p.own[2]->getValueObject()->getModulationOffset(), 0.0f);
    EXPECT_FLOAT_EQ (p.own[3]->getValue(), 0.75f) << "the unmapped knob keeps the loaded value";
}

// The message thread keeps giving a mapped, modulated parameter new value stores while
// another thread runs blocks that read them.
TEST (ParameterWriteThreads, StoresReplacedWhileBlocksRun)
{
    MappedProcessor p;
    auto& knob = *p.own[1];

    AudioThread audio (p);

    constexpr int replacements = 2000;
    for (int i = 0; i < replacements; ++i)
    {
        knob.setValueObject (new CountedStore());
        if (i % 50 == 0)
            pumpMessages (1);
    }

    audio.finish();

    // Every store but the one in place is freed, and only ever on the message thread.
    EXPECT_TRUE (pumpUntil ([]
                            { return CountedStore::freed.load() == replacements - 1; }))
        << CountedStore::freed.load();
    EXPECT_EQ (CountedStore::freedElsewhere.load(), 0);

    p.runMappedBlock (127);
    EXPECT_FLOAT_EQ (knob.getValue(), 1.0f);
}

// While a session load is inside the loader, mapped controllers and modulation commits wait:
// those of the loading processor and those of every other one, since stores are shared.
TEST (SessionLoadHoldBack, MappedMidiAndCommitsWaitForTheLoad)
{
    StalledLoadProcessor loading;
    MappedProcessor other;
    loading.load (withKnobs (loading.save(), 1.0f, 0.25f));
    ASSERT_TRUE (pumpUntil ([&]
                            { return loading.inside.wait (0); }));

    loading.runMappedBlock (127);
    other.runMappedBlock (127);
    other.runMappedBlock (127);

    EXPECT_FLOAT_EQ (loading.own[0]->getValue(), 0.25f) << "the loaded value stands";
    EXPECT_FLOAT_EQ (other.own[0]->getValue(), 0.0f);
    EXPECT_EQ (other.own[2]->getValueObject()->getModulationOffset(), 0.0f) << "no commit during the load";

    loading.release.signal();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! loading.getLoader().isThreadRunning(); }));

    loading.runMappedBlock (127);
    other.runMappedBlock (127);
    EXPECT_FLOAT_EQ (loading.own[0]->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (other.own[0]->getValue(), 1.0f);
    // Depth 0.4 times the ramp's last sample of the block, 0.3 + 0.0001 * 127.
    EXPECT_NEAR (other.own[2]->getValueObject()->getModulationOffset(), 0.4f * 0.3127f, 1.0e-5f);
}
