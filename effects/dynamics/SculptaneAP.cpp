#include "effects/dynamics/SculptaneAP.h"

SculptaneAP::SculptaneAP() : PassThroughEffect (typeId, "Sculptane")
{
    registerParameters();
}
