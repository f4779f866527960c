/*
 * Tests the parameter popup menu from three sides. Some tests build the menu and flatten it into
 * rows to compare texts, ids, ticks and order; some pass ids straight to the result handlers and
 * read the parameter afterwards; the Gui ones open the real popup and choose rows by keyboard. The
 * item id ties these together: the menu encodes a choice in it and the handler decodes it again.
 * The keyboard tests count down presses from the top, so adding, removing or moving a row in the
 * menu changes which item they choose.
 */
#include "ParamControlTestSupport.h"

#include "parameters/ObjectWithParamArray.h"
#include "ui/widgets/CustomMenuItem.h"
#include "ui/widgets/ParameterMenu.h"

using namespace tamberlo::test;

namespace
{
// A copy of what the tests need from one menu item, so it stays valid after the menu, often a
// temporary, is gone. Depth is 0 at the top level and grows by one with each submenu.
struct MenuRow
{
    int id;
    juce::String text;
    bool ticked, header, separator, hasSubMenu;
    int depth;
};

// Appends each row followed at once by the rows of its submenu, so an index into the result counts
// nested rows too.
void collectRows (const juce::PopupMenu& menu, int depth, std::vector<MenuRow>& rows)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        auto text = item.text;
        bool ticked = item.isTicked;
        // Custom items keep their text and tick in the component, so those take the place of the
        // item's own.
        if (auto* custom = dynamic_cast<CustomMenuItem*> (item.customComponent.get()))
        {
            text = custom->text;
            ticked = custom->selected;
        }
        rows.push_back ({ item.itemID, text, ticked, item.isSectionHeader, item.isSeparator, item.subMenu != nullptr, depth });
        if (item.subMenu != nullptr)
            collectRows (*item.subMenu, depth + 1, rows);
    }
}

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    collectRows (menu, 0, rows);
    return rows;
}

// Returns the first row with exactly this text, or null. The pointer leads into `rows` and is good
// only until that vector is reassigned or goes.
const MenuRow* findRow (const std::vector<MenuRow>& rows, const juce::String& text)
{
    for (const auto& r : rows)
        if (r.text == text)
            return &r;
    return nullptr;
}

class ParameterMenuTest : public ParamControlTest
{
};
} // namespace

// With both modes on offer each quantisation menu is titled by its kind; with one alone the title
// is plain "Quantization". Since findRow compares whole texts, "Beat Quantization" does not count
// as "Quantization".
TEST_F (ParameterMenuTest, QuantisationTitlesFollowTheModesOffered)
{
    struct Case
    {
        bool beat, pitch;
        std::vector<juce::String> titles, absent;
    };
    const Case cases[] = {
        { true, true, { "Beat Quantization", "Pitch Quantization" }, { "Quantization" } },
        { true, false, { "Quantization" }, { "Beat Quantization", "Pitch Quantization", "Base Key" } },
        { false, true, { "Quantization", "Base Key" }, { "Beat Quantization", "Pitch Quantization" } },
        { false, false, {}, { "Quantization", "Base Key" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.beat ? "beat " : "") + (c.pitch ? "pitch" : ""));
        // A new parameter for every case, so no mode carries over from the one before.
        MidiParam p ("Pitch", juce::NormalisableRange<float> (0.0f, 1.0f));
        if (c.beat)
            p.setQuantisedRange (ParameterValueObject::beatMode, { 0.0f, 4.0f }, 0, 0);
        if (c.pitch)
            p.setQuantisedRange (ParameterValueObject::pitchMode, { -24.0f, 24.0f }, 0, 1);
        const auto rows = rowsOf (buildParameterMenu (&p, false));
        for (const auto& t : c.titles)
            EXPECT_NE (findRow (rows, t), nullptr) << t;
        for (const auto& t : c.absent)
            EXPECT_EQ (findRow (rows, t), nullptr) << t;
        ASSERT_NE (findRow (rows, "Learn"), nullptr);
        EXPECT_EQ (findRow (rows, "Mix Mods")->id, ParameterMenu::modsId);
        EXPECT_EQ (findRow (rows, "Invert")->id, ParameterMenu::invertId);
    }
}

