#include "effects/time/FlangerProcessor.h"

FlangerProcessor::FlangerProcessor() : PassThroughEffect (typeId, "Flanger")
{
    registerParameters();
}
