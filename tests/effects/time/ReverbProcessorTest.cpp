#include "effects/time/ReverbProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int reverbBlock = 512;
// Past the 50 ms fade-in that follows prepare.
constexpr int reverbFadeIn = 4096;

struct ReverbRig
{
    explicit ReverbRig (double rate = effectRate)
        : rate (rate)
    {
        transport.shared->setHostSampleRate ((float) rate);
        reverb = makeTimeEffect<ReverbProcessor>();
    }

    ~ReverbRig() { transport.shared->setHostSampleRate ((float) effectRate); }

    void prepare() { prepareEffect (*reverb, reverbBlock, rate); }

    /** The left wet part (output minus input) for an input, asked once per sample, over numSamples. */
    std::vector<float> runWet (int numSamples, const std::function<float (int)>& input,
                               const std::function<void (int)>& beforeBlock = {})
    {
        std::vector<float> wet;
        juce::AudioBuffer<float> buffer (2, reverbBlock);
        juce::MidiBuffer midi;
        for (int start = 0; start < numSamples; start += reverbBlock)
        {
            if (beforeBlock)
                beforeBlock (start);
            for (int i = 0; i < reverbBlock; ++i)
            {
                const auto x = input (start + i);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            const juce::AudioBuffer<float> dry (buffer);
            reverb->processBlock (buffer, midi);
            for (int i = 0; i < reverbBlock; ++i)
                wet.push_back (buffer.getSample (0, i) - dry.getSample (0, i));
        }
        return wet;
    }

    double rate;
    FakeTransport transport;
    std::unique_ptr<ReverbProcessor> reverb;
};

std::function<float (int)> impulseAt (int at)
{
    return [at] (int i)
    { return i == at ? 1.0f : 0.0f; };
}

// Reverberation time from the backward-integrated energy of the tail: the slope between
// -5 and -35 dB, taken to 60 dB.
double rt60Seconds (const std::vector<float>& tail, double rate)
{
    std::vector<double> decay (tail.size());
    double sum = 0.0;
    for (size_t i = tail.size(); i-- > 0;)
    {
        sum += (double) tail[i] * tail[i];
        decay[i] = sum;
    }
    const auto total = decay[0];
    size_t at5 = 0, at35 = 0;
    for (size_t i = 0; i < decay.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (decay[i] / total);
        if (at5 == 0 && db <= -5.0)
            at5 = i;
        if (db <= -35.0)
        {
            at35 = i;
            break;
        }
    }
    if (at5 == 0 || at35 == 0)
        return 0.0;
    return 2.0 * (double) (at35 - at5) / rate;
}

double rmsOf (const std::vector<float>& x, int from, int count)
{
    double e = 0.0;
    for (int i = from; i < from + count; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (e / count);
}
} // namespace

TEST (ReverbProcessor, FactoryMakesItWithItsParametersAndFilterLfo)
{
    ReverbRig rig;
    auto& r = *rig.reverb;
    EXPECT_EQ (r.getName(), "Reverb");
    const char* names[] = { "Mix", "PreDelay", "Size", "Damping", "Width", "Freeze", "Enabled", "Mix", "Freq", "Q" };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (r.getParam (i)->getName(), juce::String (names[i])) << i;
    EXPECT_EQ (r.getNumParams(), 17);
    EXPECT_EQ (r.getParam (8)->getParameterID(), "Filter " + r.getFilterStage().getParam (2)->getName());
    EXPECT_EQ (r.getParam (8)->getValueObject(), r.getFilterStage().getParam (2)->getValueObject());

    // The common Mix is skewed about 20 %, its default there.
    EXPECT_NEAR (r.getMixParam().getDefaultValue(), 0.5f, 1.0e-6f);
    r.getMixParam().setValueNormalised (0.5f, true);
    EXPECT_NEAR (r.getMixParam().getRealValue(), 20.0f, 0.01f);
    EXPECT_NEAR (r.getParam (1)->getRealValue(), 50.0f, 0.01f);

    auto* lfo = r.getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->fixed);
    EXPECT_EQ (FilterStage::countLinks (*lfo, *r.getParam (8), 1.0f), 1);
    EXPECT_EQ (FilterStage::countLinks (*lfo, *r.getParam (8), 0.5f), 1);
    EXPECT_EQ (r.getModulators()[0].get(), lfo);