// The masks overlap: 669 and 1257 have bits in common, and both are contained in 4095. Ticking by
// shared bits would mark several rows, so a row may be ticked only when its whole mask is equal.
TEST_F (ParameterMenuTest, PitchScaleTicksOnlyItsOwnMask)
{
    for (const auto& [mask, name] : { std::pair<int, const char*> { 1257, "min blue" }, { 669, "maj blue" }, { 4095, "semis" } })
    {
        SCOPED_TRACE (name);
        int ticked = 0;
        for (const auto& row : rowsOf (buildQuantisationMenu (mask, true)))
        {
            ticked += row.ticked ? 1 : 0;
            if (row.ticked)
            {
                EXPECT_EQ (row.text, name);
                // The id is the mask added to a base, which lets the handler get the mask back by
                // subtraction.
                EXPECT_EQ (row.id, ParameterMenu::pitchFirstId + mask);
            }
        }
        EXPECT_EQ (ticked, 1);
    }
    // The same builder with false gives the beat menu, where value 0 ticks the first row and the
    // row at index 3 has id 50004.
    const auto beat = rowsOf (buildQuantisationMenu (0, false));
    ASSERT_EQ (beat.size(), 6u);
    EXPECT_TRUE (beat[0].ticked) << "none";
    EXPECT_EQ (beat[3].id, 50004);
    EXPECT_EQ (beat[3].text, "triplets");
}

// A parameter named "crossfade" gets its own wording for the invert row, with the same tick. The
// second half compares the menu with and without its debug block, which the builder's last
// argument switches on.
TEST_F (ParameterMenuTest, CrossfadeAndAdministratorRows)
{
    MidiParam fade ("crossfade", juce::NormalisableRange<float> (0.0f, 1.0f));
    fade.setInverted (true);
    auto rows = rowsOf (buildParameterMenu (&fade, false));
    ASSERT_NE (findRow (rows, "Hamster Style (inverted)"), nullptr);
    EXPECT_TRUE (findRow (rows, "Hamster Style (inverted)")->ticked);
    EXPECT_EQ (findRow (rows, "Invert"), nullptr);

    // Ids 1111 to 1120 are those of the debug block. Separators inside submenus are allowed, hence
    // the test on depth.
    for (const auto& r : rows)
    {
        EXPECT_FALSE (r.id >= 1111 && r.id <= 1120) << r.text;
        EXPECT_FALSE (r.separator && r.depth == 0) << "no debug block, no separator after it";
    }

    rows = rowsOf (buildParameterMenu (&param (0), true));
    std::vector<int> debugIds;
    for (const auto& r : rows)
        if (r.depth == 0 && r.id >= 1111 && r.id <= 1120)
            debugIds.push_back (r.id);
    // Compared as a whole, so the order counts as well as the set of ids.
    EXPECT_EQ (debugIds, std::vector<int> ({ 1111, 1112, 1113, 1114, 1115, 1120 }));
    // The six debug rows take up indexes 0 to 5, which puts the separator that ends the block at
    // 6.
    EXPECT_TRUE (rows[6].separator);
    EXPECT_EQ (rows[1].text, "range: [0 1] / [0 1]");
}

// Mapping rows do nothing; however many there are, none may act as another item.
TEST_F (ParameterMenuTest, LearnedMappingRowsHaveIdsOfTheirOwn)
{
    auto& p = param (0);
    for (int cc = 0; cc < 12; ++cc)
        p.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, cc, 64), {}));
    auto& slider = makeSlider (60, 60);

    const auto rows = rowsOf (buildParameterMenu (&p, false));
    std::set<int> others;
    std::vector<int> mappingIds;
    // Headers, separators and rows that only open a submenu are passed over, leaving the rows that
    // can be chosen.
    for (const auto& r : rows)
    {
        if (r.header || r.separator || r.hasSubMenu)
            continue;
        if (r.text.startsWith ("Controller"))
            mappingIds.push_back (r.id);
        else
            others.insert (r.id);
    }
    // Mapping rows are recognised by how their text begins. Were the wording to change, they would
    // land in `others` and this count would stop the test.
    ASSERT_EQ (mappingIds.size(), 12u);
    EXPECT_EQ (findRow (rows, "Midi Map")->id, ParameterMenu::midiMapId);
    for (int id : mappingIds)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (others.count (id), 0u);
        // Even if such a row is chosen, nothing may follow: no inversion, no link viewer, no
        // mapping added or removed.
        BW_Slider::handleMenuResult (id, &slider);
        EXPECT_FALSE (p.isInverted());
        EXPECT_EQ (slider.getModLinkViewer(), nullptr);
        EXPECT_EQ (p.getMappings().size(), 12);
    }
}

