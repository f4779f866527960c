#include "effects/time/LfoTestSupport.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/GoldenOutput.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tamberlo::test;

namespace
{
// Past the 50 ms fade-in that follows prepare.
constexpr int widenerSettled = 6000;

double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = from; i < a.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return ab / std::sqrt (aa * bb);
}
} // namespace

// Width 0: both channels are the mono fold at unity gain, exactly the reported latency late,
// whatever the block lengths, the uneven ones and a host that varies them included.
TEST (Stereoizer, WidthZeroGivesTheMonoFoldExactlyTheLatencyLate)
{
    std::mt19937 sizes (3);
    std::vector<int> randomSizes;
    for (int i = 0; i < 200; ++i)
        randomSizes.push_back (std::uniform_int_distribution<int> (1, 512) (sizes));

    const std::vector<std::pair<int, std::vector<int>>> cases {
        { 64, { 64 } }, { 100, { 100 } }, { 441, { 441 } }, { 512, { 512 } }, { 2048, { 2048 } }, { 512, randomSizes }
    };
    for (const auto& [prepared, blocks] : cases)
    {
        SCOPED_TRACE ("prepared for " + juce::String (prepared) + ", first block " + juce::String (blocks.front()));
        auto widener = makeTimeEffect<StereoizerProcessor>();
        ASSERT_NE (widener, nullptr);
        widener->getEnabledParam().setRealValue (1.0f);
        widener->width.setRealValue (0.0f);
        prepareEffect (*widener, prepared);
        const int latency = widener->getLatencySamples();
        EXPECT_EQ (latency, widener->getFrameSize());

        const auto r = runStereoBlocks (*widener, 30000, blocks, stereoNoise (7));
        float worst = 0.0f;
        for (size_t i = (size_t) widenerSettled; i < r.left.size(); ++i)
        {
            const auto mono = i >= (size_t) latency ? 0.5f * (r.inLeft[i - (size_t) latency] + r.inRight[i - (size_t) latency]) : 0.0f;
            worst = juce::jmax (worst, std::abs (r.left[i] - mono), std::abs (r.right[i] - mono));
        }
        EXPECT_LT (worst, 2.0e-5f);
    }
}

// Noise inside the band decorrelates the channels as Width rises; noise well below the band
// leaves L - R at least 40 dB down.
TEST (Stereoizer, WidthDecorrelatesInsideTheBandOnly)
{
    for (const float w : { 0.0f, 1.0f })
    {
        StereoizerProcessor widener;
        widener.getEnabledParam().setRealValue (1.0f);
        widener.width.setRealValue (w);
        prepareEffect (widener, 512);
        const auto r = runStereoBlocks (widener, 44100, { 512 }, stereoNoise (11));
        const auto rho = correlation (r.left, r.right, 4096);
        if (w == 0.0f)
            EXPECT_NEAR (rho, 1.0, 1.0e-6);
        else
            EXPECT_LT (rho, 0.3);
    }

    StereoizerProcessor widener;
    widener.getEnabledParam().setRealValue (1.0f);
    widener.width.setRealValue (1.0f);
    widener.minFreq.setRealValue (2000.0f);
    widener.maxFreq.setRealValue (4000.0f);
    ASSERT_NEAR (widener.minFreq.getRealValue(), 2000.0f, 1.0f);
    ASSERT_NEAR (widener.maxFreq.getRealValue(), 4000.0f, 1.0f);
    prepareEffect (widener, 512);
    std::vector<double> freqs, phases;
    juce::Random random (5);
    for (int k = 0; k < 30; ++k)
    {
        freqs.push_back (50.0 + 350.0 * random.nextDouble());
        phases.push_back (juce::MathConstants<double>::twoPi * random.nextDouble());
    }
    const auto r = runStereoBlocks (widener, 44100, { 512 }, [&] (int i, int)
                                    {
                                   double s = 0.0;
                                   for (size_t k = 0; k < freqs.size(); ++k)
                                       s += std::sin (juce::MathConstants<double>::twoPi * freqs[k] * i / effectRate + phases[k]);
                                   return (float) (s / 30.0); });
    double side = 0.0, level = 0.0;
    for (size_t i = 4096; i < r.left.size(); ++i)
    {
        side += std::pow (r.left[i] - r.right[i], 2.0);
        level += std::pow (r.left[i], 2.0);
    }
    EXPECT_LT (10.0 * std::log10 (side / level), -40.0);
}

