#include "core/instrument/TamberloProcessor.h"
#include "core/processor/ModulationTestSupport.h"
#include "core/processor/TouchRecording.h"
#include "core/shared/SharedConstants.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/FFTProcessor.h"
#include "parameters/WaveGenMod.h"
#include "realtime/BlockAllocationSupport.h"
#include "support/AllocationCounter.h"
#include "support/LongSysEx.h"
#include "support/MasterBlockRun.h"
#include "support/MessagePump.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using tamberlo::test::allocationsOverBlocks;

TEST (MasterBlockAllocation, CounterSeesThisThreadsAllocations)
{
    tamberlo::test::ScopedAllocationCounter counter;
    std::vector<int> grown;
    grown.resize ((size_t) juce::Random::getSystemRandom().nextInt ({ 10, 20 }));
    EXPECT_GE (counter.getCount(), 1u);
}

TEST (MasterBlockAllocation, CounterSeesJuceContainerGrowth)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators count only operator new here";
#endif
    juce::Array<int> grown;
    tamberlo::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        grown.add (i);
    EXPECT_GE (counter.getCount(), 1u);
}

// After prepareToPlay the master's block must not touch the heap, at any rate and block size
// a host may choose, with notes, controllers and a long SysEx in every block.
TEST (MasterBlockAllocation, ProcessBlockAllocatesNothing)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));

    // Meters and scopes open, as an editor leaves them: the strips' windows and feeds run too.
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    for (auto* node : { &plugin.getInNode(), &plugin.getOutNode() })
    {
        node->getLevel (0);
        node->getOrCreateFifo (0);
        node->getOrCreateFifo (1);
    }

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const auto allocations = allocationsOverBlocks (*master, rate, blockSize,
                                                            [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                                                            {
                                                                for (int ch = 0; ch < 2; ++ch)
                                                                    for (int i = 0; i < blockSize; ++i)
                                                                        buffer.setSample (ch, i, noise (random));
                                                                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block, 0.7f), 0);
                                                                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block * 8), blockSize / 2);
                                                                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block), blockSize - 1);
                                                                tamberlo::test::addLongSysEx (midi, blockSize / 4);
                                                            });
            EXPECT_EQ (allocations, 0u);
        }
    }
    master.reset();
    tamberlo::test::pumpPostedCalls();
}

namespace
{
// The instrument as the entry function builds it, with its modulator lists open to the test.
class ModulatedMaster : public TamberloProcessor
{
public:
    ModulatedMaster()
    {
        setAsMasterProcessor (true);
        registerParameters();
    }

    // The list operations themselves; a meta modulator comes back for its links.
    void addModulator (AutoMod* mod) { InternalPlugin::addModulator (AutoMod::Ptr (mod)); }
    MetaMod* addMetaMod() { return dynamic_cast<MetaMod*> (addMetaModulator().get()); }
};
} // namespace

// Running modulators, applying their links per block and per sample, committing and latching
// them must not touch the heap either, including the block that picks up a changed list.
TEST (MasterBlockAllocation, ModulatedBlockAllocatesNothing)
{
    auto master = std::make_unique<ModulatedMaster>();
    // The settings load posted at construction holds modulation back while it runs.
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! master->getLoader().isThreadRunning(); }));

    juce::OwnedArray<MidiParam> targets;
    for (int i = 0; i < 16; ++i)
    {
        targets.add (new MidiParam ("Target " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        targets.getLast()->modulationOffsetEnabled = (i % 2) == 0;
    }

    for (int m = 0; m < 8; ++m)
    {
        auto* mod = new tamberlo::test::RampMod (0.05f * (float) m, 0.0001f);
        mod->addLink (targets[2 * m], 0.5f);
        mod->addLink (targets[2 * m + 1], -0.25f);
        master->addModulator (mod);
    }
    auto* meta = master->addMetaMod();
    meta->getMetaParam().setRealValue (30.0f);
    meta->addLink (targets[0], 1.0f);

    for (const double rate : { 44100.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 4)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            // A list change waits for the next block: that block's copy must not allocate.
            tamberlo::test::RampMod* extra = nullptr;
            const auto allocations = allocationsOverBlocks (
                *master, rate, blockSize,
                [] (int, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                {
                    buffer.clear();
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.7f), 0);
                },
                [&]
                {
                    extra = new tamberlo::test::RampMod (0.1f);
                    extra->addLink (targets[3], 1.0f);
                    master->addModulator (extra);
                });
            EXPECT_EQ (allocations, 0u);
            EXPECT_GT (extra->processCalls.load(), 0);
        }
    }

    EXPECT_NE (targets[0]->getValueObject()->getModulationOffset(), 0.0f) << "the modulators did run";
    master.reset();
    tamberlo::test::pumpPostedCalls();
}

