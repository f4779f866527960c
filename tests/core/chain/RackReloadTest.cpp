#include "core/chain/EffectSlotTestSupport.h"

#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/time/DelayProcessor.h"
#include "support/SignalMeasure.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr float probeAmplitude = 0.1f;

// The chain's gain in dB at each probe frequency: a sine through it for 1.5 s, measured over
// the last 0.5 s (longer than the taps of a delay at the default tempo need to fill).
std::vector<double> responseDb (EffectsHost& chain, double rate = slotTestRate)
{
    const int settle = (int) rate;
    const int measured = (int) rate / 2;
    std::vector<double> result;
    for (const double hz : { 150.0, 700.0, 1000.0, 2500.0, 6000.0 })
    {
        juce::AudioBuffer<float> buffer (2, slotTestBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int done = 0; done < settle + measured; done += slotTestBlock)
        {
            for (int i = 0; i < slotTestBlock; ++i)
            {
                const auto x = probeAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (done + i) / rate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            chain.process (buffer, midi);
            if (done >= settle)
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + slotTestBlock);
        }
        const auto gain = std::abs (toneAmplitude (out.data(), (int) out.size(), hz, rate, settle)) / probeAmplitude;
        result.push_back (20.0 * std::log10 (juce::jmax (1.0e-9, gain)));
    }
    return result;
}

MidiParam& paramWithId (InternalPlugin& effect, const juce::String& id)
{
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (auto* p = effect.getParamIfExists (i); p != nullptr && p->getIdentifier().toString() == id)
            return *p;
    ADD_FAILURE() << "no parameter " << id;
    return *effect.getParamIfExists (0);
}

// Loaded, its state applied and its loader done: the slot no longer skips it.
bool waitUntilFirstSlotLoaded (EffectsHost& chain, const juce::String& name)
{
    return pumpUntil ([&]
                      { return loadedName (*chain.getSlot (0)) == name && ! chain.getSlot (0)->getEffect()->isStatePending()
                               && ! chain.getSlot (0)->isBusy(); },
                      slowWorkLimitMs)
           && pumpPostedCalls();
}

struct Case
{
    int typeId;
    const char* name;
    std::function<void (InternalPlugin&)> setUp;
};
} // namespace

