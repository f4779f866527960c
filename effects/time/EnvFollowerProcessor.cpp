#include "effects/time/EnvFollowerProcessor.h"

EnvFollowerProcessor::EnvFollowerProcessor() : PassThroughEffect (typeId, "Envelope Follower")
{
    registerParameters();
}
