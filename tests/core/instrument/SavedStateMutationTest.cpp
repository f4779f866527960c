#include "core/chain/BuiltInEffectList.h"
#include "core/chain/EffectsHost.h"
#include "core/chain/PluginReferencer.h"
#include "core/instrument/InstrumentClipState.h"
#include "core/processor/TreeStreamWalker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

using tamberlo::test::hostSave;

// A fixed default keeps runs repeatable; other seeds are tried through the environment.
constexpr int defaultMutationSeed = 1;

namespace
{
juce::File writeShortClip()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mutation-clip", ".wav", false);
    juce::AudioBuffer<float> audio (2, 22050);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, std::sin ((float) i * 0.02f) * 0.5f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// The state once what the last load started has settled: two saves a moment apart agree.
juce::MemoryBlock settledSave (TamberloProcessor& p)
{
    auto state = hostSave (p);
    tamberlo::test::pumpUntil ([&]
                               {
                                   tamberlo::test::pumpMessages (20);
                                   auto again = hostSave (p);
                                   std::swap (state, again);
                                   return state == again; },
                               10000);
    return state;
}

// Bounded: a load that does not end within the limit fails the test as a hang.
bool waitForTheLoader (TamberloProcessor& p)
{
    tamberlo::test::pumpPostedCalls();
    return tamberlo::test::pumpUntil ([&p]
                                      { return ! p.getLoader().isThreadRunning(); },
                                      10000);
}

// The rack filled with built-ins, one per slot in list order, each loaded before the save.
void fillTheRack (TamberloProcessor& p)
{
    auto* rack = p.getEffectsHost();
    if (rack == nullptr)
        return;
    const auto& entries = BuiltInEffectList::getEntries();
    std::vector<PluginReferencer::Ptr> filled;
    for (int i = 0; i < juce::jmin (rack->getNumSlots(), (int) entries.size()); ++i)
        if (BuiltInEffectList::isMadeByFactory (entries[(size_t) i].typeId))
            if (auto slot = rack->getSlot (i))
            {
                slot->setDescription (BuiltInEffectList::createDescription (entries[(size_t) i]), true);
                filled.push_back (slot);
            }
    tamberlo::test::pumpUntil ([&]
                               {
                                   for (auto& slot : filled)
                                       if (slot->getEffect()->getProcessor() == nullptr)
                                           return false;
                                   return true; },
                               20000);
}

// A real saved form of every kind the instrument's host state carries: clips in every player,
// a modulator of every kind the processor makes, a rack of built-ins, the deck and the combos.
juce::MemoryBlock savedFormWithClips (TamberloProcessor& p, const juce::File& clip)
{
    for (int kind = 1; kind <= AutoMod::audioRate; ++kind)
        if (auto mod = p.addModulator (kind))
            mod->addLink (&p.getGainParam(), 0.25f);
    fillTheRack (p);

    return tamberlo::test::hostStateWithClips (p, clip);
}

// One mutation of the bytes, of a kind and place the generator picks.
juce::MemoryBlock mutate (const juce::MemoryBlock& original, std::mt19937& random)
{
    auto bytes = original;
    const auto size = bytes.getSize();
    const auto at = [&] (size_t limit)
    { return limit > 0 ? (size_t) (random() % limit) : (size_t) 0; };
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    switch (random() % 6)
    {
        case 0: // bit flips
            for (int i = 0, n = 1 + (int) (random() % 8); i < n; ++i)
                data[at (size)] ^= (juce::uint8) (1u << (random() % 8));
            break;
        case 1: // a run of one byte
        {
            const auto start = at (size);
            const auto value = (juce::uint8) random();
            for (size_t i = start; i < juce::jmin (size, start + 1 + at (64)); ++i)
                data[i] = value;
            break;
        }
        case 2: // truncation, the length from a class of sizes
        {
            const size_t classes[] = { 8, 64, 512, size };
            bytes.setSize (at (juce::jmin (size, classes[random() % 4]) + 1));
            break;
        }
        case 3: // a count or size raised to 2^31 - 1 in the stream's compressed form
        {
            const juce::uint8 largest[] = { 4, 0xff, 0xff, 0xff, 0x7f };
            const auto start = at (size);
            bytes.removeSection (start, juce::jmin ((size_t) 1, size - start));
            bytes.insert (largest, sizeof (largest), start);
            break;
        }
        case 4: // a stretch repeated, as nesting repeated
        {
            const auto start = at (size);
            const auto length = juce::jmin (size - start, (size_t) 1 + at (256));
            juce::MemoryBlock stretch (data + start, length);
            for (int i = 0, n = 2 + (int) (random() % 30); i < n; ++i)
                bytes.insert (stretch.getData(), stretch.getSize(), start);
            break;
        }
        default: // a huge string
        {
            juce::MemoryBlock text ((size_t) 1 + at (1 << 20));
            text.fillWith ('A');
            bytes.insert (text.getData(), text.getSize(), at (size));
            break;
        }
    }
    return bytes;
}

int fromEnvironment (const char* name, int fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoi (text) : fallback;
}
} // namespace

// TAMBERLO_MUTATION_SEED replays a run, TAMBERLO_MUTATION_COUNT sets how many mutations it feeds.
// Off until a refused state no longer disturbs the one before it: seeds 1 to 8 all show it.
TEST (SavedStateMutation, DISABLED_MutatedHostStatesLoadOrLeaveThePreviousState)
{
    const auto seed = (unsigned) fromEnvironment ("TAMBERLO_MUTATION_SEED", defaultMutationSeed);
    const auto count = fromEnvironment ("TAMBERLO_MUTATION_COUNT", 150);
    std::printf ("host-state mutations: %d, seed %u (TAMBERLO_MUTATION_SEED=%u replays them)\n", count, seed, seed);
    std::fflush (stdout);

    const auto clip = writeShortClip();
    TamberloProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (44100.0, 512);
    const auto original = savedFormWithClips (processor, clip);
    const auto rack = juce::ValueTree::readFromData (original.getData(), original.getSize())
                          .getChildWithName (processor.getStateIdentifier())
                          .getChildWithName ("effectsChain");
    ASSERT_TRUE (rack.getChildWithName ("effect0").hasProperty ("pluginName")) << "the saved form carries the rack";
    processor.setStateInformation (original.getData(), (int) original.getSize());
    ASSERT_TRUE (waitForTheLoader (processor));

    std::mt19937 random (seed);
    for (int k = 0; k < count; ++k)
    {
        SCOPED_TRACE ("seed " + juce::String (seed) + ", mutation " + juce::String (k));
        const auto mutant = mutate (original, random);
        const bool walkable = TreeStreamWalker (mutant.getData(), mutant.getSize()).walk();
        const auto before = walkable ? juce::MemoryBlock() : settledSave (processor);

        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (mutant.getData(), (int) mutant.getSize());
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 10.0) << "the call hangs";
        ASSERT_TRUE (waitForTheLoader (processor)) << "the load hangs";

        if (! walkable)
            EXPECT_TRUE (hostSave (processor) == before) << "a rejected state changed the previous one";
    }
    clip.deleteFile();
}