// Effects whose parameters take their range and skew from a filter model, saved with values
// away from their defaults in a rack slot and loaded into another rack: every parameter reads
// as it did and the response stays within 0.1 dB.
TEST (RackReload, ReloadedEffectsKeepTheirValuesAndResponse)
{
    const Case cases[] = {
        { AmbivoEQAP::typeId, "Ambivo EQ", [] (InternalPlugin& effect)
          {
              auto& eq = dynamic_cast<AmbivoEQAP&> (effect);
              for (int b = 0; b < AmbivoEQAP::numBands; ++b)
                  eq.getBand (b).bandSet = eq.getBand (b).bandEnabled = b == 2 || b == 5;
              eq.getBandParam (2, 0).setRealValue (1000.0f);
              eq.getBandParam (2, 1).setRealValue (8.4f);
              eq.getBandParam (2, 2).setRealValue (2.0f);
              eq.setBandType (5, FilterType::saturated, true);
              eq.getBandParam (5, 0).setRealValue (4000.0f);
              eq.getBandParam (5, 1).setRealValue (2.0f);
              eq.getPostGainParam().setRealValue (2.0f);
          } },
        { FlowFilterProcessor::typeId, "FlowFilter", [] (InternalPlugin& effect)
          {
              auto& filter = dynamic_cast<FlowFilterProcessor&> (effect);
              filter.setTopology (FilterType::biquad);
              filter.getParamIfExists (FlowFilterProcessor::firstFilterParam)->setRealValue (1500.0f);
              filter.getParamIfExists (FlowFilterProcessor::firstFilterParam + 1)->setRealValue (3.0f);
          } },
        { DelayProcessor::typeId, "Delay", [] (InternalPlugin& effect)
          {
              auto& delay = dynamic_cast<DelayProcessor&> (effect);
              // The sweep LFOs off: a moving sweep has no one response to compare.
              for (auto* modulator : delay.getModulators())
                  modulator->setEnabled (false);
              delay.getTap (0).setTopology (FilterType::biquad);
              delay.getTap (1).setTopology (FilterType::sallenKey);
              paramWithId (delay, "Sweep1").setRealValue (2000.0f);
              paramWithId (delay, "Res1").setRealValue (4.0f);
              paramWithId (delay, "Sweep2").setRealValue (5000.0f);
              paramWithId (delay, "Gain1").setRealValue (-3.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EffectsHost chain;
        chain.prepare (slotTestRate, slotTestBlock);
        ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (c.typeId), c.name));
        auto& saved = *chain.getSlotProcessor (0);
        c.setUp (saved);
        ASSERT_TRUE (pumpPostedCalls());
        const auto before = responseDb (chain);

        juce::ValueTree tree ("owner");
        chain.saveChain (tree);
        EffectsHost restored;
        restored.prepare (slotTestRate, slotTestBlock);
        restored.loadChain (tree.createCopy());
        ASSERT_TRUE (waitUntilFirstSlotLoaded (restored, c.name));
        auto& loaded = *restored.getSlotProcessor (0);
        // The delay's taps apply their own saved states on loaders of their own, started last.
        if (auto* delay = dynamic_cast<DelayProcessor*> (&loaded))
            ASSERT_TRUE (pumpUntil ([delay]
                                    { return ! delay->getTap (0).getLoader().isThreadRunning()
                                             && ! delay->getTap (1).getLoader().isThreadRunning(); },
                                    slowWorkLimitMs));

        ASSERT_EQ (loaded.getNumParams(), saved.getNumParams());
        for (int i = 0; i < saved.getNumParams(); ++i)
        {
            auto* was = saved.getParamIfExists (i);
            auto* is = loaded.getParamIfExists (i);
            if (was == nullptr || is == nullptr)
                continue;
            const auto range = was->getCurrentRange();
            EXPECT_NEAR (is->getRealValue(), was->getRealValue(), 1.0e-3f * (range.end - range.start)) << was->getName (64);
        }

        // What a case switched off to hold its response still stays off here too.
        for (int m = 0; m < saved.getModulators().size(); ++m)
            if (! saved.getModulators()[m]->isEnabled() && m < loaded.getModulators().size())
                loaded.getModulators()[m]->setEnabled (false);
        const auto after = responseDb (restored);
        for (size_t k = 0; k < before.size(); ++k)
            EXPECT_NEAR (after[k], before[k], 0.1) << "probe " << k;
    }
}

// The instrument's rack under a 48 kHz host runs at 96 kHz: a chain whose slot was restored,
// with a model that relabels and rebuilds the filter, before the chain's first prepare sounds
// as one restored after it.
TEST (RackReload, EffectsRestoredBeforeTheChainsFirstPrepareRunAtItsRate)
{
    constexpr double chainRate = 96000.0;
    const auto flowFilter = [] (int type)
    {
        return [type] (InternalPlugin& effect)
        {
            auto& filter = dynamic_cast<FlowFilterProcessor&> (effect);
            filter.setTopology (type);
            filter.getParamIfExists (FlowFilterProcessor::firstFilterParam)->setRealValue (1000.0f);
        };
    };
    const Case cases[] = {
        { FlowFilterProcessor::typeId, "FlowFilter", flowFilter (FilterType::ladder) },
        { FlowFilterProcessor::typeId, "FlowFilter", flowFilter (FilterType::sallenKey) },
        { AmbivoEQAP::typeId, "Ambivo EQ", [] (InternalPlugin& effect)
          {
              auto& eq = dynamic_cast<AmbivoEQAP&> (effect);
              for (int b = 0; b < AmbivoEQAP::numBands; ++b)
                  eq.getBand (b).bandSet = eq.getBand (b).bandEnabled = b == 2;
              eq.getBandParam (2, 0).setRealValue (1000.0f);
              eq.getBandParam (2, 1).setRealValue (8.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EffectsHost chain;
        chain.prepare (chainRate, slotTestBlock);
        ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (c.typeId), c.name));
        c.setUp (*chain.getSlotProcessor (0));
        ASSERT_TRUE (pumpPostedCalls());
        juce::ValueTree tree ("owner");
        chain.saveChain (tree);

        EffectsHost restoredFirst, preparedFirst;
        restoredFirst.loadChain (tree.createCopy());
        ASSERT_TRUE (waitUntilFirstSlotLoaded (restoredFirst, c.name));
        restoredFirst.prepare (chainRate, slotTestBlock);
        preparedFirst.prepare (chainRate, slotTestBlock);
        preparedFirst.loadChain (tree.createCopy());
        ASSERT_TRUE (waitUntilFirstSlotLoaded (preparedFirst, c.name));

        const auto heard = responseDb (restoredFirst, chainRate);
        const auto expected = responseDb (preparedFirst, chainRate);
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR (heard[k], expected[k], 0.1) << "probe " << k;
    }
}
