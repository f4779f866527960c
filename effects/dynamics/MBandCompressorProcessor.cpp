#include "effects/dynamics/MBandCompressorProcessor.h"

MBandCompressorProcessor::MBandCompressorProcessor() : PassThroughEffect (typeId, "Multiband Compressor")
{
    registerParameters();
}
