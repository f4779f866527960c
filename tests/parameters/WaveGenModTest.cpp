#include "parameters/WaveGenMod.h"
#include "core/shared/MySharedData.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

// Hands the shared transport a host position while it lives, and puts it back at the start
// afterwards.
class HostPosition : public juce::AudioPlayHead
{
public:
    HostPosition (double quarters, double bpm)
        : quarterNotes (quarters)
        , tempo (bpm)
    {
        transport().copyFromHost (this);
    }

    ~HostPosition() override
    {
        quarterNotes = 0.0;
        tempo = CustomPlayHead::defaultBpm;
        transport().copyFromHost (this);
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition (quarterNotes);
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }

private:
    static CustomPlayHead& transport() { return MySharedData::getInstance()->getTransport(); }

    double quarterNotes, tempo;
};

// One LFO with consumer states of its own, as a processor's list would hold them.
struct Lfo
{
    Lfo()
    {
        for (auto& s : states)
        {
            s = new AutoMod::ModState();
            s->sampleRate = 48000.0;
            mod->addState (s.get());
        }
    }

    const float* run (int numSamples, int stateIndex = 0)
    {
        auto& s = *states[(size_t) stateIndex];
        s.numSamples = numSamples;
        mod->process (&s);
        return s.output.data();
    }

    AutoMod::ModState& state (int index = 0) { return *states[(size_t) index]; }

    WaveGenMod::Ptr mod { new WaveGenMod() };
    std::array<AutoMod::ModState::Ptr, 2> states;
};

// The rate of a sine from its upward zero crossings (linearly interpolated) over a run.
double measureRate (Lfo& lfo, double seconds, int blockSize)
{
    const auto rate = lfo.state().sampleRate;
    const auto total = (juce::int64) (seconds * rate);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    float previous = 0.0f;
    juce::int64 n = 0;

    while (n < total)
    {
        const auto length = (int) juce::jmin ((juce::int64) blockSize, total - n);
        const auto* out = lfo.run (length);
        for (int i = 0; i < length; ++i, ++n)
        {
            if (n > 0 && previous < 0.0f && out[i] >= 0.0f)
            {
                const auto at = (double) (n - 1) + (double) previous / (double) (previous - out[i]);
                if (first < 0.0)
                    first = at;
                last = at;
                ++crossings;
            }
            previous = out[i];
        }
    }

    return crossings > 1 ? (double) (crossings - 1) / ((last - first) / rate) : 0.0;
}
} // namespace

