#include "core/chain/EffectSlotTestSupport.h"

#include "core/chain/GainProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "parameters/HostParameter.h"
#include "support/ProcessorWaits.h"

#include <atomic>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace tamberlo::test;

namespace
{
// Counts its blocks and silences them, so a test sees whether the chain ran it.
class CountingEffect : public InternalPlugin
{
public:
    CountingEffect()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        effectTypeId = 43;
    }

    ~CountingEffect() override { shutDownProcessor(); }

    const juce::String getName() const override { return "Counting"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;
        buffer.clear();
    }
    juce::Component* createPanel() override { return new juce::Component(); }

    std::atomic<int> blocks { 0 };
};

// A chain whose first slot holds an effect that silences everything: the chain's output is
// then the dry part of its own mix alone.
struct SilencingChain
{
    SilencingChain()
    {
        chain.prepare (slotTestRate, slotTestBlock);
        auto slot = chain.getSlot (0);
        auto created = std::make_unique<CountingEffect>();
        counter = created.get();
        slot->getEffect()->setProcessor (std::move (created));
        runChain (chain, settleBlocks);
    }

    EffectsHost chain;
    CountingEffect* counter = nullptr;
};

float sampleAt (const juce::AudioBuffer<float>& b, int s) { return b.getSample (0, s); }
} // namespace

TEST (EffectsHost, SlotCountsOfNewAndMasterChains)
{
    EffectsHost chain;
    EXPECT_EQ (chain.getNumSlots(), 1);
    EXPECT_TRUE (chain.getType().startsWith ("Effect Host "));

    auto third = chain.getSlot (2);
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (chain.getNumSlots(), 3);
    EXPECT_EQ (third->getSlotNumber(), 3);
    for (int i = 0; i < PluginReferencer::numOwnParams; ++i)
    {
        EXPECT_EQ (third->getParamIfExists (i)->getDisplayName(), "FX3." + juce::String (i));
        EXPECT_EQ (third->getEffect()->getParamIfExists (i)->getIdentifier().toString(), "plugEffectParam" + juce::String (i));
    }

    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    auto* host = dynamic_cast<InternalPlugin&> (*master).getEffectsHost();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getNumSlots(), 4);
    EXPECT_EQ (host->getType(), "FXHost");
    EXPECT_EQ (host->getName(), "Effects Host");
}

TEST (EffectsHost, LoadIntoFreeSlotAppendsWhenEverySlotIsBusy)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    const auto gain = builtInDescription (43);

    chain.loadIntoFreeSlot (gain);
    ASSERT_TRUE (pumpUntil ([&] { return chain.getSlot (0)->hasEffect(); }));
    EXPECT_EQ (chain.getNumSlots(), 1);

    chain.loadIntoFreeSlot (gain);
    EXPECT_EQ (chain.getNumSlots(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return chain.getSlot (1)->hasEffect(); }));
    EXPECT_NE (chain.getSlotProcessor (1), chain.getSlotProcessor (0));
}

TEST (EffectsHost, FxEnableOffPassesTheBlockUntouched)
{
    SilencingChain s;
    s.chain.getFxEnableParam().setRealValue (0.0f);
    runChain (s.chain, settleBlocks);

    juce::Random random (7);
    juce::AudioBuffer<float> input (2, slotTestBlock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < slotTestBlock; ++i)
            input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    auto output = input;
    juce::MidiBuffer midi;
    const int blocksBefore = s.counter->blocks.load();
    s.chain.process (output, midi);

    EXPECT_EQ (s.counter->blocks.load(), blocksBefore) << "no slot runs";
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (output.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * slotTestBlock), 0);
}

