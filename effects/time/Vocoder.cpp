#include "effects/time/Vocoder.h"

Vocoder::Vocoder() : PassThroughEffect (typeId, "Vocoder")
{
    registerParameters();
}