TEST (WaveGenMod, ParametersAndKindAsMade)
{
    WaveGenMod lfo;
    EXPECT_EQ (lfo.getType(), AutoMod::lfo);
    EXPECT_NEAR (lfo.freqParam.getRealValue(), 1.0f, 1.0e-5f);
    EXPECT_EQ (lfo.freqParam.getUnits(), "Hz");
    EXPECT_FLOAT_EQ (lfo.freqParam.getCurrentRange().start, 0.1f);
    EXPECT_FLOAT_EQ (lfo.freqParam.getCurrentRange().end, 10.0f);
    EXPECT_FLOAT_EQ (lfo.ampParam.getRealValue(), 50.0f);
    EXPECT_FLOAT_EQ (lfo.phaseParam.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (lfo.skewParam.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (lfo.rangeParam.getRealValue(), 1.0f) << "bipolar";
    const auto& beat = lfo.freqParam.getValueObject()->getRangeMode (ParameterValueObject::beatMode);
    EXPECT_EQ (beat.enabled, 1);
    EXPECT_FLOAT_EQ (beat.maxRange.start, 1.0f / 64.0f);
    EXPECT_FLOAT_EQ (beat.maxRange.end, 2.0f);
}

// Output (wave + bias) x 0.5 x "Amp" / 100, with bias 0 when bipolar and 1 when unipolar.
TEST (WaveGenMod, OutputSpansItsRangeAtItsAmplitude)
{
    struct Case
    {
        float range, amp, low, high;
    };
    const Case cases[] = { { 1.0f, 100.0f, -0.5f, 0.5f }, { 0.0f, 100.0f, 0.0f, 1.0f }, { 1.0f, 50.0f, -0.25f, 0.25f }, { 0.0f, 0.0f, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("range " + juce::String (c.range) + ", amp " + juce::String (c.amp));
        Lfo lfo;
        lfo.mod->rangeParam.setRealValue (c.range);
        lfo.mod->ampParam.setRealValue (c.amp);
        const auto* out = lfo.run (48000); // one cycle at 1 Hz
        const auto [low, high] = std::minmax_element (out, out + 48000);
        EXPECT_NEAR (*low, c.low, 1.0e-3f);
        EXPECT_NEAR (*high, c.high, 1.0e-3f);
    }
}

TEST (WaveGenMod, EachStateKeepsItsOwnPhase)
{
    Lfo lfo;
    lfo.run (12000, 0);
    EXPECT_NEAR (lfo.state (0).phase, 0.5 * pi, 1.0e-4) << "a quarter cycle at 1 Hz";
    EXPECT_EQ (lfo.state (1).phase, 0.0f) << "the other consumer did not move";
    EXPECT_EQ (lfo.state (0).sampleClock, 12000);

    lfo.run (24000, 1);
    EXPECT_NEAR (lfo.state (1).phase, pi, 1.0e-4);
    EXPECT_NEAR (lfo.state (0).phase, 0.5 * pi, 1.0e-4);
}

TEST (WaveGenMod, RateAndPhaseInBeatMode)
{
    Lfo lfo;
    auto& mod = *lfo.mod;

    // 0.5 measures at 120 bpm in 4/4 last one second.
    mod.freqParam.setBeatQuantisation (3);
    mod.freqParam.setRealValue (0.5f);
    EXPECT_NEAR (mod.getRateInHz(), 1.0, 1.0e-5);
    lfo.run (12000);
    EXPECT_NEAR (lfo.state().phase, 0.5 * pi, 1.0e-4);

    // A quarter cycle of "Phase" either way: 90 degrees or 0.25 in beat mode. The LFO's output
    // at phase 0 is then the sine's top: 0.5 x 0.5 at "Amp" 50.
    for (const bool beatMode : { false, true })
    {
        SCOPED_TRACE (beatMode ? "beat mode" : "degrees");
        Lfo shifted;
        if (beatMode)
            shifted.mod->phaseParam.setBeatQuantisation (3);
        shifted.mod->phaseParam.setRealValue (beatMode ? 0.25f : 90.0f);
        EXPECT_NEAR (shifted.mod->getPhaseOffsetRadians(), 0.5 * pi, 1.0e-6);
        EXPECT_NEAR (shifted.run (1)[0], 0.25f, 1.0e-4f);
    }
}

TEST (WaveGenMod, SyncFollowsTheHostPosition)
{
    Lfo lfo;
    lfo.mod->syncParam.setRealValue (1.0f);
    lfo.mod->phaseParam.setRealValue (90.0f);
    lfo.state().phase = 2.0f; // ignored while synced

    // 1 Hz at 120 bpm is two quarter notes a cycle: quarter note 1 is half a cycle.
    const HostPosition position (1.0, 120.0);
    const auto* out = lfo.run (480);
    EXPECT_NEAR (out[0], -0.25f, 1.0e-4f) << "sin (pi + pi / 2) x 0.25";
    EXPECT_NEAR (lfo.state().phase, pi + 480.0 / 48000.0 * twoPi, 1.0e-4);
}

TEST (WaveGenMod, NoOutputWithoutASampleRateOrWhenDisabled)
{
    for (const bool disabled : { false, true })
    {
        Lfo lfo;
        auto& state = lfo.state();
        state.output.assign (64, 7.0f);
        if (disabled)
            lfo.mod->setEnabled (false);
        else
            state.sampleRate = 0.0;
        lfo.run (64);
        EXPECT_EQ (state.output, std::vector<float> (64, 7.0f));
        EXPECT_EQ (state.phase, 0.0f);
    }
}

// Each state runs at its own rate: 1 Hz at 96 kHz takes 96000 samples a cycle.
TEST (WaveGenMod, TakesItsRateFromTheState)
{
    Lfo lfo;
    lfo.state().sampleRate = 96000.0;
    lfo.run (24000);
    EXPECT_NEAR (lfo.state().phase, 0.5 * pi, 1.0e-4);
}

// The phase runs in double within a block: a float accumulator drifts by about 0.5 % at 0.1 Hz.
TEST (WaveGenMod, KeepsItsRateOverAMinute)
{
    for (const double hz : { 0.1, 1.0, 10.0 })
    {
        for (const int blockSize : { 32, 512 })
        {
            SCOPED_TRACE (juce::String (hz) + " Hz, blocks of " + juce::String (blockSize));
            Lfo lfo;
            lfo.mod->freqParam.setRealValue ((float) hz);
            const auto wanted = (double) lfo.mod->freqParam.getRealValue();
            const auto measured = measureRate (lfo, 60.0, blockSize);
            EXPECT_NEAR (measured / wanted, 1.0, 1.0e-4);
        }
    }
}

TEST (WaveGenMod, SavesAndLoadsItsParametersAndOscillator)
{
    WaveGenMod source;
    source.freqParam.setRealValue (4.0f);
    source.ampParam.setRealValue (80.0f);
    source.skewParam.setRealValue (-40.0f);
    source.getOscillator()->setWaveType (WaveGenerator::triangle);
    source.getOscillator()->setToneOffset (5.0f);

    juce::ValueTree tree ("mod0");
    source.saveState (tree);
    for (const auto* child : { "Freq", "Amp", "Skew", "Phase", "Offset", "Range", "Sync" })
        EXPECT_TRUE (tree.getChildWithName (child).isValid()) << child;
    EXPECT_EQ ((int) tree.getProperty ("waveType"), WaveGenerator::triangle);

    WaveGenMod restored;
    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    restored.addLink (&target, 1.0f);
    restored.loadState (tree);
    EXPECT_EQ (restored.getNumLinks(), 0) << "the owner restores the links";
    EXPECT_NEAR (restored.freqParam.getRealValue(), 4.0f, 1.0e-4f);
    EXPECT_NEAR (restored.ampParam.getRealValue(), 80.0f, 1.0e-4f);
    EXPECT_NEAR (restored.skewParam.getRealValue(), -40.0f, 1.0e-4f);
    EXPECT_EQ (restored.getOscillator()->getWaveType(), WaveGenerator::triangle);
    EXPECT_NEAR (restored.getOscillator()->getToneOffset(), 5.0f, 1.0e-4f);

    // Wave settings saved by the LFO processor come in a child of their own.
    juce::ValueTree nested ("mod0");
    nested.setProperty ("waveType", WaveGenerator::square, nullptr);
    juce::ValueTree child ("WaveGenProcessor");
    child.setProperty ("waveType", WaveGenerator::risingRamp, nullptr);
    child.setProperty ("skew", 0.25f, nullptr);
    nested.appendChild (child, nullptr);
    restored.loadState (nested);
    EXPECT_EQ (restored.getOscillator()->getWaveType(), WaveGenerator::risingRamp);
    EXPECT_FLOAT_EQ (restored.getOscillator()->getSkew(), 0.25f);
}

// A skewed sine through the modulator's block loop, with rate, amplitude, phase and skew held
// and changing every few blocks, against the output recorded before the lookup took its
// settings once a block.
TEST (WaveGenMod, OutputMatchesTheRecording)
{
    const auto manager = WavetableManager::getInstance();
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        Lfo lfo;
        ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                                { return manager->findPublished (WaveGenerator::sine) != nullptr; },
                                                10000));
        lfo.mod->freqParam.setRealValue (2.5f);
        lfo.mod->ampParam.setRealValue (80.0f);
        lfo.mod->phaseParam.setRealValue (30.0f);
        lfo.mod->skewParam.setRealValue (40.0f);
        juce::Random random (23);
        std::vector<float> out;
        for (int b = 0; b < 60; ++b)
        {
            if (moving && b % 3 == 0)
            {
                lfo.mod->freqParam.setRealValue (0.1f + 9.9f * random.nextFloat());
                lfo.mod->ampParam.setRealValue (100.0f * random.nextFloat());
                lfo.mod->phaseParam.setRealValue (360.0f * random.nextFloat() - 180.0f);
                lfo.mod->skewParam.setRealValue (200.0f * random.nextFloat() - 100.0f);
            }
            const auto* block = lfo.run (256);
            out.insert (out.end(), block, block + 256);
        }
        tamberlo::test::expectMatchesGolden (moving ? "lfo_modulator_moving" : "lfo_modulator_steady", out);
    }
}

