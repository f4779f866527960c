/*
 * Drives a CurveMod through blocks of known length and compares its phase, stage and output with
 * sample counts worked out by hand. The processing tests build a modulator with makeCurveMod, take
 * a state for it from addConsumerState and pass that state to runBlocks, so position and stage
 * carry over from one call to the next and the order of the calls matters. The sync test also
 * writes the transport held by the MySharedData singleton, which outlives the test. The last test
 * checks the loop parameter's looks and the saved form without processing.
 */
#include "parameters/CurveMod.h"
#include "core/shared/MySharedData.h"
#include "parameters/ProgramLook.h"

#include "ParamTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr double curveTestRate = 48000.0;

// A curve modulator with a unipolar output and the rising diagonal as its curve.
CurveMod::Ptr makeCurveMod (bool loop = true)
{
    CurveMod::Ptr mod (new CurveMod());
    mod->rangeParam.setRealValue (0.0f);
    mod->loopModeParam.setRealValue (loop ? 1.0f : 0.0f);
    // Sync stays off, so the phase comes from the samples processed and the sample counts in the
    // tests hold.
    mod->syncParam.setRealValue (0.0f);
    return mod;
}

void runBlocks (CurveMod& mod, AutoMod::ModState& state, int numBlocks, int numSamples, float inputLevel = 0.0f)
{
    state.sampleRate = curveTestRate;
    state.numSamples = numSamples;
    state.inputLevel = inputLevel;
    for (int b = 0; b < numBlocks; ++b)
        mod.process (&state);
}

// A host that reports one quarter-note position.
struct FixedPositionHost : juce::AudioPlayHead
{
    explicit FixedPositionHost (double ppq) { info.setPpqPosition (ppq); }
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

void setHostPosition (double ppq)
{
    // The host lives only for this call; a later process call works from what copyFromHost took
    // from it.
    FixedPositionHost host (ppq);
    MySharedData::getInstance()->getTransport().copyFromHost (&host);
}
} // namespace

// At 120 bpm in 4/4 and 48 kHz a one-measure pass is 4 x (48000 / 2) = 96000 samples.
TEST (CurveMod, LoopPassFollowsTheTempo)
{
    auto mod = makeCurveMod();
    auto& state = tamberlo::test::addConsumerState (*mod);

    runBlocks (*mod, state, 375, 128); // 48000 samples
    EXPECT_NEAR (mod->getPhase (&state), 0.5f, 1e-6f);
    EXPECT_NEAR (state.stageTime, 0.5f, 1e-6f);
    EXPECT_NEAR (state.getCurrentValue(), 0.5f, 0.01f) << "the diagonal at the last sample's phase";

    runBlocks (*mod, state, 375, 128);
    EXPECT_NEAR (mod->getPhase (&state), 0.0f, 1e-6f) << "one pass is over";

    // Lengths below 1/64 measure play as 1/64: a pass of 1500 samples.
    mod->length.setRange (0.001f, 8.0f);
    mod->length.setRealValue (0.001f);
    // Back to the start of a pass, so the 750 samples below are counted from phase 0 and make half
    // of 1500.
    state.sampleClock = 0;
    runBlocks (*mod, state, 1, 750);
    EXPECT_NEAR (mod->getPhase (&state), 0.5f, 1e-6f);
}

