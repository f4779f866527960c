/*
 * Feeds randomly damaged copies of four saved forms, the host state, a player's state, the deck's
 * state and a preset file, to the loaders of one live instrument. The test fills a processor and
 * takes an intact original of each form; mutate damages a copy, and feedMutants loads it, bounds
 * the time and, where the form's own check refuses the copy, compares the whole state before and
 * after. One processor takes the mutants in turn, so a load starts from whatever earlier ones
 * left. Loads may go on after the call returns, hence the waits before the state is saved.
 */
#include "core/chain/BuiltInEffectList.h"
#include "core/chain/EffectsHost.h"
#include "core/chain/PluginReferencer.h"
#include "core/instrument/InstrumentClipState.h"
#include "core/processor/TreeStreamWalker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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
    // The writer is destroyed as the function returns, and with that the WAV header gets its final
    // length.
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
                                   // After the swap state holds the newer save and again the
                                   // older, so the next round compares neighbours and the newest
                                   // save is what gets returned, also when the time limit ends the
                                   // wait.
                                   std::swap (state, again);
                                   return state == again; },
                               10000);
    return state;
}

bool waitForTheLoader (TamberloProcessor& p)
{
    return tamberlo::test::waitForInstrumentLoads (p);
}

// The rack filled with built-ins, one per slot in list order, each loaded before the save.
void fillTheRack (TamberloProcessor& p)
{
    auto* rack = p.getEffectsHost();
    if (rack == nullptr)
        return;
    const auto& entries = BuiltInEffectList::getEntries();
    std::vector<PluginReferencer::Ptr> filled;
    // Slots and entries share the index: an entry the factory does not make leaves its slot
    // untouched instead of moving the later ones up.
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
    // Kinds count from 1 up to audioRate; one that gives no modulator is passed over. The link
    // gives the modulator a target to be saved with.
    for (int kind = 1; kind <= AutoMod::audioRate; ++kind)
        if (auto mod = p.addModulator (kind))
            mod->addLink (&p.getGainParam(), 0.25f);
    fillTheRack (p);

    // Comes last because the block it returns is what gets mutated: modulators or effects added
    // afterwards would be missing from it.
    return tamberlo::test::hostStateWithClips (p, clip);
}

// One mutation of the bytes, of a kind and place the generator picks.
juce::MemoryBlock mutate (const juce::MemoryBlock& original, std::mt19937& random)
{
    auto bytes = original;
    const auto size = bytes.getSize();
    // An index below the limit, or 0 for a limit of 0, which keeps the modulo from dividing by
    // zero.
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
            // The end is drawn again before each byte, so the run's length varies from 1 to 64 and
            // stays inside the block.
            for (size_t i = start; i < juce::jmin (size, start + 1 + at (64)); ++i)
                data[i] = value;
            break;
        }
        case 2: // truncation, the length from a class of sizes
        {
            const size_t classes[] = { 8, 64, 512, size };
            // The + 1 lets the full length be drawn too: class 8 gives 0 to 8 bytes, and class
            // size can return the original unshortened.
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
            // Copied out first, because inserting into bytes can move its memory and leave data
            // dangling.
            juce::MemoryBlock stretch (data + start, length);
            for (int i = 0, n = 2 + (int) (random() % 30); i < n; ++i)
                bytes.insert (stretch.getData(), stretch.getSize(), start);
            break;
        }
        default: // a huge string
        {
            // 1 byte to 1 MiB, without a terminating zero, so a reader looking for the end of a
            // string runs on into the bytes behind it.
            juce::MemoryBlock text ((size_t) 1 + at (1 << 20));
            text.fillWith ('A');
            bytes.insert (text.getData(), text.getSize(), at (size));
            break;
        }
    }
    return bytes;
}

// An unset or empty variable gives the fallback. Text that is no number becomes 0 through atoi,
// which for the count still leaves one mutation per form.
int fromEnvironment (const char* name, int fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoi (text) : fallback;
}

// One saved form a user or a host hands over: how it is loaded and whether its reader can take it.
struct SavedForm
{
    const char* name;
    int count;
    std::function<void (const juce::MemoryBlock&)> load;
    // The test's own verdict, asked before the load: false obliges the loader to leave the state
    // alone, true demands no more than an end in time.
    std::function<bool (const juce::MemoryBlock&)> readable;
};

bool walkable (const juce::MemoryBlock& blob)
{
    return TreeStreamWalker (blob.getData(), blob.getSize()).walk();
}

bool presetParses (const juce::MemoryBlock& text)
{
    const auto xml = juce::parseXML (text.toString());
    return xml != nullptr && xml->getNumChildElements() > 0;
}

