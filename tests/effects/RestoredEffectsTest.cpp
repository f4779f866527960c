#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "support/FactoryEffects.h"
#include "support/ProcessorWaits.h"
#include "support/SignalMeasure.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double restoreRate = 96000.0;
constexpr int restoreBlock = 512;
constexpr double restoreBpm = 120.0;
constexpr double defaultSettleSeconds = 1.0;
constexpr double measureSeconds = 0.5;
constexpr float toneLevel = 0.03f;
// About half an octave apart: a filter or band designed for 44.1 kHz and run at 96 kHz has
// its corner 2.18 times higher, past at least one of them.
constexpr std::array<double, 12> toneHz { 80.0, 160.0, 315.0, 630.0, 1000.0, 1500.0, 2200.0, 3300.0, 5000.0, 7500.0, 11000.0, 15000.0 };
// Below this the effect has taken the tone away: it is not compared.
constexpr double quietToneDb = -80.0;
constexpr double allowedDb = 0.1;

/** What one built-in carries away from its defaults besides its parameters, every one of
    which is moved off its value unless held. */
struct RestoreCase
{
    int typeId;
    const char* variant = "";
    // Models, types and other extra state changed away from the defaults.
    std::function<void (InternalPlugin&)> shape;
    // Parameters (by identifier) held at a real value of their own, so the output stays
    // measurable and free of chance.
    std::map<juce::String, float> held;
    // A running effect glides to a restored rate or depth of its modulation, and the glide
    // leaves the phase behind for good: the state restored after the prepare is prepared
    // again, so that both start alike, and the two outputs must agree sample for sample.
    bool glides = false;
    // A channel that plays this instance's own random phases is not compared.
    std::array<bool, 2> compared { true, true };
    double settleSeconds = defaultSettleSeconds;
};

template <typename Effect>
Effect& as (InternalPlugin& effect)
{
    auto* typed = dynamic_cast<Effect*> (&effect);
    if (typed == nullptr)
        throw std::runtime_error ("the case names another effect");
    return *typed;
}

template <typename Effect>
WaveGenProcessor& lfoOf (InternalPlugin& effect)
{
    return as<Effect> (effect).getLfo();
}

/** Switches on stay on (off they would leave nothing to hear), other switches flip, and every
    other value moves toward the middle of its travel, further where its steps swallow a move. */
void moveOffItsValue (MidiParam& p)
{
    if (p.getParameterID().contains ("nable"))
    {
        p.setValueNormalised (1.0f, false);
        return;
    }
    if (p.isBoolean())
    {
        p.setValueNormalised (p.getValue() < 0.5f ? 1.0f : 0.0f, false);
        return;
    }
    const float from = p.getValue(), real = p.getRealValue();
    for (const float step : { 0.2f, 0.35f, 0.1f })
    {
        p.setValueNormalised (from < 0.5f ? from + step : from - step, false);
        if (p.getRealValue() != real)
            return;
    }
}

void moveParameters (InternalPlugin& effect, const RestoreCase& c)
{
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (auto* p = effect.getParamIfExists (i))
        {
            if (const auto held = c.held.find (p->getParameterID()); held != c.held.end())
                p->setRealValue (held->second);
            else
                moveOffItsValue (*p);
        }
}

/** The embedded processors that a restore's load hands loads of their own. */
std::vector<InternalPlugin*> loadingStages (InternalPlugin& effect)
{
    if (auto* delay = dynamic_cast<DelayProcessor*> (&effect))
        return { &delay->getTap (0), &delay->getTap (1) };
    if (auto* reverb = dynamic_cast<ReverbProcessor*> (&effect))
        return { &reverb->getFilterStage() };
    if (auto* glitch = dynamic_cast<GlitchProcessor*> (&effect))
        return { &glitch->getFilterStage() };
    if (auto* crusher = dynamic_cast<BitCrusherProcessor*> (&effect))
        return { &crusher->getNoiseFilter() };
    if (auto* zestora = dynamic_cast<ZestoraProcessor*> (&effect))
        return { &zestora->getEqualiser(), &zestora->getCompressor() };
    if (auto* overdrive = dynamic_cast<OverdriveProcessor*> (&effect))
        return { &overdrive->getCrossover() };
    if (auto* hollowmark = dynamic_cast<HollowmarkProcessor*> (&effect))
        return { &hollowmark->getEqualiser() };
    if (auto* ringMod = dynamic_cast<RingModProcessor*> (&effect))
        return { &ringMod->lfo };
    return {};
}

