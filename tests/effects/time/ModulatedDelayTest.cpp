#include "effects/time/ChorusProcessor.h"
#include "effects/time/LfoTestSupport.h"
#include "effects/time/VibratoProcessor.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double delayTestRate = 44100.0;
constexpr int delayTestBlock = 512;
constexpr int clickSpacing = 2205; // 50 ms

struct Recording
{
    std::vector<float> input, left, right, lfo;
};

// Runs the effect over the input, keeping its output and the LFO value it read per sample.
Recording record (ModulatedDelayEffect& effect, const std::vector<float>& input, int blockSize = delayTestBlock)
{
    Recording r;
    r.input = input;
    runThrough (
        effect, (int) input.size(), blockSize, [&] (int i)
        { return input[(size_t) i]; },
        [&] (int i, float left, float right)
        {
            r.left.push_back (left);
            r.right.push_back (right);
            // The LFO block of the block this sample belongs to.
            r.lfo.push_back (effect.getLfoBlock().getSample (0, i % blockSize));
        });
    return r;
}

std::vector<float> clicks (int numSamples, int first)
{
    std::vector<float> x ((size_t) numSamples, 0.0f);
    for (int i = first; i < numSamples; i += clickSpacing)
        x[(size_t) i] = 1.0f;
    return x;
}

// Centre of mass of one output cluster inside [from, to).
double centroid (const std::vector<float>& y, int from, int to, double& mass)
{
    double weighted = 0.0;
    mass = 0.0;
    for (int i = juce::jmax (0, from); i < juce::jmin ((int) y.size(), to); ++i)
    {
        weighted += (double) i * y[(size_t) i];
        mass += y[(size_t) i];
    }
    return mass != 0.0 ? weighted / mass : -1.0;
}

// The controls the tests move, by effect: its depth, delay time and LFO rate.
struct Controls
{
    MidiParam& depth;
    MidiParam& delay;
    MidiParam& freq;
};

Controls controlsOf (ModulatedDelayEffect& effect)
{
    if (auto* chorus = dynamic_cast<ChorusProcessor*> (&effect))
        return { chorus->depthAlias, chorus->delay, chorus->freqAlias };
    auto& vibrato = dynamic_cast<VibratoProcessor&> (effect);
    return { vibrato.depth, vibrato.delay, vibrato.freqAlias };
}

// Clicks every 50 ms for four seconds at 120 bpm, Delay 40 ms and a cycle of two measures.
Recording recordClicks (ModulatedDelayEffect& effect, float depthPercent)
{
    setTransport (120.0, 4, true);
    const auto controls = controlsOf (effect);
    controls.delay.setRealValue (40.0f);
    controls.depth.setRealValue (depthPercent);
    controls.freq.setRealValue (2.0f);
    prepareProcessor (effect, delayTestRate, delayTestBlock);
    return record (effect, clicks (4 * 44100, 4410));
}

// For every click after the start-up ramps: the delay of its copy in the output against
// D (1 - lfo), with the LFO value read where the copy comes out.
void expectDelaysFollowTheLfo (const Recording& r, double depthSamples, double tolerance, double expectedMass,
                               double massTolerance, int skipBefore)
{
    int measured = 0;
    for (int t = skipBefore; t + 3 * (int) depthSamples < (int) r.input.size(); t += clickSpacing)
    {
        if (r.input[(size_t) t] != 1.0f)
            continue;
        // Where the copy comes out: the delay at the moment it comes out.
        double out = t + depthSamples * (1.0 - r.lfo[(size_t) t]);
        for (int k = 0; k < 4; ++k)
            out = t + depthSamples * (1.0 - r.lfo[(size_t) juce::roundToInt (out)]);

        double mass = 0.0;
        const auto c = centroid (r.left, juce::roundToInt (out) - 40, juce::roundToInt (out) + 40, mass);
        ASSERT_NEAR (mass, expectedMass, massTolerance) << "a copy of the click at " << t;
        // The output sample i is read at the position of sample i - 1, one sample later.
        const auto expected = 1.0 + depthSamples * (1.0 - r.lfo[(size_t) juce::roundToInt (c) - 1]);
        EXPECT_NEAR (c - t, expected, tolerance) << "click at " << t;
        ++measured;
    }
    EXPECT_GT (measured, 20);
}
} // namespace

