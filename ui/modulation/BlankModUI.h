#pragma once

#include "parameters/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor of an empty or generic modulator slot.

    A stand-in that only keeps its modulator alive; the kind selector and the drawing come
    with the modulation editors.
*/
class BlankModUI : public juce::Component
{
public:
    explicit BlankModUI (AutoMod::Ptr modulatorToEdit);
    ~BlankModUI() override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

private:
    AutoMod::Ptr modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
