/*
 * Builds the application's look from one seed colour and a contrast value, and draws the standard
 * widgets with it. setSeedColour has deriveScheme work out a set of related colours, stores them
 * under the sheet's own numeric ids, and has applyPaletteToStandardColours copy them to JUCE's
 * ids. The drawing methods then read them back, often through the widget's own findColour, so a
 * colour set on a single widget takes precedence there. The constructor seeds a default palette,
 * so the ids are filled before anything is drawn. The typefaces are shared between sheets through
 * a weak reference guarded by a lock.
 */
#include "ui/widgets/StyleSheet.h"

#include "TamberloFonts.h"
#include "ui/widgets/ButtonBackground.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/NameAndValueLabel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <iostream>

namespace
{
// Sky blue, dimmed and desaturated: the palette before any editor seeds its own.
const juce::Colour defaultSeed = juce::Colour (0xff87ceebu).withBrightness (0.1f).withSaturation (0.25f);

// Not used as it stands: setSeedColour mixes it 30% towards the text colour, so links keep their
// tint but follow the palette.
constexpr juce::uint32 linkBaseColour = 0xffaaaaee;
// Used by drawTooltip for everything after the first line break, however many lines that is.
constexpr juce::uint32 toolTipSecondLineColour = 0xffd3d3d3;
constexpr float smallFontHeight = 12.0f;
// A share of the font height, not pixels: at height 12 each character gets 0.9 pixels more room.
constexpr float fontKerning = 0.075f;

// Takes the value first and the limits after it, the reverse of juce::jlimit. The lower limit must
// not exceed the upper one.
float clamp (float x, float lo, float hi)
{
    return juce::jlimit (lo, hi, x);
}

// An opaque colour from hue, saturation and brightness, the hue wrapped into 0..1.
juce::Colour hsb (float h, float s, float b)
{
    auto hue = std::fmod (h, 1.0f);
    // fmod keeps the sign of its input, so a hue of -0.015 stays negative and needs a whole turn
    // added to become 0.985. A hue of 1.05 has already become 0.05 above.
    if (hue < 0.0f)
        hue += 1.0f;
    return juce::Colour::fromHSV (hue, s, b, 1.0f);
}

juce::Font smallFont()
{
    return juce::Font (smallFontHeight, juce::Font::plain).withExtraKerningFactor (fontKerning);
}

// Turns a distance in pixels into a hue rotation. Callers pass a widget's position or size, so
// neighbouring widgets differ slightly in hue; a larger hueSpread makes the drift weaker.
float hueSpreadOf (float amount)
{
    return amount / (float) StyleSheet::hueSpread;
}

// The text colour: the start colour if it is readable against the reference, else the
// brightness found by a fixed bisection towards white (dark seed) or black (light seed).
juce::Colour findTextColour (juce::Colour start, juce::Colour reference, bool darkSeed)
{
    const auto hue = start.getHue();
    // Strong colour would tie the luminance to the hue, so the text stays near grey and the search
    // below only has to move the brightness.
    const auto saturation = juce::jmin (start.getSaturation(), 0.18f);
    const auto brightness = start.getBrightness();
    const auto text = hsb (hue, saturation, brightness);

    if (contrastRatio (text, reference) >= StyleSheet::minimumTextContrast)
        return text;

    // The search keeps two ends: `failing` is a brightness known to miss the contrast, `passing`
    // one that meets it. The extreme is taken as passing without a test; if no step meets the
    // contrast, `passing` never moves and plain full or zero brightness is returned.
    auto passing = darkSeed ? 1.0f : 0.0f;
    auto failing = brightness;

    // Each step halves the gap, and the fixed count makes the same seed give the same text colour.
    // From a failing 0.93 on a dark seed, the first try is 0.965; if that passes, the next is
    // 0.9475, otherwise 0.9825.
    for (int step = 0; step < StyleSheet::textSearchSteps; ++step)
    {
        const auto middle = (passing + failing) / 2.0f;

        if (contrastRatio (hsb (hue, saturation, middle), reference) >= StyleSheet::minimumTextContrast)
            passing = middle;
        else
            failing = middle;
    }

    // The passing end is returned, not the last middle, because the last one tried may have been a
    // failure. This gives the brightness nearest the start that the search found readable.
    return hsb (hue, saturation, passing);
}

// A colour above the cap is rebuilt through hsb and comes back opaque; one at or below it is
// returned untouched, alpha included.
juce::Colour capSaturation (juce::Colour c, float cap)
{
    return c.getSaturation() > cap ? hsb (c.getHue(), cap, c.getBrightness()) : c;
}

// Process-wide holder of the typefaces: a weak reference, so they live as long as a sheet does.
juce::SpinLock typefacesLock;
// Read and replaced only while typefacesLock is held, in getSharedTypefaces.
std::weak_ptr<StyleSheet::Typefaces> currentTypefaces;
} // namespace

//==============================================================================
float relativeLuminance (juce::Colour colour)
{
    // Undoes the sRGB curve, since luminance has to be summed from linear light. Dark channels
    // take the straight segment: 10 / 255 is 0.039 and is divided by 12.92, while 11 / 255 is
    // 0.043 and takes the power.
    const auto linear = [] (juce::uint8 channel)
    {
        const auto c = (float) channel / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
    };
    // The three weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part: a
    // translucent colour is measured as if it were solid.
    return 0.2126f * linear (colour.getRed()) + 0.7152f * linear (colour.getGreen()) + 0.0722f * linear (colour.getBlue());
}

// The order of the arguments does not matter, as the lighter one always goes on top. The result
// runs from 1 for equal luminance to 1.05 / 0.05 = 21 for white on black; the added 0.05 also
// keeps black from causing a division by zero.
float contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a);
    const auto lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

