#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

/** The sampler's pad detail row: it holds a pad's effect panels below the pads, where the
    panels keep their full layout at any size (they look for a row among their parents). */
class PadDetailsRow : public ColorShiftingComponent
{
public:
    PadDetailsRow() { setName ("PadDetailsRow"); }
};
