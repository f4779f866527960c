#include "effects/time/BitCrusherProcessor.h"

BitCrusherProcessor::BitCrusherProcessor() : PassThroughEffect (typeId, "BitCrusher")
{
    registerParameters();
}