//==============================================================================
StyleSheet::StyleSheet()
    : typefaces (getSharedTypefaces())
{
    std::cout << " ::::::: StyleSheet()" << std::endl;
    // Fills every palette id and the JUCE ids derived from them, so a widget drawn before an
    // editor picks its seed finds its colours.
    setSeedColour (defaultSeed, 1.0f);
    buildIcons();
    setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet() = default;

juce::Colour StyleSheet::getDefaultSeedColour()
{
    return defaultSeed;
}

// Returns a strong reference that the calling sheet keeps. When the last sheet goes, the faces are
// released, and the next call loads them again.
std::shared_ptr<StyleSheet::Typefaces> StyleSheet::getSharedTypefaces()
{
    // Held through the loading as well, so two sheets created at once on different threads cannot
    // both find the reference empty and load the fonts twice.
    const juce::SpinLock::ScopedLockType sl (typefacesLock);

    if (auto living = currentTypefaces.lock())
        return living;

    auto loaded = std::make_shared<Typefaces>();
    loaded->regular = juce::Typeface::createSystemTypefaceFor (TamberloFonts::DejaVuSansBold_ttf,
                                                               (size_t) TamberloFonts::DejaVuSansBold_ttfSize);
    loaded->italic = juce::Typeface::createSystemTypefaceFor (TamberloFonts::DejaVuSansBoldOblique_ttf,
                                                              (size_t) TamberloFonts::DejaVuSansBoldOblique_ttfSize);
    // Only the weak reference is stored here; `loaded` itself keeps the faces alive until the
    // caller has its copy.
    currentTypefaces = loaded;
    return loaded;
}

juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    // The family name and the weight are ignored: every font resolves to one of the two embedded
    // faces, and only the slant chooses between them.
    const auto style = font.getTypefaceStyle();
    // A slant can come as the italic flag or only as a word in the style name, so both are
    // checked.
    const auto italic = font.isItalic() || style.contains ("Italic") || style.contains ("Oblique");
    return italic ? typefaces->italic : typefaces->regular;
}

//==============================================================================
StyleSheet::Scheme StyleSheet::deriveScheme (juce::Colour seed, float contrastValue)
{
    const auto H = seed.getHue();
    const auto S = seed.getSaturation();
    const auto B = seed.getBrightness();
    // The finite test has to come before the clamp: comparisons with NaN are false, so a NaN would
    // pass through the limits and spoil each colour below.
    const auto c = clamp (std::isfinite (contrastValue) ? contrastValue : 1.0f, 0.0f, 2.0f);
    // Three strengths that grow with the contrast: d scales the brightness steps between the
    // layers, k the saturation of the panels, m that of the theme and accent. At contrast 1 they
    // are 1.025, 0.625 and 0.95; over 0..2, d runs from 0.25 to 1.8.
    const auto d = 0.775f * c + 0.25f;
    const auto k = 0.125f * c + 0.5f;
    const auto m = 0.45f * c + 0.5f;
    // Pushes weak saturation down much further than strong: 0.25 becomes about 0.08, while 1 stays
    // 1. Curve and accent use it, so a greyish seed does not get loud highlights.
    const auto p = std::pow (S, 1.8f);

    Scheme s;
    s.theme = hsb (H, clamp (m * S, 0.15f, 0.95f), clamp (B, 0.2f, 0.9f));
    // Chooses the branch below and the direction of the text search. A brightness of exactly 0.5
    // counts as light.
    s.darkSeed = B < 0.5f;

    if (s.darkSeed)
    {
        // The background brightness, from which the other layers are stepped. More contrast makes
        // it darker here: a seed brightness of 0.1 at contrast 1 gives 0.0515.
        const auto g = clamp (0.14f * B + 0.04f - 0.1f * (d - 1.0f), 0.04f, 0.28f);
        // The display is sunk below the background but never under 0.01. At contrast 1, 0.0515 -
        // 0.082 is negative, so 0.01 is used. At contrast 0 the background is 0.129 and the step
        // gives 0.109, but the seed's own limit of 0.1 - 0.06 = 0.04 is lower and wins.
        const auto displayBrightness = g - 0.08f * d < 0.01f ? 0.01f : juce::jmin (juce::jmax (B - 0.06f, 0.01f), g - 0.08f * d);
        s.background = hsb (H, clamp (k * S, 0.04f, 0.75f), g);
        s.display = hsb (H - 0.015f, clamp (k * S, 0.04f, 0.75f), displayBrightness);
        // Surface, fill and edge rise in brightness from the background while their hue moves a
        // little further each time. With a background of 0.0515 at contrast 1 they come to about
        // 0.13, 0.24 and 0.36.
        s.surface = hsb (H + 0.02f, clamp (1.15f * k * S, 0.04f, 0.9f), clamp (g + 0.08f * d, 0.0f, 0.95f));
        s.fill = hsb (H + 0.035f, clamp (1.15f * k * S, 0.04f, 0.9f), clamp (g + 0.18f * d, 0.0f, 0.95f));
        s.edge = hsb (H + 0.05f, clamp ((0.25f * d + 0.45f) * S, 0.05f, 0.9f), clamp (g + 0.3f * d, 0.0f, 0.95f));
    }
    else
    {
        // On a light seed the background is the brightest layer and the others step down from it,
        // in a different order: fill, surface, edge, display. For a seed brightness of 0.8 at
        // contrast 1 the background is about 0.90 and the rest about 0.82, 0.73, 0.59 and 0.54.
        const auto g = clamp (0.22f * B + 0.72f + 0.06f * (d - 1.0f), 0.82f, 0.97f);
        s.background = hsb (H, clamp (0.6f * k * S, 0.03f, 0.65f), g);
        s.display = hsb (H - 0.015f, clamp (0.75f * k * S, 0.04f, 0.85f), clamp (g - 0.35f * d, 0.15f, 0.95f));
        s.surface = hsb (H + 0.02f, clamp (0.75f * k * S, 0.04f, 0.85f), clamp (g - 0.16f * d, 0.15f, 0.98f));
        s.fill = hsb (H + 0.035f, clamp (0.75f * k * S, 0.04f, 0.85f), clamp (g - 0.08f * d, 0.15f, 0.98f));
        s.edge = hsb (H + 0.05f, clamp ((0.2f * d + 0.35f) * S, 0.05f, 0.85f), clamp (g - 0.3f * d, 0.1f, 0.95f));
    }

    // The text is tested against the lighter of the two. On a dark seed, where the text is light,
    // that is the one it stands out from least, so passing there covers the darker one too.
    const auto reference = relativeLuminance (s.fill) > relativeLuminance (s.background) ? s.fill : s.background;
    const auto start = hsb (H, clamp (0.25f * S, 0.0f, 0.18f), s.darkSeed ? 0.93f : 0.12f);
    s.text = findTextColour (start, reference, s.darkSeed);

    const auto curveSaturation = clamp (1.8f * p, 0.08f, 0.9f);
    // Dark seeds dim the finished text colour; light seeds take the brightness halfway between
    // text and fill. Both need s.text and s.fill, so this must stay after the text search.
    s.curve = s.darkSeed ? s.text.withMultipliedBrightness (0.85f).withSaturation (curveSaturation)
                         : hsb (s.text.getHue(), curveSaturation, (s.text.getBrightness() + s.fill.getBrightness()) / 2.0f);

    // Does not depend on darkSeed: it stays almost white on light palettes as well.
    s.brightText = hsb (H, juce::jmin (0.1f, 0.15f * S), 0.96f);

    // More contrast moves the accent away from the background: brighter on dark seeds, darker on
    // light ones. At contrast 1 the values are 0.685 and 0.546.
    const auto accentBrightness = s.darkSeed ? juce::jmax (0.5f, juce::jmin (0.98f, 0.68f + 0.2f * (d - 1.0f)))
                                             : juce::jmax (0.25f, juce::jmin (0.8f, 0.55f - 0.16f * (d - 1.0f)));
    // The contrast also sets how far the accent's hue lies from the seed's: 0.01 of a turn at
    // contrast 0, 0.13 at 1 and 0.25 at 2.
    s.accent = hsb (H + 0.12f * c + 0.01f, clamp (juce::jmax (0.15f, 1.4f * p) * m, 0.12f, 0.95f), accentBrightness);

    // Steps from text to accent. The cap matters with a vivid accent, whose share would otherwise
    // make these shades too colourful to serve as text.
    s.textAccent25 = capSaturation (s.text.interpolatedWith (s.accent, 0.25f), 0.35f);
    s.textAccent50 = capSaturation (s.text.interpolatedWith (s.accent, 0.5f), 0.35f);
    s.textAccent75 = capSaturation (s.text.interpolatedWith (s.accent, 0.75f), 0.35f);
    return s;
}

