#include "core/chain/GainProcessor.h"
#include "core/shared/MySharedData.h"

#include "UiSnapshot.h"
#include "ui/KeptPictures.h"
#include "ui/shell/AP_Editor.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The frame's paint opens the gate that graphs and scopes wait for; moving it closes it again.
TEST (AP_Editor, PaintingTheFrameOpensThePaintingGateAndMovingItClosesIt)
{
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::createEffect (GainProcessor::typeId));
    ASSERT_NE (gain, nullptr);
    auto shared = MySharedData::getInstance();
    shared->graphPaintingAllowed.store (false);
    shared->editorPainted.store (false);

    std::unique_ptr<juce::AudioProcessorEditor> editor (gain->createEditor());
    ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    EXPECT_FALSE (shared->graphPaintingAllowed.load());

    tamberlo::test::paintAndSnapshot (*editor, "gain-editor");
    EXPECT_TRUE (shared->graphPaintingAllowed.load());
    EXPECT_TRUE (shared->editorPainted.load());

    juce::Component host;
    host.addAndMakeVisible (*editor);
    EXPECT_FALSE (shared->graphPaintingAllowed.load()) << "until it paints in its new place";
    EXPECT_TRUE (shared->editorPainted.load());

    host.removeChildComponent (editor.get());
    editor.reset();
    shared.reset();
}

namespace
{
// A panel of a chosen size, that may accept the mini view, with one knob.
juce::Component* makePanel (int width, int height, bool miniView)
{
    auto* panel = new juce::Component ("panel");
    panel->setSize (width, height);
    if (miniView)
        panel->getProperties().set ("miniview", true);
    return panel;
}

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (gain, nullptr);
        settings().removeProperty ("width", nullptr);
    }

    juce::ValueTree settings() { return shared->getSettings (gain->getName()); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<InternalPlugin> gain { InternalPlugin::createEffect (GainProcessor::typeId) };
};

bool overlaps (const juce::Component& a, const juce::Component& b)
{
    return a.isVisible() && b.isVisible() && a.getBounds().intersects (b.getBounds()) && a.getWidth() > 0 && b.getWidth() > 0;
}
} // namespace

// A 250 x 150 panel is raised to 300 x 200 under the bar; the limits follow the bar's full size.
TEST_F (FrameTest, ASmallPanelIsRaisedToTheLeastNaturalSize)
{
    AP_Editor editor (makePanel (250, 150, false), gain.get());
    EXPECT_EQ (editor.getPanel()->getBounds(), juce::Rectangle<int> (4, 28, 300, 200));
    const auto natural = editor.getNaturalBounds();
    EXPECT_EQ (natural, juce::Rectangle<int> (308, 232));
    auto* limits = editor.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 308);
    EXPECT_EQ (limits->getMaximumWidth(), (int) (2.5 * 308));
    EXPECT_EQ (limits->getMaximumHeight(), (int) (2.5 * 232));
    EXPECT_GT (editor.getWidth(), 0) << "no display is listed here; the editor keeps its size";
    EXPECT_GT (editor.getHeight(), 0);
    paintAndSnapshot (editor, "AP_Editor small panel");
}

// With no saved width the editor opens at the panel's width, 8 px under the natural one: below
// 0.985 for a panel under 526 px, where a plain panel snaps back and a mini-view one opens mini.
TEST_F (FrameTest, OpeningWithoutASavedWidthSnapsBackOrOpensMini)
{
    struct Case
    {
        int panelWidth;
        bool miniView, expectMini;
    };
    // 400 px: 400 / 408 = 0.980; 600 px: 600 / 608 = 0.987.
    const Case cases[] = { { 400, false, false }, { 400, true, true }, { 600, true, false }, { 600, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.panelWidth) + (c.miniView ? " miniview" : ""));
        settings().removeProperty ("width", nullptr);
        AP_Editor editor (makePanel (c.panelWidth, 300, c.miniView), gain.get());
        EXPECT_EQ (editor.isMiniView(), c.expectMini);
        if (c.expectMini)
            EXPECT_EQ (editor.getPanel()->getBounds(), editor.getLocalBounds()) << "the panel fills the editor";
        else if (c.panelWidth < 526)
            EXPECT_EQ (editor.getWidth(), editor.getNaturalBounds().getWidth()) << "snapped back";
        else
            EXPECT_EQ (editor.getWidth(), c.panelWidth) << "scaled just below 1";
    }
}

