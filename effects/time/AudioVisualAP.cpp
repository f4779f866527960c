#include "effects/time/AudioVisualAP.h"

AudioVisualAP::AudioVisualAP() : PassThroughEffect (typeId, "AudioVisual")
{
    registerParameters();
}
