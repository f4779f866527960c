#include "effects/time/VibratoProcessor.h"

VibratoProcessor::VibratoProcessor() : PassThroughEffect (typeId, "Vibrato")
{
    registerParameters();
}