// At half size a mini-view panel fills the editor unscaled and the bar goes; above 0.985 the
// scaled bar returns. At every size the bar's items stay apart and inside the bar.
TEST_F (FrameTest, ResizingSwitchesBetweenMiniAndScaledAndKeepsTheBarInOrder)
{
    AP_Editor editor (makePanel (700, 400, true), gain.get());
    auto& layout = editor.getLayout();
    const auto natural = editor.getNaturalBounds();

    for (const auto scale : { 0.25f, 0.5f, 1.0f, 2.5f })
    {
        SCOPED_TRACE (scale);
        editor.setSize ((int) ((float) natural.getWidth() * scale), (int) ((float) natural.getHeight() * scale));
        if (scale < AP_Editor::scaledThreshold)
        {
            EXPECT_TRUE (editor.isMiniView());
            EXPECT_EQ (editor.getPanel()->getBounds(), editor.getLocalBounds());
            EXPECT_TRUE (layout.getTransform().isIdentity());
            continue;
        }
        EXPECT_FALSE (editor.isMiniView());
        EXPECT_EQ (editor.getPanel()->getBounds(), juce::Rectangle<int> (4, 28, 700, 400));
        const auto shown = layout.getBoundsInParent().toFloat();
        EXPECT_NEAR (shown.getWidth(), (float) editor.getWidth(), 1.0f);
        EXPECT_LE (shown.getBottom(), (float) editor.getHeight());

        const juce::Component* items[] = { layout.enableButton.get(), layout.liveButton.get(), &layout.automationToolsButton,
                                           layout.presetGroup.get(), layout.rightGroup.get() };
        for (size_t i = 0; i < std::size (items); ++i)
        {
            EXPECT_TRUE (layout.getLocalBounds().withHeight ((int) layout.barHeight).contains (items[i]->getBounds())) << i;
            for (size_t j = i + 1; j < std::size (items); ++j)
                EXPECT_FALSE (overlaps (*items[i], *items[j])) << i << " and " << j;
        }
        paintAndSnapshot (editor, "AP_Editor at " + juce::String (scale));
    }
}

// The frame keeps what its bar and panel drew and draws again only what a repaint named: after a
// change of size, of the bar's rows, of a child's visibility or of the colours it shows what a
// frame painted for the first time shows.
TEST_F (FrameTest, TheKeptSurfaceFollowsSizeRowsChildrenAndColours)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    const auto seed = sheet->findColour (10021);
    const auto contrast = sheet->contrast;
    std::unique_ptr<InternalPlugin> other (InternalPlugin::createEffect (GainProcessor::typeId));
    ASSERT_NE (other, nullptr);

    struct Change
    {
        const char* name;
        std::function<void (AP_Editor&)> apply;
    };
    const Change changes[] = {
        { "a larger size", [] (AP_Editor& e)
          { e.setSize (e.getWidth() * 3 / 2, e.getHeight() * 3 / 2); } },
        { "the modulator row", [] (AP_Editor& e)
          { e.getLayout().setAutomationToolsToggled (true); } },
        { "a hidden button", [] (AP_Editor& e)
          { e.getLayout().liveButton->setVisible (false); } },
        { "another seed colour", [sheet] (AP_Editor& e)
          {
              sheet->setSeedColour (juce::Colour (0xff306020), 1.2f);
              e.sendLookAndFeelChange();
          } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        std::unique_ptr<juce::AudioProcessorEditor> keptEditor (gain->createEditor()), freshEditor (other->createEditor());
        auto* kept = dynamic_cast<AP_Editor*> (keptEditor.get());
        auto* fresh = dynamic_cast<AP_Editor*> (freshEditor.get());
        ASSERT_TRUE (kept != nullptr && fresh != nullptr);
        expectKeptPictureFollows (*kept, *fresh, change.apply);
        EXPECT_TRUE (kept->getLayout().getSurfaceImage().isValid()) << "the frame drew from its surface";
        sheet->setSeedColour (seed, contrast);
    }
}

