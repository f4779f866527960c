#pragma once

#include "parameters/MidiParam.h"

/** One link of a modulator: the parameter it moves and how far.

    The target is held weakly, so a link whose parameter has gone reads null and is skipped.
    A depth of exactly 0 marks an inactive link that every user of links skips.
*/
struct ModLink
{
    juce::WeakReference<MidiParam> target;
    float depth = 0.0f;

    bool isActive() const noexcept { return depth != 0.0f; }
};
