#include "parameters/ADSRMod.h"

#include "ParamTestSupport.h"
#include "core/shared/MySharedData.h"
#include "support/TestPlayHead.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

namespace
{
constexpr int rate = 48000;

// An envelope with round stage lengths and all three slopes at one normalised value.
ADSRMod::Ptr makeEnvelope (float slope, float attackMs = 100.0f, float decayMs = 200.0f, float sustainPercent = 40.0f,
                           float releaseMs = 300.0f)
{
    ADSRMod::Ptr env (new ADSRMod());
    env->attackParam.setRealValue (attackMs);
    env->decayParam.setRealValue (decayMs);
    env->sustainParam.setRealValue (sustainPercent);
    env->releaseParam.setRealValue (releaseMs);
    for (auto* p : { &env->attackSlopeParam, &env->decaySlopeParam, &env->releaseSlopeParam })
        p->setValueNormalised (slope, false);
    env->setSampleRate (rate);
    return env;
}

int samplesOf (float ms)
{
    return (int) std::lround (ms * 0.001 * rate);
}

// Runs one block of the modulator path at the given input level.
void runBlock (ADSRMod& env, AutoMod::ModState& state, float inputLevel, int numSamples)
{
    state.sampleRate = rate;
    state.numSamples = numSamples;
    state.inputLevel = inputLevel;
    env.process (&state);
}
} // namespace

// Each stage is sampled at ten points of its length and compared with the stage curves
// written out: attack (u - u^2) 2(1 - s) + u^2, decay and release 1 - ((u - u^2) 2s + u^2)
// scaled between their end levels.
TEST (ADSRMod, PlainEnvelopeStagesFollowTheirCurves)
{
    for (const float s : { 0.1f, 0.5f, 0.9f })
    {
        SCOPED_TRACE ("slope " + juce::String (s));
        auto env = makeEnvelope (s);
        const float sustain = 0.4f;
        const auto fall = [s] (double u)
        { return (u - u * u) * 2.0 * s + u * u; };

        struct Stage
        {
            float lengthMs;
            std::function<double (double)> expected;
        };
        // Release starts from the sustain level.
        const Stage stages[] = { { 100.0f, [s] (double u)
                                   { return (u - u * u) * 2.0 * (1.0 - s) + u * u; } },
                                 { 200.0f, [&] (double u)
                                   { return (1.0 - fall (u)) * (1.0 - sustain) + sustain; } },
                                 { 300.0f, [&] (double u)
                                   { return (1.0 - fall (u)) * sustain; } } };

        env->noteOn (true);
        for (int stageIndex = 0; stageIndex < 3; ++stageIndex)
        {
            const auto& stage = stages[stageIndex];
            const int length = samplesOf (stage.lengthMs);
            if (stageIndex == 2)
            {
                env->getNextSample (samplesOf (50.0f)); // sustain holds
                EXPECT_NEAR (env->getLevel(), sustain, 1e-6);
                env->noteOff (true);
            }

            int done = 0;
            for (int k = 0; k < 10; ++k)
            {
                const int at = length * (2 * k + 1) / 20;
                const auto level = env->getNextSample (at - done);
                done = at;
                EXPECT_NEAR (level, stage.expected ((double) at / length), 1e-5) << "stage " << stageIndex + 1 << ", point " << k;
            }
            if (stageIndex < 2)
                env->getNextSample (length - done);
        }

        env->getNextSample (samplesOf (300.0f));
        EXPECT_FALSE (env->isActive());
        EXPECT_EQ (env->getLevel(), 0.0f);
    }
}

