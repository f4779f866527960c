/*
 * Checks the preset combo box against real preset files on disk. The fixture takes its turn on the
 * shared preset folders, empties and refills them, then starts a processor and waits until it has
 * settled. A test then loads a preset, shows the box and reads the box's own text, ticks and menu,
 * so few checks depend on a popup being on screen. A user's choice is played by handing an id
 * found in the menu to handleMenuResult. Loads finish later than the call that starts them, so a
 * wait comes before the loaded name is checked.
 */
#include "effect_editors/GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/chain/EffectSlotTestSupport.h"
#include "core/shared/SharedConstants.h"
#include "support/SharedPresetsTurn.h"
#include "support/TestProcessor.h"
#include "ui/widgets/PresetsComboBox.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tamberlo::test;

namespace
{
// Builds root/Test/pack/name.fx, where "Test" is also the name the fixture gives its processor. An
// empty pack drops that level: "A" and "Apple" give Test/A/Apple.fx, no pack and "Aardvark" give
// Test/Aardvark.fx.
juce::File presetFile (const juce::File& root, const juce::String& pack, const juce::String& name)
{
    auto folder = root.getChildFile ("Test");
    if (pack.isNotEmpty())
        folder = folder.getChildFile (pack);
    return folder.getChildFile (name + ".fx");
}

// A preset of the test processor whose session sets its first knob.
void writePreset (const juce::File& file, const juce::String& name, float knob)
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("product_name", "Test", nullptr);
    // The debug text "Apricot - 1.5" takes its number from here.
    preset.setProperty ("product_version", 1.5, nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    juce::ValueTree session ("Test");
    session.setProperty ("Knob_0", knob, nullptr);
    preset.appendChild (session, nullptr);
    // The fixture has just deleted the whole tree, so the pack's folder must be made again before
    // the file can be written.
    file.getParentDirectory().createDirectory();
    preset.createXml()->writeTo (file);
}

// A copy of what a menu item showed, which stays valid after the box rebuilds its menu.
struct Row
{
    juce::String text;
    int id;
    bool ticked;
};

// The top level's sub-menus by title, each with its rows.
std::vector<std::pair<juce::String, std::vector<Row>>> packsOf (const juce::PopupMenu& menu)
{
    // Pairs in a vector rather than a map, because the order of the packs is itself under test. A
    // top-level item without a sub-menu still gets an entry, with no rows.
    std::vector<std::pair<juce::String, std::vector<Row>>> packs;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        std::vector<Row> rows;
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                rows.push_back ({ sub.getItem().text, sub.getItem().itemID, sub.getItem().isTicked });
        packs.emplace_back (item.text, rows);
    }
    return packs;
}

// Takes the first row with this text in any pack. A name that is missing gives 0, the id JUCE
// reports for a dismissed popup, so choosing it loads nothing and the caller's check of the name
// fails.
int idOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto& [pack, rows] : packsOf (menu))
        for (const auto& row : rows)
            if (row.text == text)
                return row.id;
    return 0;
}

// Counts over all packs together, so a second tick in another pack shows up too. Ticks on
// top-level items are not counted.
int tickedCount (const juce::PopupMenu& menu)
{
    int ticked = 0;
    for (const auto& [pack, rows] : packsOf (menu))
        for (const auto& row : rows)
            ticked += row.ticked ? 1 : 0;
    return ticked;
}

// The hue of the most saturated bright pixel: the text's.
float textHue (const juce::Image& image)
{
    // Starting below zero lets the first pixel win even in a black image. Only the left two thirds
    // of the width are searched, so nothing drawn at the right end can be taken for the text. Hues
    // run from 0 to 1.
    float best = -1.0f, hue = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() * 2 / 3; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto score = c.getSaturation() * c.getBrightness();
            if (score > best)
            {
                best = score;
                hue = c.getHue();
            }
        }
    return hue;
}