// Runs the same ids through both handlers, which have to leave their parameter in the same state.
TEST_F (ParameterMenuTest, ShareActionsLearnQuantiseAndInvert)
{
    auto& p = param (0);
    p.setQuantisedRange (ParameterValueObject::pitchMode, { 0.0f, 24.0f }, 0, 1);
    auto& slider = makeSlider (60, 60);
    MidiParam node ("Band", juce::NormalisableRange<float> (0.0f, 1.0f));
    node.setQuantisedRange (ParameterValueObject::pitchMode, { 0.0f, 24.0f }, 0, 1);

    // The slider's handler and a graph node's.
    const std::vector<std::function<void (int, MidiParam&)>> handlers = {
        [&] (int id, MidiParam&)
        { BW_Slider::handleMenuResult (id, &slider); },
        [&] (int id, MidiParam& target)
        { handleParameterMenuResult (id, &target, nullptr); },
    };
    for (size_t h = 0; h < handlers.size(); ++h)
    {
        SCOPED_TRACE (h == 0 ? "slider" : "graph node");
        // The slider's handler ignores the parameter passed to it and acts on the one the slider
        // is bound to, so the first round has to check `p`.
        auto& target = h == 0 ? p : node;
        handlers[h](60001, target);
        // 60001 stands for base key 1.
        EXPECT_EQ (target.getValueObject()->getRangeMode (ParameterValueObject::pitchMode).baseKey, 1) << "C#";
        handlers[h](ParameterMenu::pitchFirstId + 1257, target);
        EXPECT_EQ (target.getValueObject()->getPitchQuantisation(), 1257);
        handlers[h](ParameterMenu::invertId, target);
        EXPECT_TRUE (target.isInverted());
        // The same id a second time switches back: it toggles and does not set.
        handlers[h](ParameterMenu::invertId, target);
        EXPECT_FALSE (target.isInverted());

        handlers[h](MidiLearner::addKeyboardTriggerId, target);
        EXPECT_TRUE (target.isKeyLearning());
        // While learning is on, the next key is taken as the trigger, and handleKey reports it as
        // used.
        EXPECT_TRUE (target.handleKey (juce::KeyPress ('q', {}, 'q'), true));
        EXPECT_EQ (target.getMappedKey().getKeyCode(), 'q');

        // JUCE reports 0 for a menu dismissed without a choice. Neither that nor a negative id
        // belongs to an item, and the handlers just have to return.
        handlers[h](0, target);
        handlers[h](-5, target);
    }
}

// Value items encode the real value in their id; a measure or more decodes too.
TEST_F (ParameterMenuTest, EveryValueItemIdSetsItsValue)
{
    auto& p = param (0);
    p.setQuantisedRange (ParameterValueObject::beatMode, { 0.0f, 16.0f }, 0, 0);
    p.setBeatQuantisation (3);
    auto& slider = makeSlider (60, 60);
    for (const double v : { 1.0 / 64.0, 0.25, 0.5, 1.0, 2.0, 4.0, 16.0 })
    {
        SCOPED_TRACE (v);
        // 0.125 is not among the values tried, so every pass has to move the parameter to succeed.
        p.setRealValue (0.125f);
        const auto id = ParameterMenu::valueItemId (v);
        // 0.25 gives 25000 + 100000 + 200000 = 325000, and 16 gives 1900000. For 1/64 the product
        // 1562.5 is rounded up and the id is 301563, which decodes to 0.01563; the tolerance below
        // covers that loss.
        EXPECT_EQ (id, (int) std::round (v * 100000 + 100000) + 200000);
        BW_Slider::handleMenuResult (id, &slider);
        EXPECT_NEAR (p.getRealValue(), v, 1.0e-4);
        // Setting a value from the menu must not leave a gesture open.
        EXPECT_FALSE (p.isGestureActive());
    }
}