// Replaces the whole palette. Colours set on the sheet itself under any of the ids below are
// overwritten by each call; those set on single components are not touched.
void StyleSheet::setSeedColour (juce::Colour seed, float newContrast)
{
    // The frame reads the contrast from a settings file: a damaged one counts as the default.
    contrast = std::isfinite (newContrast) ? newContrast : 1.0f;
    seedSaturation = seed.getSaturation();
    scheme = deriveScheme (seed, contrast);

    // The drawing methods look these up by number: 10000 background, 10001 surface, 10002 edge,
    // 10005 accent, 10006 text, 10020 fill, 10034 display. A number changed here must change in
    // every findColour too, since JUCE returns black for an id that was never set.
    setColour (10021, scheme.theme);
    setColour (10000, scheme.background);
    setColour (10001, scheme.surface);
    setColour (10020, scheme.fill);
    setColour (10002, scheme.edge);
    setColour (10005, scheme.accent);
    setColour (10006, scheme.text);
    setColour (10035, scheme.curve);
    setColour (10007, scheme.brightText);

    glowColour = scheme.accent;
    lightColour = juce::Colours::white;
    setColour (10036, juce::Colours::white);
    // Takes the current lightIntensity, so choosing a new seed does not reset it.
    setColour (10037, juce::Colours::white.withAlpha (lightIntensity));

    setColour (10008, scheme.textAccent25);
    setColour (10009, scheme.textAccent50);
    setColour (10010, scheme.textAccent75);
    setColour (10033, juce::Colours::white);
    setColour (10023, juce::Colour (linkBaseColour).interpolatedWith (scheme.text, 0.3f));
    setColour (10034, scheme.display);

    // Placed on consecutive ids, 10024 to 10030. An eighth entry would land on 10031, which is set
    // just below and would overwrite it.
    const juce::uint32 fixedColours[] = { 0xffff0000, 0xff008000, 0xff0000ff, 0xff808080, 0xffffff00, 0xffadd8e6, 0xffff4500 };
    for (int i = 0; i < (int) std::size (fixedColours); ++i)
        setColour (10024 + i, juce::Colour (fixedColours[i]));

    setColour (10031, scheme.textAccent25.withAlpha (0.15f));
    setColour (10032, scheme.textAccent50.withLightness (0.9f));
    setColour (10017, scheme.surface.darker (0.4f));

    // Only inherited drawing that reads the scheme directly sees these.
    auto& v4 = getCurrentColourScheme();
    v4.setUIColour (ColourScheme::windowBackground, scheme.background);
    v4.setUIColour (ColourScheme::widgetBackground, scheme.background);
    v4.setUIColour (ColourScheme::menuText, scheme.text);
    v4.setUIColour (ColourScheme::defaultText, juce::Colour (0xffffff00));
    v4.setUIColour (ColourScheme::defaultFill, juce::Colour (0xff008000));
    v4.setUIColour (ColourScheme::menuBackground, juce::Colour (0xff008000));

    buildIcons();
    // Has to follow the assignments above: it reads the new scheme and looks up 10023 for the
    // hyperlink colour.
    applyPaletteToStandardColours();
}

