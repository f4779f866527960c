#include "effects/dynamics/GraphicEQProcessor.h"

GraphicEQProcessor::GraphicEQProcessor (int bands)
    : PassThroughEffect (typeId, "Graphic Equalizer"), numBands (bands)
{
    registerParameters();
}
