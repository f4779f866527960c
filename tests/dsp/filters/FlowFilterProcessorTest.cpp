/*
 * Runs the filter effect through its parameters, saved state, type changes and sound, checking
 * results against fixed numbers or its own response curve. Sound tests prepare the effect and then
 * hand it to a SineRun, whose sample index runs on from block to block and call to call, so a
 * setting changed between two runs meets an unbroken sine. Change messages and updates are
 * asynchronous, so tests that depend on them pump or flush them before looking.
 */
#include "dsp/filters/FlowFilterProcessor.h"
#include "support/MessagePump.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
constexpr double flowRate = 44100.0;
constexpr int flowBlock = 512;

// JUCE delivers change messages later on the message thread and may merge several into one
// callback. The count therefore stays 0 until the pump runs and gives no exact number of changes.
struct FlowChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** A prepared effect fed a stereo sine block by block through its processing hook. */
struct SineRun
{
    // Holds a reference, so the effect must outlive the run and be prepared already. The default
    // amplitude of 0.001 is -60 dBFS, far below the limiter's -6 dB threshold, so gain
    // measurements see the filter and not the limiter.
    explicit SineRun (FlowFilterProcessor& e, double hz, float amplitude = 0.001f)
        : effect (e)
        , step (juce::MathConstants<double>::twoPi * hz / flowRate)
        , level (amplitude)
    {
    }

    /** Runs n samples; returns the mean of both channels, whose cutoffs the spread moves apart. */
    std::vector<float> run (int n, std::vector<float>* in = nullptr)
    {
        std::vector<float> out;
        juce::MidiBuffer midi;
        for (int done = 0; done < n; done += flowBlock)
        {
            const int count = juce::jmin (flowBlock, n - done);
            juce::AudioBuffer<float> buffer (2, count);
            for (int i = 0; i < count; ++i, ++index)
            {
                // The phase comes from the running index in double precision and is not
                // accumulated, so rounding errors do not build up and the next call goes on
                // exactly where the last one stopped.
                const float x = level * (float) std::sin (step * (double) index);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                if (in != nullptr)
                    in->push_back (x);
            }
            effect.process (buffer, midi);
            for (int i = 0; i < count; ++i)
                out.push_back (0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i)));
        }
        return out;
    }

    double gainDb (double hz)
    {
        // A quarter second is run and thrown away to let the start-up transient die down. Only
        // then is start read: it is the index of the first measured sample and the phase reference
        // for both tone measurements.
        run ((int) (0.25 * flowRate));
        const int start = index;
        std::vector<float> in;
        const auto out = run ((int) (0.5 * flowRate), &in);
        const auto a = std::abs (toneAmplitude (out.data(), (int) out.size(), hz, flowRate, start));
        // Dividing by the input measured in the same way cancels the sine's level and any scaling
        // in the measurement, leaving only the effect's gain. Taking magnitudes ignores phase
        // shift.
        return 20.0 * std::log10 (a / std::abs (toneAmplitude (in.data(), (int) in.size(), hz, flowRate, start)));
    }

    FlowFilterProcessor& effect;
    double step;
    float level;
    int index = 0;
};

double flowCurveDb (FlowFilterProcessor& effect, float hz)
{
    return juce::Decibels::gainToDecibels ((double) effect.getFilter().getMagnitudeForFrequency (hz, (float) flowRate));
}
} // namespace

TEST (FlowFilterProcessor, IsTheFactorysEffectTwo)
{
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (2));
    auto* flow = dynamic_cast<FlowFilterProcessor*> (effect.get());
    ASSERT_NE (flow, nullptr);
    EXPECT_EQ (flow->getName(), "FlowFilter");
    EXPECT_EQ (flow->getPluginDescription().uniqueId, 2);
    EXPECT_EQ (flow->getNumParams(), 11);
    EXPECT_EQ (flow->getParameters().size(), 11);
}