// Re-pointing through the link source: a stale index is not made up.
TEST_F (ParameterMenuTest, LinkSourceRepointsToParametersThatExist)
{
    auto own = std::make_unique<MidiParam> ("Mod Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    BW_Slider slider (own.get());
    slider.linkSource = processor.get();
    const auto listed = rowsOf (slider.buildLinkMenu (own.get()));
    // One row for each of the processor's three parameters. The row at index 1 has id 30001, so
    // the id is 30000 plus the parameter's index.
    ASSERT_EQ (listed.size(), 3u);
    EXPECT_EQ (listed[1].id, 30001);

    BW_Slider::handleMenuResult (30001, &slider);
    // Both now share one value object, so the link is a common value and not a copy of it.
    EXPECT_EQ (own->getValueObject(), param (1).getValueObject());
    EXPECT_EQ (own->getName(), "Mod Target") << "names starting with Mod stay";

    const auto count = processor->getNumParams();
    // Id 30050 asks for parameter 50, which does not exist. No parameter may be created for it,
    // and the earlier link to parameter 1 stays.
    BW_Slider::handleMenuResult (30000 + 50, &slider);
    EXPECT_EQ (processor->getNumParams(), count);
    EXPECT_EQ (own->getValueObject(), param (1).getValueObject());
}

// The real popup: the base key row chosen with the keyboard.
TEST_F (ParameterMenuTest, BaseKeyChosenInThePopupGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& p = param (0);
    // Pitch is the only mode set, which gives the menu its Base Key row and puts it third.
    p.setQuantisedRange (ParameterValueObject::pitchMode, { 0.0f, 24.0f }, 0, 1);
    auto& knob = makeSlider (60, 60);
    showOnWindow (knob);

    knob.mouseDown (mouse (knob, { 30, 30 }, { 30, 30 }, juce::ModifierKeys::rightButtonModifier));
    // Learn, Quantization, Base Key: the third row, its second key.
    ASSERT_TRUE (pressInMenu ({ juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey }));
    // The right key opened the submenu with its first key highlighted, so one step down reaches
    // the second, base key 1.
    ASSERT_TRUE (chooseRow (1));
    // The choice is handled through the message loop and may arrive after the menu has closed,
    // hence the second wait.
    EXPECT_TRUE (pumpUntil ([&]
                            { return p.getValueObject()->getRangeMode (ParameterValueObject::pitchMode).baseKey == 1; }));
}

TEST_F (ParameterMenuTest, KeyboardTriggerChosenInThePopupMapsTheNextKeyGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& p = param (0);
    auto& knob = makeSlider (60, 60);
    showOnWindow (knob);

    knob.mouseDown (mouse (knob, { 30, 30 }, { 30, 30 }, juce::ModifierKeys::rightButtonModifier));
    // One step down highlights "Learn", the first row, and the right key opens its submenu.
    ASSERT_TRUE (pressInMenu ({ juce::KeyPress::downKey, juce::KeyPress::rightKey }));
    // One step down from the submenu's first row is the keyboard trigger.
    ASSERT_TRUE (chooseRow (1));
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.isKeyLearning(); }));
    EXPECT_TRUE (p.handleKey (juce::KeyPress ('k', {}, 'k'), true));
    EXPECT_EQ (p.getMappedKey().getKeyCode(), 'k');
}

// The slider's popup carries the debug block only for the administrator account: its sixth
// row is then "DEBUG Param"; without it the third row is "Invert".
TEST_F (ParameterMenuTest, AdministratorRowsOnlyForTheAdministratorGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& p = param (0);
    auto& knob = makeSlider (60, 60);
    showOnWindow (knob);
    const auto rightClick = [&]
    { knob.mouseDown (mouse (knob, { 30, 30 }, { 30, 30 }, juce::ModifierKeys::rightButtonModifier)); };

    rightClick();
    // A menu opened by a click starts with nothing highlighted, so three steps reach the third
    // row, not the fourth.
    ASSERT_TRUE (chooseRow (3));
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.isInverted(); }));
    EXPECT_FALSE (p.getValueObject()->isDebug());
    // Set back, so that the last check can tell whether the second popup inverted the parameter as
    // well.
    p.setInverted (false);

    shared->setAdministratorAccounts ({ "admin@tamberlo.example" });
    // The account counts as administrator once its address is in the list set above, and the next
    // right click then builds a menu with the debug block.
    shared->getUserData().setProperty ("email", "admin@tamberlo.example", nullptr);
    ASSERT_TRUE (shared->isDeveloperAccount());
    rightClick();
    ASSERT_TRUE (chooseRow (6));
    EXPECT_TRUE (pumpUntil ([&]
                            { return p.getValueObject()->isDebug(); }));
    EXPECT_FALSE (p.isInverted());
    // The account details sit in the shared data and not in the processor, so they are taken out
    // again here.
    shared->getUserData().removeProperty ("email", nullptr);
    shared->setAdministratorAccounts ({});
}
