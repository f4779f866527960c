/*
 * Checks the widgets a choice is made from: an icon box, a waveform box, a text box, and the rows
 * that the icon box shows in its popup. A plain red square serves as the icon in the box and its
 * rows, so that its place and size can be read from a picture by looking for red pixels. The icon
 * box reports a selection in two ways, through onChange and through a change message that arrives
 * only when messages are pumped, so the two are counted apart and the tests pump before they rely
 * on the second.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "parameters/MidiParam.h"
#include "support/MessagePump.h"
#include "support/XvfbDisplay.h"
#include "ui/widgets/BW_ComboBox.h"
#include "ui/widgets/BW_IconComboBox.h"
#include "ui/widgets/CustomMenuItem.h"
#include "ui/widgets/StyleSheet.h"
#include "ui/widgets/WaveformComboBox.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour iconRed { 0xffff0000 };

// Fill and stroke share one red, so the whole drawn area counts as icon, however it is scaled.
juce::DrawablePath squareIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    juce::DrawablePath icon;
    icon.setPath (p);
    icon.setFill (iconRed);
    icon.setStrokeFill (iconRed);
    return icon;
}

// A ChangeBroadcaster delivers its messages later and may merge several into one, so this count
// means something only after the message loop has run.
struct Counter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    int messages = 0;
};

// Limits instead of equality, so that pixels slightly blended with the background still count.
bool isRed (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60;
}

// Gives the icon's width along row y, provided nothing else in that row is red.
int redColumns (const juce::Image& image, int y)
{
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        count += isRed (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

class ChoiceBoxesTest : public tamberlo::test::SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        box = std::make_unique<BW_IconComboBox> ("mode");
        // With id -1 an item gets the item count that includes it, so the ids run from 1 to 4. The
        // callback and the listener are attached after this loop, so filling the box cannot add to
        // the counts.
        for (const auto* name : { "One", "Two", "Three", "Four" })
            box->addItem (squareIcon(), -1, name);
        box->onChange = [this]
        { ++changes; };
        box->addChangeListener (&counter);
    }
    void TearDown() override
    {
        // The box goes first, then the fixture's hold on the shared data, and only then does the
        // base class tear down.
        box->removeChangeListener (&counter);
        box.reset();
        shared.reset();
        SharedDataTest::TearDown();
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<BW_IconComboBox> box;
    Counter counter;
    int changes = 0;
};
} // namespace

// Despite its name, setSelectedId takes an index: 2 selects the third item, whose id is 3. Index 0
// is shown from the start, so selecting it reports nothing.
TEST_F (ChoiceBoxesTest, IconBoxItemsAndSelectionByIndex)
{
    EXPECT_EQ (box->ids, juce::Array<int> ({ 1, 2, 3, 4 })) << "id -1 stands for the new item count";
    box->addItem (squareIcon(), 40, "Five");
    EXPECT_EQ (box->ids.getLast(), 40);
    EXPECT_EQ (box->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    box->setSelectedId (0);
    // Run first, so that a message posted by mistake would have arrived before the zero is
    // checked.
    tamberlo::test::pumpPostedCalls();
    EXPECT_EQ (changes, 0) << "already shown";
    EXPECT_EQ (counter.messages, 0);

    box->setSelectedId (2);
    EXPECT_EQ (box->selectedIndex, 2);
    EXPECT_EQ (changes, 1);
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return counter.messages == 1; }));
}

// Wide enough for text, the icon keeps to a square and the name follows; narrow, it stretches.
TEST_F (ChoiceBoxesTest, IconBoxShowsTheIconStretchedOrBesideItsName)
{
    box->setSize (40, 30);
    const auto narrow = tamberlo::test::paintAndSnapshot (*box, "icon-combo-40x30");
    // A margin of 4 on both sides leaves 40 - 2 * 4 = 32 columns.
    EXPECT_EQ (redColumns (narrow, 15), 32) << "stretched over 4 .. 36";
    EXPECT_TRUE (isRed (narrow.getPixelAt (5, 5)));
    EXPECT_TRUE (isRed (narrow.getPixelAt (34, 24)));

    box->setSize (80, 30);
    const auto wide = tamberlo::test::paintAndSnapshot (*box, "icon-combo-80x30");
    // Now the height sets the size: 30 - 2 * 4 = 22. The square spans 4 to 26 in both directions,
    // which puts 27 just outside it.
    EXPECT_EQ (redColumns (wide, 15), 22) << "a 22 x 22 square at (4, 4)";
    EXPECT_TRUE (isRed (wide.getPixelAt (5, 15)));
    EXPECT_FALSE (isRed (wide.getPixelAt (27, 15)));
    EXPECT_FALSE (isRed (wide.getPixelAt (15, 27)));

    // The name, in the text colour, right of the icon.
    const auto text = box->findColour (10006);
    // A pixel counts as text when it is brighter than the midpoint between the text colour 10006
    // and the background 10034. That holds only while the text is the brighter of the two.
    int textPixels = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 30; x < 80; ++x)
            textPixels += wide.getPixelAt (x, y).getBrightness() > 0.5f * (text.getBrightness() + box->findColour (10034).getBrightness()) ? 1 : 0;
    EXPECT_GT (textPixels, 20);
}

// A box without items gives the reference picture. The other box has four, so -1, 4 (one past the
// end) and 99 are all out of range, and painting must not reach into the items with them.
TEST_F (ChoiceBoxesTest, IconBoxWithNothingToShowPaintsOnlyItsBackground)
{
    BW_IconComboBox empty ("empty");
    empty.setSize (80, 30);
    const auto background = tamberlo::test::paintAndSnapshot (empty, "icon-combo-empty");

    box->setSize (80, 30);
    for (int index : { -1, 4, 99 })
    {
        SCOPED_TRACE (index);
        box->selectedIndex = index;
        // At scale 1 each image pixel is one component pixel, so the two pictures can be compared
        // point by point.
        const auto image = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), background.getPixelAt (x, y)) << x << ", " << y;
    }
}

TEST_F (ChoiceBoxesTest, WaveformBoxHasTheSixWavesAndStaysSquare)
{
    WaveformComboBox waves ("shape");
    EXPECT_EQ (waves.names, juce::StringArray ({ "Sine", "Saw Rise", "Saw Fall", "Triangle", "Square", "Random" }));
    EXPECT_EQ (waves.ids, juce::Array<int> ({ 1, 2, 3, 4, 5, 6 }));

    // The drawn waves fill 1 .. 15 of the box's height once scaled by 14 / 13.
    const auto sine = waves.icons[0]->getPath().getBounds();
    // A height y in the wave's own drawing lands at 1 + y * 14 / 13, so its top at 1 comes to
    // about 2.08 and its bottom at 13 comes to 15. The random wave skips this step and keeps its
    // 200 x 100.
    EXPECT_NEAR (sine.getY(), 1.0f + 14.0f / 13.0f, 0.01f);
    EXPECT_NEAR (sine.getBottom(), 1.0f + 13.0f * 14.0f / 13.0f, 0.01f);
    const auto random = waves.icons[5]->getPath().getBounds();
    EXPECT_NEAR (random.getWidth(), 200.0f, 0.01f) << "the table's random line, unscaled";
    EXPECT_NEAR (random.getHeight(), 100.0f, 0.01f);
    for (auto* icon : waves.icons)
    {
        // The fill is fully transparent, so a wave shows as a line drawn by its stroke alone.
        EXPECT_EQ (icon->getFill().colour.getAlpha(), 0);
        EXPECT_EQ (icon->getStrokeFill().colour, juce::Colour (0xffd3d3d3).withAlpha (0.75f));
        EXPECT_FLOAT_EQ (icon->getStrokeType().getStrokeThickness(), 1.2f);
    }

    waves.setSize (50, 30);
    // The width gives way to the height: 50 x 30 was asked for and 30 x 30 results.
    EXPECT_EQ (waves.getBounds().getWidth(), 30);
    EXPECT_EQ (waves.getBounds().getHeight(), 30);
    tamberlo::test::paintAndSnapshot (waves, "waveform-combo");
}

// Rows are painted by themselves here, outside a menu, so they get the size that getIdealSize
// reports by hand.
TEST_F (ChoiceBoxesTest, MenuRowsPaintIconTextAndSelection)
{
    CustomMenuItem row (squareIcon(), "Band pass", false);
    int w = 0, h = 0;
    row.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);
    EXPECT_FLOAT_EQ (row.icon.getStrokeType().getStrokeThickness(), 1.0f);

    row.setSize (100, 25);
    const auto plain = tamberlo::test::paintAndSnapshot (row, "menu-row");
    EXPECT_TRUE (isRed (plain.getPixelAt (12, 12))) << "the icon in (2, 4, 21, 17)";
    EXPECT_FALSE (isRed (plain.getPixelAt (40, 12)));

    CustomMenuItem chosen (squareIcon(), "Band pass", true);
    chosen.setSize (100, 25);
    const auto marked = tamberlo::test::paintAndSnapshot (chosen, "menu-row-selected");
    // This point near the right edge is clear of the icon, and both rows hold the same text, so
    // the difference comes from the selection.
    EXPECT_NE (marked.getPixelAt (95, 3), plain.getPixelAt (95, 3)) << "the selection tint";

    CustomMenuItem iconOnly (squareIcon(), {}, false);
    iconOnly.setSize (100, 25);
    const auto stretched = tamberlo::test::paintAndSnapshot (iconOnly, "menu-row-icon");
    // Without text the icon takes the row's width less 10 on each side: 100 - 2 * 10 = 80.
    EXPECT_EQ (redColumns (stretched, 12), 80) << "stretched into (10, 3, 80, 19)";
}

// The constructor's argument becomes the label's text, while the component's own name is fixed.
// The label is not a child of the box, so the box has to pass its width on to it when resized.
TEST_F (ChoiceBoxesTest, TextBoxNamesItsLabelAndPassesColoursOn)
{
    BW_ComboBox combo ("topology");
    EXPECT_EQ (combo.getName(), "BW combobox");
    EXPECT_EQ (combo.nameLabel.getName(), "namelabel");
    EXPECT_EQ (combo.nameLabel.getText(), "topology");
    EXPECT_EQ (combo.nameLabel.getParentComponent(), nullptr);
    EXPECT_FALSE (combo.nameLabel.isVisible());
    combo.setSize (120, 24);
    EXPECT_EQ (combo.nameLabel.getBounds().getWidth(), 120) << "as wide as the box";
    EXPECT_EQ (combo.nameLabel.getHeight(), 10);

    constexpr int someColourId = 0x7001234;
    combo.setColour (someColourId, juce::Colours::orchid);
    // Without children the loop below would pass unchecked. By default findColour does not ask the
    // parent, so the colour must have been set on each child itself.
    ASSERT_GT (combo.getNumChildComponents(), 0);
    for (auto* child : combo.getChildren())
        EXPECT_EQ (child->findColour (someColourId), juce::Colours::orchid);

    // The parameter is held weakly: one that goes is simply gone.
    auto parameter = std::make_unique<MidiParam> ("filter model", juce::NormalisableRange<float> (0.0f, 3.0f));
    combo.setParameter (parameter.get());
    EXPECT_EQ (combo.getParameter(), parameter.get());
    // One notification reaches the box while the parameter lives, then the parameter is deleted
    // with the box still attached. The later setParameter (nullptr) must not touch the deleted
    // object.
    parameter->sendSynchronousChangeMessage();
    parameter.reset();
    EXPECT_EQ (combo.getParameter(), nullptr);
    combo.setParameter (nullptr);
}

// The real popup: the rows are the menu's own, chosen as a click would.
TEST_F (ChoiceBoxesTest, PopupChoiceSelectsTheRowAndNotifiesOnceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::Component window;
    window.setSize (200, 100);
    window.addAndMakeVisible (*box);
    box->setBounds (10, 10, 80, 30);
    window.addToDesktop (0);
    window.setVisible (true);

    // The popup is a desktop window of its own and not part of this window, so all desktop
    // components are searched. The rows go away with their menu, so they are collected anew on
    // each call and no pointer is kept between menus.
    const auto rows = []
    {
        juce::Array<CustomMenuItem*> found;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (auto* row = dynamic_cast<CustomMenuItem*> (&c))
                found.add (row);
            for (auto* child : c.getChildren())
                walk (*child);
        };
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            walk (*juce::Desktop::getInstance().getComponent (i));
        return found;
    };
    // Calls mouseDown directly with an event made by hand. The popup follows later, so a click
    // that should open one is followed by pumping until its four rows exist.
    const auto click = [&]
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      box.get(), box.get(), juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 1, false);
        box->mouseDown (event);
    };

    click();
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return rows().size() == 4; }));
    ASSERT_TRUE (rows()[0]->selected);
    // Ends the menu with this row as its result. The selection arrives through the message loop,
    // hence the wait.
    rows()[2]->triggerMenuItem();
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return changes == 1; }));
    EXPECT_EQ (box->selectedIndex, 2) << "row 3";
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return counter.messages == 1; }));

    // The selected row, or a dismissed popup, changes nothing.
    click();
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return rows().size() == 4; }));
    EXPECT_TRUE (rows()[2]->selected);
    rows()[2]->triggerMenuItem();
    // There is no change to wait for this time, so the disappearance of the rows marks the end of
    // the menu.
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return rows().isEmpty(); }));
    click();
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return rows().size() == 4; }));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return rows().isEmpty(); }));
    // Lets a late callback arrive, which would raise the counts above 1.
    tamberlo::test::pumpPostedCalls();
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (counter.messages, 1);
    EXPECT_EQ (box->selectedIndex, 2);

    // Nothing to choose from: a click opens nothing.
    box->selectedIndex = 7;
    // The box does hold four items, but index 7 is past them, and that alone keeps the popup
    // closed.
    click();
    tamberlo::test::pumpPostedCalls();
    EXPECT_TRUE (rows().isEmpty());
    // False means that no menu was active, which also rules out a popup without rows.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    window.removeFromDesktop();
}