TEST (FlowFilterProcessor, ParametersAfterConstruction)
{
    FlowFilterProcessor effect;
    struct Row
    {
        int index;
        const char* id;
        const char* shown;
        float value, minimum, maximum, defaultValue;
    };
    // Values as created; names, ranges and defaults from the default model in low-pass.
    const Row rows[] = {
        { 2, "Freq", "Cutoff", 8000.1f, 20.0f, 20000.0f, 1000.0f },
        { 3, "Res", "Res", 1.0f, 0.01f, 10.0f, 0.707f },
        { 4, "Drive", "Spread", 1.0f, 0.0f, 100.0f, 0.0f },
        { 5, "Slope", "Slope", 24.0f, 12.0f, 96.0f, 12.0f },
        { 6, "Mode", "Mode", 0.0f, 0.0f, 18.0f, 0.0f },
        { 8, "LFO Amp", "LFO %", 50.0f, 0.0f, 100.0f, 50.0f },
    };
    for (const auto& row : rows)
    {
        auto* p = effect.getParamIfExists (row.index);
        ASSERT_NE (p, nullptr) << row.index;
        SCOPED_TRACE (row.shown);
        EXPECT_EQ (p->getParameterID(), row.id);
        // The qualified call picks the name kept by MidiLearner, which follows the model, and not
        // the one shown to the host; parameter 9 below shows that the two can differ.
        EXPECT_EQ (p->MidiLearner::getName(), row.shown);
        EXPECT_NEAR (p->getRealValue(), row.value, 1.0e-3f);
        EXPECT_FLOAT_EQ (p->getCurrentRange().start, row.minimum);
        EXPECT_FLOAT_EQ (p->getCurrentRange().end, row.maximum);
        // Defaults are held in 0..1, so they go back through the range first. They need not match
        // the starting value: the cutoff starts at 8000.1 Hz but its default is 1000 Hz.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1.0e-3f);
    }
    EXPECT_EQ (effect.getParamIfExists (0)->getParameterID(), "intPlugEnabled");
    EXPECT_EQ (effect.getParamIfExists (0)->getRealValue(), 1.0f);
    EXPECT_EQ (effect.getParamIfExists (1)->getParameterID(), "Mix");
    EXPECT_EQ (effect.getParamIfExists (9)->MidiLearner::getName(), "LFO Skew");
    EXPECT_EQ (effect.getParamIfExists (9)->getDisplayName(), "LFO Warp") << "the host keeps the first name";
    EXPECT_EQ (effect.getParamIfExists (9)->getParameterID(), "LFO Warp");
    EXPECT_EQ (effect.getParamIfExists (0)->getValueObject(), effect.getEnabledParam().getValueObject());

    for (int i = 2; i <= 5; ++i)
        EXPECT_TRUE (effect.getParamIfExists (i)->getValueObject()->isAudioRate()) << i;
    EXPECT_EQ (effect.getFilter().getActiveType(), FilterType::linear);
    EXPECT_EQ (effect.getFilter().getFilterMode(), FilterMode::lowPass);
}

TEST (FlowFilterProcessor, ItsReservedLfoComesFirstWithoutLinks)
{
    FlowFilterProcessor effect;
    const auto mods = effect.getModulators();
    ASSERT_EQ (mods.size(), 2);
    auto* lfo = dynamic_cast<WaveGenMod*> (mods[0].get());
    ASSERT_EQ (lfo, &effect.getLfo());
    EXPECT_TRUE (lfo->fixed);
    EXPECT_TRUE (lfo->isEnabled());
    EXPECT_TRUE (lfo->getLinks().isEmpty()) << "the cutoff is not modulated until linked";
    EXPECT_EQ (mods[1]->getType(), AutoMod::none);

    // Parameters 7 to 10 and four of the LFO's own controls share the same value objects, so a
    // change made through either is at once a change in the other.
    EXPECT_EQ (effect.getParamIfExists (7)->getValueObject(), lfo->freqParam.getValueObject());
    EXPECT_EQ (effect.getParamIfExists (8)->getValueObject(), lfo->ampParam.getValueObject());
    EXPECT_EQ (effect.getParamIfExists (9)->getValueObject(), lfo->skewParam.getValueObject());
    EXPECT_EQ (effect.getParamIfExists (10)->getValueObject(), lfo->phaseParam.getValueObject());
    EXPECT_EQ (effect.findOrCreateModulator (AutoMod::lfo, effect.getParamIfExists (2)).get(), lfo) << "it is the cutoff's LFO";
}

