#include "effects/time/StutterProcessor.h"

StutterProcessor::StutterProcessor() : PassThroughEffect (typeId, "Stutter")
{
    registerParameters();
}