// Maps the scheme to JUCE's own ids, so that stock components whose drawing is not overridden
// still match. It relies on setSeedColour having filled `scheme` first.
void StyleSheet::applyPaletteToStandardColours()
{
    const auto& s = scheme;
    const auto transparent = juce::Colours::transparentBlack;

    setColour (juce::ResizableWindow::backgroundColourId, s.fill);
    setColour (juce::DocumentWindow::textColourId, s.text);
    setColour (juce::AlertWindow::backgroundColourId, s.background);
    setColour (juce::AlertWindow::textColourId, s.text);
    setColour (juce::AlertWindow::outlineColourId, s.fill);
    setColour (juce::ProgressBar::backgroundColourId, s.background);
    setColour (juce::CaretComponent::caretColourId, s.text);

    setColour (juce::TextEditor::backgroundColourId, s.background);
    setColour (juce::TextEditor::textColourId, s.text);
    // Selected text keeps its normal colour, so only this translucent wash shows the selection.
    setColour (juce::TextEditor::highlightColourId, s.text.withAlpha (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, s.text);
    setColour (juce::TextEditor::outlineColourId, s.fill);
    setColour (juce::TextEditor::focusedOutlineColourId, s.edge);

    setColour (juce::ListBox::backgroundColourId, s.display);
    setColour (juce::ListBox::outlineColourId, s.edge);
    setColour (juce::ListBox::textColourId, s.text);

    setColour (juce::FileChooserDialogBox::titleTextColourId, s.text);
    setColour (juce::FileSearchPathListComponent::backgroundColourId, s.fill);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, s.text.withBrightness (0.8f));
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, s.surface);

    setColour (juce::TreeView::backgroundColourId, s.surface);
    // The stripes differ from the surface by a small hue turn each way, not by brightness, so text
    // reads equally well on both.
    setColour (juce::TreeView::oddItemsColourId, s.surface.withRotatedHue (0.02f));
    setColour (juce::TreeView::evenItemsColourId, s.surface.withRotatedHue (-0.02f));
    setColour (juce::TreeView::selectedItemBackgroundColourId, s.fill);

    setColour (juce::ScrollBar::backgroundColourId, transparent);
    // Setting this id at all makes drawScrollbar use it in place of the shades it mixes from the
    // thumb colour. With a clear colour, only the faint shading on the far side of the track
    // remains visible.
    setColour (juce::ScrollBar::trackColourId, transparent);
    setColour (juce::ScrollBar::thumbColourId, s.fill);

    setColour (juce::ComboBox::backgroundColourId, s.display.withAlpha (0.75f));
    setColour (juce::ComboBox::textColourId, s.text.withBrightness (0.8f));
    setColour (juce::ComboBox::outlineColourId, s.edge);
    setColour (juce::ComboBox::buttonColourId, s.edge);
    setColour (juce::ComboBox::arrowColourId, s.fill);

    setColour (juce::TabbedButtonBar::frontTextColourId, s.accent);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, s.surface.withMultipliedBrightness (1.3f));
    setColour (juce::TabbedButtonBar::tabTextColourId, s.text);
    setColour (juce::TabbedButtonBar::tabOutlineColourId, s.surface);
    setColour (juce::TabbedComponent::backgroundColourId, transparent);
    setColour (juce::TabbedComponent::outlineColourId, transparent);

    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::textColourId, s.text);
    setColour (juce::Label::outlineColourId, transparent);

    // The slight transparency has a purpose: JUCE makes a menu window opaque when this colour is
    // opaque, and the rounded corners of drawPopupMenuBackground need a window that lets them show
    // through.
    setColour (juce::PopupMenu::backgroundColourId, s.display.withAlpha (0.99f));
    setColour (juce::PopupMenu::textColourId, s.text);
    setColour (juce::PopupMenu::headerTextColourId, s.text.brighter (0.4f));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, s.edge.withAlpha (0.5f));
    setColour (juce::PopupMenu::highlightedTextColourId, s.text.brighter (0.4f));

    const auto textBoxColour = [] (juce::Colour c)
    { return c.darker (0.4f).withAlpha (0.85f); };
    setColour (juce::Slider::backgroundColourId, s.display);
    // withBrightness replaces the brightness where withMultipliedBrightness scales it. Thumb and
    // track therefore sit at 0.8 and 0.66 for every seed, and only their hue and saturation follow
    // the palette.
    setColour (juce::Slider::thumbColourId, s.background.withBrightness (0.8f));
    setColour (juce::Slider::trackColourId, s.background.withBrightness (0.66f));
    setColour (juce::Slider::rotarySliderFillColourId, s.surface.brighter (0.4f));
    setColour (juce::Slider::rotarySliderOutlineColourId, s.surface.brighter (0.4f));
    setColour (juce::Slider::textBoxBackgroundColourId, textBoxColour (s.background));
    setColour (juce::Slider::textBoxTextColourId, textBoxColour (s.text));
    setColour (juce::Slider::textBoxHighlightColourId, textBoxColour (s.text));
    setColour (juce::Slider::textBoxOutlineColourId, textBoxColour (s.fill));

    setColour (juce::TextButton::buttonColourId, s.fill.withAlpha (0.33f));
    setColour (juce::TextButton::buttonOnColourId, s.fill.withAlpha (0.66f));
    setColour (juce::TextButton::textColourOffId, s.text);
    setColour (juce::TextButton::textColourOnId, s.text.withMultipliedBrightness (1.3f));

    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, s.fill.withBrightness (0.75f));
    setColour (juce::MidiKeyboardComponent::blackNoteColourId, s.fill.withBrightness (0.1f));
    setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, s.display.withAlpha (0.5f));
    setColour (juce::MidiKeyboardComponent::shadowColourId, s.display.withAlpha (0.5f));
    // Both key overlays are translucent so white and black keys stay distinguishable beneath them;
    // a pressed key is tinted more strongly than a hovered one.
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, s.accent.withAlpha (0.7f));
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, s.accent.withAlpha (0.4f));
    setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, s.surface);
    setColour (juce::KeyboardComponentBase::upDownButtonArrowColourId, s.text);

    setColour (juce::TooltipWindow::backgroundColourId, s.background);
    setColour (juce::TooltipWindow::outlineColourId, s.fill);
    setColour (juce::TooltipWindow::textColourId, s.text);

    // Read back by id instead of from the scheme, because the mixed link colour exists only there.
    setColour (juce::HyperlinkButton::textColourId, findColour (10023));
}