    MidiParam* lfoParams[] = { &lfo->freqParam, &lfo->ampParam, &lfo->skewParam, &lfo->phaseParam };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (r.getParam (11 + k)->getValueObject(), lfoParams[k]->getValueObject()) << k;
    EXPECT_EQ (r.getParam (11)->getName(), "LFO F");
    EXPECT_EQ (r.getParam (12)->getName(), "LFO %");
    EXPECT_NEAR (lfo->freqParam.getRealValue(), 0.1f, 1.0e-4f);
    EXPECT_EQ (lfo->ampParam.getRealValue(), 0.0f);
    EXPECT_NEAR (r.getParam (13)->getNormalisedValue(), 0.5f, 1.0e-6f);
}

// The engine runs fully wet from construction: a fresh instance and one whose reverb
// parameters were moved and put back give the same tail.
TEST (ReverbProcessor, FreshAndTouchedInstancesSoundAlike)
{
    EXPECT_EQ (ReverbRig().reverb->getEngineParameters().wetLevel, 1.0f);
    EXPECT_EQ (ReverbRig().reverb->getEngineParameters().dryLevel, 0.0f);

    ReverbRig fresh, touched;
    touched.reverb->size.setRealValue (80.0f);
    touched.reverb->width.setRealValue (10.0f);
    touched.reverb->size.setRealValue (50.0f);
    touched.reverb->width.setRealValue (50.0f);
    fresh.prepare();
    touched.prepare();
    const auto a = fresh.runWet (44100, impulseAt (reverbFadeIn));
    const auto b = touched.runWet (44100, impulseAt (reverbFadeIn));
    double energy = 0.0, worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        energy += (double) a[i] * a[i];
        worst = juce::jmax (worst, (double) std::abs (a[i] - b[i]));
    }
    EXPECT_GT (energy, 1.0e-3);
    EXPECT_LT (worst, 1.0e-6);
}

// Filter off, no pre-delay: the reverberation time grows with Size and is the same in
// seconds at 44.1 and 96 kHz (the engine is tuned to the prepared rate).
TEST (ReverbProcessor, ReverbTimeGrowsWithSizeAndHoldsAcrossRates)
{
    double previous = 0.0;
    for (const float sizePercent : { 20.0f, 50.0f, 80.0f })
    {
        double times[2] {};
        int k = 0;
        for (const double rate : { 44100.0, 96000.0 })
        {
            ReverbRig rig (rate);
            rig.reverb->getFilterStage().getEnabledParam().setRealValue (0.0f);
            rig.reverb->preDelay.setRealValue (0.0f);
            rig.reverb->size.setRealValue (sizePercent);
            rig.prepare();
            const auto wet = rig.runWet ((int) (rate * 8.0), impulseAt (reverbFadeIn));
            times[k++] = rt60Seconds (std::vector<float> (wet.begin() + reverbFadeIn, wet.end()), rate);
        }
        SCOPED_TRACE ("size " + juce::String (sizePercent) + ": " + juce::String (times[0]) + " s at 44.1 kHz, "
                      + juce::String (times[1]) + " s at 96 kHz");
        EXPECT_GT (times[0], 0.0);
        EXPECT_NEAR (times[1] / times[0], 1.0, 0.1);
        EXPECT_GT (times[0], previous * 1.2);
        previous = times[0];
    }
}

