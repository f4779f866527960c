#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int crusherBlock = 512;
// Past the fade-in that follows prepare.
constexpr int crusherSettled = 4096;

struct CrusherRig
{
    CrusherRig()
    {
        crusher = makeTimeEffect<BitCrusherProcessor>();
        crusher->noise.setRealValue (-100.0f);
        crusher->rateReduction.setRealValue (1.0f);
        crusher->spread.setRealValue (100.0f);
        prepareEffect (*crusher, crusherBlock);
        settle();
    }

    void settle()
    {
        juce::AudioBuffer<float> silence (2, crusherBlock);
        juce::MidiBuffer midi;
        for (int done = 0; done < crusherSettled; done += crusherBlock)
        {
            silence.clear();
            crusher->processBlock (silence, midi);
        }
    }

    /** Runs the input (per sample and channel) in blocks of the given length; both outputs. */
    std::vector<std::vector<float>> run (int numSamples, const std::function<float (int, int)>& input, int blockSize = crusherBlock)
    {
        std::vector<std::vector<float>> out (2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = juce::jmin (blockSize, numSamples - start);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, input (start + i, ch));
            crusher->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
        }
        return out;
    }

    FakeTransport transport;
    std::unique_ptr<BitCrusherProcessor> crusher;
};

std::function<float (int, int)> rampOver (int length)
{
    return [length] (int i, int)
    { return -1.0f + 2.0f * (float) i / (float) (length - 1); };
}
} // namespace

TEST (BitCrusherProcessor, FactoryMakesItWithItsParametersAndFilterLfo)
{
    auto c = makeTimeEffect<BitCrusherProcessor>();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getName(), "BitCrusher");
    const char* ids[] = { "intPlugEnabled", "Mix", "Noise", "Bits", "Rate Reduction", "Noise Mode", "Spread" };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (c->getParam (i)->getParameterID(), juce::String (ids[i])) << i;
    // The filter aliases carry the filter's names, as its active model labels them.
    const auto cutoffName = "Filter " + c->getNoiseFilter().getParam (2)->getName().substring (0, 10);
    EXPECT_EQ (c->getParam (9)->getParameterID(), cutoffName);
    EXPECT_EQ (c->getParam (9)->getName(), cutoffName);
    EXPECT_EQ (c->getParam (4)->getName(), "Rate Redux");
    EXPECT_EQ (c->getNumParams(), 18);
    EXPECT_EQ (c->getParam (9)->getValueObject(), c->getNoiseFilter().getParam (2)->getValueObject());
    EXPECT_EQ (c->bits.getRealValue(), 2.0f);
    EXPECT_EQ (c->bits.getMaxRange().end, 32.0f);
    EXPECT_NEAR (c->spread.getRealValue(), 150.0f, 1.0e-3f);
    // Defaults a host reads at these points of the skewed scales: -20 dB, 16 bits.
    EXPECT_NEAR (c->noise.getDefaultValue(), 0.5f, 1.0e-5f);
    EXPECT_NEAR (c->bits.getDefaultValue(), 0.5f, 1.0e-5f);
    EXPECT_NEAR (c->rateReduction.getDefaultValue(), 0.25f, 1.0e-5f);
    EXPECT_EQ (c->noiseMode.getRealValue(), 1.0f);

    auto* lfo = c->getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->fixed);
    EXPECT_EQ (FilterStage::countLinks (*lfo, *c->getParam (9), 1.0f), 1);
    EXPECT_EQ (FilterStage::countLinks (*lfo, *c->getParam (9), 0.5f), 1);
    MidiParam* lfoParams[] = { &lfo->freqParam, &lfo->ampParam, &lfo->skewParam, &lfo->phaseParam };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (c->getParam (13 + k)->getValueObject(), lfoParams[k]->getValueObject()) << k;
        EXPECT_EQ (c->getParam (13 + k)->getName(), lfoParams[k]->getName()) << k;
    }
}

// A -1..1 ramp in both channels, Rate 1, no noise, Spread 100 %: truncation towards zero to
// multiples of 2^-Bits gives every k / 2^Bits for k = -2^Bits .. 2^Bits, 2^(Bits+1) + 1 levels.
TEST (BitCrusherProcessor, BitsGiveTheirNumberOfLevels)
{
    for (const int b : { 2, 4, 8, 12 })
    {
        SCOPED_TRACE (b);
        CrusherRig rig;
        rig.crusher->bits.setRealValue ((float) b);
        const int length = 65537;
        const auto out = rig.run (length, rampOver (length));
        const std::set<float> levels (out[0].begin(), out[0].end());
        EXPECT_EQ ((int) levels.size(), (1 << (b + 1)) + 1);
        EXPECT_EQ (*levels.begin(), -1.0f);
        EXPECT_EQ (*levels.rbegin(), 1.0f);
        EXPECT_EQ (out[0], out[1]);
    }
}

