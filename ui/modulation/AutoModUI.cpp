/*
 * Moves the passed modulator pointer into the base, where subclasses reach it.
 */
#include "ui/modulation/AutoModUI.h"

AutoModUI::AutoModUI (AutoMod::Ptr modulatorToEdit)
    : modulator (std::move (modulatorToEdit))
{
}

AutoModUI::~AutoModUI() = default;
