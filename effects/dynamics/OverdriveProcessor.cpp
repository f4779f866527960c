#include "effects/dynamics/OverdriveProcessor.h"

OverdriveProcessor::OverdriveProcessor() : PassThroughEffect (typeId, "Overdrive 5")
{
    registerParameters();
}