// Freeze from 0.5 holds the tail: within 1 dB from 1 s to 4 s; below 0.5 it dies away.
TEST (ReverbProcessor, FreezeFromOneHalfHoldsTheTail)
{
    struct Case
    {
        float freeze;
        bool holds;
    };
    for (const auto c : { Case { 0.0f, false }, Case { 0.49f, false }, Case { 0.5f, true }, Case { 1.0f, true } })
    {
        SCOPED_TRACE (c.freeze);
        ReverbRig rig;
        rig.reverb->getFilterStage().getEnabledParam().setRealValue (0.0f);
        rig.prepare();
        juce::Random random (7);
        const int burst = 22050;
        const auto wet = rig.runWet (
            5 * 44100,
            [&] (int i)
            { return i < burst ? random.nextFloat() - 0.5f : 0.0f; },
            [&] (int start)
            {
                if (start >= burst && start < burst + reverbBlock)
                    rig.reverb->freeze.setRealValue (c.freeze);
            });
        EXPECT_EQ (rig.reverb->getEngineParameters().freezeMode, c.freeze);
        const auto early = rmsOf (wet, 44100, 4410), late = rmsOf (wet, 4 * 44100, 4410);
        const auto change = 20.0 * std::log10 (late / early);
        if (c.holds)
            EXPECT_NEAR (change, 0.0, 1.0);
        else
            EXPECT_LT (change, -20.0);
    }
}

// The pre-delay moves the whole wet part: 50 ms is 2205 samples later at 44.1 kHz, 0 ms
// passes it through the ring without delay.
TEST (ReverbProcessor, PreDelayMovesTheOnset)
{
    std::vector<float> wet[2];
    int k = 0;
    for (const float ms : { 0.0f, 50.0f })
    {
        ReverbRig rig;
        rig.reverb->preDelay.setRealValue (ms);
        rig.prepare();
        wet[k++] = rig.runWet (24 * reverbBlock, impulseAt (reverbFadeIn));
    }
    const auto onset = [] (const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > 1.0e-4f)
                return (int) i;
        return -1;
    };
    ASSERT_GE (onset (wet[0]), 0);
    EXPECT_EQ (onset (wet[1]) - onset (wet[0]), 2205);

    float worst = 0.0f;
    for (size_t i = 2205; i < wet[1].size(); ++i)
        worst = juce::jmax (worst, std::abs (wet[1][i] - wet[0][i - 2205]));
    EXPECT_LT (worst, 1.0e-6f);
}

// The common Mix acts around the reverb: at 0 % the input comes out as it went in.
TEST (ReverbProcessor, MixAtZeroGivesTheDryInput)
{
    ReverbRig rig;
    rig.reverb->getMixParam().setRealValue (0.0f);
    rig.prepare();
    juce::Random random (3);
    const auto wet = rig.runWet (8 * reverbBlock, [&random] (int)
                                 { return random.nextFloat() - 0.5f; });
    float worst = 0.0f;
    for (size_t i = reverbFadeIn; i < wet.size(); ++i)
        worst = juce::jmax (worst, std::abs (wet[i]));
    EXPECT_LT (worst, 1.0e-6f);
}

// Size 100 % frozen and not, with damping, width and pre-delay at their ends: noise, then
// silence, give finite samples without subnormals.
TEST (ReverbProcessor, StableOverParameterExtremes)
{
    for (const float frozen : { 0.0f, 1.0f })
        for (const float ends : { 0.0f, 100.0f })
        {
            SCOPED_TRACE ("freeze " + juce::String (frozen) + ", ends " + juce::String (ends));
            ReverbRig rig;
            auto& r = *rig.reverb;
            r.size.setRealValue (100.0f);
            r.freeze.setRealValue (frozen);
            r.damping.setRealValue (ends);
            r.width.setRealValue (ends);
            r.preDelay.setRealValue (ends * 2.0f);
            r.getParam (9)->setValueNormalised (ends / 100.0f, true);
            rig.prepare();
            EXPECT_TRUE (staysCleanThroughNoiseThenSilence (r, reverbBlock, 100, 300, 11));
        }
}