TEST (EffectsHost, FxEnableFadesTheChainOverFiftyMilliseconds)
{
    SilencingChain s;
    EXPECT_FLOAT_EQ (sampleAt (runChain (s.chain, 1), 0), 0.0f);

    // 50 ms at 44.1 kHz is 2205 samples: the fade is still running after eight blocks of
    // 256 (2048 samples) and reaches its end inside the ninth; the tenth is steady.
    const auto lastOf = [] (const juce::AudioBuffer<float>& b) { return b.getSample (1, b.getNumSamples() - 1); };

    s.chain.getFxEnableParam().setRealValue (0.0f);
    const auto firstOut = runChain (s.chain, 1);
    EXPECT_FLOAT_EQ (sampleAt (firstOut, 0), 0.0f);
    EXPECT_NEAR (lastOf (firstOut), 256.0f / 2205.0f, 1.0e-3f);
    const auto eighthOut = runChain (s.chain, 7);
    EXPECT_LT (lastOf (eighthOut), 1.0f);
    EXPECT_NEAR (lastOf (eighthOut), 2048.0f / 2205.0f, 1.0e-3f);
    EXPECT_NEAR (lastOf (runChain (s.chain, 1)), 1.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (lastOf (runChain (s.chain, 1)), 1.0f);
    EXPECT_GT (s.counter->blocks.load(), 0) << "the slots keep running while the chain fades";

    s.chain.getFxEnableParam().setRealValue (1.0f);
    EXPECT_NEAR (lastOf (runChain (s.chain, 8)), 1.0f - 2048.0f / 2205.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (lastOf (runChain (s.chain, 2)), 0.0f);
}

TEST (EffectsHost, FxMixBlendsProcessedAndDry)
{
    SilencingChain s;

    s.chain.getFxMixParam().setRealValue (50.0f);
    EXPECT_NEAR (sampleAt (runChain (s.chain, settleBlocks), 10), 0.5f, 1.0e-5f);

    s.chain.getFxMixParam().setRealValue (0.0f);
    EXPECT_FLOAT_EQ (sampleAt (runChain (s.chain, settleBlocks), 10), 1.0f);
}

TEST (EffectsHost, RestoredSlotCountIsClampedAndSurplusSlotsEmptied)
{
    struct Case
    {
        juce::var savedCount;
        int expected;
    };
    const Case cases[] = { { 0, 1 }, { -3, 1 }, { juce::var(), 1 }, { 5, 5 }, { 20, 12 } };

    for (const auto& c : cases)
    {
        EffectsHost chain;
        juce::ValueTree tree ("owner");
        auto saved = tree.getOrCreateChildWithName ("effectsChain", nullptr);
        if (! c.savedCount.isVoid())
            saved.setProperty ("numOfEffects", c.savedCount, nullptr);
        chain.loadChain (tree);
        EXPECT_EQ (chain.getNumSlots(), c.expected) << c.savedCount.toString();
    }

    // A chain longer than the saved one keeps its slots, and the surplus ends empty.
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (5), builtInDescription (43), "Gain"));

    juce::ValueTree tree ("owner");
    tree.getOrCreateChildWithName ("effectsChain", nullptr).setProperty ("numOfEffects", 2, nullptr);
    chain.loadChain (tree);
    EXPECT_EQ (chain.getNumSlots(), 6);
    EXPECT_TRUE (pumpUntil ([&] { return ! chain.getSlot (5)->hasEffect(); }));
}

TEST (EffectsHost, SavedChainRestoresBuiltInsByCategoryAndId)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (43), "Gain"));
    // Listed as "Multi Band EQ" while the processor calls itself "MultiBand EQ".
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (2), builtInDescription (5), "MultiBand EQ"));
    dynamic_cast<GainProcessor*> (chain.getSlotProcessor (0))->getGainParam().setRealValue (-6.0f);
    chain.getSlot (0)->getEffect()->getMixParam().setRealValue (40.0f);

    juce::ValueTree tree ("owner");
    chain.saveChain (tree);

    const auto saved = tree.getChildWithName ("effectsChain");
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ ((int) saved.getProperty ("numOfEffects"), 3);
    const auto first = saved.getChildWithName ("effect0");
    EXPECT_TRUE (first.getProperty ("pluginName").toString().startsWith ("custom-Gain-"));
    EXPECT_TRUE (first.getChildWithName ("Gain").isValid()) << "the built-in's own session";
    const auto empty = saved.getChildWithName ("effect1");
    EXPECT_EQ (empty.getNumProperties() + empty.getNumChildren(), 0);
    EXPECT_TRUE (saved.getChildWithName ("effect2").getProperty ("pluginName").toString().startsWith ("custom-MultiBand EQ-"));

    EffectsHost restored;
    restored.prepare (slotTestRate, slotTestBlock);
    restored.loadChain (tree.createCopy());
    EXPECT_EQ (restored.getNumSlots(), 3);

    ASSERT_TRUE (pumpUntil ([&] { return loadedName (*restored.getSlot (0)) == "Gain"
                                         && loadedName (*restored.getSlot (2)) == "MultiBand EQ"; }));
    EXPECT_FALSE (restored.getSlot (1)->hasEffect());
    EXPECT_EQ (restored.getSlotProcessor (2)->getPluginDescription().uniqueId, 5);

    auto* gain = dynamic_cast<GainProcessor*> (restored.getSlotProcessor (0));
    ASSERT_NE (gain, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (gain->getGainParam().getRealValue() + 6.0f) < 1.0e-3f; }));
    EXPECT_NEAR (restored.getSlot (0)->getEffect()->getMixParam().getRealValue(), 40.0f, 1.0e-3f);
}

