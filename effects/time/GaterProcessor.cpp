#include "effects/time/GaterProcessor.h"

GaterProcessor::GaterProcessor() : PassThroughEffect (typeId, "Chance Gate")
{
    registerParameters();
}
