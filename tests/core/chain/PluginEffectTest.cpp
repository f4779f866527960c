/*
 * Covers a single slot: its fade between processed and dry sound, the channels it mixes, the
 * values it shares with a built-in, and loads that are refused or undone. The audio tests put an
 * effect that outputs silence into the slot and send blocks of 1.0 through it, so the output is
 * the dry share alone: 0.0 is fully processed and 1.0 fully dry. The other tests load built-ins by
 * description and pump the message loop until the outcome shows.
 */
#include "core/chain/EffectSlotTestSupport.h"

#include "core/chain/GainProcessor.h"

using namespace tamberlo::test;

namespace
{
// A built-in with the buses it is given that silences what it processes.
class SilencingEffect : public InternalPlugin
{
public:
    explicit SilencingEffect (juce::AudioChannelSet channels)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", channels, true)
                              .withOutput ("Out", channels, true))
    {
        effectTypeId = 43;
    }

    // Shut down here, while this class's overrides can still be reached; once this destructor has
    // finished, virtual calls no longer arrive at them.
    ~SilencingEffect() override { shutDownProcessor(); }

    const juce::String getName() const override { return "Silencing"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    juce::Component* createPanel() override { return new juce::Component(); }
};

struct SilencedSlot
{
    // The processor's channels and the block's are chosen separately, so a test can make them
    // differ. The settling blocks at the end let the slot's fade finish, so that each test starts
    // from steady silence.
    explicit SilencedSlot (juce::AudioChannelSet channels = juce::AudioChannelSet::stereo(), int blockChannels = 2)
        : numChannels (blockChannels)
    {
        chain.prepare (slotTestRate, slotTestBlock);
        slot = chain.getSlot (0);
        slot->getEffect()->setProcessor (std::make_unique<SilencingEffect> (channels));
        for (int i = 0; i < settleBlocks; ++i)
            run();
    }

    // One block of 1.0 through the slot alone, without the chain's own mix.
    juce::AudioBuffer<float> run (int blockSize = slotTestBlock)
    {
        // Each call starts from a fresh buffer, but the slot keeps its fade position, so
        // successive calls continue one fade.
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        fillBuffer (buffer, 1.0f);
        juce::MidiBuffer midi;
        slot->process (buffer, midi);
        return buffer;
    }

    EffectsHost chain;
    PluginReferencer::Ptr slot;
    int numChannels;
};
} // namespace

TEST (PluginEffect, EnabledOffFadesTheSlotToDryOverAThousandSamples)
{
    SilencedSlot s;
    EXPECT_FLOAT_EQ (s.run().getSample (0, 0), 0.0f);

    s.slot->getEffect()->getEnabledParam().setRealValue (0.0f);
    // Blocks of 500 split the fade of 1000 samples in half: the last sample of the first block is
    // at about 0.5 and that of the second at about 1.0. The tolerance of 0.002 leaves room for a
    // fade that counts one step more or less.
    const auto first = s.run (500);
    EXPECT_FLOAT_EQ (first.getSample (0, 0), 0.0f);
    EXPECT_NEAR (first.getSample (1, 499), 0.5f, 2.0e-3f);
    const auto second = s.run (500);
    EXPECT_NEAR (second.getSample (0, 499), 1.0f, 2.0e-3f);
    EXPECT_FLOAT_EQ (s.run().getSample (0, 10), 1.0f);

    s.slot->getEffect()->getEnabledParam().setRealValue (1.0f);
    EXPECT_NEAR (s.run (500).getSample (0, 499), 0.5f, 2.0e-3f);
    s.run (500);
    EXPECT_FLOAT_EQ (s.run().getSample (1, 10), 0.0f);
}

