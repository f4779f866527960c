#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The program's look-and-feel, installed as the process's default.

    A stand-in until subsystem 8's own work: it defines the palette colour ids 10000 to
    10037 from a seed colour and keeps the icon paths that the processor core reads as
    members. Drawing is the framework's LookAndFeel_V4.
*/
class StyleSheet : public juce::LookAndFeel_V4
{
public:
    static constexpr int firstPaletteColourId = 10000;
    static constexpr int lastPaletteColourId = 10037;
    static constexpr int numPaletteColours = lastPaletteColourId - firstPaletteColourId + 1;
    static constexpr int numModulatorKinds = 9;

    StyleSheet();
    ~StyleSheet() override = default;

    /** Rebuilds the whole palette from a seed colour; contrast 0..1 spreads the shades. */
    void setSeedColour (juce::Colour seed, float contrast = 0.5f);

    /** The palette colour of an id 10000..10037 (the framework's fallback otherwise). */
    juce::Colour getPaletteColour (int colourId) const { return findColour (colourId); }

    // Toggle icons read by the processor base, the effect slots and the modulators.
    juce::Path enabledOffIcon, enabledOnIcon;
    juce::Path liveOffIcon, liveOnIcon;
    juce::Path touchRecordOffIcon, touchRecordOnIcon;
    juce::Path syncIcon;
    std::array<juce::Path, numModulatorKinds> modulatorKindIcons; // kinds 2 and 6 share one
    juce::Path samplerIcon, cueIcon;
    juce::Path loopModeOnIcon, muteOffIcon;

private:
    void buildIcons();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
