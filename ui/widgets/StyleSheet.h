#pragma once

#include "parameters/ProgramLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look-and-feel, installed as the process's default.

    It defines the palette colour ids 10000 to 10037 from a seed colour and builds the icon
    paths that the engine reads through ProgramLook. Drawing is the framework's LookAndFeel_V4.
*/
class StyleSheet : public juce::LookAndFeel_V4,
                   public ProgramLook
{
public:
    static constexpr int firstPaletteColourId = 10000;
    static constexpr int lastPaletteColourId = 10037;
    static constexpr int numPaletteColours = lastPaletteColourId - firstPaletteColourId + 1;

    StyleSheet();
    ~StyleSheet() override = default;

    /** Rebuilds the whole palette from a seed colour; contrast 0..1 spreads the shades. */
    void setSeedColour (juce::Colour seed, float contrast = 0.5f) override;

    /** The palette colour of an id 10000..10037 (the framework's fallback otherwise). */
    juce::Colour getPaletteColour (int colourId) const override { return findColour (colourId); }
    juce::LookAndFeel& getLookAndFeel() noexcept override { return *this; }

private:
    void buildIcons();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