// A listed built-in that this build cannot make leaves its slot empty, says so, and keeps its
// saved form: saving the chain again writes the same slot back for a build that can make it.
TEST (EffectsHost, UnmadeBuiltInsSayWhyAndKeepTheirSavedForm)
{
    struct Case
    {
        int typeId;
        bool slotHeldAnEffect;
    };
    const Case cases[] = { { 16, false }, { 16, true } };

    for (const auto& c : cases)
    {
        const auto wanted = builtInDescription (c.typeId);
        SCOPED_TRACE (wanted.name + (c.slotHeldAnEffect ? " over a loaded Gain" : " in an empty slot"));
        ASSERT_TRUE (wanted.name.isNotEmpty());

        // The form a build that can make the effect would have written.
        juce::ValueTree tree ("owner");
        auto savedChain = tree.getOrCreateChildWithName ("effectsChain", nullptr);
        savedChain.setProperty ("numOfEffects", 2, nullptr);
        savedChain.getOrCreateChildWithName ("effect0", nullptr);
        auto savedSlot = savedChain.getOrCreateChildWithName ("effect1", nullptr);
        savedSlot.setProperty ("pluginName", wanted.createIdentifierString(), nullptr);
        savedSlot.getOrCreateChildWithName ("Mix", nullptr).setProperty ("value", 0.4, nullptr);
        savedSlot.getOrCreateChildWithName (wanted.name, nullptr).setProperty ("cutoff", 0.25, nullptr);

        EffectsHost chain;
        chain.prepare (slotTestRate, slotTestBlock);
        auto slot = chain.getSlot (1);
        if (c.slotHeldAnEffect)
            ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (43), "Gain"));

        chain.loadChain (tree.createCopy());
        ASSERT_TRUE (pumpUntil ([&] { return slot->getEffect()->getLastLoadError().isNotEmpty(); }));
        EXPECT_TRUE (slot->getEffect()->getLastLoadError().contains (wanted.name));
        EXPECT_TRUE (pumpUntil ([&] { return ! slot->hasEffect(); })) << "the slot stands for the saved effect";

        juce::ValueTree again ("owner");
        chain.saveChain (again);
        const auto written = again.getChildWithName ("effectsChain").getChildWithName ("effect1");
        EXPECT_TRUE (written.isEquivalentTo (savedSlot)) << written.toXmlString();
        EXPECT_NEAR (runChain (chain, settleBlocks, 0.5f).getSample (0, 0), 0.5f, 1.0e-6f);

        // A later load that succeeds clears the text.
        ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (43), "Gain"));
        EXPECT_TRUE (slot->getEffect()->getLastLoadError().isEmpty());
    }
}

// Built-ins the factory makes without a list entry come back from a saved chain by their id,
// with their values; an identifier of an id that nothing makes leaves the slot as it was.
TEST (EffectsHost, SavedChainRestoresBuiltInsTheListLeavesOut)
{
    struct Case
    {
        int typeId;
        const char* name;
        bool made;
    };
    const Case cases[] = { { 31, "Vocoder", true }, { 32, "Chance Gate", true }, { 99, "Nothing", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const BuiltInEffectList::Entry unlisted { c.typeId, c.name };
        const auto description = BuiltInEffectList::createDescription (unlisted);
        ASSERT_EQ (BuiltInEffectList::findEntry (c.typeId), nullptr);

        juce::ValueTree tree ("owner");
        float savedValue = 0.0f;
        if (c.made)
        {
            EffectsHost source;
            source.prepare (slotTestRate, slotTestBlock);
            ASSERT_TRUE (loadIntoSlot (*source.getSlot (0), description, c.name));
            auto* first = source.getSlotProcessor (0)->getParamIfExists (0);
            ASSERT_NE (first, nullptr);
            first->setValueNormalised (0.3f, false);
            savedValue = first->getValue();
            source.saveChain (tree);
        }
        else
        {
            auto savedChain = tree.getOrCreateChildWithName ("effectsChain", nullptr);
            savedChain.getOrCreateChildWithName ("effect0", nullptr).setProperty ("pluginName", description.createIdentifierString(), nullptr);
        }

        EffectsHost restored;
        restored.prepare (slotTestRate, slotTestBlock);
        ASSERT_TRUE (loadIntoSlot (*restored.getSlot (0), builtInDescription (43), "Gain"));
        restored.loadChain (tree.createCopy());

        if (! c.made)
        {
            ASSERT_TRUE (pumpPostedCalls()); // a load the slot posted has run
            EXPECT_EQ (loadedName (*restored.getSlot (0)), "Gain");
            continue;
        }

        ASSERT_TRUE (pumpUntil ([&] { return loadedName (*restored.getSlot (0)) == c.name; }));
        auto* processor = restored.getSlotProcessor (0);
        EXPECT_EQ (processor->getPluginDescription().uniqueId, c.typeId);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (processor->getParamIfExists (0)->getValue() - savedValue) < 1.0e-4f; }));
    }
}