// Even a 0.1 ms attack reaches the modulator output through the 10 ms smoother: no step
// between two samples (across blocks too) is larger than 1 / floor(0.01 sr).
TEST (ADSRMod, ModulatorOutputRisesNoFasterThanItsSmoother)
{
    auto env = makeEnvelope (0.5f, 0.1f, 0.1f, 100.0f, 1.0f);
    auto& state = tamberlo::test::addConsumerState (*env);

    const float maxStep = 1.0f / std::floor (rate * 0.01f);
    float previous = 0.0f, largest = 0.0f;
    for (int block = 0; block < 7; ++block)
    {
        const float input = block < 4 ? 1.0f : 0.0f;
        runBlock (*env, state, input, 256);
        for (int i = 0; i < 256; ++i)
        {
            largest = std::max (largest, std::abs (state.output[(size_t) i] - previous));
            previous = state.output[(size_t) i];
        }
        if (block == 3)
            EXPECT_NEAR (previous, 1.0f, 1e-4) << "the smoother reaches the sustain level";
    }
    EXPECT_NEAR (previous, 0.0f, 1e-6) << "and the end of the release";
    EXPECT_LE (largest, maxStep * 1.0001f);
    EXPECT_GT (largest, maxStep * 0.99f) << "the ramp runs at the smoother's rate";
}

// The input opens the envelope only above the trigger level and closes it only below.
TEST (ADSRMod, TriggerLevelOpensAboveAndClosesBelow)
{
    struct Case
    {
        float first, second;
        int stageAfter;
    };
    const Case cases[] = {
        { 0.5f, 0.5f, ADSRMod::idle }, // equal never opens
        { 0.6f, 0.6f, ADSRMod::attack }, // above opens
        { 0.6f, 0.5f, ADSRMod::attack }, // equal does not close
        { 0.6f, 0.4f, ADSRMod::release } // below closes
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " then " + juce::String (c.second));
        auto env = makeEnvelope (0.5f);
        auto& state = tamberlo::test::addConsumerState (*env);
        runBlock (*env, state, c.first, 32);
        runBlock (*env, state, c.second, 32);
        EXPECT_EQ (state.stage, c.stageAfter);
    }
}

// A release shorter than the smoother still ends at 0: the ramp is written out after the
// stage ends, and only then do later blocks leave the output as it was.
TEST (ADSRMod, AfterTheReleaseTheOutputRestsAtZero)
{
    auto env = makeEnvelope (0.5f, 1.0f, 1.0f, 50.0f, 1.0f);
    auto& state = tamberlo::test::addConsumerState (*env);
    runBlock (*env, state, 1.0f, 256);
    for (int block = 0; block < 8; ++block)
        runBlock (*env, state, 0.0f, 256);
    ASSERT_EQ (state.stage, ADSRMod::idle);

    EXPECT_EQ (state.getCurrentValue(), 0.0f);

    const auto before = state.output;
    runBlock (*env, state, 0.0f, 256);
    EXPECT_EQ (state.output, before);
}

// Stage lengths are clamped to 0.1 .. 10000 ms, whether given in ms or in measures.
TEST (ADSRMod, StageLengthsAreClamped)
{
    auto env = makeEnvelope (0.5f);
    env->decayParam.setQuantisedRange (1, juce::NormalisableRange<float> (0.0f, 16.0f), 0, 0);
    env->decayParam.setUnits ("meas");
    ASSERT_EQ (env->decayParam.getUnits(), "meas");

    struct Case
    {
        float measures, expectedMs;
    };
    // One measure at 120 bpm in 4/4 lasts 2000 ms.
    const Case cases[] = { { 1.0f, 2000.0f }, { 8.0f, 10000.0f } };
    for (const auto& c : cases)
    {
        env->decayParam.setRealValue (c.measures);
        env->updateTimes();
        EXPECT_NEAR (env->decayMs, c.expectedMs, 0.01f) << c.measures << " measures";
    }

    env->attackParam.setRange (0.0f, 6000.0f);
    env->attackParam.setRealValue (0.0f);
    env->updateTimes();
    EXPECT_NEAR (env->attackMs, 0.1f, 1e-6f) << "raised to 0.1 ms";
}

TEST (ADSRMod, SustainInDecibels)
{
    auto env = makeEnvelope (0.5f);
    env->sustainParam.setRange (-100.0f, 0.0f);
    env->sustainParam.setUnits ("dB");
    for (const auto [db, expected] : { std::pair { -100.0f, 0.0f }, std::pair { -6.0f, 0.50118723f }, std::pair { 0.0f, 1.0f } })
    {
        env->sustainParam.setRealValue (db);
        env->updateTimes();
        EXPECT_NEAR (env->sustainLevel, expected, 1e-5f) << db << " dB";
    }
}