// Feeds the mutants of one form to its loader: every load ends in bounded time, and one its
// reader refuses leaves the instrument's whole state as it was.
void feedMutants (TamberloProcessor& processor, const SavedForm& form, const juce::MemoryBlock& original, unsigned seed, int count)
{
    // A new generator per form: its mutants depend on the seed and the original alone, not on how
    // many the forms before it took.
    std::mt19937 random (seed);
    for (int k = 0; k < count; ++k)
    {
        SCOPED_TRACE (juce::String (form.name) + ", seed " + juce::String (seed) + ", mutation " + juce::String (k));
        const auto mutant = mutate (original, random);
        const bool readable = form.readable (mutant);
        juce::MemoryBlock before;
        if (! readable)
        {
            // An earlier load still running could change the state after the save and be blamed on
            // this mutant.
            waitForTheLoader (processor);
            before = settledSave (processor);
        }

        const auto start = std::chrono::steady_clock::now();
        form.load (mutant);
        // Times the call alone, with ten seconds as its limit; work it leaves to the loader is
        // covered by the wait below.
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 10.0) << "the call hangs";
        // Ends this form's mutants at the first load that does not finish; the test then goes on
        // to the next form.
        ASSERT_TRUE (waitForTheLoader (processor)) << "the load hangs";

        if (! readable)
        {
            const auto after = hostSave (processor);
            EXPECT_TRUE (after == before) << "a refused form changed the previous state";
            if (after != before && std::getenv ("TAMBERLO_MUTATION_DIFF") != nullptr)
            {
                const auto lines = [] (const juce::MemoryBlock& b)
                { return juce::StringArray::fromLines (juce::ValueTree::readFromData (b.getData(), b.getSize()).toXmlString()); };
                const auto was = lines (before), now = lines (after);
                for (int i = 0; i < juce::jmax (was.size(), now.size()); ++i)
                    if (was[i] != now[i])
                        std::printf ("line %d\n  was %s\n  now %s\n", i, was[i].substring (0, 300).toRawUTF8(), now[i].substring (0, 300).toRawUTF8());
            }
        }
    }
}
} // namespace

// TAMBERLO_MUTATION_SEED replays a run, TAMBERLO_MUTATION_COUNT scales how many mutations each
// form gets (its count x COUNT / 100).
TEST (SavedStateMutation, MutatedSavedFormsLoadOrLeaveThePreviousState)
{
    const auto seed = (unsigned) fromEnvironment ("TAMBERLO_MUTATION_SEED", defaultMutationSeed);
    const auto scale = fromEnvironment ("TAMBERLO_MUTATION_COUNT", 100);

    const auto clip = writeShortClip();
    TamberloProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (44100.0, 512);
    const auto hostState = savedFormWithClips (processor, clip);
    // Looking up a child of an invalid tree gives another invalid tree, so a missing level ends in
    // the failed assertion below, not in a crash.
    const auto rack = juce::ValueTree::readFromData (hostState.getData(), hostState.getSize())
                          .getChildWithName (processor.getStateIdentifier())
                          .getChildWithName ("effectsChain");
    ASSERT_TRUE (rack.getChildWithName ("effect0").hasProperty ("pluginName")) << "the saved form carries the rack";
    processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
    ASSERT_TRUE (waitForTheLoader (processor));

    auto& player = *processor.getSamplePlayer (0);
    auto& deck = *processor.getTurntable();
    ASSERT_TRUE (player.getClipPath().isNotEmpty()) << "the player's form carries its clip";
    juce::MemoryBlock playerState, deckState;
    player.getStateInformation (playerState);
    deck.getStateInformation (deckState);

    processor.getPresetMeta().setProperty ("name", "Mutation", nullptr);
    ASSERT_TRUE (waitForTheLoader (processor));
    processor.savePresetFile();
    const auto presetFile = processor.findPresetFile (processor.getName(), "Mutation");
    juce::MemoryBlock preset;
    ASSERT_TRUE (presetFile.loadFileAsData (preset)) << presetFile.getFullPathName();

    const SavedForm forms[] = {
        { "host state", 80, [&] (const juce::MemoryBlock& b) { processor.setStateInformation (b.getData(), (int) b.getSize()); }, walkable },
        { "player state", 30, [&] (const juce::MemoryBlock& b) { player.setStateInformation (b.getData(), (int) b.getSize()); }, walkable },
        { "deck state", 30, [&] (const juce::MemoryBlock& b) { deck.setStateInformation (b.getData(), (int) b.getSize()); }, walkable },
        { "preset file", 30, [&] (const juce::MemoryBlock& b)
          {
              // The file on disk is overwritten by each mutant; the intact bytes stay in preset.
              presetFile.replaceWithData (b.getData(), b.getSize());
              processor.loadPresetFile ("Mutation", true);
          },
          presetParses },
    };
    const std::pair<const SavedForm*, const juce::MemoryBlock*> originals[] = {
        { &forms[0], &hostState }, { &forms[1], &playerState }, { &forms[2], &deckState }, { &forms[3], &preset }
    };

    for (const auto& [form, original] : originals)
    {
        // With a scale of 50 the host state gets 80 x 50 / 100 = 40 mutations; a scale of 1 gives
        // 30 x 1 / 100 = 0 for the others, raised to 1.
        const int count = juce::jmax (1, form->count * scale / 100);
        std::printf ("%s: %d mutations, seed %u (TAMBERLO_MUTATION_SEED=%u replays them)\n", form->name, count, seed, seed);
        // Flushed before the mutants run, so the seed is in the output even when one of them
        // crashes the program.
        std::fflush (stdout);
        feedMutants (processor, *form, *original, seed, count);
    }
    clip.deleteFile();
}