TEST (EffectsHost, MidiMapKeysCoverTheChainAndEverySlot)
{
    EffectsHost chain;
    juce::ValueTree tree ("settings");
    chain.saveMidiMap (tree);

    EXPECT_EQ ((int) tree.getProperty ("numOfEffects"), 1);
    const auto slot = tree.getChildWithName ("plugRef0");
    ASSERT_TRUE (slot.isValid());
    EXPECT_TRUE (slot.getChildWithName ("plugRefNode").getChildWithName ("plugEffectNode").isValid());

    EffectsHost other;
    juce::ValueTree three ("settings");
    three.setProperty ("numOfEffects", 3, nullptr);
    other.loadMidiMap (three);
    EXPECT_EQ (other.getNumSlots(), 3);
}

namespace
{
// Built-ins whose list starts with their enable alias, with values that differ from their
// neighbours' and from the defaults, by index.
struct AliasFirstCase
{
    int typeId;
    juce::String name;
    std::vector<std::pair<int, float>> values;
};

const AliasFirstCase aliasFirstCases[] = {
    { GlitchProcessor::typeId, "Glitch Machine", { { 1, -80.0f }, { 2, -6.0f }, { 4, 3.0f }, { 5, 0.4f } } },
    { DelayProcessor::typeId, "Delay", { { 1, -20.0f }, { 2, -80.0f }, { 4, 30.0f } } },
};

bool holdsValues (InternalPlugin& effect, const AliasFirstCase& c)
{
    for (const auto& [index, v] : c.values)
        if (std::abs (effect.getParamIfExists (index)->getRealValue() - v) > 1.0e-3f)
            return false;
    return true;
}

// Runs the check with each case's built-in in the first slot of a chain of its own, once every
// call its load posted has run.
void withEachAliasFirstBuiltIn (const std::function<void (EffectsHost&, InternalPlugin&, const AliasFirstCase&)>& check)
{
    for (const auto& c : aliasFirstCases)
    {
        SCOPED_TRACE (c.name.toStdString());
        EffectsHost chain;
        chain.prepare (slotTestRate, slotTestBlock);
        ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (c.typeId), c.name));
        pumpPostedCalls();
        check (chain, *chain.getSlotProcessor (0), c);
    }
}
} // namespace

// The slot's proxies skip the built-in's "Enabled", so they sit one index below the built-in's
// own parameters: a restore must still bring every value back at its own index.
TEST (EffectsHost, SlotRoundTripOfAnAliasFirstBuiltInKeepsEveryValueAtItsIndex)
{
    withEachAliasFirstBuiltIn ([] (EffectsHost& chain, InternalPlugin& effect, const AliasFirstCase& c)
    {
        for (const auto& [index, v] : c.values)
            effect.getParamIfExists (index)->setRealValue (v);
        ASSERT_TRUE (holdsValues (effect, c));

        juce::ValueTree tree ("owner");
        chain.saveChain (tree);

        EffectsHost restored;
        restored.prepare (slotTestRate, slotTestBlock);
        restored.loadChain (tree.createCopy());
        ASSERT_TRUE (pumpUntil ([&] { return loadedName (*restored.getSlot (0)) == c.name; }));
        auto* back = restored.getSlotProcessor (0);
        ASSERT_TRUE (pumpUntil ([&] { return holdsValues (*back, c); }));

        // The loader tells the host of every value once it is done; that must change none.
        ASSERT_TRUE (waitForStateLoad (*back));
        EXPECT_FLOAT_EQ (back->getParamIfExists (0)->getRealValue(), 1.0f);
        for (const auto& [index, v] : c.values)
            EXPECT_NEAR (back->getParamIfExists (index)->getRealValue(), v, 1.0e-3f) << "index " << index;
    });
}

