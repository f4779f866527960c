#include "effects/time/ChorusProcessor.h"

ChorusProcessor::ChorusProcessor() : PassThroughEffect (typeId, "Chorus")
{
    registerParameters();
}