//==============================================================================
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                                int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    juce::Path track, thumb;

    if (vertical)
    {
        // The radius is half the narrow side, which makes the ends half circles. A bar 12 wide
        // gets a track 10 wide with radius 5 and, one pixel further in, a thumb 8 wide with radius
        // 4.
        track.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, (fw - 2.0f) / 2.0f);
        if (thumbSize > 0)
            thumb.addRoundedRectangle (fx + 2.0f, (float) thumbStart + 2.0f, fw - 4.0f, (float) thumbSize - 4.0f, (fw - 4.0f) / 2.0f);
    }
    else
    {
        track.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, (fh - 2.0f) / 2.0f);
        if (thumbSize > 0)
            thumb.addRoundedRectangle ((float) thumbStart + 2.0f, fy + 2.0f, (float) thumbSize - 4.0f, fh - 4.0f, (fh - 4.0f) / 2.0f);
    }

    // Gradients run across the bar.
    const auto across = [&] (juce::Colour from, float fromShare, juce::Colour to, float toShare)
    {
        // The shares are fractions of the bar's thickness. The coordinate along the bar is the
        // same at both ends, so the colour does not change in that direction.
        return vertical ? juce::ColourGradient (from, fx + fromShare * fw, 0.0f, to, fx + toShare * fw, 0.0f, false)
                        : juce::ColourGradient (from, 0.0f, fy + fromShare * fh, to, 0.0f, fy + toShare * fh, false);
    };

    const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId);
    auto trackStart = thumbColour.overlaidWith (juce::Colour (0x44000000));
    auto trackEnd = thumbColour.overlaidWith (juce::Colour (0x19000000));

    if (isColourSpecified (juce::ScrollBar::trackColourId))
        trackStart = trackEnd = bar.findColour (juce::ScrollBar::trackColourId);

    g.setGradientFill (across (trackStart, 0.0f, trackEnd, 0.7f));
    g.fillPath (track);
    // A second pass over the same path, clear up to 60% of the thickness and then darkening, to
    // give the track depth.
    g.setGradientFill (across (juce::Colours::transparentBlack, 0.6f, juce::Colour (0x19000000), 1.0f));
    g.fillPath (track);

    // The path stays empty when thumbSize is 0 or less; then only the track is drawn.
    if (thumb.isEmpty())
        return;

    g.setColour (thumbColour);
    g.fillPath (thumb);

    {
        // Limits the shading to the right or lower half of the thumb. Taking width - width / 2
        // gives the odd pixel to the shaded side: of 9 pixels, 5 are shaded, starting at 4. The
        // saved state ends with this block, so the outline below goes round the whole thumb.
        juce::Graphics::ScopedSaveState state (g);
        if (vertical)
            g.reduceClipRegion (x + width / 2, y, width - width / 2, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height - height / 2);
        g.setGradientFill (across (juce::Colour (0x10000000), 0.6f, juce::Colours::transparentBlack, 1.0f));
        g.fillPath (thumb);
    }

    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto w = label.getWidth(), h = label.getHeight();
    // A label this small gets only its background, as the 3-pixel margins would leave next to no
    // room. While it is being edited, its text editor shows the text instead.
    if (w <= 9 || h <= 9 || label.isBeingEdited())
        return;

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.25f));
    // Uses the font set on the label, not getLabelFont. That is why positionComboBoxText has to
    // set the combo box font on its label.
    g.setFont (label.getFont());

    auto text = label.getText();
    // A label with "password" in its name shows one star per character, unless the text itself
    // contains that word. The match is case-sensitive. This comes before the fitting below, so the
    // width of the stars is what gets measured.
    if (label.getName().contains ("password") && ! text.contains ("password"))
        text = juce::String::repeatedString ("*", text.length());

    // A line too wide for the label goes whole in a smaller font, where one is readable, not cut to "...".
    const juce::Rectangle<int> area (3, 3, w - 6, h - 6);
    // Applies only where two lines do not fit. With a font 12 high, a label 29 high leaves 23
    // pixels and is treated as one line; at 30 it leaves 24, and the text may wrap instead.
    if ((float) area.getHeight() < 2.0f * label.getFont().getHeight())
        if (const auto whole = fontForWholeLine (label.getFont(), text, (float) area.getWidth()))
            g.setFont (*whole);
    // The line limit is the height in pixels, far more than could fit, so the space and the
    // minimum scale decide where text is shortened.
    g.drawFittedText (text, area, label.getJustificationType(), h - 6, label.getMinimumHorizontalScale());

    const auto outline = label.findColour (juce::Label::outlineColourId);
    if (! outline.isTransparent())
    {
        g.setGradientFill (juce::ColourGradient::vertical (outline.withAlpha (0.0f), 0.0f, outline.withAlpha (0.5f), (float) h));
        g.drawRect (label.getLocalBounds(), 1);
    }
}

juce::Font StyleSheet::getLabelFont (juce::Label&)
{
    return smallFont();
}

juce::Font StyleSheet::getComboBoxFont (juce::ComboBox&)
{
    return smallFont();
}

void StyleSheet::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The arrow takes a square at the right end (drawComboBox): the text has the rest.
    label.setBounds (1, 1, box.getWidth() - juce::jmin (box.getWidth(), box.getHeight()), box.getHeight() - 2);
    // drawLabel draws with the label's own font, so the font has to be stored on the label here.
    label.setFont (getComboBoxFont (box));
}

juce::Font StyleSheet::getPopupMenuFont()
{
    return smallFont();
}

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // A disabled editor takes the surface colour, which makes it merge with the panel round it.
    g.fillAll (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId) : editor.findColour (10001));
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto colour = editor.findColour (juce::TextEditor::outlineColourId);

    // Disabled is checked first, so such an editor never shows the focus colour. Neither does a
    // read-only one, even when it holds the focus, since nothing can be typed there.
    if (! editor.isEnabled())
        colour = colour.withAlpha (0.5f);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId);

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

void StyleSheet::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    g.fillAll (box.findColour (10034));

    juce::Rectangle<float> edge;
    drawLightEdge (g, box, edge, 0.0f, 1.0f, true);

    // Calls the setter only when something differs, because this runs on every paint.
    if (box.getJustificationType() != juce::Justification::centred)
        box.setJustificationType (juce::Justification::centred);

    // The arrow sits in a square at the right end, the part positionComboBoxText keeps free of
    // text. In a box of 100 by 20 the square starts at 80, the arrow's tip is at (90, 13) and its
    // top edge runs from 86 to 94 at height 9.
    const auto m = (float) juce::jmin (box.getWidth(), box.getHeight());
    const auto o = (float) box.getWidth() - m;
    juce::Path arrow;
    arrow.addTriangle (o + 0.5f * m, 0.65f * m, o + 0.7f * m, 0.45f * m, o + 0.3f * m, 0.45f * m);
    g.setColour (box.findColour (10006).withAlpha (0.15f).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrow);
}