// Clicks every 50 ms through the vibrato (Depth 100 %, Delay 40 ms, a cycle of two measures
// at 120 bpm = 0.25 Hz): each comes out D (1 - lfo) later, D = 1 x 40 ms x 44.1 = 1764 samples,
// with the LFO's own output, plus the one sample by which the reading trails the writing.
TEST (ModulatedDelay, VibratoDelaysClicksByDepthTimesOneMinusLfo)
{
    VibratoProcessor vibrato;
    const auto r = recordClicks (vibrato, 100.0f);
    float lowest = 1.0f, highest = -1.0f;
    for (const auto v : r.lfo)
    {
        lowest = juce::jmin (lowest, v);
        highest = juce::jmax (highest, v);
    }
    EXPECT_GT (highest - lowest, 1.0f) << "the LFO swept a good part of its range";
    // A copy read at speed s carries 1 / s of the click: s stays within 1 +- 1764 x 2 pi x 0.25 / 44100.
    expectDelaysFollowTheLfo (r, 1764.0, 0.15, 1.0, 0.08, 8820);
}

// The chorus: each click stays in place at 0.7 and its copy, 0.7 in all, comes D (1 - lfo)
// later, with D = 0.5 x 40 ms x 44.1 = 882 samples and the LFO swinging within +-0.5. Within
// one sample: the readers' low-pass adds about a quarter, and a copy that comes out at a block
// start is read from line points the low-pass has not seen (the readers restart there).
TEST (ModulatedDelay, ChorusDelaysClicksBesideTheDryClick)
{
    ChorusProcessor chorus;
    const auto r = recordClicks (chorus, 50.0f);
    for (int t = 8820; t < (int) r.input.size(); t += clickSpacing)
    {
        EXPECT_NEAR (r.left[(size_t) t], ChorusProcessor::dryGain, 1.0e-4f) << t;
        EXPECT_NEAR (r.right[(size_t) t], ChorusProcessor::dryGain, 1.0e-4f) << t;
    }

    auto wetOnly = r;
    for (int t = 4410; t < (int) r.input.size(); t += clickSpacing)
        wetOnly.left[(size_t) t] -= ChorusProcessor::dryGain;
    expectDelaysFollowTheLfo (wetOnly, 882.0, 1.0, ChorusProcessor::wetGain, 0.04, 8820);
    EXPECT_EQ (r.left, r.right) << "both channels read with the same speeds";
}

// With no depth the vibrato is the line read one sample behind the write position: the
// input one sample late, exactly, also across the line's end (two seconds).
TEST (ModulatedDelay, VibratoWithoutDepthIsTheInputOneSampleLate)
{
    VibratoProcessor vibrato;
    vibrato.depth.setRealValue (0.0f);
    prepareProcessor (vibrato, delayTestRate, delayTestBlock);

    WhiteNoise noise;
    std::vector<float> input (5 * 44100);
    for (auto& x : input)
        x = 0.5f * noise();
    const auto r = record (vibrato, input);
    for (size_t i = 4410; i < input.size(); ++i)
        ASSERT_EQ (r.left[i], input[i - 1]) << i;
}

