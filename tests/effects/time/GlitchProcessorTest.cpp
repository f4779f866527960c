#include "effects/time/GlitchProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int glitchBlock = 512;
// 120 bpm in 4/4 at 44.1 kHz: 60 / 120 x 4 x 44100.
constexpr int glitchMeasure = 88200;
enum GlitchIndex
{
    lengthAt = 3,
    repeatsAt,
    decayAt,
    glitchPanAt,
    reverseAt,
    pitchChanceAt,
    pitchShiftAt,
    pitchRampAt,
    filterEnabledAt
};

/** The glitch on the fake transport with its wet path bare: filter stage off, envelope
    opening at once to full level, dry node muted. */
struct GlitchRig
{
    explicit GlitchRig (double rate = effectRate, double bpm = 120.0, int numerator = 4, bool playing = true)
        : transport (bpm, numerator)
    {
        transport.head.info.setIsPlaying (playing);
        transport.shared->setHostSampleRate ((float) rate);
        transport.publish();
        glitch = makeTimeEffect<GlitchProcessor>();
        prepareEffect (*glitch, glitchBlock, rate);
        param (filterEnabledAt).setRealValue (0.0f);
        glitch->getEnvelope().attackParam.setValueNormalised (0.0f, false);
        glitch->getEnvelope().sustainParam.setRealValue (100.0f);
        glitch->getDryNode().getMute().setRealValue (1.0f);
        param (repeatsAt).setRealValue (1.0f);
        param (pitchRampAt).setRealValue (0.0f);
    }

    ~GlitchRig() { transport.shared->setHostSampleRate ((float) effectRate); }

    MidiParam& param (int index) { return *glitch->getParam (index); }

    void set (std::initializer_list<std::pair<int, float>> values)
    {
        for (const auto& [index, v] : values)
            param (index).setRealValue (v);
    }

    void onlyStep (int step)
    {
        for (int i = 0; i < GlitchProcessor::numSteps; ++i)
            glitch->setProbability (i, i == step ? 1.0f : 0.0f);
    }

    /** Runs blocks of the input (a function of the sample index) for so many samples;
        returns the left output. */
    std::vector<float> run (int numSamples, const std::function<float (int)>& input)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, glitchBlock);
        juce::MidiBuffer midi;
        for (int start = 0; start < numSamples; start += glitchBlock)
        {
            for (int i = 0; i < glitchBlock; ++i)
            {
                const auto v = input (elapsed + i);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            glitch->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + glitchBlock);
            elapsed += glitchBlock;
            transport.advance (glitchBlock);
        }
        return out;
    }

    FakeTransport transport;
    std::unique_ptr<GlitchProcessor> glitch;
    int elapsed = 0;
};

/** Where a step's repeat begins: at the start of the block whose end has reached the step's
    first sample, since the capture position moves once per block. */
int repeatBlockStart (int stepSample)
{
    return (stepSample + glitchBlock - 1) / glitchBlock * glitchBlock - glitchBlock;
}

float loudestFrom (const std::vector<float>& out, size_t from)
{
    float loudest = 0.0f;
    for (size_t i = from; i < out.size(); ++i)
        loudest = juce::jmax (loudest, std::abs (out[i]));
    return loudest;
}

int stepSample (int globalStep)
{
    return globalStep / 16 * glitchMeasure + (globalStep % 16) * glitchMeasure / 16;
}

float noiseAt (int i)
{
    // A fixed pseudo-random sequence, so input samples can be compared with output samples.
    auto x = (juce::uint32) i * 2654435761u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (float) (x & 0xffff) / 65535.0f - 0.5f;
}
} // namespace

