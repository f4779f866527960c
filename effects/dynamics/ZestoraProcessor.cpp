#include "effects/dynamics/ZestoraProcessor.h"

ZestoraProcessor::ZestoraProcessor() : PassThroughEffect (typeId, "Zestora")
{
    registerParameters();
}
