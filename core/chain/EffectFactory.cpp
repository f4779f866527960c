/*
 * Builds a built-in effect from its type id. One table pairs each id with a function that makes
 * the matching processor; createEffect looks up the row, calls its function and registers the
 * parameters, while isMadeByFactory does the lookup alone. A new effect needs a row here, and a
 * row in one of the BuiltInEffectList tables if menus are to offer it.
 */
#include "core/chain/BuiltInEffectList.h"
#include "core/chain/GainProcessor.h"
#include "core/processor/InternalPlugin.h"
#include "dsp/filters/FFTProcessor.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/Vocoder.h"
#include "effects/time/VibratoProcessor.h"

namespace
{
constexpr int graphicEqBands = 31;

// Returning the base pointer gives every instance of this template the same signature, so all of
// them fit the one function pointer type in the table.
template <typename Effect>
InternalPlugin* makeEffect()
{
    return new Effect();
}

// Needed because makeEffect passes no constructor argument, and this equaliser is built with its
// band count.
InternalPlugin* makeGraphicEqualizer()
{
    return new GraphicEQProcessor (graphicEqBands);
}

// The id comes from the effect class's own constant, but the BuiltInEffectList tables write ids as
// plain numbers, so a changed constant has to be changed there too.
struct FactoryRow
{
    int typeId;
    InternalPlugin* (*make)();
};

// Every effect the factory builds, listed in the rack menu or not.
const FactoryRow factoryRows[] = {
    { EnvFollowerProcessor::typeId, &makeEffect<EnvFollowerProcessor> },
    { FlowFilterProcessor::typeId, &makeEffect<FlowFilterProcessor> },
    { MBandCompressorProcessor::typeId, &makeEffect<MBandCompressorProcessor> },
    { DelayProcessor::typeId, &makeEffect<DelayProcessor> },
    { MultiBandEQProcessor::typeId, &makeEffect<MultiBandEQProcessor> },
    { AmbivoEQAP::typeId, &makeEffect<AmbivoEQAP> },
    { FlangerProcessor::typeId, &makeEffect<FlangerProcessor> },
    { ReverbProcessor::typeId, &makeEffect<ReverbProcessor> },
    { GlitchProcessor::typeId, &makeEffect<GlitchProcessor> },
    { FFTProcessor::typeId, &makeEffect<FFTProcessor> },
    { ChorusProcessor::typeId, &makeEffect<ChorusProcessor> },
    { BitCrusherProcessor::typeId, &makeEffect<BitCrusherProcessor> },
    { OverdriveProcessor::typeId, &makeEffect<OverdriveProcessor> },
    { SculptaneAP::typeId, &makeEffect<SculptaneAP> },
    { AudioVisualAP::typeId, &makeEffect<AudioVisualAP> },
    { Vocoder::typeId, &makeEffect<Vocoder> },
    { GaterProcessor::typeId, &makeEffect<GaterProcessor> },
    { RingModProcessor::typeId, &makeEffect<RingModProcessor> },
    { TremoloProcessor::typeId, &makeEffect<TremoloProcessor> },
    { VibratoProcessor::typeId, &makeEffect<VibratoProcessor> },
    { HollowmarkProcessor::typeId, &makeEffect<HollowmarkProcessor> },
    { CompressorProcessor::typeId, &makeEffect<CompressorProcessor> },
    { ZestoraProcessor::typeId, &makeEffect<ZestoraProcessor> },
    { GraphicEQProcessor::typeId, &makeGraphicEqualizer },
    { GainProcessor::typeId, &makeEffect<GainProcessor> },
    { StutterProcessor::typeId, &makeEffect<StutterProcessor> },
    { StereoizerProcessor::typeId, &makeEffect<StereoizerProcessor> },
};

// The first match wins, so a second row with the same id would never be reached. An unknown id
// gives null.
const FactoryRow* findFactoryRow (int typeId)
{
    for (const auto& row : factoryRows)
        if (row.typeId == typeId)
            return &row;
    return nullptr;
}
} // namespace

// Returns a new object that the caller has to own, or null when no row has the id. Registration
// waits until the constructor has finished, when the whole object exists and calls reach the
// subclass's overrides.
InternalPlugin* InternalPlugin::createEffect (int typeId)
{
    const auto* row = findFactoryRow (typeId);
    auto* effect = row != nullptr ? row->make() : nullptr;

    // Parameters a subclass adds after its own registration reach the host list here.
    if (effect != nullptr)
        effect->registerParameters();

    return effect;
}

// Answers from the table without constructing an effect. It is defined in this file because the
// table is local to it.
bool BuiltInEffectList::isMadeByFactory (int typeId)
{
    return findFactoryRow (typeId) != nullptr;
}