// MIDI-mapped parameters of the master receive controllers and a long SysEx in every block,
// each controller a whole host gesture, with "Live" on, while another parameter learns the first controller of
// its channel; the blocks run on a thread of their own while the message thread runs.
TEST (MasterBlockAllocation, MappedAndLearningMidiAllocatesNothing)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& master = dynamic_cast<TamberloProcessor&> (*processor);
    // The settings load, posted at construction, gives every parameter its mapping tree.
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! master.getLoader().isThreadRunning(); }));

    const int mappedIndexes[] = { TamberloProcessor::gainParamIndex, TamberloProcessor::comboStrengthParamIndex,
                                  TamberloProcessor::strengthAdjustParamIndex, TamberloProcessor::lengthAdjustParamIndex,
                                  TamberloProcessor::frictionParamIndex };
    constexpr int firstMappedController = 20;
    int controller = firstMappedController;
    for (const auto index : mappedIndexes)
    {
        auto* param = master.getParamIfExists (index);
        ASSERT_NE (param, nullptr);
        ASSERT_NE (param->getHostIndex(), -1) << "gestures must reach the host";
        param->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, controller++, 0), {}));
    }
    master.getLiveParam().setRealValue (1.0f);

    auto& learner = *master.getParamIfExists (TamberloProcessor::scratchLengthParamIndex);
    int learnedController = 0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const auto learnedBefore = learner.getMappings().size();
            learner.startMidiLearn();
            ++learnedController;

            // The blocks run on their own thread while this one, the message thread, pumps.
            const auto allocations = allocationsOverBlocks (
                master, rate, blockSize,
                [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                {
                    buffer.clear();
                    // A SysEx ahead of the learned controller: learning passes it by.
                    tamberlo::test::addLongSysEx (midi, 0);
                    midi.addEvent (juce::MidiMessage::controllerEvent (2, learnedController, block * 8), 0);
                    for (int i = 0; i < controller - firstMappedController; ++i)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, firstMappedController + i, (block * 8 + i * 3) % 128),
                                       (i + 1) * blockSize / 8);
                });

            EXPECT_EQ (allocations, 0u);
            EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return learner.getMappings().size() == learnedBefore + 1; }))
                << "the learned controller becomes a mapping";
            EXPECT_FALSE (learner.isMidiLearning());
        }
    }

    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return master.getTouchedParameters().isEmpty(); }));
    processor.reset();
    tamberlo::test::pumpPostedCalls();
}

namespace
{
// The instrument whose session load stops inside the loader until the test lets it go on.
class StalledLoadMaster : public ModulatedMaster
{
public:
    ~StalledLoadMaster() override
    {
        release.signal();
        shutDownProcessor();
    }

    void loadExtraState (juce::ValueTree tree) override
    {
        TamberloProcessor::loadExtraState (tree);
        inside.signal();
        release.wait (10000);
    }

    juce::WaitableEvent inside, release;
};
} // namespace

// Blocks that run while a session load is in flight on the loader, with controllers mapped
// to the parameters being loaded and a modulator linked to them, must not touch the heap.
TEST (MasterBlockAllocation, BlocksDuringASessionLoadAllocateNothing)
{
    auto master = std::make_unique<StalledLoadMaster>();
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! master->getLoader().isThreadRunning(); }));

    constexpr int mappedController = 7;
    for (int i = 0; i < 4; ++i)
        master->getParamIfExists (i)->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, mappedController, 0), juce::String()));
    auto* mod = new tamberlo::test::RampMod (0.2f, 0.0001f);
    mod->addLink (master->getParamIfExists (0), 0.5f);
    mod->addLink (master->getParamIfExists (1), -0.25f);
    master->addModulator (mod);

    juce::MemoryBlock session;
    master->getStateInformation (session);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const auto allocations = allocationsOverBlocks (
                *master, rate, blockSize,
                [] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                {
                    buffer.clear();
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, mappedController, (block * 8) % 128), 0);
                },
                [&]
                {
                    master->setStateInformation (session.getData(), (int) session.getSize());
                    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return master->inside.wait (0); }));
                });
            EXPECT_EQ (allocations, 0u);
            EXPECT_TRUE (master->getLoader().isThreadRunning()) << "the blocks ran during the load";

            master->release.signal();
            EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return ! master->getLoader().isThreadRunning(); }));
        }
    }

    master.reset();
    tamberlo::test::pumpPostedCalls();
}

