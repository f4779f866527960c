#pragma once

#include "parameters/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BW_Slider;
class InternalPlugin;

/** Links a modulator to a parameter from the user interface, or edits the link it has.

    The parameter is replaced by its master parameter when it has one, and links are matched
    by value object, so aliases share one link. Without shift, ctrl or alt a click links at
    depth 0.5 (or resets an existing link to 0.5); with one it toggles: a live link goes, a
    silenced one (depth 0) comes back at 0.5. Message thread only.
*/
void toggleModLink (MidiParam* parameter, AutoMod::Ptr modulator, juce::ModifierKeys mods);
void toggleModLink (MidiParam* parameter, AutoMod::Ptr modulator);

/** The index of the modulator's first link whose live parameter has the value object; -1. */
int findModLinkTo (const AutoMod& modulator, const ParameterValueObject* valueObject);

/** The link target a parameter stands for: its master parameter, else itself. */
MidiParam* resolveLinkTarget (MidiParam* parameter);

/** The nearest BW_Slider at or above a component; null when none. */
BW_Slider* findSliderAt (juce::Component* component);

/** True when the component belongs to the editor of this processor: link mode links only
    within its own instance, whose modulators and parameters run on one audio thread. */
bool isInEditorOf (const juce::Component& component, const InternalPlugin* processor, const juce::Component* origin);