class PresetsComboBoxTest : public GraphWindowTest
{
protected:
    void SetUp() override
    {
        // The turn comes before the first deletion and is handed back as the last step of
        // TearDown, after the folders are gone again, so whoever enters next does not meet these
        // files.
        ASSERT_TRUE (sharedPresetsTurn.enter (slowWorkLimitMs));
        GraphWindowTest::SetUp();
        SharedConstants::userPresetsFolder().deleteRecursively();
        SharedConstants::sharedPresetsFolder().deleteRecursively();
        const auto user = SharedConstants::userPresetsFolder();
        writePreset (presetFile (user, "A", "Apple"), "Apple", 0.1f);
        writePreset (presetFile (user, "A", "Apricot"), "Apricot", 0.2f);
        writePreset (presetFile (user, "B", "Banana"), "Banana", 0.3f);
        // Outside every pack, in the shared folder (user files outside packs move into one).
        writePreset (presetFile (SharedConstants::sharedPresetsFolder(), {}, "Aardvark"), "Aardvark", 0.4f);

        // The files are already in place when the processor starts. Its name must match the folder
        // and product name written above. The default-preset flag is cleared before it becomes
        // master, as the tests count on no preset being loaded but their own.
        processor = std::make_unique<TestProcessor> (3, "Test");
        processor->loadDefaultPresetOnPrepare = false;
        processor->setAsMasterProcessor (true);
        ASSERT_TRUE (waitUntilMasterSettled (*processor));
    }

    void TearDown() override
    {
        // Popups are closed and posted calls run while the box still exists. The box then goes
        // before the processor, to which it was given a plain pointer.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpPostedCalls();
        box.reset();
        processor.reset();
        SharedConstants::userPresetsFolder().deleteRecursively();
        SharedConstants::sharedPresetsFolder().deleteRecursively();
        GraphWindowTest::TearDown();
        sharedPresetsTurn.exit();
    }

    void load (const juce::String& name)
    {
        // A failed ASSERT in here leaves this helper, not the calling test, which carries on with
        // the failure recorded.
        processor->loadPresetFile (name, true);
        ASSERT_TRUE (waitForStateLoad (*processor));
        ASSERT_EQ (processor->getLoadedPresetName(), name);
    }

    // A session restored over the loaded preset: it differs from the preset's own.
    void change()
    {
        auto session = processor->saveSession();
        // The preset file's session has no such property, so the restored session can't equal it,
        // while the preset's name stays loaded.
        session.setProperty ("tweak", 1, nullptr);
        juce::ValueTree state ("state");
        state.appendChild (session, nullptr);
        processor->LoadStateNode (state);
        ASSERT_TRUE (waitForStateLoad (*processor));
        // The name is fixed, so a test has to load "Apricot" before it calls this.
        ASSERT_EQ (processor->getLoadedPresetName(), "Apricot");
    }

    // The reference holds until the box is reset or shown anew. The menu is built by hand so that
    // it can be read without a click. EXPECT is used because ASSERT needs a function returning
    // void.
    PresetsComboBox& showBox()
    {
        box = std::make_unique<PresetsComboBox> (processor.get());
        EXPECT_TRUE (showOnWindow (*box, 200, 30));
        box->buildMenu();
        return *box;
    }

    void click()
    {
        box->mouseDown (mouseAt (*box, { 10.0f, 10.0f }, { 10.0f, 10.0f }, false));
        pumpPostedCalls();
    }

    // Members are destroyed from the last to the first, which also puts the box before its
    // processor.
    SharedPresetsTurn sharedPresetsTurn;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<PresetsComboBox> box;
};
} // namespace