TEST (PluginEffect, MixesOnlyTheFirstTwoChannelsThatBothSidesHave)
{
    {
        // A four-channel block: channels 2 and 3 leave the slot as they came.
        SilencedSlot s (juce::AudioChannelSet::stereo(), 4);
        const auto out = s.run();
        EXPECT_FLOAT_EQ (out.getSample (0, 5), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (1, 5), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (2, 5), 1.0f);
        EXPECT_FLOAT_EQ (out.getSample (3, 5), 1.0f);
    }
    {
        // A mono processor in a stereo block: its one channel is mixed, the other is left alone.
        SilencedSlot s (juce::AudioChannelSet::mono(), 2);
        const auto out = s.run();
        EXPECT_FLOAT_EQ (out.getSample (0, 5), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (1, 5), 1.0f);
    }
    {
        // A mono block through a stereo processor.
        SilencedSlot s (juce::AudioChannelSet::stereo(), 1);
        EXPECT_FLOAT_EQ (s.run().getSample (0, 5), 0.0f);
    }
}

TEST (PluginEffect, SlotParametersShareTheBuiltInsValues)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (43), "Gain"));

    auto* gain = dynamic_cast<GainProcessor*> (chain.getSlotProcessor (0));
    ASSERT_NE (gain, nullptr);
    EXPECT_TRUE (gain->hostedInSlot);
    EXPECT_FALSE (gain->loadDefaultPresetOnPrepare);

    auto* effect = slot->getEffect();
    // The effect's proxy, the slot's parameter and the built-in's own parameter refer to one value
    // object. A write through the slot is therefore visible in the built-in at once, and the check
    // below needs no pumping.
    EXPECT_EQ (effect->getParamIfExists (0)->getValueObject(), gain->getGainParam().getValueObject());
    EXPECT_EQ (slot->getParamIfExists (0)->getValueObject(), gain->getGainParam().getValueObject());
    EXPECT_EQ (effect->getEnabledParam().getValueObject(), gain->getEnabledParam().getValueObject());

    slot->getParamIfExists (0)->setRealValue (-12.0f);
    EXPECT_FLOAT_EQ (gain->getGainParam().getRealValue(), -12.0f);
    EXPECT_TRUE (slot->getParamIfExists (0)->isActive());
}

TEST (PluginEffect, DescriptionsThatNameNoProcessorChangeNothing)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);

    // "Limiter" is listed but has no class: an empty slot stays empty and says why...
    slot->setDescription (builtInDescription (16), true);
    EXPECT_TRUE (pumpUntil ([&] { return slot->getEffect()->getLastLoadError().contains ("Limiter"); }));
    EXPECT_FALSE (slot->hasEffect());

    // ...and a slot chosen from the menu keeps what it had.
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (43), "Gain"));
    auto* before = chain.getSlotProcessor (0);
    slot->setDescription (builtInDescription (16), true);
    // The successful load of Gain cleared the earlier error text, so this wait can only be met by
    // the second refusal.
    EXPECT_TRUE (pumpUntil ([&] { return slot->getEffect()->getLastLoadError().contains ("Limiter"); }));
    EXPECT_EQ (chain.getSlotProcessor (0), before);

    juce::PluginDescription unnamed = builtInDescription (40);
    unnamed.name.clear();
    slot->setDescription (unnamed, true);
    // A description without a name leaves no error to wait for, so the test runs the posted calls
    // before it looks.
    ASSERT_TRUE (pumpPostedCalls());
    // The refused Limiter stays as the slot's description although Gain is still the processor,
    // while the unnamed description is not even recorded.
    EXPECT_EQ (slot->getDescription().uniqueId, 16);
    EXPECT_EQ (chain.getSlotProcessor (0), before);
}

TEST (PluginEffect, UnloadEmptiesTheSlot)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (43), "Gain"));

    slot->unload();
    // The effect may leave the slot only after posted calls have run, hence the wait.
    ASSERT_TRUE (pumpUntil ([&] { return ! slot->hasEffect(); }));
    EXPECT_TRUE (slot->getEffect()->getIdentifier().isEmpty());
    // The slot's parameter object outlives the effect and merely becomes inactive.
    EXPECT_FALSE (slot->getParamIfExists (0)->isActive());

    juce::ValueTree saved ("effect0");
    slot->saveState (saved);
    EXPECT_EQ (saved.getNumProperties() + saved.getNumChildren(), 0) << "an empty slot writes nothing";
}
