#include "effects/time/GlitchProcessor.h"

GlitchProcessor::GlitchProcessor() : PassThroughEffect (typeId, "Glitch Machine")
{
    registerParameters();
}
