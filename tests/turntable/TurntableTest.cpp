/*
 * Drives decks directly and through their manager, without the plugin around them. One test pins
 * the parameter indexes, names and ranges, one runs a linked player block by block to see how the
 * platter's speed moves its clip, and one passes two decks' mixer settings through a saved tree.
 * The block test depends on its order: each processed block uses up the scratch rates handed over
 * before it, so every check reads the block just run.
 */
#include "sampler/SamplePlayer.h"
#include "turntable/TurntableManager.h"

#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

TEST (Turntable, KeepsTheParameterIndexesTheInstrumentUses)
{
    Turntable deck;
    auto* target = deck.getParamIfExists (Turntable::freqTargetIndex);
    // Compares addresses: the index and the named getter must lead to the same parameter object,
    // not merely to equal ones.
    ASSERT_EQ (target, &deck.getFreqTargetParam());
    EXPECT_EQ (target->getName (100), "Scratch");
    EXPECT_EQ (target->getIdentifier().toString(), "freqTarget");
    EXPECT_FLOAT_EQ (target->getNormalisableRange().start, -16.0f);
    EXPECT_FLOAT_EQ (target->getNormalisableRange().end, 16.0f);

    auto* friction = deck.getParamIfExists (Turntable::frictionIndex);
    ASSERT_EQ (friction, &deck.getFrictionParam());
    EXPECT_EQ (friction->getName (100), "Friction");
    EXPECT_FLOAT_EQ (friction->getNormalisableRange().start, 0.01f);
    EXPECT_FLOAT_EQ (friction->getNormalisableRange().end, 1.0f);
}

TEST (Turntable, ScratchRatesScaleThePlatterForOneBlock)
{
    constexpr int blockSize = 32;
    TurntableManager manager;
    manager.createTurntables (1);
    SamplePlayer player;
    juce::AudioBuffer<float> clip (2, 10000);
    clip.clear();
    player.setClip (clip);
    player.setLoopMode (false);
    tamberlo::test::TestPlayHead head (120.0, 4, false);
    player.setPlayHead (&head);
    player.setLinkedTurntable (manager.getTurntable (0));
    manager.addSamplePlayers ({ &player });
    manager.prepareToPlay (44100.0, blockSize);
    player.prepareToPlay (44100.0, blockSize);

    // Linking the player before it was added to the manager is enough for the deck to report it as
    // its current player.
    auto* deck = manager.getTurntable (0);
    EXPECT_EQ (deck->getCurrentPlayer(), &player);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    deck->setPlatterSpeed (1.0f);
    manager.processBlock (buffer, midi);
    ASSERT_NEAR (deck->getSpeedAt (3), 1.0f, 1.0e-5f) << "held at the motor speed";
    player.launch (1000, 1.0f, false);

    juce::Array<float> rates;
    // One rate per sample fills the block, so the clip should move by 32 x -0.5 = -16 samples,
    // from 1000 back to 984.
    for (int i = 0; i < blockSize; ++i)
        rates.add (-0.5f);
    deck->setScratchCurve (rates);
    manager.processBlock (buffer, midi);
    EXPECT_NEAR (deck->getSpeedAt (3), -0.5f, 1.0e-5f);
    EXPECT_NEAR (player.getPlayPosition(), 1000.0 - 0.5 * blockSize, 1.0e-3) << "the player follows the deck";
    // Counts blocks played from a scratch curve; the earlier block at motor speed must not be in
    // it.
    EXPECT_EQ (deck->getScratchBlockCount(), 1);

    // The next block without rates: the platter's own speed again.
    manager.processBlock (buffer, midi);
    EXPECT_NEAR (deck->getSpeedAt (3), 1.0f, 1.0e-5f);

    // Held at a speed, the platter plays it at once and the motor pulls it back from there.
    deck->setPlatterSpeed (0.25f);
    manager.processBlock (buffer, midi);
    EXPECT_NEAR (deck->getSpeedAt (0), 0.25f, 1.0e-3f);
    EXPECT_GT (deck->getPlatterTarget(), 0.25f);
}

TEST (TurntableManager, StateCarriesEveryDecksOutputStrip)
{
    TurntableManager source;
    source.createTurntables (2);
    source.getTurntable (0)->getOutNode().getVolume().setRealValue (-12.0f);
    source.getTurntable (1)->getOutNode().getPan().setRealValue (40.0f);
    source.getTurntable (1)->getOutNode().getMute().setRealValue (1.0f);

    juce::ValueTree session ("Tamberlo");
    source.saveState (session);
    ASSERT_EQ (session.getNumChildren(), 1);
    const auto state = session.getChildWithName ("turntableManager");
    ASSERT_TRUE (state.isValid());
    EXPECT_EQ (state.getNumChildren(), 2);

    // The target gets its two decks before loading, as the source did before saving.
    TurntableManager target;
    target.createTurntables (2);
    target.loadState (session);
    EXPECT_NEAR (target.getTurntable (0)->getOutNode().getVolume().getRealValue(), -12.0f, 1.0e-3f);
    EXPECT_NEAR (target.getTurntable (1)->getOutNode().getPan().getRealValue(), 40.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (target.getTurntable (1)->getOutNode().getMute().getRealValue(), 1.0f);
    // This volume was never set, so it must still match the source's own value and not pick up the
    // -12 dB of the first deck.
    EXPECT_NEAR (target.getTurntable (1)->getOutNode().getVolume().getRealValue(),
                 source.getTurntable (1)->getOutNode().getVolume().getRealValue(), 1.0e-3f);
}
