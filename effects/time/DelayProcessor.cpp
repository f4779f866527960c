#include "effects/time/DelayProcessor.h"

DelayProcessor::DelayProcessor() : PassThroughEffect (typeId, "Delay")
{
    registerParameters();
}
