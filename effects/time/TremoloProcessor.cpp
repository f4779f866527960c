#include "effects/time/TremoloProcessor.h"

TremoloProcessor::TremoloProcessor() : PassThroughEffect (typeId, "Tremolo")
{
    registerParameters();
}
