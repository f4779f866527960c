#pragma once

#include <juce_core/juce_core.h>

/** Brings a stored path to this platform's form: every "/" or "\" becomes the separator, and
    on Windows a path that then starts with the separator gets the drive "C:". Paths in
    presets and library files were written on either platform. */
juce::String normalisePath (const juce::String& path);
