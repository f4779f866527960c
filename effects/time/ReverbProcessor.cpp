#include "effects/time/ReverbProcessor.h"

ReverbProcessor::ReverbProcessor() : PassThroughEffect (typeId, "Reverb")
{
    registerParameters();
}
