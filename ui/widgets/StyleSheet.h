#pragma once

#include "parameters/ProgramLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

/** The program's look-and-feel: a palette derived from one seed colour and a contrast,
    published as colour ids 10000 to 10037 and mapped onto the framework's standard ids, two
    embedded typefaces that every text is drawn with, and the drawing of the standard widgets.

    One sheet is the process's default (the shared state owns it); a few panels own a private
    one. Each has exactly one owner: it is not deleted at shut-down behind that owner's back.
    Message thread only, except getSharedTypefaces.
*/
class StyleSheet : public juce::LookAndFeel_V4,
                   public ProgramLook
{
public:
    static constexpr int firstPaletteColourId = 10000;
    static constexpr int lastPaletteColourId = 10037;
    static constexpr int numPaletteColours = lastPaletteColourId - firstPaletteColourId + 1;

    /** Divisor that spreads hues over a widget's position. */
    static constexpr int hueSpread = 15000;
    static constexpr float minimumTextContrast = 4.5f;
    static constexpr int textSearchSteps = 24;

    /** The coordinated colours derived from a seed (all opaque). */
    struct Scheme
    {
        juce::Colour theme, background, display, surface, fill, edge, accent;
        juce::Colour text, brightText, textAccent25, textAccent50, textAccent75, curve;
        bool darkSeed = true;
    };

    /** The two embedded typefaces, shared by every sheet of the process. */
    struct Typefaces
    {
        juce::Typeface::Ptr regular, italic;
    };

    StyleSheet();
    ~StyleSheet() override;

    /** Recomputes the whole palette. The contrast is kept as given; the derivation limits it
        to 0..2, and a non-finite one counts as 1. */
    void setSeedColour (juce::Colour seed, float contrast = 1.0f) override;
    /** Sets the framework's standard colour ids from the current scheme. */
    void applyPaletteToStandardColours() override;

    static Scheme deriveScheme (juce::Colour seed, float contrast);
    static juce::Colour getDefaultSeedColour();
    const Scheme& getScheme() const noexcept { return scheme; }

    /** The process's typefaces: the living record, or a freshly loaded one. Any thread. */
    static std::shared_ptr<Typefaces> getSharedTypefaces();
    const std::shared_ptr<Typefaces>& getTypefaces() const noexcept { return typefaces; }

    juce::Colour getPaletteColour (int colourId) const override { return findColour (colourId); }
    void setPaletteColour (int colourId, juce::Colour colour) override { setColour (colourId, colour); }
    juce::LookAndFeel& getLookAndFeel() noexcept override { return *this; }

    //==============================================================================
    static constexpr int numIcons = 106;

    /** A copy of one icon, handed out by getIcon. */
    struct IconRecord
    {
        juce::Path path;
        juce::FillType fill, strokeFill;
        float strokeThickness = 0.0f;
    };

    /** Rebuilds every icon's shape and colours from the current scheme and refills the records. */
    void buildIcons();
    /** A new drawable of a record, owned by the caller, or of the icon of that number where no
        record is kept; null outside 0..105. */
    std::unique_ptr<juce::DrawablePath> getIcon (int index);
    /** A new drawable of the icon of that number itself (no record lookup); null outside 0..105. */
    std::unique_ptr<juce::DrawablePath> getTableIcon (int index) const;
    /** getIcon of the default look-and-feel; null when that is not a StyleSheet. */
    static std::unique_ptr<juce::DrawablePath> getDefaultIcon (int index);
    juce::Path getIconPath (int index) const override;
    /** The local box an icon's shape is drawn in (users scale it to their bounds). */
    static juce::Rectangle<float> getIconBox (int index);

    std::array<juce::DrawablePath, numIcons> icons;
    std::vector<IconRecord> iconRecords = std::vector<IconRecord> (numIcons);

    // Palette members, read and written by the editor frame and the theme editor.
    float contrast = 1.0f;
    float seedSaturation = 0.0f;
    juce::Colour glowColour;
    juce::Colour lightColour { juce::Colours::white };
    float lightIntensity = 1.0f;
    float glowContrast = 0.5f;

    //==============================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    int getDefaultScrollbarWidth() override { return 10; }
    void playAlertSound() override { }

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isItemOpen, bool isMouseOver) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                                     juce::Slider&) override { }
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                                float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    /** The value a rotary draws in its middle: the slider's own text, or the number with at
        most two decimals and its suffix. */
    static juce::String getRotaryValueText (juce::Slider&);
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    std::shared_ptr<Typefaces> typefaces;
    Scheme scheme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

/** sRGB relative luminance (IEC 61966-2-1) of a colour, 0..1. */
float relativeLuminance (juce::Colour colour);
/** (L1 + 0.05) / (L2 + 0.05), the larger luminance over the smaller. */
float contrastRatio (juce::Colour a, juce::Colour b);
