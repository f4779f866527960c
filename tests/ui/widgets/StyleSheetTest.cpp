/*
 * Checks how a StyleSheet turns a seed colour and a contrast into its palette, how it is installed
 * as the default look, and how its typefaces are shared and freed. Palette tests drive a private
 * sheet with setSeedColour, then compare the scheme with the numbered colour ids and with what
 * deriveScheme gives for the same input. Tests of the installed sheet reach it through the default
 * LookAndFeel while MySharedData or a modulator is alive. Those pointers are good only as long as
 * that owner, so such tests keep them in an inner block or hold on to the shared state.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "parameters/AutoMod.h"
#include "parameters/CurveMod.h"
#include "ui/widgets/StyleSheet.h"

#include <cmath>
#include <thread>

class StyleSheetTest : public tamberlo::test::SharedDataTest
{
protected:
    // Ids the palette leaves alone (nothing draws with them).
    static bool isUnassignedPaletteId (int id)
    {
        // The tests demand that these ids stay unspecified. An id that the palette starts to set
        // has to be taken off this list, and one that it stops setting has to be added.
        return id == 10003 || id == 10004 || (id >= 10011 && id <= 10016) || id == 10018 || id == 10019 || id == 10022;
    }

    static void expectSameScheme (const StyleSheet::Scheme& a, const StyleSheet::Scheme& b)
    {
        // Pointers to members let one loop compare the same field of both schemes. A colour added
        // to Scheme must be added here by hand, or a difference in it goes unnoticed. The flag
        // darkSeed is not a colour and is not compared.
        const juce::Colour StyleSheet::Scheme::*members[] = {
            &StyleSheet::Scheme::theme,
            &StyleSheet::Scheme::background,
            &StyleSheet::Scheme::display,
            &StyleSheet::Scheme::surface,
            &StyleSheet::Scheme::fill,
            &StyleSheet::Scheme::edge,
            &StyleSheet::Scheme::accent,
            &StyleSheet::Scheme::text,
            &StyleSheet::Scheme::brightText,
            &StyleSheet::Scheme::textAccent25,
            &StyleSheet::Scheme::textAccent50,
            &StyleSheet::Scheme::textAccent75,
            &StyleSheet::Scheme::curve,
        };
        // Compared as text so that a failure prints the two colour values in hex.
        for (auto member : members)
            EXPECT_EQ ((a.*member).toString(), (b.*member).toString());
    }
};

TEST_F (StyleSheetTest, TheStyleSheetBecomesTheDefaultLookAndFeelAndGoesWithTheObject)
{
    {
        // This reference keeps the sheet installed. It ends with the block, and the check after
        // the block relies on that.
        auto shared = MySharedData::getInstance();
        // The cast gives null when another look is the default, and the assertion then stops the
        // test before the pointer is used.
        auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (sheet, nullptr);
        EXPECT_EQ (ProgramLook::findDefault(), sheet);

        // The comparison works both ways: an assigned id that is missing fails, and so does an
        // unassigned id that has a colour.
        for (int id = StyleSheet::firstPaletteColourId; id <= StyleSheet::lastPaletteColourId; ++id)
            EXPECT_EQ (sheet->isColourSpecified (id), ! isUnassignedPaletteId (id)) << id;

        EXPECT_FALSE (sheet->enabledOnIcon.isEmpty());
        shared->ensureStyleSheet();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), sheet) << "a second call keeps the installed sheet";
    }

    // Looked up again instead of using the earlier pointer, whose sheet went with the shared
    // state.
    EXPECT_EQ (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// The engine reads the sheet's palette and icons through its own interface only.
TEST_F (StyleSheetTest, ModulatorsTakeTheirIconsAndColourFromTheInstalledSheet)
{
    {
        // The test does not ask for the shared state itself, so the sheet has to be in place by
        // the time the modulator has been built.
        AutoMod::Ptr mod (new AutoMod());
        auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (sheet, nullptr);

        EXPECT_EQ (mod->syncParam.getValueObject()->getOnIcon().getBounds(), sheet->syncIcon.getBounds());
        EXPECT_FALSE (mod->syncParam.getValueObject()->getOnIcon().isEmpty());

        CurveMod::Ptr curve (new CurveMod());
        EXPECT_EQ (curve->loopModeParam.getValueObject()->getOnIcon().getBounds(), sheet->loopModeOnIcon.getBounds());
        // The modulator's kind doubles as the index into the sheet's icons, so the order of the
        // kinds and that of the icons have to agree.
        EXPECT_EQ (curve->getIconPath().getBounds(), sheet->modulatorKindIcons[(size_t) AutoMod::curve].getBounds());

        // The icons are rebuilt with every seed, not added to.
        const auto before = sheet->syncIcon.getBounds();
        sheet->setSeedColour (juce::Colours::red, 1.0f);
        sheet->setSeedColour (juce::Colours::blue, 1.0f);
        EXPECT_EQ (sheet->syncIcon.getBounds(), before);
    }
}

// Seeds on both sides of the light/dark boundary x contrasts inside and outside 0..2.
TEST_F (StyleSheetTest, PaletteFollowsTheSeedAndContrast)
{
    struct Seed
    {
        const char* name;
        juce::Colour colour;
        bool dark;
    };
    // Brightness is the largest channel, whatever the others hold. Pure red therefore counts as
    // light at 1.0, while the grey is dark at 96 / 255 = 0.376.
    const Seed seeds[] = {
        { "dark", juce::Colour (0xff203048), true },
        { "light", juce::Colour (0xffc8d8f0), false },
        // An 8-bit channel cannot hold 0.5 itself: 128 / 255 is the lowest light brightness,
        // 127 / 255 the highest dark one.
        { "lowest light", juce::Colour (0xff806040), false },
        { "highest dark", juce::Colour (0xff7f5f3f), true },
        { "grey", juce::Colour (0xff606060), true },
        { "saturated red", juce::Colour (0xffff0000), false },
    };
    // The outer two lie beyond the range: -1 has to derive like 0, and 5 like 2.
    const float contrasts[] = { -1.0f, 0.0f, 1.0f, 2.0f, 5.0f };

    // One sheet goes through all 30 combinations, so a colour left over from the seed before shows
    // up as a mismatch.
    StyleSheet sheet;

    for (const auto& seed : seeds)
        for (auto contrast : contrasts)
        {
            SCOPED_TRACE (juce::String (seed.name) + " at contrast " + juce::String (contrast));
            sheet.setSeedColour (seed.colour, contrast);
            const auto& scheme = sheet.getScheme();

            EXPECT_EQ (scheme.darkSeed, seed.dark);
            EXPECT_FLOAT_EQ (sheet.contrast, contrast) << "kept as given";
            EXPECT_EQ (seed.dark, scheme.background.getBrightness() < 0.5f) << "dark seeds get dark panels, light ones light";

            // Readable against the brighter of background and fill, else as far as it goes.
            const auto reference = relativeLuminance (scheme.fill) > relativeLuminance (scheme.background) ? scheme.fill : scheme.background;
            // The brighter of the two surfaces is the reference. A ratio below the minimum is
            // accepted only when the text has reached the end of its range, full brightness for a
            // dark seed and black for a light one.
            const auto ratio = contrastRatio (scheme.text, reference);
            if (ratio < StyleSheet::minimumTextContrast)
                EXPECT_FLOAT_EQ (scheme.text.getBrightness(), seed.dark ? 1.0f : 0.0f) << ratio;
            else
                EXPECT_GE (ratio, StyleSheet::minimumTextContrast);

            // Painting code can look colours up by number, so the ids have to carry the same
            // values as the scheme's fields.
            EXPECT_EQ (sheet.findColour (10005), scheme.accent);
            EXPECT_EQ (sheet.findColour (10006), scheme.text);
            EXPECT_EQ (sheet.findColour (10000), scheme.background);
            EXPECT_EQ (sheet.glowColour, scheme.accent);

            // The sheet stores the contrast unclamped but derives from the clamped one: at 5 it
            // reports 5 and has the scheme of 2.
            const auto clamped = juce::jlimit (0.0f, 2.0f, contrast);
            expectSameScheme (scheme, StyleSheet::deriveScheme (seed.colour, clamped));

            for (int id = StyleSheet::firstPaletteColourId; id <= StyleSheet::lastPaletteColourId; ++id)
                if (isUnassignedPaletteId (id))
                    EXPECT_FALSE (sheet.isColourSpecified (id)) << id;
        }
}

TEST_F (StyleSheetTest, AGreySeedGivesGreyTonesAndAFaintAccent)
{
    // Saturation 0: the tones keep hue 0 and the floor saturations of the table; the accent's
    // saturation is clamp(0.15 m, 0.12, 0.95) with m = 0.45 c + 0.5, 0.1425 at contrast 1.
    const auto scheme = StyleSheet::deriveScheme (juce::Colour (0xff404040), 1.0f);
    // The seed's brightness is 64 / 255 = 0.251, below the boundary at 0.5.
    EXPECT_TRUE (scheme.darkSeed);
    EXPECT_FLOAT_EQ (scheme.background.getHue(), 0.0f);
    EXPECT_EQ (scheme.brightText.getSaturation(), 0.0f);
    // At contrast 1, m = 0.45 + 0.5 = 0.95 and 0.15 x 0.95 = 0.1425, which lies inside the clamp,
    // so neither limit decides the result. The tolerance covers rounding to 8-bit channels.
    EXPECT_NEAR (scheme.accent.getSaturation(), 0.1425f, 0.01f);
    // Base brightness g = 0.14 B + 0.04 - 0.1 (d - 1), B = 64 / 255, d = 0.775 + 0.25: 0.0726.
    EXPECT_NEAR (scheme.background.getBrightness(), 0.0726f, 0.004f);
    // The start text, brightness 0.93 (8 bits), is readable on that background.
    EXPECT_NEAR (scheme.text.getBrightness(), 0.93f, 0.004f);
}

TEST_F (StyleSheetTest, ANewSeedResetsTheLightAndGlowButKeepsTheIntensity)
{
    StyleSheet sheet;
    // The light, the glow and the intensity all get values that a new seed would not produce, so
    // that a reset and a value that is kept can be told apart.
    sheet.lightIntensity = 0.4f;
    sheet.setColour (10036, juce::Colours::orange);
    sheet.lightColour = juce::Colours::orange;
    sheet.glowColour = juce::Colours::green;

    sheet.setSeedColour (juce::Colour (0xff336699), 1.0f);

    EXPECT_EQ (sheet.findColour (10036), juce::Colours::white);
    // This id joins both halves of the rule: the colour is back to white, while its alpha still
    // comes from the intensity of 0.4 set before the seed.
    EXPECT_EQ (sheet.findColour (10037), juce::Colours::white.withAlpha (0.4f));
    EXPECT_EQ (sheet.lightColour, juce::Colours::white);
    EXPECT_EQ (sheet.glowColour, sheet.getScheme().accent);
    EXPECT_FLOAT_EQ (sheet.lightIntensity, 0.4f);
}

// The editor frame reads the contrast from a settings file.
TEST_F (StyleSheetTest, ANonFiniteContrastDerivesAsOne)
{
    StyleSheet sheet;
    const auto seed = juce::Colour (0xff204060);

    // A clamp alone would not do: NaN fails both of its comparisons and passes through, and the
    // infinities would end at 2 and 0 instead of 1.
    for (auto bad : { std::nanf (""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        sheet.setSeedColour (seed, bad);
        // Finite values out of range are stored as given, but a non-finite one is replaced in the
        // stored field as well.
        EXPECT_FLOAT_EQ (sheet.contrast, 1.0f);
        expectSameScheme (sheet.getScheme(), StyleSheet::deriveScheme (seed, 1.0f));
        EXPECT_TRUE (std::isfinite (sheet.findColour (10005).getFloatAlpha()));
    }
}

TEST_F (StyleSheetTest, RelativeLuminanceFollowsTheSrgbCurve)
{
    struct Case
    {
        juce::uint32 argb;
        float luminance;
    };
    // White 1, black 0; pure green 0.7152; grey 0x80: (128/255 + 0.055) / 1.055 = 0.5280, ^2.4 = 0.2159.
    const Case cases[] = { { 0xffffffff, 1.0f }, { 0xff000000, 0.0f }, { 0xff00ff00, 0.7152f }, { 0xff808080, 0.2159f } };
    for (const auto& c : cases)
        EXPECT_NEAR (relativeLuminance (juce::Colour (c.argb)), c.luminance, 0.0005f) << std::hex << c.argb;

    // (1 + 0.05) / (0 + 0.05) = 21, the largest ratio two colours can have.
    EXPECT_NEAR (contrastRatio (juce::Colours::white, juce::Colours::black), 21.0f, 0.001f);
    // The order of the arguments must not matter, since callers do not sort their colours by
    // luminance first.
    EXPECT_FLOAT_EQ (contrastRatio (juce::Colours::black, juce::Colours::white), contrastRatio (juce::Colours::white, juce::Colours::black));
}

TEST_F (StyleSheetTest, StandardColoursFollowThePalette)
{
    StyleSheet sheet;
    sheet.setSeedColour (juce::Colour (0xff884422), 1.0f);
    const auto& s = sheet.getScheme();

    EXPECT_EQ (sheet.findColour (juce::ResizableWindow::backgroundColourId), s.fill);
    EXPECT_EQ (sheet.findColour (juce::Label::textColourId), s.text);
    EXPECT_TRUE (sheet.findColour (juce::ScrollBar::trackColourId).isTransparent());
    EXPECT_EQ (sheet.findColour (juce::TextButton::buttonOnColourId), s.fill.withAlpha (0.66f));
    EXPECT_EQ (sheet.findColour (juce::HyperlinkButton::textColourId), sheet.findColour (10023));
    // LookAndFeel_V4 keeps this colour scheme apart from the colour ids, so it has to be updated
    // along with them.
    EXPECT_EQ (sheet.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground), s.background);

    // Editors that change palette ids call it again: it maps from the scheme, not the ids.
    sheet.setColour (juce::Label::textColourId, juce::Colours::red);
    // A colour set by hand on a standard id does not survive this call: the red gives way to the
    // scheme's text colour.
    sheet.applyPaletteToStandardColours();
    EXPECT_EQ (sheet.findColour (juce::Label::textColourId), s.text);
}

//==============================================================================
TEST_F (StyleSheetTest, EveryFontResolvesToTheEmbeddedPair)
{
    StyleSheet sheet;
    const auto typefaces = sheet.getTypefaces();
    // Each pointer is checked before the lines below read through it.
    ASSERT_NE (typefaces, nullptr);
    ASSERT_NE (typefaces->regular, nullptr);
    ASSERT_NE (typefaces->italic, nullptr);
    EXPECT_EQ (typefaces->regular->getName(), "DejaVu Sans");
    // The regular slot holds a bold face, so a font asked for as plain comes out bold too.
    EXPECT_EQ (typefaces->regular->getStyle(), "Bold");
    EXPECT_EQ (typefaces->italic->getStyle(), "Bold Oblique");

    struct Case
    {
        juce::Font font;
        bool italic;
    };
    // Only the slant decides. Family, size and weight are ignored, and the slant may come from the
    // italic flag or from a style name such as "Oblique" or "Light Italic".
    const Case cases[] = {
        { juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::bold), false },
        { juce::Font ("Liberation Serif", 20.0f, juce::Font::plain), false },
        { juce::Font ("DejaVu Sans", 13.0f, juce::Font::italic), true },
        { juce::Font ("DejaVu Sans", "Oblique", 12.0f), true },
        { juce::Font ("Some Font", "Light Italic", 12.0f), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.font.toString());
        // This compares pointers, so the sheet has to hand out the shared typeface itself and not
        // an equal one.
        EXPECT_EQ (sheet.getTypefaceForFont (c.font), c.italic ? typefaces->italic : typefaces->regular);
    }
}

TEST_F (StyleSheetTest, TypefacesLiveAsLongAsSomeSheet)
{
    // A weak pointer watches the record without keeping it alive. A shared one would make the
    // check after the block fail.
    std::weak_ptr<StyleSheet::Typefaces> first;
    {
        StyleSheet a;
        first = a.getTypefaces();
        {
            StyleSheet b;
            EXPECT_EQ (b.getTypefaces(), a.getTypefaces()) << "one record for the process";
        }
        // The end of the second sheet must not free the record while the first still uses it.
        EXPECT_FALSE (first.expired());
    }
    EXPECT_TRUE (first.expired()) << "freed with the last sheet";

    // The expired record must not be handed out again, so a sheet made now has to load the faces
    // afresh.
    StyleSheet next;
    ASSERT_NE (next.getTypefaces(), nullptr);
    EXPECT_NE (next.getTypefaces()->regular, nullptr) << "loaded again";
}

TEST_F (StyleSheetTest, TwoThreadsAskingAtOnceGetOneTypefacesThreads)
{
    // The two calls overlap only by chance, so one round could pass by luck. The results go out of
    // scope with each round, and no sheet is alive to hold the record.
    for (int round = 0; round < 20; ++round)
    {
        std::shared_ptr<StyleSheet::Typefaces> got[2];
        std::atomic<int> ready { 0 };
        const auto ask = [&] (int i)
        {
            // Each thread reports in and then spins until both have, which brings the two calls as
            // close together as possible.
            ready.fetch_add (1);
            while (ready.load() < 2)
                std::this_thread::yield();
            // Each thread writes its own slot, and the slots are read only after both joins, so
            // they need no lock.
            got[i] = StyleSheet::getSharedTypefaces();
        };

        std::thread first (ask, 0), second (ask, 1);
        first.join();
        second.join();

        // Two null pointers would compare equal, so null is ruled out first.
        ASSERT_NE (got[0], nullptr);
        EXPECT_EQ (got[0], got[1]) << "round " << round;
    }
}

// A sheet has one owner. The framework's shut-down sweep (which the test main and a host's
// last initialiser run) must not delete it under the shared state that owns it.
TEST_F (StyleSheetTest, TheShutDownSweepLeavesOwnedSheetsToTheirOwners)
{
    // Counts its deletions in a variable outside the object, which can still be read once the
    // sheet is gone.
    struct CountedSheet : StyleSheet
    {
        explicit CountedSheet (int& counter)
            : deletions (counter)
        {
        }
        ~CountedSheet() override { ++deletions; }
        int& deletions;
    };

    // Declared before the sheet so that it outlives it: the destructor writes to this counter even
    // when the test ends early.
    int deletions = 0;
    auto privateSheet = std::make_unique<CountedSheet> (deletions);

    auto shared = MySharedData::getInstance();
    // Fetched before the sweep, because the default setting no longer leads to the sheet
    // afterwards.
    auto* installed = ProgramLook::findDefault();
    ASSERT_NE (installed, nullptr);

    juce::DeletedAtShutdown::deleteAll();

    EXPECT_EQ (deletions, 0);
    // The sweep takes the framework's desktop and with it the default setting, not the sheet
    // (an address-sanitizer build fails here on a sheet deleted under its owner).
    EXPECT_TRUE (installed->getLookAndFeel().isColourSpecified (10000));

    // The count goes from 0 to exactly 1, so the owner's delete is the only one.
    privateSheet.reset();
    EXPECT_EQ (deletions, 1);
    // Released last, so that the shared state also has to take its sheet down after the sweep has
    // run.
    shared.reset();
}