TEST (CurveMod, RangeMapsTheCurveToBipolar)
{
    auto mod = makeCurveMod();
    // A flat curve has the same value at each phase, so a whole block can be compared: range 0
    // leaves 0.25, range 1 gives 2 x 0.25 - 1 = -0.5.
    mod->curve.resetFlat (0.25f);
    auto& state = tamberlo::test::addConsumerState (*mod);

    for (const auto [range, expected] : { std::pair { 0.0f, 0.25f }, std::pair { 1.0f, -0.5f } })
    {
        mod->rangeParam.setRealValue (range);
        runBlocks (*mod, state, 1, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ (state.output[(size_t) i], expected) << "range " << range << ", sample " << i;
    }
}

// One-shot: the level starts a pass only when it is above the trigger level, a finished pass
// holds the end value, and a level at or below the trigger re-arms it.
TEST (CurveMod, OneShotPlaysOnceHoldsAndRearms)
{
    auto mod = makeCurveMod (false);
    mod->length.setRealValue (0.125f); // 250 ms: 12000 samples
    auto& state = tamberlo::test::addConsumerState (*mod);

    runBlocks (*mod, state, 4, 1000, 0.5f);
    EXPECT_EQ (state.stage, CurveMod::idle) << "a level equal to the trigger does not start";

    runBlocks (*mod, state, 6, 1000, 0.9f);
    EXPECT_EQ (state.stage, CurveMod::running);
    EXPECT_NEAR (state.getCurrentValue(), 0.5f, 0.01f) << "half-way after 6000 samples";

    // 14000 samples since the start, 2000 past the end of the pass, so it finishes inside these
    // blocks.
    runBlocks (*mod, state, 8, 1000, 0.9f);
    EXPECT_EQ (state.stage, CurveMod::finished);
    EXPECT_NEAR (state.getCurrentValue(), 1.0f, 1e-6f);
    runBlocks (*mod, state, 4, 1000, 0.9f);
    EXPECT_EQ (state.stage, CurveMod::finished) << "a level that stays up does not start it again";
    EXPECT_NEAR (state.output[0], 1.0f, 1e-6f) << "the end value is held";

    runBlocks (*mod, state, 1, 1000, 0.5f);
    EXPECT_EQ (state.stage, CurveMod::idle) << "a level at the trigger re-arms";
    EXPECT_NEAR (state.getCurrentValue(), 1.0f, 1e-6f) << "the re-arming block still holds the end";

    // 1000 of 12000 samples give about 0.08, so the new pass begins at the start of the curve and
    // not at the held end.
    runBlocks (*mod, state, 1, 1000, 0.9f);
    EXPECT_EQ (state.stage, CurveMod::running);
    EXPECT_LT (state.getCurrentValue(), 0.1f);

    mod->trigger (&state, false);
    EXPECT_EQ (state.stageTime, 0.0f) << "a trigger restarts the pass";
    EXPECT_EQ (state.stage, CurveMod::running);
}

// With "Sync" the phase is the host's position: quarter note 6 is half-way through the
// second measure of a one-measure pass.
TEST (CurveMod, SyncFollowsTheHostPosition)
{
    auto mod = makeCurveMod();
    mod->syncParam.setRealValue (1.0f);
    auto& state = tamberlo::test::addConsumerState (*mod);

    setHostPosition (6.0);
    runBlocks (*mod, state, 1, 64);
    EXPECT_NEAR (mod->getPhase (&state), 0.5f, 1e-6f);
    EXPECT_EQ (state.sampleClock, 0) << "the sample clock waits while synced";
    // Back to 0, so that a later test in the same process does not begin at quarter note 6.
    setHostPosition (0.0);
}

TEST (CurveMod, LoopModeLooksAndSavedForm)
{
    auto mod = makeCurveMod();
    const auto loopStore = mod->loopModeParam.getValueObject();
    EXPECT_EQ (loopStore->getColour(), juce::Colour (0xFF9ACD32));
    EXPECT_FALSE (loopStore->getOffIcon().isEmpty());
    if (auto* sheet = ProgramLook::findDefault())
        EXPECT_EQ (loopStore->getOnIcon().getBounds(), sheet->getIconPath (ProgramLook::loopIconIndex).getBounds());

    mod->curve.resetFlat (0.3f);
    mod->triggerLevel = 0.2f;
    mod->length.setRealValue (2.0f);
    juce::ValueTree tree ("mod0");
    mod->saveState (tree);
    ASSERT_TRUE (tree.getChildWithName ("curve").isValid());

    // A fresh modulator has the diagonal, which gives 0.7 at 0.7, so the 0.3 read back can only
    // come from the tree.
    auto loaded = makeCurveMod();
    loaded->loadState (tree);
    EXPECT_FLOAT_EQ (loaded->length.getRealValue(), 2.0f);
    EXPECT_FLOAT_EQ (loaded->triggerLevel.load(), 0.2f);
    EXPECT_NEAR (loaded->curve.getValueAt (0.7f, false), 0.3f, 1e-6f);

    // Without "curve" and "triggerLevel" the loaded values stay.
    tree.removeChild (tree.getChildWithName ("curve"), nullptr);
    tree.removeProperty ("triggerLevel", nullptr);
    // 0.6 differs from the 0.3 saved before, so the check tells a kept curve from one loaded
    // again.
    loaded->curve.resetFlat (0.6f);
    loaded->loadState (tree);
    EXPECT_NEAR (loaded->curve.getValueAt (0.7f, false), 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ (loaded->triggerLevel.load(), 0.2f);
}