// Rate Reduction r holds sample j - (j mod r) of each block: groups of r from the block
// start, the last group of a block that is not a multiple of r shorter.
TEST (BitCrusherProcessor, RateReductionHoldsGroupsFromTheBlockStart)
{
    struct Case
    {
        int rate, blockSize;
    };
    for (const auto c : { Case { 4, 510 }, Case { 4, 512 }, Case { 7, 100 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " in blocks of " + juce::String (c.blockSize));
        CrusherRig rig;
        rig.crusher->bits.setRealValue (24.0f);
        rig.crusher->rateReduction.setRealValue ((float) c.rate);
        const int length = 4 * c.blockSize;
        const auto ramp = rampOver (length);
        const auto out = rig.run (length, ramp, c.blockSize);
        int wrong = 0;
        for (int j = 0; j < length; ++j)
        {
            const int inBlock = j % c.blockSize;
            const auto held = ramp (j - inBlock % c.rate, 0);
            wrong += std::abs (out[0][(size_t) j] - held) < 1.0e-6f ? 0 : 1;
        }
        EXPECT_EQ (wrong, 0);
        // The block's last group: a block of 510 ends with two samples held.
        const int tail = c.blockSize % c.rate == 0 ? c.rate : c.blockSize % c.rate;
        EXPECT_EQ (out[0][(size_t) (c.blockSize - tail)], out[0][(size_t) (c.blockSize - 1)]);
        EXPECT_NE (out[0][(size_t) (c.blockSize - tail - 1)], out[0][(size_t) (c.blockSize - tail)]);
    }
}

// Noise Mode 1 multiplies the noise by the signal: silence stays silent. Mode 0 adds it.
TEST (BitCrusherProcessor, NoiseFollowsTheSignalInModeOne)
{
    for (const float mode : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (mode);
        CrusherRig rig;
        rig.crusher->bits.setRealValue (24.0f);
        rig.crusher->noise.setRealValue (0.0f);
        rig.crusher->noiseMode.setRealValue (mode);
        const auto out = rig.run (8 * crusherBlock, [] (int, int)
                                  { return 0.0f; });
        float peak = 0.0f;
        for (const auto& ch : out)
            for (const auto v : ch)
                peak = juce::jmax (peak, std::abs (v));
        if (mode != 0.0f)
            EXPECT_EQ (peak, 0.0f);
        else
            EXPECT_GT (peak, 0.1f);
    }
}

// Spread 0 % folds both channels to the mid signal, 100 % leaves them, 200 % widens them
// through the widener at full Mix and Width.
TEST (BitCrusherProcessor, SpreadNarrowsByMidSideAndWidensThroughTheWidener)
{
    const auto left = [] (int i)
    { return 0.5f * (float) std::sin (0.01 * i); };
    const auto right = [] (int i)
    { return 0.25f * (float) std::sin (0.037 * i); };
    const auto input = [&] (int i, int ch)
    { return ch == 0 ? left (i) : right (i); };
    for (const float s : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (s);
        CrusherRig rig;
        rig.crusher->bits.setRealValue (24.0f);
        rig.crusher->spread.setRealValue (s);
        const auto out = rig.run (4 * crusherBlock, input);
        float worst = 0.0f;
        for (int i = 0; i < 4 * crusherBlock; ++i)
        {
            const auto mid = (left (i) + right (i)) * 0.5f, side = (right (i) - left (i)) * 0.5f * s / 100.0f;
            worst = juce::jmax (worst, std::abs (out[0][(size_t) i] - (mid - side)), std::abs (out[1][(size_t) i] - (mid + side)));
        }
        EXPECT_LT (worst, 1.0e-6f);
    }

    CrusherRig wide;
    wide.crusher->spread.setRealValue (200.0f);
    wide.run (4 * crusherBlock, input);
    EXPECT_EQ (wide.crusher->getWidener().getParam (0)->getNormalisedValue(), 1.0f);
    EXPECT_EQ (wide.crusher->getWidener().getParam (1)->getNormalisedValue(), 1.0f);
    EXPECT_FALSE (wide.crusher->getWidener().usesMixStage);
}

TEST (BitCrusherProcessor, TransparentWhileTheSampleRateIsZero)
{
    CrusherRig rig;
    auto& setup = rig.transport.shared->getDeviceSetup();
    const auto deviceRate = setup.sampleRate;
    setup.sampleRate = 0.0;
    rig.transport.shared->setHostSampleRate (0.0f);
    ASSERT_EQ (rig.transport.shared->getSampleRate(), 0.0);
    const auto ramp = rampOver (2048);
    const auto out = rig.run (2048, ramp);
    setup.sampleRate = deviceRate;
    rig.transport.shared->setHostSampleRate ((float) effectRate);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out[0][(size_t) i], ramp (i, 0)) << i;
}

