#include "effects/time/StereoizerProcessor.h"

StereoizerProcessor::StereoizerProcessor() : PassThroughEffect (typeId, "Stereoizer")
{
    registerParameters();
}