// The filter's settings travel in the reverb's extra state; a tree without them leaves a
// fresh reverb's filter at its defaults.
TEST (ReverbProcessor, FilterStateTravelsInTheExtraState)
{
    ReverbRig source;
    source.reverb->getParam (9)->setValueNormalised (0.9f, true);
    juce::ValueTree tree ("Reverb");
    source.reverb->saveExtraState (tree);

    ReverbRig restored, bare;
    restored.reverb->loadExtraState (tree);
    bare.reverb->loadExtraState (juce::ValueTree ("Reverb"));
    ASSERT_TRUE (waitForStateLoad (restored.reverb->getFilterStage()));
    ASSERT_TRUE (waitForStateLoad (bare.reverb->getFilterStage()));
    EXPECT_NEAR (restored.reverb->getParam (9)->getNormalisedValue(), 0.9f, 1.0e-3f);
    EXPECT_EQ (bare.reverb->getParam (9)->getNormalisedValue(), ReverbRig().reverb->getParam (9)->getNormalisedValue());
}

// Loading the reverb's session twice, as a host does, keeps the LFO aliases on the LFO that
// runs and leaves it one link of each depth to the cutoff.
TEST (ReverbProcessor, StateLoadsKeepTheFilterLfoAndItsLinks)
{
    ReverbRig rig;
    auto& r = *rig.reverb;
    r.getParam (12)->setValueNormalised (0.3f, true);
    for (int load = 0; load < 2; ++load)
    {
        juce::MemoryBlock saved;
        r.getStateInformation (saved);
        r.setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (waitForStateLoad (r));
    }
    auto lfo = r.getModulators()[0];
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo.get(), r.getFilterLfo());
    EXPECT_EQ (FilterStage::countLinks (*lfo, *r.getParam (8), 1.0f), 1);
    EXPECT_EQ (FilterStage::countLinks (*lfo, *r.getParam (8), 0.5f), 1);
    EXPECT_EQ (r.getParam (12)->getValueObject(), r.getFilterLfo()->ampParam.getValueObject());
    EXPECT_NEAR (r.getParam (12)->getNormalisedValue(), 0.3f, 1.0e-3f);
}

// Noise through the whole road (engine, filter stage, pre-delay, mix) with its parameters
// held, and with size, damping, width, pre-delay, mix and the filter's cutoff and Q moving
// every few blocks, against the output recorded before the block road was made cheaper.
// Every second sample of both channels is kept.
TEST (ReverbProcessor, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        ReverbRig rig;
        auto& r = *rig.reverb;
        r.size.setRealValue (80.0f);
        r.damping.setRealValue (30.0f);
        r.width.setRealValue (70.0f);
        r.preDelay.setRealValue (12.0f);
        r.getMixParam().setRealValue (60.0f);
        rig.prepare();
        juce::Random random (43);
        juce::AudioBuffer<float> buffer (2, reverbBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 24; ++b)
        {
            if (moving && b % 3 == 2)
            {
                r.size.setRealValue (100.0f * random.nextFloat());
                r.damping.setRealValue (100.0f * random.nextFloat());
                r.width.setRealValue (100.0f * random.nextFloat());
                r.preDelay.setRealValue (40.0f * random.nextFloat());
                r.getMixParam().setRealValue (100.0f * random.nextFloat());
                r.getParam (ReverbProcessor::filterCutoffIndex)->setValueNormalised (random.nextFloat(), true);
                r.getParam (ReverbProcessor::filterCutoffIndex + 1)->setValueNormalised (random.nextFloat(), true);
            }
            fillUniformNoise (buffer, random, 0.5f);
            r.processBlock (buffer, midi);
            for (int i = 0; i < reverbBlock; i += 2)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back (buffer.getSample (ch, i));
        }
        expectMatchesGolden (moving ? "reverb_moving" : "reverb_steady", out);
    }
}
