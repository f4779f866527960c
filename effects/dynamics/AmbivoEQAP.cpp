#include "effects/dynamics/AmbivoEQAP.h"

AmbivoEQAP::AmbivoEQAP() : PassThroughEffect (typeId, "Ambivo EQ")
{
    registerParameters();
}
