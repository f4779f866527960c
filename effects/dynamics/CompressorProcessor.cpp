#include "effects/dynamics/CompressorProcessor.h"

CompressorProcessor::CompressorProcessor() : PassThroughEffect (typeId, "Compressor")
{
    registerParameters();
}
