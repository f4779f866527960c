#include "ui/modulation/BlankModUI.h"

BlankModUI::BlankModUI (AutoMod::Ptr modulatorToEdit)
    : modulator (std::move (modulatorToEdit))
{
    setName ("BlankModUI");
}

BlankModUI::~BlankModUI() = default;