// The band guard keeps the band a tenth of the range wide whichever bound moves, and puts a
// restored Min Freq above Max Freq back in order.
TEST (Stereoizer, BandGuardKeepsTheBoundsApart)
{
    struct Case
    {
        float min, max; // set in this order, normalised
        float expectedMin, expectedMax;
    };
    const Case cases[] {
        { 0.5f, 0.55f, 0.45f, 0.55f }, // Max pulled under Min: Min follows down
        { 0.95f, 1.0f, 0.9f, 1.0f }, // Min near the top pushes Max to 1
        { 0.8f, 0.3f, 0.2f, 0.3f }, // restored Min above Max
        { 0.2f, 0.9f, 0.2f, 0.9f }, // far apart: nothing moves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + " then " + juce::String (c.max));
        StereoizerProcessor widener;
        widener.getParameters()[2]->setValueNotifyingHost (c.min);
        widener.getParameters()[3]->setValueNotifyingHost (c.max);
        EXPECT_NEAR (widener.minFreq.getNormalisedValue(), c.expectedMin, 1.0e-4f);
        EXPECT_NEAR (widener.maxFreq.getNormalisedValue(), c.expectedMax, 1.0e-4f);
        EXPECT_LT (widener.minFreq.getNormalisedValue(), widener.maxFreq.getNormalisedValue());
    }

    // A session restores the values without host notifications; loading puts them in order.
    StereoizerProcessor widener;
    widener.minFreq.setValueNormalised (0.8f, true);
    widener.maxFreq.setValueNormalised (0.3f, true);
    widener.loadExtraState (juce::ValueTree ("state"));
    EXPECT_NEAR (widener.minFreq.getNormalisedValue(), 0.2f, 1.0e-4f);
    EXPECT_NEAR (widener.maxFreq.getNormalisedValue(), 0.3f, 1.0e-4f);
}

// An embedder's blend at Mix 0 is the input delayed by the same latency as the widened signal.
TEST (Stereoizer, DelayedDryMixIsAlignedWithTheWidenedSignal)
{
    StereoizerProcessor widener;
    widener.getEnabledParam().setRealValue (1.0f);
    widener.setMixesDelayedDry (true);
    widener.getMixParam().setRealValue (0.0f);
    prepareEffect (widener, 441);
    const int latency = widener.getLatencySamples();
    const auto r = runStereoBlocks (widener, 20000, { 441 }, stereoNoise (13));
    float worst = 0.0f;
    for (size_t i = (size_t) widenerSettled; i < r.left.size(); ++i)
        worst = juce::jmax (worst, std::abs (r.left[i] - r.inLeft[i - (size_t) latency]),
                            std::abs (r.right[i] - r.inRight[i - (size_t) latency]));
    EXPECT_LT (worst, 1.0e-6f);
}

// Width 0 and 1 with the band at both edges of the range: noise, then silence, give finite
// samples and no subnormals.
TEST (Stereoizer, StableOverParameterExtremes)
{
    for (const float w : { 0.0f, 1.0f })
        for (const auto band : { std::pair<float, float> { 0.0f, 0.1f }, std::pair<float, float> { 0.9f, 1.0f }, std::pair<float, float> { 0.0f, 1.0f } })
        {
            SCOPED_TRACE ("width " + juce::String (w) + " band " + juce::String (band.first) + ".." + juce::String (band.second));
            StereoizerProcessor widener;
            widener.getEnabledParam().setRealValue (1.0f);
            widener.width.setRealValue (w);
            widener.getParameters()[3]->setValueNotifyingHost (band.second);
            widener.getParameters()[2]->setValueNotifyingHost (band.first);
            prepareEffect (widener, 512);
            auto noise = stereoNoise (17);
            const auto r = runStereoBlocks (widener, 3 * 44100, { 512 }, [&] (int i, int ch)
                                            { return i < 44100 ? noise (i, ch) : 0.0f; });
            int unhealthy = 0;
            for (size_t i = 0; i < r.left.size(); ++i)
                unhealthy += isHealthySample (r.left[i]) && isHealthySample (r.right[i]) ? 0 : 1;
            EXPECT_EQ (unhealthy, 0);
        }
}

namespace
{
class RingMod : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setTransport (120.0, 4, true);
        ASSERT_TRUE (waitForWaveGrid (WaveGenerator::sine));
    }

    // Holds the shared data and the wave tables while a test runs.
    WaveGenProcessor keeper;
};