void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The hue shift grows with the menu's size, so large menus change colour more from corner to
    // corner than small ones.
    const auto spread = hueSpreadOf ((float) (width + height) * 1.1f);
    const auto w = (float) width, h = (float) height;

    juce::ColourGradient gradient (findColour (10001), 0.0f, 0.0f, findColour (10000).darker (0.4f).withRotatedHue (spread), w, h, true);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    // Reuses the gradient for the outline by replacing its two stops by index. A stop added
    // between them would shift the indices, and the last colour would go to the wrong one.
    gradient.setColour (0, findColour (10002));
    gradient.setColour (1, findColour (10002).withRotatedHue (spread));
    g.setGradientFill (gradient);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    // Depends on the heading's position, so successive headings drift in hue down the menu.
    const auto spread = hueSpreadOf ((float) (area.getX() / 2 + area.getY() / 2));

    g.setColour (findColour (10001).withRotatedHue (spread));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (spread));
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) (0.8f * (float) area.getHeight()),
                      juce::Justification::bottomLeft, 1);
}

juce::Rectangle<int> StyleSheet::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    text.append (tipText, juce::Font (13.0f, juce::Font::plain).withExtraKerningFactor (fontKerning));
    juce::TextLayout layout;
    // Text wraps at 400 pixels; shorter text gives a narrower box. The size is fixed here, before
    // drawTooltip runs, so larger fonts or margins there need matching changes here.
    layout.createLayout (text, 400.0f);

    const auto w = juce::roundToInt (layout.getWidth()) + 16;
    const auto h = juce::roundToInt (layout.getHeight()) + 12;
    // Placed below and to the right of the pointer so the pointer does not cover it, then moved
    // back inside the parent area near an edge. Text measuring 100 by 16 gives a box of 116 by 28.
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 20, w, h).constrainedWithin (parentArea);
}

void StyleSheet::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    const auto background = findColour (juce::TooltipWindow::backgroundColourId);
    const auto outline = findColour (juce::TooltipWindow::outlineColourId);

    g.setGradientFill (juce::ColourGradient::vertical (background, 0.0f, background.withMultipliedBrightness (0.66f), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    g.setGradientFill (juce::ColourGradient::vertical (outline, 0.0f, outline.brighter (0.3f), h));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);

    // A title and its help: the first line stands out.
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    const auto bodyFont = juce::Font (12.0f, juce::Font::plain).withExtraKerningFactor (fontKerning);

    // Splits at the first line break only; further breaks stay in the body. The break belongs to
    // neither part, so it is appended on its own between them. A one-line tip uses the body font,
    // but in white.
    if (text.containsChar ('\n'))
    {
        const auto titleFont = juce::Font (14.0f, juce::Font::bold).withExtraKerningFactor (fontKerning);
        attributed.append (text.upToFirstOccurrenceOf ("\n", false, false), titleFont, juce::Colours::white);
        attributed.append ("\n", titleFont, juce::Colours::white);
        attributed.append (text.fromFirstOccurrenceOf ("\n", false, false), bodyFont, juce::Colour (toolTipSecondLineColour));
    }
    else
    {
        attributed.append (text, bodyFont, juce::Colours::white);
    }

    juce::TextLayout layout;
    layout.createLayout (attributed, w - 12.0f);
    layout.draw (g, { 8.0f, 8.0f, w - 16.0f, h - 16.0f });
}

int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const juce::Font font ((float) tabDepth * 0.6f);
    const auto width = font.getStringWidth (button.getButtonText().trim()) + getTabButtonOverlap (tabDepth) * 2;
    // The 20 pixels are added after the limits, so they are present at either limit: a tab depth
    // of 30 gives widths from 80 to 260.
    return juce::jlimit (tabDepth * 2, tabDepth * 8, width) + 20;
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto h = (float) header.getHeight();
    g.setGradientFill (juce::ColourGradient::vertical (findColour (10001), 0.0f, findColour (10020), h));
    g.fillAll();
    g.setColour (findColour (10001));
    g.drawLine (0.0f, h, (float) header.getWidth(), h, 1.0f);
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int,
                                        int width, int height, bool, bool, int columnFlags)
{
    auto title = columnName == "User_Name" ? juce::String ("User") : columnName;
    // Only the first letter is raised and the rest is kept as it is. An empty name passes through
    // and stays empty.
    title = title.substring (0, 1).toUpperCase() + title.substring (1);

    g.setFont (juce::Font (13.0f, juce::Font::italic));
    g.setColour (scheme.text.withMultipliedAlpha (0.5f));
    g.drawText (title, 4, 4, width - 8, height - 8, juce::Justification::centredLeft, false);

    const auto forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const auto backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        const auto h = (float) height;
        const auto o = (float) (width - height);
        // One value sets both the height and the direction of the arrow. At height 20, forwards
        // puts the tip at 7 and the base at 13, so it points up; backwards swaps the two and it
        // points down.
        const auto t = (forwards ? 0.35f : 0.65f) * h;
        juce::Path triangle;
        triangle.addTriangle (o, h - t, o + 0.25f * h, t, o + 0.5f * h, h - t);
        g.setColour (scheme.accent);
        g.fillPath (triangle);
    }

    g.setColour (findColour (10001));
    g.drawVerticalLine (width - 1, 3.0f, (float) (height - 3));
}

void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                           bool isItemOpen, bool isMouseOver)
{
    juce::Path triangle;
    // Drawn in a unit square and scaled to the box afterwards: an open item points down, a closed
    // one points right.
    triangle.addTriangle (0.0f, 0.0f, 1.0f, isItemOpen ? 0.0f : 0.5f, isItemOpen ? 0.5f : 0.0f, 1.0f);

    const juce::Rectangle<float> target (area.getX() + 2.0f, area.getY() + area.getHeight() / 4.0f, area.getWidth() - 4.0f,
                                         area.getHeight() / 2.0f);
    g.setColour (backgroundColour.contrasting (1.0f).withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    // The transform keeps the proportions, so the triangle is not stretched in boxes that are not
    // square.
    g.fillPath (triangle, triangle.getTransformToScaleToFit (target, true));
}

void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    juce::Path triangle;
    triangle.addTriangle (0.0f, (float) (h - 2), (float) (w - 2), (float) (h - 2), (float) (w - 2), 0.0f);
    g.setColour (findColour (10006).withAlpha (0.15f));
    g.fillPath (triangle);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.getTop() == 0 && border.getLeft() == 0 && border.getBottom() == 0 && border.getRight() == 0)
        return;

    const juce::Rectangle<int> inner (border.getLeft(), border.getTop(), w - border.getLeftAndRight(), h - border.getTopAndBottom());

    juce::Graphics::ScopedSaveState state (g);
    // With the inside excluded, the line drawn one pixel outside it can only mark the border and
    // never the content. The jmax calls below keep the size from going negative when the window is
    // smaller than its borders.
    g.excludeClipRegion (inner);
    g.setColour (findColour (10000));
    g.drawRect (inner.getX() - 1, inner.getY() - 1, juce::jmax (0, inner.getWidth() + 2), juce::jmax (0, inner.getHeight() + 2), 1);
}

