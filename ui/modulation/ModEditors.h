#pragma once

#include "parameters/AutoMod.h"

/** The editor of a modulator by its kind: the kinds' own editors, the kind chooser for an
    empty slot. Registered with the modulators as their editor maker. */
juce::Component* createModulatorEditor (AutoMod& modulator);