TEST (GlitchProcessor, FactoryMakesItWithItsParametersInOrder)
{
    auto glitch = makeTimeEffect<GlitchProcessor>();
    ASSERT_NE (glitch, nullptr);
    EXPECT_EQ (glitch->getName(), "Glitch Machine");
    const juce::StringArray expected { "intPlugEnabled", "Dry", "Wet", "Length", "Repeats", "Decay", "Pan",
                                       "Reverse Chance", "Pitch Chance", "Pitch Shift", "Pitch Ramp",
                                       "Filter intPlugEna", "Filter Mix", "Filter Freq", "Filter Res", "Filter Drive",
                                       "Filter Slope", "Filter Mode", "Filter LFO Freq", "Filter LFO Amp", "Filter LFO Warp",
                                       "Filter LFO Phase", "ADSR Attack", "ADSR Decay", "ADSR Sustain", "ADSR Release" };
    ASSERT_EQ (glitch->getNumParams(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (glitch->getParam (i)->getParameterID(), expected[i]) << i;

    // The filter's sweep is the glitch's own reserved LFO, linked to the filter's frequency,
    // and its Freq, Amp, Skew and Phase stand at 18 to 21.
    const auto mods = glitch->getModulators();
    WaveGenMod* lfo = nullptr;
    for (auto* m : mods)
        if (auto* w = dynamic_cast<WaveGenMod*> (m); w != nullptr && w->fixed)
            lfo = w;
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->boundParam.get(), glitch->getFilterStage().getParam (2));
    MidiParam* backing[] = { &lfo->freqParam, &lfo->ampParam, &lfo->skewParam, &lfo->phaseParam };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (glitch->getParam (18 + k)->getValueObject(), backing[k]->getValueObject()) << k;
    EXPECT_EQ (glitch->getParam (3)->getUnits(), "meas");
    EXPECT_FLOAT_EQ (glitch->getParam (3)->getRealValue(), 0.5f);
    EXPECT_FLOAT_EQ (glitch->getParam (4)->getRealValue(), 8.0f);
    EXPECT_EQ (glitch->getParam (9)->getUnits(), "semis");
}

// Probability 1 on every step, Length 1/16 and Repeats 1: each step replays the same
// sixteenth of the previous bar. The input holds one level per sixteenth.
TEST (GlitchProcessor, EveryStepReplaysThePreviousBarsSixteenth)
{
    GlitchRig rig;
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        rig.glitch->setProbability (i, 1.0f);
    rig.param (lengthAt).setRealValue (0.0625f);
    const auto level = [] (int sample)
    {
        const int bar = sample / glitchMeasure;
        const int sixteenth = (int) ((long long) (sample % glitchMeasure) * 16 / glitchMeasure);
        return 0.01f * (float) (bar * 16 + sixteenth + 1);
    };
    const auto out = rig.run (3 * glitchMeasure + glitchBlock, level);

    // Half a slice in, past the 551-sample edge fade (a tenth of the 5512-sample window).
    for (int g = 16; g < 48; ++g)
    {
        const int at = repeatBlockStart (stepSample (g)) + glitchMeasure / 32;
        EXPECT_NEAR (out[(size_t) at], level (stepSample (g - 16) + 1), 1.0e-4f) << g;
    }
}

// Length 1/64, Repeats 4 and Decay 3 dB on step 0: the four repeats stand 0, 3, 6 and 9 dB
// below the slice, and nothing follows them.
TEST (GlitchProcessor, RepeatsDecayByTheirCount)
{
    GlitchRig rig;
    rig.onlyStep (0);
    rig.set ({ { lengthAt, 0.015625f }, { repeatsAt, 4.0f }, { decayAt, 3.0f } });
    const auto out = rig.run (glitchMeasure + 16 * glitchBlock, [] (int) { return 0.5f; });

    const int slice = glitchMeasure / 64; // 1378 samples
    const int start = repeatBlockStart (glitchMeasure);
    for (int k = 0; k < 4; ++k)
    {
        const auto middle = std::abs (out[(size_t) (start + k * slice + slice / 2)]);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (middle / 0.5f), -3.0f * (float) k, 0.1f) << k;
    }
    EXPECT_EQ (out[(size_t) (start - 1)], 0.0f);
    for (int i = start + 4 * slice + 2; i < (int) out.size(); ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
}

// Reverse Chance 100 % plays the slice from its end backwards.
TEST (GlitchProcessor, ReverseChancePlaysTheSliceBackwards)
{
    GlitchRig rig;
    rig.onlyStep (0);
    rig.set ({ { lengthAt, 0.0625f }, { reverseAt, 100.0f } });
    const auto out = rig.run (glitchMeasure + 16 * glitchBlock, noiseAt);

    const int span = glitchMeasure / 16, start = repeatBlockStart (glitchMeasure);
    std::vector<float> played, reversed;
    for (int x = 600; x < span - 600; ++x)
    {
        played.push_back (out[(size_t) (start + x)]);
        reversed.push_back (noiseAt (span - 1 - x));
    }
    EXPECT_GT (correlation (played, reversed), 0.99);
}

// Pitch Shift +12 with Pitch Chance 100 % and no ramp reads the slice at twice the speed:
// a 441 Hz sine comes out at 882 Hz, sample for sample.
TEST (GlitchProcessor, OctaveUpDoublesASine)
{
    GlitchRig rig;
    rig.onlyStep (0);
    rig.set ({ { lengthAt, 0.0625f }, { pitchChanceAt, 100.0f }, { pitchShiftAt, 12.0f } });
    const auto sine = [] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / effectRate); };
    const auto out = rig.run (glitchMeasure + 16 * glitchBlock, sine);

    const int start = repeatBlockStart (glitchMeasure);
    float worst = 0.0f;
    for (int x = 1000; x < 4000; ++x)
        worst = juce::jmax (worst, std::abs (out[(size_t) (start + x)] - sine (2 * (x + 1))));
    EXPECT_LT (worst, 1.0e-4f);
}