TEST (FlowFilterProcessor, ExtraStateRoundTripsAndDefaults)
{
    FlowFilterProcessor saved;
    saved.setTopology (FilterType::ladder);
    saved.setFilterMode (FilterMode::bandPass);
    juce::ValueTree tree ("session");
    saved.saveExtraState (tree);
    // Compared with plain numbers, not enumerators: these integers are what a session stores, so
    // renumbering the types or modes would make saved sessions load as something else, and fails
    // here.
    EXPECT_EQ ((int) tree["topology"], 11);
    EXPECT_EQ ((int) tree["filterType"], 3);

    FlowFilterProcessor loaded;
    loaded.loadExtraState (tree);
    EXPECT_EQ (loaded.getFilter().getActiveType(), 11);
    EXPECT_EQ (loaded.getFilter().getFilterMode(), 3);

    struct Case
    {
        juce::var topology;
        int expectedType;
    };
    // No keys: type 13 in low-pass; a stored 0 also reads as 13.
    for (const Case c : { Case { juce::var(), 13 }, Case { 0, 13 }, Case { 4, 4 } })
    {
        // Starting from a biquad high-pass, unlike a new effect, shows that loading overwrites
        // both settings even when their keys are absent. The mode key is missing in all three
        // cases, and low-pass must result each time.
        FlowFilterProcessor effect;
        effect.setTopology (FilterType::biquad);
        effect.setFilterMode (FilterMode::highPass);
        juce::ValueTree state ("session");
        if (! c.topology.isVoid())
            state.setProperty ("topology", c.topology, nullptr);
        effect.loadExtraState (state);
        EXPECT_EQ (effect.getFilter().getActiveType(), c.expectedType);
        EXPECT_EQ (effect.getFilter().getFilterMode(), FilterMode::lowPass);
    }
}

TEST (FlowFilterProcessor, SettingTheActiveTypeDoesNothing)
{
    FlowFilterProcessor effect;
    effect.prepare (flowRate, flowBlock);
    FlowChangeCounter counter;
    effect.addChangeListener (&counter);
    // Linear is the type a new effect already has, so nothing may be queued: no message and no
    // pending change. Pumping before the check matters, since without it the count would be 0 in
    // any case.
    effect.setTopology (FilterType::linear);
    pumpPostedCalls();
    EXPECT_EQ (counter.count, 0);
    EXPECT_FALSE (effect.getFilter().typeChangePending.load());

    effect.setTopology (FilterType::oberheim);
    EXPECT_EQ (effect.getFilter().getActiveType(), FilterType::oberheim) << "the pending type is the active one";
    pumpPostedCalls();
    EXPECT_GE (counter.count, 1);
    // The counter is declared after the effect and so is destroyed first; it must leave the list
    // before that, or the broadcaster would keep a dangling pointer.
    effect.removeChangeListener (&counter);
}

