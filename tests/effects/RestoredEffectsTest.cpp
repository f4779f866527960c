#include "core/processor/InternalPlugin.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "support/ProcessorWaits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

using namespace tamberlo::test;

namespace
{
template <typename Effect>
Effect& as (InternalPlugin& effect)
{
    auto* typed = dynamic_cast<Effect*> (&effect);
    if (typed == nullptr)
        throw std::runtime_error ("the case names another effect");
    return *typed;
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