double ringToneLevel (const std::vector<float>& y, double hz)
{
    return std::abs (toneAmplitude (y.data() + 8820, 44100, hz, effectRate, 8820));
}
} // namespace

// Stages off, 1 kHz in, the LFO at 1/256 measure (128 Hz at 120 bpm): sidebands at 872 and
// 1128 Hz at the input's level, the carrier 60 dB down.
TEST_F (RingMod, StagesOffGiveTheSidebandsOfTheLfo)
{
    auto ring = makeTimeEffect<RingModProcessor>();
    ASSERT_NE (ring, nullptr);
    ring->freqAlias.setRealValue (0.00390625f);
    ASSERT_FLOAT_EQ (ring->freqAlias.getRealValue(), 0.00390625f);
    prepareProcessor (*ring, effectRate, 512);
    std::vector<float> left, right;
    runThrough (
        *ring, 2 * 44100, 512, [] (int i)
        { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / effectRate); },
        [&] (int, float l, float r)
        {
            left.push_back (l);
            right.push_back (r);
        });
    EXPECT_NEAR (ringToneLevel (left, 872.0), 0.5, 0.01);
    EXPECT_NEAR (ringToneLevel (left, 1128.0), 0.5, 0.01);
    EXPECT_LT (20.0 * std::log10 (ringToneLevel (left, 1000.0) / 0.5), -60.0);
    EXPECT_EQ (left, right);
}

// A one-channel block is the input times twice the LFO's first channel and stays one channel.
TEST_F (RingMod, MonoBlockStaysMono)
{
    RingModProcessor ring;
    prepareProcessor (ring, effectRate, 256);
    juce::AudioBuffer<float> block (1, 256);
    juce::MidiBuffer midi;
    WhiteNoise noise;
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> input (1, 256);
        for (int i = 0; i < 256; ++i)
            input.setSample (0, i, noise());
        block.makeCopyOf (input);
        ring.processBlock (block, midi);
        ASSERT_EQ (block.getNumChannels(), 1);
        if (b < 12)
            continue; // the fade-in after prepare
        const auto& lfo = ring.lfo.getOutput();
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (block.getSample (0, i), 2.0f * input.getSample (0, i) * lfo.getSample (0, i), 1.0e-6f);
    }
}