bool waitForLoads (InternalPlugin& effect)
{
    if (! waitForStateLoad (effect))
        return false;
    for (auto* stage : loadingStages (effect))
        if (! waitForStateLoad (*stage))
            return false;
    return pumpPostedCalls();
}

void prepareAtTheRestoreRate (InternalPlugin& effect)
{
    effect.setRateAndBufferSizeDetails (restoreRate, restoreBlock);
    effect.prepareToPlay (restoreRate, restoreBlock);
    // A pause between blocks clears the delay's lines: a slow machine is no pause.
    effect.setNonRealtime (true);
}

/** The shared rate and a playing transport for the effects that read them, stopped again after. */
struct SharedTransport
{
    SharedTransport() { shared->setHostSampleRate ((float) restoreRate); }
    ~SharedTransport()
    {
        shared->setHostSampleRate ((float) previousRate);
        TestPlayHead stopped (restoreBpm, 4, false);
        shared->getTransport().copyFromHost (&stopped);
    }

    /** Places the transport n samples from the start. */
    void moveTo (int n)
    {
        head.info.setPpqPosition ((double) n * restoreBpm / (60.0 * restoreRate));
        shared->getTransport().copyFromHost (&head);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    double previousRate = shared->getSampleRate();
    TestPlayHead head { restoreBpm, 4, true };
};

/** Both output channels for the tones in every input channel (a sidechain too), from the
    transport's first bar. */
std::array<std::vector<float>, 2> render (InternalPlugin& effect, SharedTransport& transport, double settleSeconds)
{
    const int total = (int) ((settleSeconds + measureSeconds) * restoreRate);
    std::array<std::vector<float>, 2> out;
    juce::AudioBuffer<float> buffer (juce::jmax (2, effect.getTotalNumInputChannels(), effect.getTotalNumOutputChannels()), restoreBlock);
    juce::MidiBuffer midi;
    for (int done = 0; done < total; done += restoreBlock)
    {
        transport.moveTo (done);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < restoreBlock; ++i)
            {
                float x = 0.0f;
                for (const auto hz : toneHz)
                    x += toneLevel * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (done + i) / restoreRate + (double) (ch % 2));
                buffer.setSample (ch, i, x);
            }
        effect.processBlock (buffer, midi);
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + restoreBlock);
    }
    return out;
}

/** Each tone's level in dB on one channel once the effect has settled on them. */
std::vector<double> toneLevelsDb (const std::vector<float>& channel, double settleSeconds)
{
    const int settle = (int) (settleSeconds * restoreRate);
    const int n = (int) (measureSeconds * restoreRate);
    std::vector<double> levels;
    for (const auto hz : toneHz)
    {
        const auto a = std::abs (toneAmplitude (channel.data() + settle, n, hz, restoreRate, settle)) / toneLevel;
        levels.push_back (20.0 * std::log10 (std::max (a, 1.0e-12)));
    }
    return levels;
}