// Letters stay with the editor (hosts take them as shortcuts); shortcuts with modifiers and
// function keys go on to the host.
TEST_F (FrameTest, PlainCharactersAreConsumedShortcutsPass)
{
    AP_Editor editor (makePanel (400, 300, false), gain.get());
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('7')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 's')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
}

// Any processor's editor writes its look when it closes; the glow contrast is its own key.
TEST_F (FrameTest, ClosingWritesTheLookKeys)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    sheet->glowContrast = 0.3f;
    sheet->contrast = 0.9f;
    {
        AP_Editor editor (makePanel (400, 300, false), gain.get());
        editor.setSize (editor.getNaturalBounds().getWidth() * 2, editor.getNaturalBounds().getHeight() * 2);
    }
    auto tree = settings();
    EXPECT_FLOAT_EQ ((float) tree["glowContrast"], 0.3f);
    EXPECT_FLOAT_EQ ((float) tree["contrast"], 0.9f);
    EXPECT_EQ ((int) tree["width"], 2 * 408);
    EXPECT_EQ (tree["UISeedColor"].toString(), sheet->findColour (10021).toString());
    for (const auto* key : { "sat", "glowColor", "lightColor", "lightIntensity", "height" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;
}

// Only the master reads the look back; a saved width outside the limits is brought inside them.
TEST_F (FrameTest, OnlyTheMasterRestoresTheLookAndBadKeysAreLimited)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    const auto write = [] (juce::ValueTree tree)
    {
        tree.setProperty ("UISeedColor", "ff204060", nullptr);
        tree.setProperty ("contrast", 0.7, nullptr);
        tree.setProperty ("glowContrast", 0.4, nullptr);
        tree.setProperty ("glowColor", "ff00ff00", nullptr);
        tree.setProperty ("lightColor", "ffff8000", nullptr);
        tree.setProperty ("lightIntensity", 0.25, nullptr);
    };

    write (settings());
    sheet->glowColour = juce::Colours::red;
    {
        AP_Editor editor (makePanel (400, 300, false), gain.get());
        EXPECT_EQ (sheet->glowColour, juce::Colours::red) << "an effect does not read them";
    }

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* instrument = dynamic_cast<InternalPlugin*> (processor.get());
    ASSERT_NE (instrument, nullptr);
    ASSERT_TRUE (instrument->isMasterProcessor());
    auto tree = shared->getSettings (instrument->getName());
    ASSERT_TRUE (tree.isValid());
    write (tree);
    tree.removeProperty ("width", nullptr);
    {
        AP_Editor editor (makePanel (400, 300, false), instrument);
        EXPECT_EQ (sheet->glowColour, juce::Colour (0xff00ff00));
        EXPECT_EQ (sheet->findColour (10005), juce::Colour (0xff00ff00));
        EXPECT_EQ (sheet->lightColour, juce::Colour (0xffff8000));
        EXPECT_FLOAT_EQ (sheet->lightIntensity, 0.25f);
        EXPECT_FLOAT_EQ (sheet->contrast, 0.7f);
        EXPECT_FLOAT_EQ (sheet->glowContrast, 0.4f);
    }

    // Damaged values: numbers that are not finite or not numbers, out of range, colours that
    // are not hexadecimal.
    tree.setProperty ("contrast", "abc", nullptr);
    tree.setProperty ("glowContrast", 9.0, nullptr);
    tree.setProperty ("lightIntensity", "nan", nullptr);
    tree.setProperty ("glowColor", "green", nullptr);
    tree.setProperty ("lightColor", "", nullptr);
    tree.setProperty ("width", 99999, nullptr);
    sheet->contrast = 0.6f;
    sheet->lightIntensity = 0.5f;
    sheet->glowColour = juce::Colours::red;
    {
        AP_Editor editor (makePanel (400, 300, false), instrument);
        EXPECT_FLOAT_EQ (sheet->contrast, 0.6f);
        EXPECT_FLOAT_EQ (sheet->glowContrast, 2.0f);
        EXPECT_FLOAT_EQ (sheet->lightIntensity, 0.5f);
        EXPECT_EQ (sheet->glowColour, sheet->getScheme().accent) << "the seed's own glow stays";
        EXPECT_EQ (editor.getWidth(), editor.getConstrainer()->getMaximumWidth());
    }
    tree.removeProperty ("width", nullptr);
    instrument->stopLoaderThread();
}