TEST (ADSRMod, WithoutDecayTheAttackEndsInSustain)
{
    auto env = makeEnvelope (0.5f);
    env->decayEnabled = false;
    env->noteOn (true);
    env->getNextSample (samplesOf (100.0f) + 1);
    EXPECT_EQ (env->getOwnState().stage, ADSRMod::sustain);
    EXPECT_NEAR (env->getLevel(), 0.4f, 1e-6f);
}

// A soft note-on during the release resumes the attack at the present level, without a step.
TEST (ADSRMod, SoftNoteOnResumesAtThePresentLevel)
{
    auto env = makeEnvelope (0.5f, 100.0f, 100.0f, 100.0f, 100.0f);
    env->noteOn (true);
    env->getNextSample (samplesOf (250.0f)); // sustain at 1
    env->noteOff (true);
    env->getNextSample (samplesOf (40.0f)); // linear release: 0.6
    ASSERT_NEAR (env->getLevel(), 0.6f, 1e-4f);

    env->noteOn (false);
    EXPECT_EQ (env->getOwnState().stage, ADSRMod::attack);
    EXPECT_NEAR (env->getOwnState().stageTime, 60.0f, 0.05f) << "the linear attack is at 0.6 after 60 ms";
    EXPECT_NEAR (env->getNextSample (1), 0.6f, 1e-3f);
}

TEST (ADSRMod, NoteOffDuringReleaseDoesNothingAndWithoutReleaseSilences)
{
    auto env = makeEnvelope (0.5f);
    env->noteOn (true);
    env->getNextSample (samplesOf (400.0f));
    env->noteOff (true);
    env->getNextSample (samplesOf (100.0f));
    const auto time = env->getOwnState().stageTime;
    env->noteOff (true);
    EXPECT_EQ (env->getOwnState().stageTime, time);
    EXPECT_EQ (env->getOwnState().stage, ADSRMod::release);

    env->noteOff (false);
    EXPECT_FALSE (env->isActive());
    EXPECT_EQ (env->getLevel(), 0.0f);
    EXPECT_EQ (env->getNextSample (1), 0.0f);
}

TEST (ADSRMod, ApplyToBufferScalesOrClearsAndMeasures)
{
    auto env = makeEnvelope (0.5f, 0.1f, 0.1f, 50.0f, 300.0f);
    juce::AudioBuffer<float> buffer (2, 512);

    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 512);
    env->applyToBuffer (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "an idle envelope clears its buffer";
    EXPECT_EQ (env->outputRms, 0.0f);

    env->noteOn (true);
    env->getNextSample (samplesOf (1.0f));
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 512);
    env->applyToBuffer (buffer);
    EXPECT_NEAR (buffer.getSample (0, 100), 0.5f, 1e-6f);
    EXPECT_NEAR (buffer.getSample (1, 511), 0.5f, 1e-6f);
    EXPECT_NEAR (env->outputRms, 0.5f, 1e-5f);
}

TEST (ADSRMod, SavedFormRoundTrips)
{
    auto env = makeEnvelope (0.2f, 321.0f);
    env->triggerLevel = 0.25f;
    juce::ValueTree tree ("mod0");
    env->saveState (tree);
    EXPECT_TRUE (tree.getChildWithName ("Attack").isValid());
    EXPECT_TRUE (tree.getChildWithName ("Release_Slope").isValid() || tree.getChildWithName ("ReleaseSlope").isValid());

    ADSRMod::Ptr loaded (new ADSRMod());
    loaded->loadState (tree);
    EXPECT_NEAR (loaded->attackParam.getRealValue(), 321.0f, 0.01f);
    EXPECT_NEAR (loaded->attackMs, 321.0f, 0.01f);
    EXPECT_NEAR (loaded->sustainLevel, 0.4f, 1e-5f);
    EXPECT_EQ (loaded->triggerLevel.load(), 0.25f);

    tree.removeProperty ("triggerLevel", nullptr);
    loaded->triggerLevel = 0.7f;
    loaded->loadState (tree);
    EXPECT_EQ (loaded->triggerLevel.load(), 0.7f) << "a missing key keeps the current value";
}