TEST (ModulatedDelay, EnabledOffLeavesTheBlockUntouched)
{
    std::unique_ptr<ModulatedDelayEffect> effects[] = { std::make_unique<VibratoProcessor>(), std::make_unique<ChorusProcessor>() };
    for (auto& effect : effects)
    {
        SCOPED_TRACE (effect->getName());
        effect->getEnabledParam().setRealValue (0.0f);
        prepareProcessor (*effect, delayTestRate, delayTestBlock);

        WhiteNoise noise;
        std::vector<float> input (44100);
        for (auto& x : input)
            x = noise();
        const auto r = record (*effect, input);
        for (size_t i = 4410; i < input.size(); ++i)
            ASSERT_EQ (r.left[i], input[i]) << i;
    }
}

// Both ends of Depth and Delay, the slowest synced and a fast free rate, no tear and the
// widest, at 44.1 and 192 kHz: white noise, then silence, give finite samples and no
// subnormals.
TEST (ModulatedDelay, StableOverParameterExtremes)
{
    for (const bool chorus : { false, true })
        for (const float depth : { 0.0f, 100.0f })
            for (const float delay : { 10.0f, 40.0f })
                for (const bool synced : { true, false })
                    for (const float tear : { 0.0f, 24.0f })
                        for (const double rate : { 44100.0, 192000.0 })
                        {
                            SCOPED_TRACE (juce::String (chorus ? "chorus" : "vibrato") + " depth " + juce::String (depth) + " delay "
                                          + juce::String (delay) + (synced ? " 1/64 meas" : " 10 Hz") + " tear " + juce::String (tear)
                                          + " at " + juce::String (rate));
                            std::unique_ptr<ModulatedDelayEffect> effect;
                            if (chorus)
                                effect = std::make_unique<ChorusProcessor>();
                            else
                                effect = std::make_unique<VibratoProcessor>();
                            const auto controls = controlsOf (*effect);
                            controls.depth.setRealValue (depth);
                            controls.delay.setRealValue (delay);
                            if (synced)
                                controls.freq.setRealValue (0.015625f);
                            else
                            {
                                controls.freq.setBeatQuantisation (0);
                                controls.freq.setRealValue (10.0f);
                            }
                            effect->getLfo().toneParam.setRealValue (tear);
                            effect->getLfo().toneDepthParam.setRealValue (100.0f);
                            prepareProcessor (*effect, rate, delayTestBlock);

                            WhiteNoise noise;
                            const int noisy = (int) (0.25 * rate);
                            int unhealthy = 0;
                            runThrough (
                                *effect, noisy + (int) (0.5 * rate), delayTestBlock,
                                [&] (int i)
                                { return i < noisy ? noise() : 0.0f; },
                                [&] (int, float left, float right)
                                {
                                    unhealthy += isHealthySample (left) && isHealthySample (right) ? 0 : 1;
                                });
                            ASSERT_EQ (unhealthy, 0);
                        }
}

// Values that are not numbers (a damaged session) in the LFO's amplitude and the delay time
// never become read positions: the output stays finite.
TEST (ModulatedDelay, NonFiniteSettingsNeverBecomeReadPositions)
{
    std::unique_ptr<ModulatedDelayEffect> effects[] = { std::make_unique<VibratoProcessor>(), std::make_unique<ChorusProcessor>() };
    for (auto& effect : effects)
    {
        SCOPED_TRACE (effect->getName());
        prepareProcessor (*effect, delayTestRate, delayTestBlock);
        WhiteNoise noise;
        std::vector<float> input (44100);
        for (auto& x : input)
            x = noise();
        record (*effect, input);

        effect->getLfo().ampParam.getValueObject()->setValue (std::numeric_limits<float>::quiet_NaN(), false);
        controlsOf (*effect).delay.getValueObject()->setValue (std::numeric_limits<float>::infinity(), false);
        const auto r = record (*effect, input);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE (std::isfinite (r.left[i]) && std::isfinite (r.right[i])) << i;
    }
}