// Packs in order, the presets outside them last under "No Pack", the loaded one ticked; a
// click opens the popup.
TEST_F (PresetsComboBoxTest, MenuListsPacksInOrderWithNoPackLastGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    load ("Apricot");
    auto& b = showBox();
    EXPECT_EQ (b.text, "Apricot");
    EXPECT_TRUE (b.isEnabled());

    const auto packs = packsOf (b.menu);
    ASSERT_EQ (packs.size(), 3u);
    EXPECT_EQ (packs[0].first, "A");
    EXPECT_EQ (packs[1].first, "B");
    EXPECT_EQ (packs[2].first, "No Pack");
    ASSERT_EQ (packs[0].second.size(), 2u);
    EXPECT_EQ (packs[0].second[0].text, "Apple");
    EXPECT_FALSE (packs[0].second[0].ticked);
    EXPECT_EQ (packs[0].second[1].text, "Apricot");
    EXPECT_TRUE (packs[0].second[1].ticked);
    ASSERT_EQ (packs[1].second.size(), 1u);
    EXPECT_EQ (packs[1].second[0].text, "Banana");
    ASSERT_EQ (packs[2].second.size(), 1u);
    EXPECT_EQ (packs[2].second[0].text, "Aardvark");
    EXPECT_EQ (tickedCount (b.menu), 1);
    // The flat list is sorted by name and ignores packs: "Aardvark" is last in the menu but at
    // index 0 here. A menu position is therefore no list index.
    EXPECT_EQ (processor->getPresetNames(), juce::StringArray ({ "Aardvark", "Apple", "Apricot", "Banana" })) << "the names the list lacked";

    paintAndSnapshot (b, "presets-combo");
    // Checked at once: a popup under a synthesised press may close itself on a later turn.
    box->mouseDown (mouseAt (*box, { 10.0f, 10.0f }, { 10.0f, 10.0f }, false));
    // Returns true if a menu was open, so this both checks the popup and closes it.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the popup was open";
    pumpPostedCalls();

    // "Show Debug" adds the preset's version, which then matches no name.
    shared->showDebug.store (true);
    // The flag matters during the rebuild alone; the text and ticks made with it stay in the box
    // after it is off.
    b.buildMenu();
    shared->showDebug.store (false);
    EXPECT_EQ (b.text, "Apricot - 1.5");
    EXPECT_EQ (tickedCount (b.menu), 0);
}

// Each item loads the preset it showed, also when the list gained a name that sorts before
// it after the menu was built (as a preset search does while the menu is open), and when a
// name added to the list while the menu was built sorted before items made earlier.
TEST_F (PresetsComboBoxTest, ChoosingAnItemLoadsThePresetItShowedGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    load ("Apricot");
    auto& b = showBox();

    // "Apple" comes before "Aardvark" in the menu and after it in the list, so an id taken from a
    // position in a half-filled list could load the wrong one.
    for (const auto* name : { "Apple", "Aardvark" })
    {
        SCOPED_TRACE (name);
        b.handleMenuResult (idOf (b.menu, name));
        ASSERT_TRUE (waitForStateLoad (*processor));
        EXPECT_EQ (processor->getLoadedPresetName(), name);
        EXPECT_EQ (processor->getCurrentPresetIndex(), processor->getPresetNames().indexOf (name));
    }

    // The id is taken before the list changes. "Aaa" then moves "Banana" from index 3 to 4 and
    // leaves "Apricot" at 3, which is what an id standing for the old index would load.
    const auto banana = idOf (b.menu, "Banana");
    const auto early = presetFile (SharedConstants::userPresetsFolder(), "B", "Aaa");
    writePreset (early, "Aaa", 0.9f);
    processor->addPresetFileToList (early);
    ASSERT_EQ (processor->getPresetNames()[0], "Aaa") << "the list moved under the menu";

    b.handleMenuResult (banana);
    ASSERT_TRUE (waitForStateLoad (*processor));
    EXPECT_EQ (processor->getLoadedPresetName(), "Banana");

    b.handleMenuResult (0);
    b.handleMenuResult (999);
    pumpPostedCalls();
    EXPECT_EQ (processor->getLoadedPresetName(), "Banana") << "dismissed or unknown items load nothing";
}

// A changed preset reads "*name*" in the text colour turned by a tenth of the hue circle and
// is not ticked.
TEST_F (PresetsComboBoxTest, ChangedPresetShowsStarsTintedAndUntickedGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    load ("Apricot");
    window.setColour (10006, juce::Colour (0xffff2020)); // the text colour, saturated so a hue turn shows
    auto& b = showBox();
    const auto plainHue = textHue (paintAndSnapshot (b, "presets-combo-loaded"));

    change();
    b.buildMenu();
    EXPECT_EQ (b.text, "*Apricot*");
    EXPECT_EQ (tickedCount (b.menu), 0);
    EXPECT_EQ (packsOf (b.menu).size(), 3u);

    const auto changedHue = textHue (paintAndSnapshot (b, "presets-combo-changed"));
    // The red set above has hue 0, so a tenth of a turn ends near 0.1 without wrapping, and a
    // plain difference will do.
    EXPECT_NEAR (changedHue - plainHue, 0.1f, 0.03f);
}