// Its parameters, in order: the base's, the LFO's, then each stage's chosen controls.
TEST (RingModParameters, AliasesInOrderWithStagesOff)
{
    RingModProcessor ring;
    const juce::StringArray names { "intPlugEnabled", "Mix", "Freq", "Warp", "Phase", "Tone", "Tone Depth",
                                    "Flanger Enable", "Flanger Mix", "Flanger F", "Flanger Feedback", "Chorus Enable",
                                    "Chorus Mix", "Chorus F", "Chorus Depth", "Stereo Enable", "Stereo Mix",
                                    "Stereo Width", "Stereo Min", "Stereo Max" };
    ASSERT_EQ (ring.getNumParams(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (ring.getParam (i)->getIdentifier().toString(), juce::String (MidiLearner::toIdentifierText (names[i]))) << i;
    EXPECT_EQ (ring.flangerEnable.getRealValue(), 0.0f);
    EXPECT_EQ (ring.chorusEnable.getRealValue(), 0.0f);
    EXPECT_EQ (ring.stereoEnable.getRealValue(), 0.0f);
    EXPECT_NEAR (ring.flangerFeedback.getRealValue(), 10.0f, 1.0e-3f);
    EXPECT_NEAR (ring.chorusDepth.getRealValue(), 66.0f, 1.0e-3f);
    EXPECT_NEAR (ring.stereoWidth.getRealValue(), 0.5f, 1.0e-6f);
}

// A switched-on stage blends with its input by its Mix in steady play: the flanger at Mix 0
// leaves the ring-modulated signal as it is.
TEST_F (RingMod, StageMixActsInSteadyPlay)
{
    std::vector<float> reference, mixedOut;
    for (const bool flangerOn : { false, true })
    {
        RingModProcessor ring;
        ring.flangerEnable.setRealValue (flangerOn ? 1.0f : 0.0f);
        ring.flangerMix.setRealValue (0.0f);
        prepareProcessor (ring, effectRate, 512);
        auto& out = flangerOn ? mixedOut : reference;
        runThrough (
            ring, 20 * 512, 512, [] (int i)
            { return (float) std::sin (0.05 * i); },
            [&] (int, float l, float)
            { out.push_back (l); });
    }
    ASSERT_EQ (reference.size(), mixedOut.size());
    float worst = 0.0f;
    for (size_t i = 4096; i < reference.size(); ++i)
        worst = juce::jmax (worst, std::abs (reference[i] - mixedOut[i]));
    EXPECT_LT (worst, 1.0e-5f);
}

// The flanger's and the chorus's LFOs come back from a saved session each as it was; a
// session with only the shared child gives it to both; a damaged child keeps the defaults.
TEST_F (RingMod, StageLfosKeepTheirOwnState)
{
    juce::ValueTree saved ("state");
    {
        RingModProcessor ring;
        ring.flanger.getLfo().getGenerator()->setWaveType (3);
        ring.chorus.getLfo().getGenerator()->setWaveType (5);
        ring.saveExtraState (saved);
    }
    {
        RingModProcessor ring;
        ring.loadExtraState (saved);
        EXPECT_EQ (ring.flanger.getLfo().getGenerator()->getWaveType(), 3);
        EXPECT_EQ (ring.chorus.getLfo().getGenerator()->getWaveType(), 5);
    }
    auto shared = saved.createCopy();
    shared.removeChild (shared.getChildWithName (RingModProcessor::flangerStateId), nullptr);
    shared.removeChild (shared.getChildWithName (RingModProcessor::chorusStateId), nullptr);
    {
        RingModProcessor ring;
        ring.loadExtraState (shared);
        EXPECT_EQ (ring.flanger.getLfo().getGenerator()->getWaveType(), 5);
        EXPECT_EQ (ring.chorus.getLfo().getGenerator()->getWaveType(), 5);
    }
    auto damaged = saved.createCopy();
    auto child = damaged.getChildWithName (RingModProcessor::flangerStateId).getChildWithName ("WaveGenProcessor");
    child.removeAllProperties (nullptr);
    child.setProperty ("waveType", "garbage", nullptr);
    {
        RingModProcessor ring;
        const auto before = ring.flanger.getLfo().getGenerator()->getWaveType();
        ring.loadExtraState (damaged);
        EXPECT_EQ (ring.flanger.getLfo().getGenerator()->getWaveType(), before);
    }
    pumpPostedCalls();
}

// All three stages on: noise, then silence, give finite samples and no subnormals.
TEST_F (RingMod, StableWithAllStagesOn)
{
    RingModProcessor ring;
    for (auto* p : { &ring.flangerEnable, &ring.chorusEnable, &ring.stereoEnable })
        p->setRealValue (1.0f);
    ring.flangerFeedback.setRealValue (50.0f);
    ring.stereoWidth.setRealValue (1.0f);
    prepareProcessor (ring, effectRate, 512);
    WhiteNoise noise;
    int unhealthy = 0;
    runThrough (
        ring, 3 * 44100, 512, [&] (int i)
        { return i < 44100 ? noise() : 0.0f; },
        [&] (int, float l, float r)
        { unhealthy += isHealthySample (l) && isHealthySample (r) ? 0 : 1; });
    EXPECT_EQ (unhealthy, 0);
}

// Noise through the ring modulator with its stages off, the LFO held and then moving (rate,
// skew, phase, tear and tone every four blocks), against the output recorded before the LFO's
// block took its steady settings once.
TEST_F (RingMod, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        RingModProcessor ring;
        ring.freqAlias.setRealValue (0.015625f);
        ring.phaseAlias.setRealValue (0.1f);
        ring.lfo.getGenerator()->setSkew (0.2f);
        prepareProcessor (ring, effectRate, 256);
        juce::Random random (37);
        const auto out = recordNoiseBlocks (ring, 40, 256, 31, [&] (int block)
                                            {
                                                if (! moving || block % 4 != 3)
                                                    return;
                                                ring.freqAlias.setRealValue (0.00390625f + 0.06f * random.nextFloat());
                                                ring.phaseAlias.setRealValue (random.nextFloat() - 0.5f);
                                                ring.toneAlias.setRealValue (block % 8 == 3 ? 0.0f : 12.0f * random.nextFloat());
                                                ring.toneDepthAlias.setRealValue (100.0f * random.nextFloat());
                                                ring.lfo.getGenerator()->setSkew (2.0f * random.nextFloat() - 1.0f); });
        expectMatchesGolden (moving ? "ring_mod_moving" : "ring_mod_steady", out);
    }
}