TEST (FlowFilterProcessor, RelabellingKeepsRealValuesClampedIntoTheNewRange)
{
    FlowFilterProcessor effect;
    auto& resonance = *effect.getParamIfExists (3);
    auto& third = *effect.getParamIfExists (4);
    auto& slope = *effect.getParamIfExists (5);
    resonance.setRealValue (5.0f);
    third.setRealValue (40.0f);
    slope.setRealValue (96.0f);

    // Biquad: "Q" 0.01..10 keeps 5; "Gain" -24..24 clamps 40 to 24; the slope keeps 96.
    effect.setTopology (FilterType::biquad);
    EXPECT_EQ (third.MidiLearner::getName(), "Gain");
    EXPECT_NEAR (resonance.getRealValue(), 5.0f, 1.0e-3f);
    EXPECT_NEAR (third.getRealValue(), 24.0f, 1.0e-3f);
    EXPECT_NEAR (slope.getRealValue(), 96.0f, 1.0e-3f);

    // The ladder's slope stops at 48 dB; a mid-range value survives a skew change intact.
    third.setRealValue (-6.0f);
    effect.setTopology (FilterType::ladder);
    EXPECT_NEAR (slope.getRealValue(), 48.0f, 1.0e-3f);
    EXPECT_NEAR (resonance.getRealValue(), 5.0f, 1.0e-3f);
    EXPECT_NEAR (third.getRealValue(), 0.0f, 1.0e-3f) << "-6 clamped into 0..100 %";

    effect.setFilterMode (FilterMode::lowShelf);
    EXPECT_EQ (resonance.MidiLearner::getName(), "Boost");
    EXPECT_EQ (resonance.getParameterID(), "Res") << "the identifier stays";
    EXPECT_NEAR (resonance.getRealValue(), 5.0f, 1.0e-3f);
}

TEST (FlowFilterProcessor, ResponseCurvePointsAndFloor)
{
    FlowFilterProcessor effect;
    effect.prepare (flowRate, flowBlock);
    effect.refreshResponseCurve (3);
    EXPECT_EQ (effect.getResponseMagnitudes().size(), 0);

    effect.refreshResponseCurve (1000);
    ASSERT_EQ (effect.getResponseMagnitudes().size(), 500);

    // A steep high-pass at the top of the range: the lowest points fall to the floor.
    effect.setFilterMode (FilterMode::highPass);
    effect.getParamIfExists (2)->setRealValue (20000.0f);
    effect.getParamIfExists (5)->setRealValue (96.0f);
    SineRun (effect, 1000.0).run (flowBlock); // the display follows what the audio thread last ran
    // The array holds decibels with the sign turned round: a deeper cut is a larger number, and
    // the floor caps it at 24.
    effect.refreshResponseCurve (500);
    // -20 log10 (0.0631) = 24.0.
    EXPECT_NEAR (effect.getResponseMagnitudes()[0], 24.0, 0.01);
}

TEST (FlowFilterProcessor, DefaultsSoundAsTheirCurve)
{
    FlowFilterProcessor effect;
    effect.prepare (flowRate, flowBlock);
    effect.triggerAsyncUpdate();
    // Runs the update just triggered at once on this thread, with no message loop. It does nothing
    // unless an update is pending, so the trigger must come first.
    effect.handleUpdateNowIfNeeded();

    struct Case
    {
        float hz;
        double db;
    };
    // Two stages at res 1 and 8000.1 Hz: +0.06 dB at 1 kHz, -8.77 dB at 10 kHz on the curve.
    for (const Case c : { Case { 1000.0f, 0.06 }, Case { 10000.0f, -8.77 } })
    {
        SCOPED_TRACE (c.hz);
        EXPECT_NEAR (flowCurveDb (effect, c.hz), c.db, 0.02);
        SineRun sine (effect, c.hz);
        EXPECT_NEAR (sine.gainDb (c.hz), c.db, 0.1);
    }
}

TEST (FlowFilterProcessor, ModeParameterChangesNothingAudible)
{
    FlowFilterProcessor a, b;
    for (auto* e : { &a, &b })
        e->prepare (flowRate, flowBlock);
    b.getParamIfExists (6)->setRealValue (9.0f);
    SineRun ra (a, 3000.0, 0.5f), rb (b, 3000.0, 0.5f);
    // Equality is exact, sample for sample over eight blocks, so even a tiny coefficient change
    // caused by the mode parameter would fail.
    EXPECT_EQ (ra.run (4096), rb.run (4096));
}