TEST_F (PresetsComboBoxTest, ProcessorWithoutPacksOpensNoMenuGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // The processor settled with the files present; they go before the box first builds its menu,
    // and no preset is loaded.
    SharedConstants::userPresetsFolder().deleteRecursively();
    SharedConstants::sharedPresetsFolder().deleteRecursively();
    auto& b = showBox();
    EXPECT_EQ (b.menu.getNumItems(), 0);
    click();
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    paintAndSnapshot (b, "presets-combo-empty");
    EXPECT_EQ (b.text, " presets ") << "what the paint shows for no preset";
}

// While a loader holds the preset lock the click shows nothing, and the text is already current.
TEST_F (PresetsComboBoxTest, HeldPresetLockShowsNothingButTheCurrentTextGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    load ("Apricot");
    auto& b = showBox();
    change();
    // Emptied so that the text found later must come from the click.
    b.text = {};

    // The loader thread reports through held that it has the preset lock, then keeps it until
    // release is set. One condition variable serves both directions, since each side waits for its
    // own flag.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread loader ([&]
                        {
                            const InternalPlugin::PresetListTryLock lock (*processor);
                            std::unique_lock<std::mutex> sl (m);
                            held = lock.isLocked();
                            cv.notify_all();
                            cv.wait (sl, [&] { return release; }); });
    {
        // The scope gives the mutex back, as this thread locks it again to set release.
        std::unique_lock<std::mutex> sl (m);
        cv.wait (sl, [&]
                 { return held; });
    }

    click();
    EXPECT_EQ (b.text, "*Apricot*");
    // showBox had filled the menu with three packs, so the click has emptied it.
    EXPECT_EQ (b.menu.getNumItems(), 0);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    {
        std::lock_guard<std::mutex> sl (m);
        release = true;
    }
    cv.notify_all();
    // The preset lock is freed when the thread's function ends, so the rebuild has to wait for the
    // join.
    loader.join();

    b.buildMenu();
    EXPECT_EQ (packsOf (b.menu).size(), 3u) << "the next rebuild after the loader";
}

#ifdef TAMBERLO_TEST_GAIN_VST3
// On a rack row: the hosted test plug-in's one program has no name.
TEST_F (PresetsComboBoxTest, HostedPluginListsItsUnnamedProgramGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, scanTestGain(), "TestGain"));

    // The box is built on a rack slot here instead of the fixture's processor.
    box = std::make_unique<PresetsComboBox> (slot.get());
    ASSERT_TRUE (showOnWindow (*box, 200, 30));
    box->buildMenu();
    EXPECT_TRUE (box->isEnabled());
    ASSERT_EQ (box->menu.getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator it (box->menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "program");
    // Item ids start at 1 because 0 means dismissed; id 1 stands for program 0.
    EXPECT_EQ (it.getItem().itemID, 1);
    EXPECT_TRUE (it.getItem().isTicked);
    box->handleMenuResult (1);
    EXPECT_EQ (slot->getEffect()->getProcessor()->getCurrentProgram(), 0);
    paintAndSnapshot (*box, "presets-combo-rack-row");

    slot->unload();
    // Unloading finishes on a later turn, so calls are pumped until the slot has no processor.
    ASSERT_TRUE (pumpUntil ([&]
                            { return slot->getEffect()->getProcessor() == nullptr; }));
    box->buildMenu();
    EXPECT_FALSE (box->isEnabled()) << "an empty slot";
    // The slot and its host are locals, while the box belongs to the fixture and would outlive
    // them.
    box.reset();
}
#endif

// The height is cut to half the width, 80 to 50 at a width of 100, and a lower one of 30 is kept.
TEST_F (PresetsComboBoxTest, HeightKeptToHalfTheWidth)
{
    PresetsComboBox b (processor.get());
    b.setSize (100, 80);
    EXPECT_EQ (b.getHeight(), 50);
    b.setSize (100, 30);
    EXPECT_EQ (b.getHeight(), 30);
}
