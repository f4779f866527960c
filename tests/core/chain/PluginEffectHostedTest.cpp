/*
 * Runs a chain slot with a real VST3 plug-in, and is compiled only when TAMBERLO_TEST_GAIN_VST3 is
 * defined. The fixture scans the plug-in and loads it into the first slot, and the tests then
 * change its parameter, save and restore it, make a load fail and swap it with a built-in. The
 * slot's proxy and the plug-in's own parameter are separate objects, so after a change on the
 * proxy the tests pump until the plug-in holds the new value before they process or save.
 */
#include "core/chain/EffectSlotTestSupport.h"

#include "core/chain/GainProcessor.h"

using namespace tamberlo::test;

#ifdef TAMBERLO_TEST_GAIN_VST3

namespace
{
// A failed assertion in SetUp() keeps the test body from running, so the tests may use the slot
// without checking it. The slot pointer is declared after the chain and is therefore released
// before it.
struct HostedSlot : public ::testing::Test
{
    void SetUp() override
    {
        testGain = scanTestGain();
        ASSERT_EQ (testGain.name, "TestGain") << "scanning " << TAMBERLO_TEST_GAIN_VST3;
        chain.prepare (slotTestRate, slotTestBlock);
        slot = chain.getSlot (0);
        ASSERT_TRUE (loadIntoSlot (*slot, testGain, "TestGain"));
    }

    MidiParam& gainProxy() { return *slot->getEffect()->getParamIfExists (0); }

    juce::PluginDescription testGain;
    EffectsHost chain;
    PluginReferencer::Ptr slot;
};
} // namespace

TEST_F (HostedSlot, ProcessesThroughThePluginAndItsProxy)
{
    auto* effect = slot->getEffect();
    EXPECT_FALSE (effect->isNative());
    EXPECT_EQ (effect->getIdentifier(), testGain.createIdentifierString());
    EXPECT_EQ (chain.getSlotProcessor (0), nullptr) << "only built-ins count as slot processors";

    // The plug-in's "Gain" runs over 0..2 and says so in its value texts.
    auto& proxy = gainProxy();
    EXPECT_EQ (proxy.getName (100), "Gain");
    EXPECT_EQ (proxy.getIdentifier().toString(), "plugEffectParam0");
    EXPECT_FLOAT_EQ (proxy.getNormalisableRange().start, 0.0f);
    EXPECT_FLOAT_EQ (proxy.getNormalisableRange().end, 2.0f);
    EXPECT_NEAR (proxy.getRealValue(), 1.0f, 1.0e-4f);
    EXPECT_TRUE (proxy.isActive());

    EXPECT_NEAR (runChain (chain, settleBlocks, 0.5f).getSample (0, 7), 0.5f, 1.0e-5f);

    proxy.setRealValue (0.5f);
    // The plug-in's parameter is normalised: 0.5 in a range of 0 to 2 is 0.25. The output below is
    // also 0.25, but as the input of 0.5 times the gain of 0.5.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (effect->getProcessor()->getParameters()[0]->getValue() - 0.25f) < 1.0e-4f; }));
    const auto out = runChain (chain, 2, 0.5f);
    EXPECT_NEAR (out.getSample (0, 7), 0.25f, 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, 200), 0.25f, 1.0e-5f);
}

TEST_F (HostedSlot, SavedStateTravelsAsHexAndRestores)
{
    gainProxy().setRealValue (1.5f);
    auto* hosted = slot->getEffect()->getProcessor();
    // 1.5 of 2 is 0.75 normalised. Saving before the plug-in has taken it could write the old gain
    // into the state.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (hosted->getParameters()[0]->getValue() - 0.75f) < 1.0e-4f; }));

    juce::ValueTree tree ("owner");
    chain.saveChain (tree);
    const auto saved = tree.getChildWithName ("effectsChain").getChildWithName ("effect0");
    EXPECT_EQ (saved.getProperty ("pluginName").toString(), testGain.createIdentifierString());

    // The plug-in's bytes, two hex digits each, separated by blanks.
    juce::MemoryBlock expected;
    hosted->getStateInformation (expected);
    EXPECT_EQ (saved.getProperty ("state").toString(), juce::String::toHexString (expected.getData(), (int) expected.getSize(), 1));
    EXPECT_TRUE (saved.getProperty ("state").toString().containsChar (' '));

    EffectsHost restored;
    restored.prepare (slotTestRate, slotTestBlock);
    restored.loadChain (tree.createCopy());
    auto restoredSlot = restored.getSlot (0);
    ASSERT_TRUE (pumpUntil ([&] { return loadedName (*restoredSlot) == "TestGain"; }));

    EXPECT_NEAR (restoredSlot->getEffect()->getParamIfExists (0)->getRealValue(), 1.5f, 1.0e-4f);
    // An input of 0.5 at the restored gain of 1.5 gives 0.75, so the value has reached the plug-in
    // itself and not just the proxy.
    EXPECT_NEAR (runChain (restored, settleBlocks, 0.5f).getSample (1, 3), 0.75f, 1.0e-5f);
}

TEST_F (HostedSlot, FailedLoadKeepsThePreviousProcessorAndItsIdentifier)
{
    auto missing = testGain;
    missing.name = "Missing";
    missing.descriptiveName = "Missing";
    missing.fileOrIdentifier = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("NoSuchPlugin.vst3").getFullPathName();
    auto shared = MySharedData::getInstance();
    auto& known = shared->getKnownPlugins();
    // Listed only while the load is tried; the entry is removed afterwards so that the shared list
    // does not keep a plug-in whose file does not exist.
    known.addType (missing);

    auto* before = slot->getEffect()->getProcessor();
    const auto identifierBefore = slot->getEffect()->getIdentifier();

    slot->setDescription (missing, true);
    // The error text is the signal that the attempt is over, since a failed load changes neither
    // the processor nor the identifier.
    EXPECT_TRUE (pumpUntil ([&] { return slot->getEffect()->getLastLoadError().isNotEmpty(); }));
    known.removeType (missing);

    EXPECT_EQ (slot->getEffect()->getProcessor(), before);
    EXPECT_EQ (slot->getEffect()->getIdentifier(), identifierBefore);

    juce::ValueTree saved ("effect0");
    slot->saveState (saved);
    EXPECT_EQ (saved.getProperty ("pluginName").toString(), identifierBefore) << "saved under the plug-in that is really there";
    EXPECT_NEAR (runChain (chain, settleBlocks, 0.5f).getSample (0, 0), 0.5f, 1.0e-5f);
}

TEST_F (HostedSlot, BuiltInAndHostedReplaceEachOther)
{
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (43), "Gain"));
    EXPECT_TRUE (slot->getEffect()->isNative());
    // The switch's identifier depends on what the slot holds, so it has to change with each swap
    // in both directions.
    EXPECT_EQ (slot->getEffect()->getEnabledParam().getIdentifier().toString(), "intPlugEnabled");

    ASSERT_TRUE (loadIntoSlot (*slot, testGain, "TestGain"));
    EXPECT_FALSE (slot->getEffect()->isNative());
    EXPECT_EQ (slot->getEffect()->getEnabledParam().getIdentifier().toString(), "enabled")
        << "a hosted slot saves its switch under its own name again";
    EXPECT_FLOAT_EQ (slot->getEffect()->getEnabledParam().getRealValue(), 1.0f);
    EXPECT_NEAR (runChain (chain, settleBlocks, 0.5f).getSample (0, 0), 0.5f, 1.0e-5f);
}

#endif