// Every tenth sample of each channel reaches the display queues, the step carried across blocks.
TEST (BitCrusherProcessor, DisplayQueuesTakeEveryTenthSample)
{
    CrusherRig rig;
    auto left = rig.crusher->getLeftDisplayQueue();
    left->clear();
    rig.crusher->getRightDisplayQueue()->clear();
    rig.run (
        3 * 333, [] (int, int)
        { return 0.25f; },
        333);
    EXPECT_EQ (left->getNumReady(), 100);
    EXPECT_EQ (rig.crusher->getRightDisplayQueue()->getNumReady(), left->getNumReady());
}

// Bits 2 and 24 with the noise at 0 dB in both modes, Rate 1 and 200, Spread 0 and 200 %:
// noise, then silence, give finite samples without subnormals.
TEST (BitCrusherProcessor, StableOverParameterExtremes)
{
    for (const float b : { 2.0f, 24.0f })
        for (const float mode : { 0.0f, 1.0f })
            for (const float ends : { 0.0f, 1.0f })
            {
                SCOPED_TRACE ("bits " + juce::String (b) + " mode " + juce::String (mode) + " ends " + juce::String (ends));
                CrusherRig rig;
                auto& c = *rig.crusher;
                c.bits.setRealValue (b);
                c.noise.setRealValue (0.0f);
                c.noiseMode.setRealValue (mode);
                c.rateReduction.setValueNormalised (ends, true);
                c.spread.setValueNormalised (ends, true);
                c.getParam (10)->setValueNormalised (ends, true);
                EXPECT_TRUE (staysCleanThroughNoiseThenSilence (c, crusherBlock, 100, 100, 5));
            }
}

// A restore limits Bits to 24; the filter comes back from the "filter" child, and a missing
// or damaged child leaves a fresh crusher's filter at its defaults.
TEST (BitCrusherProcessor, RestoreReadsTheFilterChildAndLimitsBits)
{
    auto source = makeTimeEffect<BitCrusherProcessor>();
    source->getParam (10)->setValueNormalised (0.8f, true);
    juce::ValueTree tree ("BitCrusher");
    source->saveExtraState (tree);
    ASSERT_TRUE (tree.getChildWithName ("filter").isValid());

    auto damaged = tree.createCopy();
    auto child = damaged.getChildWithName ("filter");
    child.removeAllChildren (nullptr);
    child.addChild (juce::ValueTree ("FlowFilter").setProperty ("value", "garbage", nullptr), -1, nullptr);
    auto missing = tree.createCopy();
    missing.removeChild (missing.getChildWithName ("filter"), nullptr);

    const auto defaultValue = BitCrusherProcessor().getParam (10)->getNormalisedValue();
    struct Case
    {
        const char* name;
        juce::ValueTree state;
        float expected;
    };
    for (const auto& c : { Case { "saved", tree, 0.8f }, Case { "damaged", damaged, defaultValue }, Case { "missing", missing, defaultValue } })
    {
        SCOPED_TRACE (c.name);
        auto restored = makeTimeEffect<BitCrusherProcessor>();
        restored->loadExtraState (c.state);
        ASSERT_TRUE (waitForStateLoad (restored->getNoiseFilter()));
        EXPECT_NEAR (restored->getParam (10)->getNormalisedValue(), c.expected, 1.0e-3f);
        EXPECT_EQ (restored->bits.getMaxRange().end, 24.0f);
        EXPECT_EQ (restored->bits.getCurrentRange().end, 24.0f);
    }
}

// Loading the crusher's session twice, as a host does, leaves its filter LFO with one
// half-depth link: the sweep does not deepen with every load.
TEST (BitCrusherProcessor, TwoStateLoadsLeaveOneHalfDepthLink)
{
    auto crusher = makeTimeEffect<BitCrusherProcessor>();
    for (int load = 0; load < 2; ++load)
    {
        juce::MemoryBlock saved;
        crusher->getStateInformation (saved);
        crusher->setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (waitForStateLoad (*crusher));
    }
    auto* lfo = crusher->getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (FilterStage::countLinks (*lfo, *crusher->getParam (9), 0.5f), 1);
    EXPECT_EQ (FilterStage::countLinks (*lfo, *crusher->getParam (9), 1.0f), 1);
    EXPECT_EQ (crusher->getModulators()[0].get(), lfo);
}
