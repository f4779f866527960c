#include "effects/time/RingModProcessor.h"

RingModProcessor::RingModProcessor() : PassThroughEffect (typeId, "RingMod")
{
    registerParameters();
}