TEST (FlowFilterProcessor, TypeSwitchOnASteadySineStaysWithinTheFade)
{
    for (int type : { FilterType::ladder, FilterType::oberheim, FilterType::biquad, FilterType::sallenKey })
    {
        SCOPED_TRACE (type);
        FlowFilterProcessor effect;
        effect.prepare (flowRate, flowBlock);
        SineRun sine (effect, 200.0, 0.5f);
        const auto before = sine.run ((int) flowRate / 2);

        effect.setTopology (type);
        const auto during = sine.run ((int) flowRate / 2);

        // Largest magnitude from the given index to the end. Callers pass the halfway index, which
        // keeps the start-up and the fade out of the steady figures. The range must not be empty,
        // since the iterator is dereferenced.
        const auto peak = [] (const std::vector<float>& v, size_t from)
        { return std::abs (*std::max_element (v.begin() + (long) from, v.end(), [] (float x, float y)
                                              { return std::abs (x) < std::abs (y); })); };

        // The fade moves from one steady output to the other over 441 frames: a sample may
        // step by the larger of the two steady steps plus 1 / 441 of both peaks.
        const float steady = std::max (tamberlo::test::largestStep (before, before.size() / 2), tamberlo::test::largestStep (during, during.size() / 2));
        // A 200 Hz sine of peak 0.5 steps by at most 0.5 x 2 pi x 200 / 44100 = 0.0142. If both
        // filters pass it unchanged, the fade adds 1 / 441 = 0.0023, so about 0.0165 is allowed
        // before the 5 % margin.
        const float allowed = steady + (peak (before, before.size() / 2) + peak (during, during.size() / 2)) / 441.0f;
        for (size_t i = 1; i < 2000; ++i)
            if (std::abs (during[i] - during[i - 1]) > allowed * 1.05f)
            {
                ADD_FAILURE() << "step " << std::abs (during[i] - during[i - 1]) << " at " << i << " allowed " << allowed << " values " << during[i - 1] << " " << during[i];
                break;
            }
        EXPECT_FALSE (effect.getFilter().hasOutgoingModels());
    }
}

TEST (FlowFilterProcessor, BusLayouts)
{
    FlowFilterProcessor effect;
    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out, Set sidechain)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.inputBuses.add (sidechain);
        l.outputBuses.add (out);
        return l;
    };
    // Main input and output must match and be mono or stereo; the sidechain may be off, mono or
    // stereo. Each refused layout below breaks just one of these rules.
    EXPECT_TRUE (effect.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::mono())));
    EXPECT_TRUE (effect.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::stereo())));
    EXPECT_TRUE (effect.isBusesLayoutSupported (layout (Set::mono(), Set::mono(), Set::disabled())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layout (Set::mono(), Set::stereo(), Set::mono())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1(), Set::mono())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::create5point1())));
}

TEST (FlowFilterProcessor, LimiterTimesFollowTheRate)
{
    FlowFilterProcessor effect;
    for (double sampleRate : { 44100.0, 96000.0 })
    {
        // Preparing the same effect twice shows that the times are worked out anew for each rate.
        // They are in samples: 1 ms and 100 ms are 44.1 and 4410 at 44.1 kHz, 96 and 9600 at 96
        // kHz.
        effect.prepare (sampleRate, flowBlock);
        EXPECT_FLOAT_EQ (effect.getOutputLimiter().getAttack(), (float) (sampleRate / 1000.0));
        EXPECT_FLOAT_EQ (effect.getOutputLimiter().getRelease(), (float) (sampleRate / 10.0));
    }
    EXPECT_FLOAT_EQ (effect.getOutputLimiter().getThreshold(), -6.0f);
}
