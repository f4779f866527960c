#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

#include <array>

class StyleSheet;

/** The theme editor over the top bar: hue, saturation and a third slider for each of three
    colours of the look (the palette's seed, the glow, the light). Every move rebuilds the
    palette and re-tints the window. The panel stays open until a press lands outside it or
    Escape is pressed on it; then it removes and deletes itself, after the event that closed
    it. Message thread only.
*/
class ColorShifter : public ColorShiftingComponent,
                     public juce::DeletedAtShutdown
{
public:
    enum Swatch
    {
        ambient = 0,
        glow,
        light,
        numSwatches
    };

    static constexpr int swatchSize = 28;
    static constexpr int swatchSpacing = 44;
    static constexpr int swatchTop = 8;
    // Presses below the swatches and their labels never select.
    static constexpr int selectableDepth = swatchTop + swatchSize + 20;

    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    /** Removes and deletes the panel once the current event has been handled. */
    void close();
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Selects a swatch, loads its colour into the sliders and applies. */
    void select (int swatch);
    /** Rebuilds the palette from the sliders and the selected swatch. */
    void applyColours();

    int getSelected() const noexcept { return selected; }
    juce::Rectangle<float> getSwatchBounds (int swatch) const { return swatches[(size_t) swatch]; }

    juce::ComponentAnimator animator;
    juce::Slider hueSlider, saturationSlider, levelSlider;
    juce::Colour seedColour, glowColour, lightColour;

private:
    StyleSheet* findSheet() const;
    void loadSliders();

    // Sees every press on the desktop, to close the panel on one outside it.
    struct OutsideClickWatcher : juce::MouseListener
    {
        explicit OutsideClickWatcher (ColorShifter& o)
            : owner (o)
        {
        }
        void mouseDown (const juce::MouseEvent& e) override;
        ColorShifter& owner;
    };

    OutsideClickWatcher outsideClicks { *this };
    bool closing = false;
    int selected = ambient;
    std::array<juce::Rectangle<float>, numSwatches> swatches;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