// With no step able to fire, or a stopped transport, the wet path stays silent, nothing is
// recorded and no step becomes active.
TEST (GlitchProcessor, StoppedTransportOrZeroChanceKeepsTheWetPathSilent)
{
    struct Case
    {
        bool playing;
        float probability;
    };
    for (const auto c : { Case { false, 1.0f }, Case { true, 0.0f } })
    {
        SCOPED_TRACE (c.playing ? "zero chance" : "stopped");
        GlitchRig rig (effectRate, 120.0, 4, c.playing);
        for (int i = 0; i < GlitchProcessor::numSteps; ++i)
            rig.glitch->setProbability (i, c.probability);
        const auto out = rig.run (2 * glitchMeasure, noiseAt);
        // From the ninth block on: the muted dry node has slewed to silence by then.
        EXPECT_EQ (loudestFrom (out, 8 * glitchBlock), 0.0f);
        EXPECT_EQ (rig.glitch->getActiveStep(), -1);
    }
}

// The dry node carries the input untouched while nothing repeats.
TEST (GlitchProcessor, DryNodeCarriesTheInput)
{
    GlitchRig rig;
    rig.glitch->getDryNode().getMute().setRealValue (0.0f);
    rig.onlyStep (-1);
    const auto out = rig.run (8 * glitchBlock, noiseAt);
    for (int i = 4 * glitchBlock; i < 8 * glitchBlock; ++i)
        ASSERT_NEAR (out[(size_t) i], noiseAt (i), 1.0e-5f) << i;
}

TEST (GlitchProcessor, ProbabilitiesAreClampedAndNotANumberIsZero)
{
    auto glitch = makeTimeEffect<GlitchProcessor>();
    const std::pair<float, float> cases[] = { { -1.0f, 0.0f }, { 2.0f, 1.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 0.25f, 0.25f } };
    for (const auto& [given, stored] : cases)
    {
        glitch->setProbability (3, given);
        EXPECT_EQ (glitch->getProbability (3), stored) << given;
    }

    juce::ValueTree tree ("GlitchMachine");
    tree.setProperty ("prob0", 5.0, nullptr);
    tree.setProperty ("prob1", -3.0, nullptr);
    tree.setProperty ("prob2", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.setProperty ("prob3", "loud", nullptr);
    tree.setProperty ("prob4", 0.5, nullptr);
    glitch->loadExtraState (tree);
    const float expected[] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (glitch->getProbability (i), expected[i]) << i;
}

TEST (GlitchProcessor, SessionStateKeepsProbabilitiesAndTheFilterStage)
{
    auto glitch = makeTimeEffect<GlitchProcessor>();
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        glitch->setProbability (i, (float) i / 15.0f);
    glitch->getFilterStage().getParam (3)->setValueNormalised (0.9f, false);
    juce::ValueTree tree ("GlitchMachine");
    glitch->saveExtraState (tree);
    EXPECT_TRUE (tree.getChildWithName (glitch->getFilterStage().getStateIdentifier()).isValid());

    auto other = makeTimeEffect<GlitchProcessor>();
    other->getParam (repeatsAt)->setRanges (1.0f, 2.0f);
    other->loadExtraState (tree);
    pumpUntil ([&] { return std::abs (other->getFilterStage().getParam (3)->getNormalisedValue() - 0.9f) < 1.0e-3f; });
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        EXPECT_FLOAT_EQ (other->getProbability (i), (float) i / 15.0f) << i;
    EXPECT_NEAR (other->getFilterStage().getParam (3)->getNormalisedValue(), 0.9f, 1.0e-3f);
    EXPECT_EQ (other->getParam (repeatsAt)->getMaxRange().end, 16.0f);
}

TEST (GlitchProcessor, NaNInputLeavesFiniteOutputOnceTheInputIsFinite)
{
    GlitchRig rig;
    rig.param (filterEnabledAt).setRealValue (1.0f);
    rig.glitch->getDryNode().getMute().setRealValue (0.0f);
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        rig.glitch->setProbability (i, 1.0f);
    rig.run (glitchMeasure / 2, [] (int) { return std::numeric_limits<float>::quiet_NaN(); });
    const auto out = rig.run (2 * glitchMeasure, noiseAt);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i])) << i;
}