/** Every effect the factory makes, the filter effect twice (its two analogue models). */
std::vector<RestoreCase> restoreCases()
{
    const auto flowFilter = [] (int type)
    {
        return [type] (InternalPlugin& e)
        {
            auto& flow = as<FlowFilterProcessor> (e);
            flow.setTopology (type);
            flow.setFilterMode (FilterMode::lowPass);
        };
    };
    // Chances of 0 or 1 draw the same in every instance.
    const auto alternateSteps = [] (ChanceSteps& steps)
    {
        for (int step = 0; step < ChanceSteps::numSteps; ++step)
            steps.setProbability (step, (float) (step % 2));
    };

    std::map<int, RestoreCase> special;
    const auto add = [&] (RestoreCase c)
    { special.emplace (c.typeId, std::move (c)); };

    add ({ AmbivoEQAP::typeId, "", [] (InternalPlugin& e)
           {
               auto& eq = as<AmbivoEQAP> (e);
               eq.setBandFilterMode (0, FilterMode::lowShelf);
               eq.setBandType (0, FilterType::sallenKey, false);
               eq.setBandType (2, FilterType::ladder, false);
               eq.setBandFilterMode (3, FilterMode::highShelf);
           } });
    add ({ DelayProcessor::typeId, "", [] (InternalPlugin& e)
           {
               auto& delay = as<DelayProcessor> (e);
               delay.getTap (0).setTopology (FilterType::sallenKey);
               delay.getTap (1).setTopology (FilterType::ladder);
           } });
    // Frozen from the start it would hold silence.
    add ({ ReverbProcessor::typeId, "", [] (InternalPlugin& e)
           { as<ReverbProcessor> (e).getFilterStage().setTopology (FilterType::ladder); },
           { { "Freeze", 0.0f } } });
    // Without pitch shifts the filtered repeats keep the tones, and without the dry path
    // they are all there is; the first repeat comes in the second bar.
    add ({ GlitchProcessor::typeId, "", [alternateSteps] (InternalPlugin& e)
           {
               auto& glitch = as<GlitchProcessor> (e);
               glitch.getFilterStage().setTopology (FilterType::sallenKey);
               alternateSteps (glitch);
           },
           { { "Reverse Chance", 100.0f }, { "Pitch Chance", 0.0f }, { "Dry", -80.0f } },
           false,
           { true, true },
           3.0 });
    // Its noise and its widener are random: the noise held at the floor, the spread below the
    // widener. The noise filter shapes the noise alone.
    add ({ BitCrusherProcessor::typeId, "", [] (InternalPlugin& e)
           { as<BitCrusherProcessor> (e).getNoiseFilter().setTopology (FilterType::ladder); },
           { { "Noise", -100.0f }, { "Spread", 100.0f } } });
    add ({ GaterProcessor::typeId, "", [alternateSteps] (InternalPlugin& e)
           { alternateSteps (as<GaterProcessor> (e)); } });
    add ({ CompressorProcessor::typeId, "", [] (InternalPlugin& e)
           {
               auto& compressor = as<CompressorProcessor> (e);
               compressor.setCompressorMode (CompressorProcessor::expandDown);
               compressor.getDetectorEQ().setBandType (1, FilterType::sallenKey, false);
           } });
    // A triangle for the LFO; the reference is prepared again after its load.
    const auto triangleLfo = [] (int typeId, WaveGenProcessor& (*lfo) (InternalPlugin&), std::array<bool, 2> compared)
    {
        const auto shape = [lfo] (InternalPlugin& e)
        { lfo (e).getGenerator()->setWaveType (WaveGenerator::triangle); };
        return RestoreCase { typeId, "", shape, {}, true, compared };
    };
    constexpr std::array<bool, 2> bothChannels { true, true };
    add (triangleLfo (FlangerProcessor::typeId, lfoOf<FlangerProcessor>, bothChannels));
    add (triangleLfo (ChorusProcessor::typeId, lfoOf<ChorusProcessor>, bothChannels));
    add (triangleLfo (VibratoProcessor::typeId, lfoOf<VibratoProcessor>, bothChannels));
    add (triangleLfo (TremoloProcessor::typeId, lfoOf<TremoloProcessor>, bothChannels));
    // Its stereo stage, as the widener, gives the right channel random phases.
    add (triangleLfo (RingModProcessor::typeId, [] (InternalPlugin& e) -> WaveGenProcessor&
                      { return as<RingModProcessor> (e).lfo; },
                      { true, false }));
    add ({ StereoizerProcessor::typeId, "", {}, {}, false, { true, false } });

    std::vector<RestoreCase> cases;
    for (int typeId = 0; typeId <= highestEffectTypeIdTried; ++typeId)
    {
        if (! BuiltInEffectList::isMadeByFactory (typeId))
            continue;
        if (typeId == FlowFilterProcessor::typeId)
        {
            cases.push_back ({ typeId, "ladder", flowFilter (FilterType::ladder), { { "Freq", 1000.0f } } });
            cases.push_back ({ typeId, "sallen-key", flowFilter (FilterType::sallenKey), { { "Freq", 1000.0f } } });
        }
        else if (const auto found = special.find (typeId); found != special.end())
            cases.push_back (found->second);
        else
            cases.push_back ({ typeId });
    }
    return cases;
}

/** A processor whose filter parameters a model relabels, with as many models as it holds. */
struct RelabelledOwner
{
    int typeId;
    int models;
    // Every model, or (for a filter embedded as a stage) those that bring a range not met yet.
    bool everyModel;
    std::function<void (InternalPlugin&, int model, int type, int mode)> setModel;
    // The identifier of the owner's parameter k (cutoff, resonance, drive, slope) of a model;
    // empty where the owner shows the host something else in its place.
    std::function<juce::String (int model, int k)> parameterId;
};