// An LFO and an envelope follower linked to master parameters run without touching the heap,
// including blocks in which the LFO's grid finishes rendering and replaces the stand-in sine.
TEST (MasterBlockAllocation, OscillatorAndFollowerBlocksAllocateNothing)
{
    auto master = std::make_unique<ModulatedMaster>();
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));

    const auto lfoMod = InternalPlugin::createModulatorOfKind (AutoMod::lfo);
    const auto followerMod = InternalPlugin::createModulatorOfKind (AutoMod::envelopeFollower);
    auto* lfo = dynamic_cast<WaveGenMod*> (lfoMod.get());
    ASSERT_NE (lfo, nullptr);
    ASSERT_NE (followerMod, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE (master->getParamIfExists (i), nullptr);
    lfo->addLink (master->getParamIfExists (0), 0.5f);
    lfo->addLink (master->getParamIfExists (1), -0.25f);
    followerMod->addLink (master->getParamIfExists (2), 0.5f);
    master->addModulator (lfoMod.get());
    master->addModulator (followerMod.get());

    const auto manager = WavetableManager::getInstance();
    int nextWaveType = WaveGenerator::fallingRamp;
    int publishedMidRun = 0;

    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            int freshType = -1;
            bool publishedBeforeRun = true;

            const auto allocations = allocationsOverBlocks (
                *master, rate, blockSize,
                [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (ch, i, noise (random));

                    if (freshType < 0)
                        return;
                    if (block == 0)
                        publishedBeforeRun = manager->findPublished (freshType) != nullptr;
                    // Half-way through, the audio thread waits (outside the counted block) for
                    // the grid, so the blocks after it pick the grid up.
                    if (block == 8)
                        for (int wait = 0; wait < 5000 && manager->findPublished (freshType) == nullptr; ++wait)
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                },
                [&]
                {
                    // A wave type nobody has asked for yet: its grid is rendered during the run.
                    while (nextWaveType <= WaveGenerator::random && manager->findPublished (nextWaveType) != nullptr)
                        ++nextWaveType;
                    if (nextWaveType <= WaveGenerator::random)
                    {
                        freshType = nextWaveType++;
                        lfo->getOscillator()->setWaveType (freshType);
                    }
                });
            EXPECT_EQ (allocations, 0u);

            if (freshType >= 0)
            {
                ASSERT_NE (manager->findPublished (freshType), nullptr);
                EXPECT_EQ (lfo->getOscillator()->getWavetable(), *manager->findPublished (freshType)) << "the new grid is in use";
                if (! publishedBeforeRun)
                    ++publishedMidRun;
            }
        }
    }

    EXPECT_GT (publishedMidRun, 0) << "at least one grid was published while the blocks ran";
    EXPECT_NE (followerMod->getCurrentState(), nullptr) << "the follower did run";
    master.reset();
    tamberlo::test::pumpPostedCalls();
}

// An FFT Processor in the master's first slot: its block (mono mix, queue push) must not touch
// the heap either, and it goes on feeding its queue.
TEST (MasterBlockAllocation, SpectrumEngineInAMasterSlotAllocatesNothing)
{
    tamberlo::test::expectSlotEffectAllocatesNothing (FFTProcessor::typeId, 11, {},
                                                      [] (InternalPlugin& effect)
                                                      {
                                                          auto* engine = dynamic_cast<FFTProcessor*> (&effect);
                                                          ASSERT_NE (engine, nullptr);
                                                          EXPECT_GT (engine->getNumSamplesReady(), 0) << "the slot's engine ran";
                                                      });
}

