#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The refresh rate given to displays that report none (a virtual or remote display). */
constexpr double fallbackRefreshRateHz = 60.0;

/** Gives every display that reports no refresh rate the fallback one. Windows pace their
    vertical blanks by their display's rate and without one tick at 100 Hz, more often than any
    of ours repaints; a window takes the rate when it is created or moved. Message thread. */
void useFallbackRefreshRate();
