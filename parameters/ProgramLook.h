#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The program's look-and-feel as the engine sees it: the palette it seeds and reads, and
    the icon table whose shapes the modulators put on their controls.

    The UI makes it (the shared state installs one as the process's default look-and-feel through
    the factory the UI sets); without the UI there is none and the controls go without icons.
*/
class ProgramLook
{
public:
    static constexpr int numModulatorKinds = 9;

    virtual ~ProgramLook() = default;

    /** Rebuilds the whole palette from a seed colour; the contrast (1 by default) spreads the shades. */
    virtual void setSeedColour (juce::Colour seed, float contrast = 1.0f) = 0;
    /** The palette colour of an id 10000..10037. */
    virtual juce::Colour getPaletteColour (int colourId) const = 0;
    /** Overrides one palette colour (until the next seed). */
    virtual void setPaletteColour (int colourId, juce::Colour colour) = 0;
    /** Maps the palette onto the framework's standard colour ids. */
    virtual void applyPaletteToStandardColours() = 0;
    virtual juce::LookAndFeel& getLookAndFeel() noexcept = 0;

    /** The shape of an icon of the table by index (empty outside it). */
    virtual juce::Path getIconPath (int index) const = 0;

    static constexpr int enableIconIndex = 0;
    static constexpr int liveIconIndex = 2;
    static constexpr int syncIconIndex = 66;
    static constexpr int loopIconIndex = 27;
    /** The icon of each modulator kind, by kind: none, LFO, ENV, ADSR, SEQ, META, CURVE, MIDI, AUDIO RATE. */
    static constexpr std::array<int, numModulatorKinds> modulatorKindIconIndexes { 61, 87, 93, 84, 92, 1, 93, 0, 59 };

    /** The process's default look-and-feel when it is the program's, else nullptr. */
    static ProgramLook* findDefault() noexcept;

    using Factory = std::function<std::unique_ptr<ProgramLook>()>;
    static void setFactory (Factory factory);
    /** A new look from the UI's factory; nullptr without one. */
    static std::unique_ptr<ProgramLook> create();
};