// A filter holder whose model type the message thread changes while the audio thread runs its
// blocks: the commit, the cross-fade and the parking of replaced models allocate nothing.
TEST (MasterBlockAllocation, FilterHolderChangingModelsAllocatesNothing)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            CreativeFilter filter;
            filter.prepare ({ rate, (juce::uint32) blockSize, 2 });
            filter.setFilterMode (FilterMode::lowPass);

            std::atomic<int> blocksRun { 0 }, changes { 0 };
            std::atomic<std::size_t> allocations { 0 };
            std::atomic<bool> done { false };
            std::thread audio ([&]
                               {
                                   juce::AudioBuffer<float> buffer (2, blockSize);
                                   std::mt19937 random (3);
                                   std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
                                   // Until several changes have been committed and faded.
                                   for (int block = 0; block < 20000 && (block < 64 || changes.load() < 4); ++block)
                                   {
                                       for (int ch = 0; ch < 2; ++ch)
                                           for (int i = 0; i < blockSize; ++i)
                                               buffer.setSample (ch, i, noise (random));
                                       filter.setCutoff (200.0f + 100.0f * (float) block);
                                       juce::dsp::AudioBlock<float> audioBlock (buffer);
                                       tamberlo::test::ScopedAllocationCounter counter;
                                       filter.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
                                       filter.processMono (buffer.getWritePointer (0), blockSize);
                                       allocations += counter.getCount();
                                       ++blocksRun;
                                   }
                                   done = true; });

            const int types[] = { 0, 1, 2, 13 };
            while (! done.load())
            {
                filter.setType (types[changes.load() % 4]);
                if (filter.prepareTypeChange (types[changes.load() % 4]))
                    ++changes;
                filter.getMagnitudeForFrequency (1000.0f, (float) rate);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            audio.join();
            filter.releaseRetiredModels();
            EXPECT_EQ (allocations.load(), 0u);
            EXPECT_GE (changes.load(), 4);
        }
    }
}

// Every modulator kind linked to master parameters, with a parameter being touch-recorded in
// every other configuration (the recording and the restoring blocks), notes opening and
// closing the envelope, and an audio-rate target.
TEST (MasterBlockAllocation, EveryModulatorKindAllocatesNothing)
{
    auto master = std::make_unique<ModulatedMaster>();
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));

    const auto target = [&] (int index) { return master->getParamIfExists (index); };
    for (int i = 0; i < 6; ++i)
        ASSERT_NE (target (i), nullptr);
    // Made audio-rate here, on the message thread; its first block is counted like the rest.
    target (5)->getValueObject()->setAudioRate (true);

    for (const int kind : { AutoMod::adsr, AutoMod::sequencer, AutoMod::curve, AutoMod::audioRate })
    {
        auto mod = InternalPlugin::createModulatorOfKind (kind);
        ASSERT_NE (mod, nullptr);
        mod->addLink (target (kind == AutoMod::audioRate ? 5 : kind % 5), 0.5f);
        master->addModulator (mod.get());
    }
    // The touched parameter's sequencer, armed as a gesture start arms it.
    master->touchRecordMode = 1;
    armTouchRecording (*master, 3);

    int configuration = 0;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const bool touched = (configuration++ % 2) == 0;
            const auto allocations = allocationsOverBlocks (
                *master, rate, blockSize,
                [] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                {
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i));
                    if (block % 4 == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.7f), 0);
                    else if (block % 4 == 2)
                        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                },
                [&]
                {
                    // A running gesture records, an ended one restores the parameter.
                    if (touched)
                        target (3)->beginGesture();
                    else
                        target (3)->endGesture();
                });
            EXPECT_EQ (allocations, 0u);
        }
    }

    target (3)->endGesture();
    EXPECT_TRUE (target (3)->getValueObject()->getModulationOffset() != 0.0f
                 || target (2)->getValueObject()->getModulationOffset() != 0.0f)
        << "the modulators did run";
    master.reset();
    tamberlo::test::pumpPostedCalls();
}

// Program changes that step through presets only post the step: loading happens on the
// message thread while the blocks go on, and the blocks allocate nothing.
TEST (MasterBlockAllocation, ProgramChangesSteppingPresetsAllocateNothing)
{
    const auto folder = SharedConstants::userPresetsFolder().getChildFile ("Stepper").getChildFile ("User");
    folder.createDirectory();

    tamberlo::test::TestProcessor master (2, "Stepper");
    master.loadDefaultPresetOnPrepare = false;
    master.setAsMasterProcessor (true);
    tamberlo::test::pumpUntil ([&] { return ! master.getLoader().isThreadRunning(); });

    for (const auto* name : { "One", "Two", "Three" })
    {
        master.getPresetMeta().setProperty ("name", name, nullptr);
        master.savePresetFile();
        master.addPresetFileToList (folder.getChildFile (juce::String (name) + ".fx"));
    }
    ASSERT_EQ (master.getPresetNames().size(), 3);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const auto allocations = allocationsOverBlocks (master, rate, blockSize,
                                                            [] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                                                            {
                                                                buffer.clear();
                                                                midi.addEvent (juce::MidiMessage::programChange (1, 10 + (block % 4) * (block % 2 == 0 ? 1 : -1)), 0);
                                                            });
            EXPECT_EQ (allocations, 0u);
        }
    }
    tamberlo::test::pumpUntil ([&] { return ! master.getLoader().isThreadRunning(); });
    SharedConstants::userPresetsFolder().deleteRecursively();
}