// A host change of one of the built-in's parameters reaches that parameter alone.
TEST (EffectsHost, HostChangeOfAnAliasFirstBuiltInLeavesItsNeighboursAlone)
{
    withEachAliasFirstBuiltIn ([] (EffectsHost& chain, InternalPlugin& effect, const AliasFirstCase&)
    {
        auto& first = *effect.getParamIfExists (1);
        auto& second = *effect.getParamIfExists (2);
        second.setValueNormalised (0.25f, false);
        ASSERT_NE (first.getHostParameter(), nullptr);

        first.getHostParameter()->setValueNotifyingHost (0.75f);
        pumpPostedCalls();
        EXPECT_NEAR (first.getValue(), 0.75f, 1.0e-4f);
        EXPECT_NEAR (second.getValue(), 0.25f, 1.0e-4f);
        EXPECT_EQ (chain.getSlot (0)->getEffect()->getParamIfExists (0)->getValueObject(), first.getValueObject());
    });
}

namespace
{
float savedSlotGainDb (EffectsHost& chain)
{
    juce::ValueTree tree ("owner");
    chain.saveChain (tree);
    const auto slot = tree.getChildWithName ("effectsChain").getChildWithName ("effect0");
    return (float) slot.getChildWithName ("Gain").getChildWithName ("Gain").getProperty ("value", 1000.0);
}
} // namespace

// A restored slot whose processor has not yet taken the restored state (the message thread
// reloads it later) saves the restored values, not those its processor still holds: a host
// saving the project in that moment would keep the old ones.
TEST (EffectsHost, ASaveBeforeARestoredSlotReloadsKeepsTheRestoredValues)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (GainProcessor::typeId), "Gain"));
    auto* gain = dynamic_cast<GainProcessor*> (chain.getSlotProcessor (0));
    ASSERT_NE (gain, nullptr);
    gain->getGainParam().setRealValue (-12.0f);
    juce::ValueTree restored ("owner");
    chain.saveChain (restored);
    gain->getGainParam().setRealValue (0.0f);

    // As a session's loader does it; the slot's reload waits for the message thread.
    chain.loadChain (restored);
    EXPECT_NEAR (savedSlotGainDb (chain), -12.0f, 1.0e-3f);

    ASSERT_TRUE (pumpUntil ([&]
                            { return std::abs (gain->getGainParam().getRealValue() + 12.0f) < 1.0e-3f; },
                            slowWorkLimitMs));
    EXPECT_NEAR (savedSlotGainDb (chain), -12.0f, 1.0e-3f);
}

// A host saves from a thread of its own while the message thread restores the slot again and
// again, swapping its built-in each time: every save holds the restored value or the slot's
// form before the first restore, and nothing freed is read.
TEST (EffectsHostThreads, SavesFromAHostThreadDuringSlotReloadsKeepTheRestoredValues)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (GainProcessor::typeId), "Gain"));
    dynamic_cast<GainProcessor&> (*chain.getSlotProcessor (0)).getGainParam().setRealValue (-12.0f);
    juce::ValueTree withGain ("owner");
    chain.saveChain (withGain);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (GlitchProcessor::typeId), "Glitch Machine"));

    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 }, saves { 0 };
    std::thread host ([&]
                      {
                          while (! done.load())
                          {
                              juce::ValueTree tree ("owner");
                              chain.saveChain (tree);
                              const auto slot = tree.getChildWithName ("effectsChain").getChildWithName ("effect0");
                              const auto gainNode = slot.getChildWithName ("Gain");
                              if (gainNode.isValid() && std::abs ((float) gainNode.getChildWithName ("Gain").getProperty ("value", 1000.0) + 12.0f) > 1.0e-3f)
                                  ++wrong;
                              ++saves;
                          } });

    for (int round = 0; round < 20; ++round)
    {
        chain.loadChain (withGain.createCopy());
        pumpUntil ([&]
                   { return loadedName (*chain.getSlot (0)) == "Gain"; },
                   slowWorkLimitMs);
        chain.getSlot (0)->setDescription (builtInDescription (GlitchProcessor::typeId), true);
        pumpUntil ([&]
                   { return loadedName (*chain.getSlot (0)) != "Gain"; },
                   slowWorkLimitMs);
    }
    done = true;
    host.join();
    pumpPostedCalls();

    EXPECT_GT (saves.load(), 0);
    EXPECT_EQ (wrong.load(), 0) << "saves that held a Gain slot at another value";
}
