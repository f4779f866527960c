#include "effects/dynamics/MultiBandEQProcessor.h"

MultiBandEQProcessor::MultiBandEQProcessor() : PassThroughEffect (typeId, "MultiBand EQ")
{
    registerParameters();
}