std::vector<RelabelledOwner> relabelledOwners()
{
    const auto flowModel = [] (FlowFilterProcessor& flow, int type, int mode)
    {
        flow.setTopology (type);
        flow.setFilterMode (mode);
    };
    const auto stageIds = [] (std::array<const char*, 4> ids)
    { return [ids] (int, int k)
      { return juce::String (ids[(size_t) k]); }; };
    const auto numbered = [] (std::array<const char*, 4> names)
    { return [names] (int model, int k)
      { return juce::String (names[(size_t) k]) + " " + juce::String (model + 1); }; };

    return {
        { FlowFilterProcessor::typeId, 1, true, [flowModel] (InternalPlugin& e, int, int type, int mode)
          { flowModel (as<FlowFilterProcessor> (e), type, mode); },
          stageIds ({ "Freq", "Res", "Drive", "Slope" }) },
        { AmbivoEQAP::typeId, AmbivoEQAP::numBands, true, [] (InternalPlugin& e, int band, int type, int mode)
          {
              as<AmbivoEQAP> (e).setBandFilterMode (band, mode);
              as<AmbivoEQAP> (e).setBandType (band, type, false);
          },
          numbered ({ "Freq", "Res", "Drive", "Slope" }) },
        { DelayProcessor::typeId, DelayProcessor::numTaps, false, [flowModel] (InternalPlugin& e, int tap, int type, int mode)
          { flowModel (as<DelayProcessor> (e).getTap (tap), type, mode); },
          numbered ({ "Sweep", "Res", "Filter Gain", "Filter Shape" }) },
        { ReverbProcessor::typeId, 1, false, [flowModel] (InternalPlugin& e, int, int type, int mode)
          { flowModel (as<ReverbProcessor> (e).getFilterStage(), type, mode); },
          stageIds ({ "Filter Cutoff", "Filter Res", "Filter Spread", "" }) },
        { BitCrusherProcessor::typeId, 1, false, [flowModel] (InternalPlugin& e, int, int type, int mode)
          { flowModel (as<BitCrusherProcessor> (e).getNoiseFilter(), type, mode); },
          stageIds ({ "Filter Cutoff", "Filter Res", "Filter Spread", "Filter Slope" }) },
        { GlitchProcessor::typeId, 1, false, [flowModel] (InternalPlugin& e, int, int type, int mode)
          { flowModel (as<GlitchProcessor> (e).getFilterStage(), type, mode); },
          stageIds ({ "Filter Freq", "Filter Res", "Filter Drive", "Filter Slope" }) },
    };
}

using FilterModel = std::pair<int, int>; // type, mode

/** The models that give one of the four parameters a range none before gave it. */
std::vector<FilterModel> modelsWithNewRanges (const std::vector<FilterModel>& models)
{
    std::set<std::tuple<int, float, float, float>> seen;
    std::vector<FilterModel> kept;
    for (const auto& [type, mode] : models)
    {
        bool brings = false;
        for (int k = 0; k < 4; ++k)
            if (const auto info = CreativeFilter::getParameterInfoForType (k, type, mode); info.name.isNotEmpty())
                brings = seen.insert ({ k, info.minimum, info.maximum, info.skewCentre }).second || brings;
        if (brings)
            kept.emplace_back (type, mode);
    }
    return kept;
}

MidiParam* findParameter (InternalPlugin& effect, const juce::String& id)
{
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (auto* p = effect.getParamIfExists (i); p != nullptr && p->getParameterID() == id)
            return p;
    return nullptr;
}
} // namespace

// A host that restores a project before it activates the plug-in: every built-in, its
// parameters and models away from their defaults, sounds at the first prepare's rate as the
// same state restored after that prepare.
TEST (RestoredEffects, BeforeTheFirstPrepareEveryBuiltInSoundsAsWhenRestoredAfterIt)
{
    SharedTransport transport;
    for (const auto& c : restoreCases())
    {
        SCOPED_TRACE ("effect type " + std::to_string (c.typeId) + " " + c.variant);
        std::unique_ptr<InternalPlugin> source (InternalPlugin::createEffect (c.typeId));
        ASSERT_NE (source, nullptr);
        if (c.shape)
            c.shape (*source);
        // Relabels that follow a model change, before the values move within the new ranges.
        ASSERT_TRUE (pumpPostedCalls());
        moveParameters (*source, c);
        juce::MemoryBlock state;
        source->getStateInformation (state);

        std::unique_ptr<InternalPlugin> before (InternalPlugin::createEffect (c.typeId));
        before->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (waitForLoads (*before));
        prepareAtTheRestoreRate (*before);

        std::unique_ptr<InternalPlugin> after (InternalPlugin::createEffect (c.typeId));
        prepareAtTheRestoreRate (*after);
        after->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (waitForLoads (*after));
        if (c.glides)
            prepareAtTheRestoreRate (*after);

        const auto heard = render (*before, transport, c.settleSeconds);
        const auto expected = render (*after, transport, c.settleSeconds);
        int measured = 0;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            if (! c.compared[ch])
                continue;
            SCOPED_TRACE ("channel " + std::to_string (ch));
            if (c.glides)
            {
                size_t differing = 0;
                for (size_t i = 0; i < heard[ch].size(); ++i)
                    differing += heard[ch][i] != expected[ch][i] ? 1 : 0;
                EXPECT_EQ (differing, 0u) << "samples that differ";
            }

            const auto heardDb = toneLevelsDb (heard[ch], c.settleSeconds), expectedDb = toneLevelsDb (expected[ch], c.settleSeconds);
            for (size_t k = 0; k < toneHz.size(); ++k)
            {
                if (expectedDb[k] < quietToneDb)
                    continue;
                ++measured;
                EXPECT_NEAR (heardDb[k], expectedDb[k], allowedDb) << toneHz[k] << " Hz";
            }
        }
        EXPECT_GT (measured, 0) << "the state keeps some of the tones";
    }
}