// Parameter extremes at both ends of rate, tempo and metre, fed with noise, then silence:
// never anything but finite, normal numbers.
TEST (GlitchProcessor, StabilityOverParameterExtremes)
{
    struct Extremes
    {
        float length, repeats, decay, reverse, pitchChance, pitchShift, ramp;
    };
    const Extremes settings[] = { { 0.015625f, 16.0f, 0.0f, 100.0f, 0.0f, -12.0f, 100.0f },
                                  { 1.0f, 1.0f, 3.0f, 0.0f, 100.0f, 12.0f, 0.0f },
                                  { 0.015625f, 16.0f, 3.0f, 50.0f, 100.0f, -12.0f, 100.0f } };
    for (const double rate : { 44100.0, 192000.0 })
        for (const double bpm : { 20.0, 300.0 })
            for (const int numerator : { 2, 20 })
                for (const auto& e : settings)
                {
                    SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (bpm) + " bpm, " + juce::String (numerator)
                                  + ", length " + juce::String (e.length));
                    GlitchRig rig (rate, bpm, numerator);
                    rig.param (filterEnabledAt).setRealValue (1.0f);
                    rig.glitch->getDryNode().getMute().setRealValue (0.0f);
                    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
                        rig.glitch->setProbability (i, 1.0f);
                    rig.set ({ { lengthAt, e.length }, { repeatsAt, e.repeats }, { decayAt, e.decay }, { reverseAt, e.reverse },
                               { pitchChanceAt, e.pitchChance }, { pitchShiftAt, e.pitchShift }, { pitchRampAt, e.ramp },
                               { filterEnabledAt + 2, 20000.0f } });

                    juce::Random random (5);
                    juce::AudioBuffer<float> buffer (2, glitchBlock);
                    juce::MidiBuffer midi;
                    bool clean = true;
                    for (int b = 0; b < 80; ++b)
                    {
                        if (b < 40)
                            fillNoise (buffer, random);
                        else
                            buffer.clear();
                        rig.glitch->processBlock (buffer, midi);
                        rig.transport.advance (glitchBlock);
                        clean = clean && isCleanBlock (buffer);
                    }
                    EXPECT_TRUE (clean);
                }
}

// A tempo change needs a new ring, built on the message thread; until it is swapped in the
// wet path is silent and the dry node goes on.
TEST (GlitchProcessor, TempoChangeSwapsInANewRingAndSilencesTheWetPathMeanwhile)
{
    GlitchRig rig;
    rig.glitch->getDryNode().getMute().setRealValue (0.0f);
    rig.glitch->getDryNode().getVolume().setRealValue (-80.0f);
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        rig.glitch->setProbability (i, 1.0f);
    rig.run (glitchMeasure + glitchMeasure / 2, [] (int) { return 0.5f; });
    ASSERT_EQ (rig.glitch->getCaptureLength(), 2 * glitchMeasure);

    rig.transport.setBpm (60.0);
    const auto out = rig.run (glitchBlock, [] (int) { return 0.5f; });
    EXPECT_EQ (rig.glitch->getCaptureLength(), 2 * glitchMeasure);
    EXPECT_NEAR (out.back(), 0.5f * 1.0e-4f, 1.0e-6f) << "the dry node alone";
    EXPECT_EQ (rig.glitch->getActiveStep(), -1);

    ASSERT_TRUE (pumpUntil ([&]
                            {
                                rig.run (glitchBlock, [] (int) { return 0.5f; });
                                return rig.glitch->getCaptureLength() == 4 * glitchMeasure; }));
}

// Stopping the transport moves the capture position to 0 but is no new step: the playing
// repeat runs out and nothing starts again.
TEST (GlitchProcessor, StoppingTheTransportStartsNoRepeat)
{
    GlitchRig rig;
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        rig.glitch->setProbability (i, 1.0f);
    rig.param (lengthAt).setRealValue (0.0625f);
    rig.run (glitchMeasure + glitchMeasure / 3, noiseAt);
    rig.transport.head.info.setIsPlaying (false);
    rig.transport.publish();

    // One sixteenth (5512 samples) lets the last repeat finish.
    const auto out = rig.run (glitchMeasure, noiseAt);
    EXPECT_EQ (loudestFrom (out, 6 * 1024), 0.0f);
    EXPECT_EQ (rig.glitch->getActiveStep(), -1);
}