// Unskewed waves, whose rows the block reads straight, through the modulator's block loop:
// sine and triangle, bipolar and unipolar, with rate, amplitude and phase held and changing
// every few blocks (block lengths varying too), against the output recorded before the
// interpolation and the block's angle took fewer steps.
TEST (WaveGenMod, UnskewedOutputMatchesTheRecording)
{
    const auto manager = WavetableManager::getInstance();
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        std::vector<float> out;
        for (const auto waveType : { WaveGenerator::sine, WaveGenerator::triangle })
        {
            Lfo lfo;
            lfo.mod->getOscillator()->setWaveType (waveType);
            ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                                    { return manager->findPublished (waveType) != nullptr; },
                                                    10000));
            lfo.mod->freqParam.setRealValue (7.3f);
            lfo.mod->ampParam.setRealValue (90.0f);
            lfo.mod->phaseParam.setRealValue (-150.0f);
            lfo.mod->skewParam.setRealValue (0.0f);
            lfo.mod->rangeParam.setValueNormalised (waveType == WaveGenerator::sine ? 0.0f : 1.0f, false);
            juce::Random random (31);
            for (int b = 0; b < 80; ++b)
            {
                const int length = moving ? 64 + random.nextInt (448) : 256;
                if (moving && b % 3 == 0)
                {
                    lfo.mod->freqParam.setRealValue (0.1f + 9.9f * random.nextFloat());
                    lfo.mod->ampParam.setRealValue (100.0f * random.nextFloat());
                    lfo.mod->phaseParam.setRealValue (360.0f * random.nextFloat() - 180.0f);
                }
                const auto* block = lfo.run (length);
                out.insert (out.end(), block, block + length);
            }
        }
        tamberlo::test::expectMatchesGolden (moving ? "lfo_modulator_unskewed_moving" : "lfo_modulator_unskewed_steady", out);
    }
}
