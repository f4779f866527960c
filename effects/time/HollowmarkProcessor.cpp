#include "effects/time/HollowmarkProcessor.h"

HollowmarkProcessor::HollowmarkProcessor() : PassThroughEffect (typeId, "Hollowmark")
{
    registerParameters();
}