//==============================================================================
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    // The colour JUCE passes in is ignored, so a colour set for a single button does not arrive by
    // this route.
    paintButtonBackground (g, button, highlighted, down, button.getToggleState());
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down)
{
    paintButtonBackground (g, button, highlighted, down, button.getToggleState());
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text grows with the button up to 16, a limit reached at a height of 23.
    return juce::Font (juce::jmin (0.7f * (float) buttonHeight, 16.0f));
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = button.getWidth(), h = button.getHeight();
    if (w < 12 || h < 12)
        return;

    // The "on" colour serves both states: buttons that are off get the same colour at 66%
    // brightness. The hue drifts with the button's position, so a row of buttons shades gradually.
    auto colour = button.findColour (juce::TextButton::textColourOnId).withRotatedHue (hueSpreadOf ((float) (button.getX() + button.getY())));
    if (! button.isEnabled())
        colour = colour.withAlpha (0.33f);
    if (! button.getToggleState())
        colour = colour.withMultipliedBrightness (0.66f);

    g.setFont (getTextButtonFont (button, h));
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), 2, 4, w - 4, h - 8, juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // The "on" colour is a fixed gold that does not follow the palette; the "off" one is a faint,
    // greyed text colour.
    const auto colour = button.getToggleState() ? juce::Colour (0xffffd700)
                                                : button.findColour (10006).withAlpha (0.33f).withMultipliedSaturation (0.5f);
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f, 0.7f);
    g.setFont (juce::Font (juce::jmin (0.75f * h, 12.0f)));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10);
}