// A model relabels its filter parameters with ranges of its own, a shelf mode with others
// again. Through the host's state each saved value comes back at both ends of such a range,
// as the restore returns and once its load has settled, the host's view of it too: none is
// read with the range of the model the instance had before.
TEST (RestoredEffects, HostStateBringsBackBothEndsOfEveryRelabelledRange)
{
    // Every model in a mode of each parameter set, neither mode being a default one.
    std::vector<FilterModel> everyModel;
    for (int type = 0; type < FilterType::numTypes; ++type)
        for (const int mode : { FilterMode::highPass, FilterMode::lowShelf })
            everyModel.emplace_back (type, mode);
    const auto someModels = modelsWithNewRanges (everyModel);

    for (const auto& owner : relabelledOwners())
    {
        const auto& models = owner.everyModel ? everyModel : someModels;
        for (size_t first = 0; first < models.size(); first += (size_t) owner.models)
            for (const bool top : { false, true })
            {
                std::unique_ptr<InternalPlugin> source (InternalPlugin::createEffect (owner.typeId));
                ASSERT_NE (source, nullptr);
                struct Saved
                {
                    juce::String id, label;
                    float real, host;
                };
                std::vector<Saved> saved;
                for (int m = 0; m < owner.models && first + (size_t) m < models.size(); ++m)
                    owner.setModel (*source, m, models[first + (size_t) m].first, models[first + (size_t) m].second);
                ASSERT_TRUE (pumpPostedCalls());

                for (int m = 0; m < owner.models && first + (size_t) m < models.size(); ++m)
                {
                    const auto [type, mode] = models[first + (size_t) m];
                    for (int k = 0; k < 4; ++k)
                    {
                        const auto info = CreativeFilter::getParameterInfoForType (k, type, mode);
                        if (info.name.isEmpty() || owner.parameterId (m, k).isEmpty())
                            continue;
                        auto* p = findParameter (*source, owner.parameterId (m, k));
                        ASSERT_NE (p, nullptr) << owner.parameterId (m, k);
                        p->setRealValue (top ? info.maximum : info.minimum);
                        const auto label = "effect " + juce::String (owner.typeId) + " model " + juce::String (type) + " mode "
                                           + juce::String (mode) + " " + info.name + (top ? " at its top " : " at its bottom ");
                        ASSERT_NEAR (p->getRealValue(), top ? info.maximum : info.minimum, 1.0e-3f) << label;
                        saved.push_back ({ p->getParameterID(), label, p->getRealValue(), p->getValue() });
                    }
                }
                juce::MemoryBlock state;
                source->getStateInformation (state);

                std::unique_ptr<InternalPlugin> restored (InternalPlugin::createEffect (owner.typeId));
                restored->setStateInformation (state.getData(), (int) state.getSize());
                for (const bool settled : { false, true })
                {
                    if (settled)
                        ASSERT_TRUE (waitForLoads (*restored));
                    for (const auto& v : saved)
                    {
                        auto* p = findParameter (*restored, v.id);
                        ASSERT_NE (p, nullptr);
                        const auto when = settled ? "after the load" : "as the restore returns";
                        EXPECT_NEAR (p->getRealValue(), v.real, 1.0e-4f * (1.0f + std::abs (v.real))) << v.label << when;
                        EXPECT_NEAR (p->getValue(), v.host, 1.0e-4f) << v.label << "(host) " << when;
                    }
                }
            }
    }
}