TEST (ModulatedDelay, ParameterListsInTheirSavedOrder)
{
    VibratoProcessor vibrato;
    ChorusProcessor chorus;
    const char* vibratoIds[] = { "Mix", "Delay", "Depth", "Freq", "Warp" };
    const char* chorusIds[] = { "Mix", "Freq", "Delay", "Amp", "Stereo" };
    ASSERT_EQ (vibrato.getNumParams(), 5);
    ASSERT_EQ (chorus.getNumParams(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (vibrato.getParamIfExists (i)->getIdentifier().toString(), vibratoIds[i]) << i;
        EXPECT_EQ (chorus.getParamIfExists (i)->getIdentifier().toString(), chorusIds[i]) << i;
    }

    // Aliases are the LFO's own controls.
    EXPECT_EQ (vibrato.freqAlias.getValueObject(), vibrato.getLfo().freqParam.getValueObject());
    EXPECT_EQ (chorus.depthAlias.getValueObject(), chorus.getLfo().ampParam.getValueObject());
    EXPECT_EQ (vibrato.freqAlias.getUnits(), "meas");
    EXPECT_EQ (vibrato.getLfo().ampParam.getUnits(), "") << "the vibrato's LFO amplitude is a plain factor";
    EXPECT_FLOAT_EQ (vibrato.getLfo().ampParam.getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (chorus.getLfo().ampParam.getRealValue(), 50.0f);
}

TEST (ModulatedDelay, ChorusStereoSwitchSetsTheGeneratorFlag)
{
    ChorusProcessor chorus;
    EXPECT_TRUE (chorus.getLfo().getGenerator()->isStereo());
    chorus.getParameters()[4]->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (chorus.getLfo().getGenerator()->isStereo());
    chorus.getParameters()[4]->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (chorus.getLfo().getGenerator()->isStereo());
}

// The extra state is the LFO's child; the vibrato's LFO keeps its plain 0..1 amplitude.
TEST (ModulatedDelay, ExtraStateIsTheLfosChild)
{
    VibratoProcessor source;
    source.getLfo().getGenerator()->setWaveType (WaveGenerator::triangle);
    juce::ValueTree session ("Vibrato");
    source.saveExtraState (session);
    ASSERT_TRUE (session.getChildWithName ("WaveGenProcessor").isValid());

    VibratoProcessor restored;
    restored.getLfo().ampParam.setRange (0.0f, 100.0f);
    restored.getLfo().ampParam.setUnits ("%");
    restored.loadExtraState (session);
    EXPECT_EQ (restored.getLfo().getGenerator()->getWaveType(), WaveGenerator::triangle);
    EXPECT_EQ (restored.getLfo().ampParam.getUnits(), "");
    EXPECT_FLOAT_EQ (restored.getLfo().ampParam.getMaxRange().end, 1.0f);
}

// With the LFO at rest the vibrato's delay is 1 + Depth x Delay x rate / 1000 samples; a
// ramp input shows it sample by sample. Depth going from 50 % to 100 % between blocks moves
// it linearly across the next block: sample i, read where sample i - 1 points, lies
// 1 + 960 + (i - 1) / 512 x 960 back at 48 kHz and 40 ms.
TEST (ModulatedDelay, DepthChangeMovesTheDelayAcrossTheNextBlock)
{
    VibratoProcessor vibrato;
    vibrato.getLfo().ampParam.setRealValue (0.0f);
    vibrato.delay.setRealValue (40.0f);
    vibrato.depth.setRealValue (50.0f);
    prepareProcessor (vibrato, 48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int written = 0;
    const auto runBlock = [&]
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (float) (written + i));
        vibrato.processBlock (buffer, midi);
        written += 512;
    };

    for (int block = 0; block < 10; ++block)
        runBlock();
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR ((written - 512 + i) - buffer.getSample (0, i), 961.0, 1.0e-2) << i;

    vibrato.depth.setRealValue (100.0f);
    runBlock();
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR ((written - 512 + i) - buffer.getSample (0, i), 961.0 + juce::jmax (0, i - 1) / 512.0 * 960.0, 1.0e-2) << i;
}