void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                                   float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto enabled = slider.isEnabled();
    // Fades a disabled slider as a whole, its thumb included.
    const auto alpha = enabled ? 1.0f : 0.5f;
    if (slider.getAlpha() != alpha)
        slider.setAlpha (alpha);

    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    const auto fx = (float) x, fy = (float) y;

    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
    {
        auto back = findColour (10034).withAlpha (0.5f);
        auto range = findColour (10006).withAlpha (0.5f);
        auto marks = findColour (10006);
        if (! enabled)
        {
            back = back.withMultipliedAlpha (0.5f);
            range = range.withMultipliedAlpha (0.5f);
            marks = marks.withMultipliedBrightness (0.5f);
        }

        g.setColour (back);
        g.fillRoundedRectangle (fx, fy + h / 4.0f, w, h / 2.0f, 4.0f);

        // On a vertical slider the larger value has the smaller y, so the two ends may arrive in
        // either order; taking the distance and the lower coordinate covers both cases.
        const auto length = std::abs (maxSliderPos - minSliderPos);
        const auto first = juce::jmin (minSliderPos, maxSliderPos);
        g.setColour (range);

        if (style == juce::Slider::TwoValueVertical)
            g.fillRoundedRectangle (fx + w / 4.0f, first, w / 2.0f, length, 4.0f);
        else
            g.fillRoundedRectangle (first, fy + h / 4.0f, length, h / 2.0f, 4.0f);

        g.setColour (marks);
        for (auto p : { minSliderPos, maxSliderPos })
        {
            if (style == juce::Slider::TwoValueVertical)
                g.drawLine (fx, p, fx + w, p, 3.0f);
            else
                g.drawLine (p, fy, p, fy + h, 3.0f);
        }
        // Two-value sliders have no single value, so they must not reach the bar and thumb below.
        return;
    }

    // A bar from zero when the range spans it, else from the start.
    const auto v = (float) slider.valueToProportionOfLength (slider.getValue());
    // For a linear range of -10 to 10, zero lies at 0.5: a value of 5 fills 0.5 to 0.75, and -5
    // fills 0.25 to 0.5. A range that starts or ends at zero does not span it and fills from 0.
    const auto z = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0 ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const auto lo = juce::jmin (z, v), hi = juce::jmax (z, v);
    const auto background = slider.findColour (juce::Slider::backgroundColourId);
    const auto track = slider.findColour (juce::Slider::trackColourId);

    if (slider.isVertical())
    {
        g.setColour (background);
        g.fillRect (w / 4.0f, 0.0f, w / 2.0f, h);
        g.setColour (track);
        // Coordinates grow downwards, so the bar's top is measured from the bottom edge. In a
        // slider 200 high, filling 0.5 to 0.75 starts at 50 and is 50 tall.
        g.fillRect (w / 4.0f, h - hi * h, w / 2.0f, (hi - lo) * h);
    }
    else
    {
        g.setColour (background);
        g.fillRect (0.0f, h / 4.0f, w, h / 2.0f);
        g.setColour (track);
        g.fillRect (lo * w, h / 4.0f, (hi - lo) * w, h / 2.0f);
    }

    // The thumb is placed over the bar, which spans the whole component.
    drawLinearSliderThumb (g, x, y, slider.getWidth(), slider.getHeight(), v * (slider.isVertical() ? h : w), minSliderPos,
                           maxSliderPos, style, slider);
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int y, int width, int height, float sliderPos, float, float,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // A bar slider shows its value by the filled length, so a thin line at the end of it is
    // enough.
    if (style == juce::Slider::LinearBar)
    {
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        g.drawVerticalLine ((int) sliderPos, (float) (y + 2), (float) (height - 2));
        return;
    }

    const auto spread = hueSpreadOf ((float) slider.getX() * 1.1f);
    const auto bg = slider.findColour (10000).withRotatedHue (spread);
    const auto fill = slider.findColour (10020).withRotatedHue (spread);
    const auto surface = slider.findColour (10001).withRotatedHue (spread);
    const auto text = slider.findColour (10006).withRotatedHue (spread);
    const auto fh = (float) height;

    if (style == juce::Slider::LinearHorizontal)
    {
        // A capsule that stays whole at both ends of the track.
        const auto q = fh / 4.0f;
        // The capsule is half as wide as it is high, so its centre stays a quarter of the height
        // away from either end: at 24 high and 200 wide, between 6 and 194. The inner cast snaps
        // it to whole pixels so the grip lines stay crisp.
        const auto o = juce::jlimit (q, (float) width - q, (float) (int) sliderPos);

        juce::ColourGradient body = juce::ColourGradient::vertical (fill, 0.0f, surface, fh);
        body.addColour (0.3, bg);
        body.addColour (0.6, bg);
        g.setGradientFill (body);
        g.fillRoundedRectangle (o - q, 0.0f, fh / 2.0f, fh, 6.0f);

        g.setGradientFill (juce::ColourGradient::vertical (bg, 0.0f, fill, fh));
        // Integer division keeps the grip lines on whole pixels apart: 2 at height 24. Below 12 it
        // gives 0, and the five lines fall on top of one another.
        const auto step = (float) ((height / 2) / 6);
        for (auto offset : { -2.0f, -1.0f, 0.0f, 1.0f, 2.0f })
            g.drawLine (o + offset * step, 4.0f, o + offset * step, fh - 4.0f, 0.7f);

        g.setGradientFill (juce::ColourGradient (text, o + q, 0.0f, bg, o + q, fh, true));
        g.drawRoundedRectangle (o - q, 1.0f, fh / 2.0f, fh - 2.0f, 6.0f, 0.5f);
        return;
    }

    // A fader cap placed by the value.
    const auto t = (float) juce::jmin (30, width);
    const auto u = t / 4.0f;
    // Leaves out the cap when the slider is no taller than the cap itself. This also guarantees
    // that the lower limit in the jlimit below is under the upper one. A cap 30 wide is 15 high
    // and needs more than 15 pixels.
    if (u >= fh - u)
        return;

    // Worked out again from the value because the sliderPos handed over by drawLinearSlider grows
    // with the value, while y grows downwards. At 0.75 in a slider 200 high, the centre lies at
    // 50.
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto c = (float) (int) juce::jlimit (u, fh - u, (1.0f - proportion) * fh);
    const auto e = (float) width / 2.0f - t / 2.0f;

    // The two halves meet at the darker background colour, which looks like a groove marking the
    // exact value.
    g.setGradientFill (juce::ColourGradient::vertical (text, c - u, bg, c));
    g.fillRoundedRectangle (e, c - u, t, u, 4.0f);
    g.setGradientFill (juce::ColourGradient::vertical (bg, c, surface, c + u));
    g.fillRoundedRectangle (e, c, t, u, 4.0f);
    g.setColour (bg);
    g.drawRoundedRectangle (e + 3.0f, c - u / 2.0f, t - 6.0f, u, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float startAngle, float endAngle, juce::Slider& slider)
{
    // Name and value are painted inside the knob, so a separate text box would repeat them. The
    // settings stick, so after the first paint the check is false and the slider is not rebuilt
    // each time.
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox || slider.isTextBoxEditable())
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    const auto v = (float) slider.valueToProportionOfLength (slider.getValue());
    // Inset by 3, half the stroke's width of 6, so the arc reaches the component's edge without
    // being cut off.
    const juce::Rectangle<float> ellipse (3.0f, 3.0f, w - 6.0f, h - 6.0f);

    const auto arc = [&] (float to)
    {
        juce::Path p;
        p.addCentredArc (ellipse.getCentreX(), ellipse.getCentreY(), ellipse.getWidth() / 2.0f, ellipse.getHeight() / 2.0f, 0.0f,
                         startAngle, to, true);
        return p;
    };

    g.setColour (slider.findColour (10034));
    g.strokePath (arc (endAngle), juce::PathStrokeType (6.0f));
    g.setColour (slider.findColour (10020));
    // The same arc as the track, ending at the value's share of the sweep: at 0.5 it stops halfway
    // between the two angles. At 0 it has no length.
    g.strokePath (arc (startAngle + (endAngle - startAngle) * v), juce::PathStrokeType (6.0f));

    const auto text = slider.findColour (10006);
    g.setFont (smallFont());
    g.setColour (text.withAlpha (0.6f));
    // Name and value go whole, smaller if they must, or not at all, never cut to "...".
    const auto drawWhole = [&] (const juce::String& line, juce::Rectangle<float> area)
    {
        if (const auto font = fontForWholeLine (smallFont(), line, area.getWidth()))
        {
            g.setFont (*font);
            g.drawFittedText (line, area.toNearestInt(), juce::Justification::centred, 1, 0.8f);
        }
    };
    // The name is centred in the upper half and fainter; the value is centred over the whole knob
    // in full colour. A name too long for any readable font is left out, and the value is still
    // drawn.
    drawWhole (slider.getName(), { 0.0f, 0.0f, w, h / 2.0f });
    g.setColour (text);
    drawWhole (getRotaryValueText (slider), { 0.0f, 0.0f, w, h });
}

juce::String StyleSheet::getRotaryValueText (juce::Slider& slider)
{
    // A slider with its own text function decides its wording itself, so none of the rounding or
    // trimming below applies.
    if (slider.textFromValueFunction != nullptr)
        return slider.getTextFromValue (slider.getValue());
    // A slider without an interval would show seven decimals: two at most, without trailing zeros.
    // No decimals asked for: a whole number (the framework reads 0 places as full precision).
    const auto places = juce::jmin (2, slider.getNumDecimalPlacesToDisplay());
    auto text = places > 0 ? juce::String (slider.getValue(), places) : juce::String ((juce::int64) std::llround (slider.getValue()));
    // Trimmed only when there is a decimal point; otherwise 100 would turn into 1. With one,
    // "0.50" becomes "0.5", and "3.00" first "3." and then "3".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A small negative value such as -0.001 is rounded to "-0.00" and trimmed to "-0", which would
    // show a sign on a zero.
    if (text == "-0")
        text = "0";
    // Added after the trimming, so a suffix ending in a zero or a dot stays intact.
    return text + slider.getTextValueSuffix();
}
