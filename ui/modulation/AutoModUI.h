#pragma once

#include "parameters/AutoMod.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The base of the modulator kinds' editors: it keeps its modulator alive while it exists.
    Each kind lays out and paints its own children; the modulator slot sizes the editor. */
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod::Ptr modulatorToEdit);
    ~AutoModUI() override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

protected:
    AutoMod::Ptr modulator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModUI)
};