// The envelope applied to noise, with notes that start and release partway, stage lengths
// and slopes held and moving every block, against the output recorded before the buffer
// road ran its stages in one loop.
TEST (ADSRMod, AppliedEnvelopeMatchesTheRecording)
{
    constexpr int blockSize = 256;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        auto env = makeEnvelope (0.3f, 20.0f, 30.0f, 50.0f, 40.0f);
        juce::Random random (5);
        juce::AudioBuffer<float> block (2, blockSize);
        std::vector<float> out;
        for (int b = 0; b < 48; ++b)
        {
            if (moving)
            {
                env->attackParam.setRealValue (10.0f + 2.0f * (float) (b % 9));
                env->releaseParam.setRealValue (25.0f + 3.0f * (float) (b % 4));
                env->decaySlopeParam.setValueNormalised (0.1f * (float) (b % 10), false);
                env->sustainParam.setRealValue (30.0f + (float) b);
            }
            if (b % 16 == 0)
                env->noteOn (true);
            else if (b % 16 == 9)
                env->noteOff (true);
            tamberlo::test::fillUniformNoise (block, random);
            env->applyToBuffer (block);
            out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
        }
        tamberlo::test::expectMatchesGolden (moving ? "adsr_applied_moving" : "adsr_applied_steady", out);
    }
}

// Stages in measures and a sustain in dB, through the modulator path and the buffer road,
// with the tempo, the lengths, the slopes and the sustain held and then moving every few
// blocks, against the output recorded while every block read all its settings afresh.
TEST (ADSRMod, MeasuresAndDecibelsMatchTheRecording)
{
    constexpr int blockSize = 200;
    const auto setTempo = [] (double bpm)
    {
        tamberlo::test::TestPlayHead host (bpm, 3, true);
        MySharedData::getInstance()->getTransport().copyFromHost (&host);
    };
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        setTempo (140.0);
        auto env = makeEnvelope (0.3f, 20.0f, 30.0f, 50.0f, 40.0f);
        for (auto* p : { &env->attackParam, &env->releaseParam })
        {
            p->setQuantisedRange (1, juce::NormalisableRange<float> (0.0f, 0.25f), 0, 0);
            p->setUnits ("meas");
        }
        env->attackParam.setRealValue (0.01f);
        env->releaseParam.setRealValue (0.02f);
        env->sustainParam.setRange (-100.0f, 0.0f);
        env->sustainParam.setUnits ("dB");
        env->sustainParam.setRealValue (-9.0f);
        AutoMod::ModState::Ptr state (new AutoMod::ModState());
        env->addState (state.get());
        juce::Random random (13);
        juce::AudioBuffer<float> block (2, blockSize);
        std::vector<float> out;
        for (int b = 0; b < 64; ++b)
        {
            if (moving && b % 3 == 2)
            {
                setTempo (60.0 + 140.0 * random.nextDouble());
                env->attackParam.setRealValue (0.002f + 0.02f * random.nextFloat());
                env->decayParam.setRealValue (5.0f + 40.0f * random.nextFloat());
                env->releaseParam.setRealValue (0.005f + 0.03f * random.nextFloat());
                env->sustainParam.setRealValue (-40.0f * random.nextFloat());
                env->attackSlopeParam.setValueNormalised (random.nextFloat(), false);
                env->releaseSlopeParam.setValueNormalised (random.nextFloat(), false);
            }
            runBlock (*env, *state, b % 10 < 6 ? 0.9f : 0.1f, blockSize);
            out.insert (out.end(), state->output.begin(), state->output.begin() + blockSize);
            if (b % 12 == 0)
                env->noteOn (true);
            else if (b % 12 == 7)
                env->noteOff (true);
            tamberlo::test::fillUniformNoise (block, random);
            env->applyToBuffer (block);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        env->removeState (state.get());
        tamberlo::test::expectMatchesGolden (moving ? "adsr_measures_moving" : "adsr_measures_steady", out);
    }
    setTempo (120.0);
    tamberlo::test::TestPlayHead rest (120.0, 4, false);
    MySharedData::getInstance()->getTransport().copyFromHost (&rest);
}
