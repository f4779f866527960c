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

InternalPlugin* constructEffect (int typeId)
{
    switch (typeId)
    {
        case EnvFollowerProcessor::typeId:     return new EnvFollowerProcessor();
        case FlowFilterProcessor::typeId:      return new FlowFilterProcessor();
        case MBandCompressorProcessor::typeId: return new MBandCompressorProcessor();
        case DelayProcessor::typeId:           return new DelayProcessor();
        case MultiBandEQProcessor::typeId:     return new MultiBandEQProcessor();
        case AmbivoEQAP::typeId:               return new AmbivoEQAP();
        case FlangerProcessor::typeId:         return new FlangerProcessor();
        case ReverbProcessor::typeId:          return new ReverbProcessor();
        case GlitchProcessor::typeId:          return new GlitchProcessor();
        case FFTProcessor::typeId:             return new FFTProcessor();
        case ChorusProcessor::typeId:          return new ChorusProcessor();
        case BitCrusherProcessor::typeId:      return new BitCrusherProcessor();
        case OverdriveProcessor::typeId:       return new OverdriveProcessor();
        case SculptaneAP::typeId:              return new SculptaneAP();
        case AudioVisualAP::typeId:            return new AudioVisualAP();
        case Vocoder::typeId:                  return new Vocoder();
        case GaterProcessor::typeId:           return new GaterProcessor();
        case RingModProcessor::typeId:         return new RingModProcessor();
        case TremoloProcessor::typeId:         return new TremoloProcessor();
        case VibratoProcessor::typeId:         return new VibratoProcessor();
        case HollowmarkProcessor::typeId:      return new HollowmarkProcessor();
        case CompressorProcessor::typeId:      return new CompressorProcessor();
        case ZestoraProcessor::typeId:         return new ZestoraProcessor();
        case GraphicEQProcessor::typeId:       return new GraphicEQProcessor (graphicEqBands);
        case GainProcessor::typeId:            return new GainProcessor();
        case StutterProcessor::typeId:         return new StutterProcessor();
        case StereoizerProcessor::typeId:      return new StereoizerProcessor();
        default:                               return nullptr;
    }
}
} // namespace

InternalPlugin* InternalPlugin::createEffect (int typeId)
{
    auto* effect = constructEffect (typeId);

    // Parameters a subclass adds after its own registration reach the host list here.
    if (effect != nullptr)
        effect->registerParameters();

    return effect;
}
