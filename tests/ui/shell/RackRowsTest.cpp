/*
 * Drives the rows of an effects rack (plain rows, the container of control pages, effect rows and
 * effect panels) by direct calls such as keyPressed, buttonClicked, pluginMenuCallback and
 * mouseDown. The slot is what the parts share: the menu, a row or a panel loads into it or ejects
 * from it, and the checks then compare the slot with what the component shows. Removal of a row
 * and much of the loading finish on the message loop, so a test pumps before it judges the result.
 * Chains and slots are declared ahead of the components that use them, so they are destroyed after
 * them.
 */
#include "core/chain/EffectSlotTestSupport.h"
#include "core/processor/EditorRegistry.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "support/FactoryEffects.h"
#include "support/MessagePump.h"
#include "ui/shell/ControlsContainer.h"
#include "ui/shell/EffectPanel.h"
#include "ui/shell/EffectRowUI.h"
#include "ui/shell/ShellEvents.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
// A chain with control pages, as a player's chain offers them.
struct PagedHost : EffectsHost
{
    explicit PagedHost (juce::StringArray pageNames)
        : names (std::move (pageNames))
    {
    }
    juce::StringArray getControlNames() override { return names; }
    // Only index 0 yields a page. Other indexes give null, which lets a test click a button whose
    // page cannot be made. The 200-pixel width matters too: the container is later expected to be
    // 225 wide with this page in it.
    juce::Component* createControl (int index) override
    {
        ++pagesMade;
        if (index != 0)
            return nullptr;
        auto* page = new juce::Component ("first page");
        page->setSize (200, 100);
        return page;
    }
    juce::StringArray names;
    int pagesMade = 0;
};

// Owns its rows as a rack list does and removes one when the row asks.
struct RowOwner
{
    // Returns the row under its own type, so a caller can still reach members such as pageButtons,
    // while the list stores it as a DynamicControl.
    template <typename Row>
    Row& adopt (Row* row)
    {
        // From here the array owns the row; the parent component only shows it.
        rows.add (row);
        parent.addAndMakeVisible (row);
        // The callback captures this owner by address, so the owner must stay where it is for as
        // long as one of its rows can call back.
        row->onDeleteRequested = [this] (DynamicControl& r)
        {
            ++removals;
            parent.removeChildComponent (&r);
            // removeObject also deletes the row, so r must not be touched after this line. That is
            // why the parent lets go of it first, while it still exists.
            rows.removeObject (&r);
        };
        return *row;
    }
    // Declared before the rows and therefore destroyed after them: each row is deleted while its
    // parent is still alive.
    juce::Component parent;
    juce::OwnedArray<DynamicControl> rows;
    int removals = 0;
};

const juce::KeyPress deleteKey (juce::KeyPress::deleteKey);

// The drop test and the menu test look effects up in the shared list, so these two must be in it
// first. Calling this twice does no harm, because a KnownPluginList replaces a description it
// already has instead of adding a second one.
void addKnownBuiltIns()
{
    auto shared = MySharedData::getInstance();
    for (const auto typeId : { GraphicEQProcessor::typeId, DelayProcessor::typeId })
        shared->getKnownPlugins().addType (builtInDescription (typeId));
}

// Every item of the menu and its submenus, with the submenu's name in front.
void collectItems (const juce::PopupMenu& menu, juce::StringArray& texts, juce::Array<int>& ids, juce::Array<int>& ticked,
                   const juce::String& prefix = {})
{
    // Walks depth first and appends, so callers pass empty arrays. texts and ids grow together:
    // texts[i] and ids[i] describe the same item, which the search for "Delay" relies on.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // An item that opens a submenu is not recorded itself; it only lends its name to the path.
        // "ABC" inside "Sort By" becomes "Sort By/ABC".
        if (item.subMenu != nullptr)
            collectItems (*item.subMenu, texts, ids, ticked, prefix + item.text + "/");
        else if (! item.isSeparator)
        {
            texts.add (prefix + item.text);
            ids.add (item.itemID);
            if (item.isTicked)
                ticked.add (item.itemID);
        }
    }
}
} // namespace

// A row may not be destroyed while its own keyPressed is still running. The test therefore expects
// Delete to leave the row alive at first and the owner's callback to come once the message loop
// turns.
TEST (RackRowsTest, DeleteKeyLeavesTheRowToItsOwnerOnce)
{
    struct Case
    {
        const char* what;
        bool container;
        bool pageShown;
        int expectedRemovals;
    };
    // With a page open, Delete is used up by closing that page, so the owner hears nothing and the
    // container stays. Without a page the container acts like any other row.
    const Case cases[] = {
        { "free row", false, false, 1 },
        { "container without page", true, false, 1 },
        { "container with a page closes the page", true, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PagedHost host ({ "Mixing", "Transport" });
        RowOwner owner;
        DynamicControl* row = nullptr;
        if (c.container)
        {
            auto& container = owner.adopt (new ControlsContainer (&host));
            if (c.pageShown)
                container.buttonClicked (container.pageButtons[0]);
            row = &container;
        }
        else
        {
            row = &owner.adopt (new DynamicControl ("row"));
        }

        // The raw pointer dangles once the owner has deleted the row; the weak reference turns
        // null instead, so it can be asked afterwards.
        juce::WeakReference<DynamicControl> watched (row);
        // Two presses before the loop turns: the owner still removes the row only once.
        row->keyPressed (deleteKey, row);
        // The case with a page gets a single press. After the page has closed, a second one could
        // count as Delete on a container without a page, which asks for removal.
        if (c.expectedRemovals > 0)
            row->keyPressed (deleteKey, row);
        ASSERT_NE (watched.get(), nullptr) << "never deleted inside its own key callback";

        ASSERT_TRUE (pumpPostedCalls());
        EXPECT_EQ (owner.removals, c.expectedRemovals);
        // Checks both directions at once: the row is gone where a removal was expected and alive
        // where none was.
        EXPECT_EQ (watched.get() == nullptr, c.expectedRemovals > 0);
        if (c.pageShown)
        {
            ASSERT_NE (watched.get(), nullptr);
            // The cast is sound because pageShown is set only in the case that made a
            // ControlsContainer.
            EXPECT_EQ (static_cast<ControlsContainer*> (watched.get())->getPage(), nullptr);
            EXPECT_EQ (watched->getName(), "Control");
        }
    }
}

// Buttons are either all shown inside the container or all hidden, and page clicks change the
// container only when the host really delivers a page.
TEST (RackRowsTest, ControlsContainerLaysOutPagesForEveryHeight)
{
    struct Case
    {
        int height;
        bool buttonsShown;
    };
    // Below 44 pixels not one 20-pixel button fits under the 24-pixel header.
    const Case cases[] = { { 0, false }, { 20, false }, { 43, false }, { 44, true }, { 60, true }, { 150, true }, { 400, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("height " + juce::String (c.height));
        PagedHost host ({ "Mixing", "Transport", "Cues" });
        ControlsContainer container (&host);
        container.setSize (120, c.height);
        for (auto* b : container.pageButtons)
        {
            EXPECT_EQ (b->isVisible(), c.buttonsShown);
            // At height 44 the header leaves 44 - 24 = 20 pixels for three buttons. The checks
            // therefore accept any height from 1 pixel up, as long as the bottom edge stays inside
            // the container.
            if (c.buttonsShown)
            {
                EXPECT_GE (b->getHeight(), 1);
                EXPECT_LE (b->getBottom(), c.height);
            }
        }
    }

    PagedHost noPages ({});
    ControlsContainer empty (&noPages);
    empty.setSize (333, 150);
    EXPECT_EQ (empty.getWidth(), 333) << "no page names: the width is left alone";

    PagedHost paged ({ "Mixing", "Transport" });
    ControlsContainer container (&paged);
    // Button 1 asks the host for index 1, which returns null. The container has to cope with that
    // and still open page 0 on the next click.
    container.buttonClicked (container.pageButtons[1]);
    EXPECT_EQ (container.getPage(), nullptr) << "a page the host does not make changes nothing";
    container.buttonClicked (container.pageButtons[0]);
    ASSERT_NE (container.getPage(), nullptr);
    // The page is 200 wide and the container adds 25 to it. The name is taken from the page
    // component, not from the button's "Mixing".
    EXPECT_EQ (container.getWidth(), 225);
    EXPECT_EQ (container.getName(), "first page");
}

TEST (RackRowsTest, PluginMenuFollowsTheSortOrderAndItsResults)
{
    addKnownBuiltIns();
    // The sort order is static, shared by all chains, so it is remembered here and put back in the
    // last line for the tests that follow.
    const auto before = EffectsHost::getPluginMenuSortMethod();

    for (const auto method : { 1, 2, 3, 5 })
    {
        SCOPED_TRACE ("sort " + juce::String (method));
        EffectsHost::setPluginMenuSortMethod (method);
        juce::StringArray texts;
        juce::Array<int> ids, ticked;
        collectItems (EffectRowUI::createPluginMenu(), texts, ids, ticked);

        EXPECT_TRUE (texts.contains ("Manage Plugins"));
        for (const auto* sortName : { "Sort By/ABC", "Sort By/Category", "Sort By/Manufacturer", "Sort By/Folder" })
            EXPECT_TRUE (texts.contains (sortName)) << sortName;
        // Sort items have the id 1000 + method, so method 5 must tick 1005 and nothing else.
        // Comparing whole arrays also catches a second tick.
        EXPECT_EQ (ticked, juce::Array<int> { 1000 + method }) << "only the current order is ticked";
        // Some orders file the plug-ins under submenus: the item's own text ends the path.
        for (const auto* name : { "Graphic Equalizer", "Delay" })
        {
            bool found = false;
            // Accepts the bare name or a path that ends in it. The slash keeps an item whose name
            // merely ends in "Delay" from matching.
            for (const auto& t : texts)
                found = found || t == name || t.endsWith (juce::String ("/") + name);
            EXPECT_TRUE (found) << name << " in " << texts.joinIntoString ("|");
        }
    }

    EffectsHost chain;
    auto slot = chain.getSlot (0);
    // The loop above left the order at 5, so reading 2 afterwards proves that id 1002 was taken as
    // a sort choice and not as a plug-in.
    EffectRowUI::pluginMenuCallback (1002, slot.get());
    EXPECT_EQ (EffectsHost::getPluginMenuSortMethod(), 2);
    // 0 is what a PopupMenu reports when it is dismissed without a choice. Neither id may alter
    // the order or load anything.
    for (const auto ignored : { 0, 204 })
    {
        EffectRowUI::pluginMenuCallback (ignored, slot.get());
        EXPECT_EQ (EffectsHost::getPluginMenuSortMethod(), 2);
        EXPECT_FALSE (slot->hasEffect());
    }

    // The order is now 2, and ids may depend on it, so the menu is collected afresh into new
    // arrays before an id is picked.
    juce::StringArray texts;
    juce::Array<int> ids, ticked;
    collectItems (EffectRowUI::createPluginMenu(), texts, ids, ticked);
    // 0 stands for "not found" and is checked before use, since passing it on would look like a
    // dismissed menu.
    int delayId = 0;
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].endsWith ("Delay"))
            delayId = ids[i];
    ASSERT_NE (delayId, 0);
    EffectRowUI::pluginMenuCallback (delayId, slot.get());
    EXPECT_TRUE (pumpUntil ([&]
                            { return loadedName (*slot) == "Delay"; },
                            slowWorkLimitMs));

    EffectsHost::setPluginMenuSortMethod (before);
}

// The list keeps its registered rows only, yet a user can load every effect the factory
// builds from the menu, and each item loads the effect it names.
TEST (RackRowsTest, PluginMenuOffersEveryBuiltInTheFactoryMakes)
{
    auto shared = MySharedData::getInstance();
    // Other tests may have added descriptions to the shared list. Resetting it first makes the
    // count of registered rows below exact.
    shared->resetPluginList();
    juce::StringArray texts;
    juce::Array<int> ids, ticked;
    collectItems (EffectRowUI::createPluginMenu(), texts, ids, ticked);
    // An item id is turned into an index into this array, so it has to come from the same known
    // list, in the same state, as the menu above.
    const auto types = BuiltInEffectList::getMenuTypes (shared->getKnownPlugins());
    EXPECT_EQ (shared->getKnownPlugins().getNumTypes(), BuiltInEffectList::numRegisteredEffects);

    EffectsHost chain;
    int offered = 0;
    for (int typeId = 0; typeId <= highestEffectTypeIdTried; ++typeId)
    {
        if (! BuiltInEffectList::isMadeByFactory (typeId))
            continue;
        SCOPED_TRACE ("effect type " + juce::String (typeId));
        int itemId = 0;
        // Ids that belong to no plug-in, such as the sort items, give a negative index and are
        // passed over. The built-in check keeps out a foreign plug-in that happens to have the
        // same uniqueId.
        for (const auto id : ids)
            if (const auto index = juce::KnownPluginList::getIndexChosenByMenu (types, id);
                index >= 0 && types[index].uniqueId == typeId && BuiltInEffectList::isBuiltIn (types[index]))
                itemId = id;
        ASSERT_NE (itemId, 0) << "not in the menu: " << texts.joinIntoString ("|");
        ++offered;

        auto slot = chain.getSlot (0);
        EffectRowUI::pluginMenuCallback (itemId, slot.get());
        // Comparing the uniqueId as well means that an effect left from the previous turn cannot
        // end the wait early.
        EXPECT_TRUE (pumpUntil ([&]
                                { return slot->getEffect()->getBuiltIn() != nullptr
                                         && slot->getEffect()->getProcessorDescription().uniqueId == typeId; },
                                slowWorkLimitMs));
        slot->unload();
    }
    // Without this count the test would pass with nothing tested if the factory were to deny every
    // type.
    EXPECT_EQ (offered, 27);
}

// Follows one row through load, replacement and eject. A panel is tied to the processor it was
// made for, and it has to be gone by the time that processor is.
TEST (RackRowsTest, BuiltInPanelIsMadeOncePerProcessorAndDroppedBeforeItGoes)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (GraphicEQProcessor::typeId), "Graphic Equalizer"));

    auto row = std::make_unique<EffectRowUI> (slot);
    // The panel is checked right after a change of size, here and twice below. The sizes differ
    // each time because JUCE calls resized only when the bounds really change.
    row->setSize (250, 150);
    auto* first = row->getPanel();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (row->getPanelProcessor(), slot->getEffect()->getProcessor());
    EXPECT_TRUE (EffectRowUI::getOpenRows().contains (row.get()));
    row->setSize (300, 200);
    EXPECT_EQ (row->getPanel(), first) << "kept while the slot holds the same processor";

    // The slot holds the successor when the old processor is disposed of: the panel made for
    // the old one must go then, whatever the slot holds.
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (DelayProcessor::typeId), "Delay"));
    EXPECT_EQ (row->getPanel(), nullptr) << "no panel of a deleted processor";
    EXPECT_FALSE (EffectRowUI::getOpenRows().contains (row.get()));
    EXPECT_TRUE (slot->hasEffect()) << "resetting rows never unloads the new effect";

    // The replacement left the row without a panel; the next layout makes one for the new
    // processor.
    row->setSize (260, 160);
    ASSERT_NE (row->getPanel(), nullptr);
    EXPECT_EQ (row->getPanelProcessor(), slot->getEffect()->getProcessor());

    // "load" on a loaded slot ejects instead of showing the menu.
    row->buttonClicked (&row->loadButton);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! slot->hasEffect(); },
                            slowWorkLimitMs));
    EXPECT_EQ (row->getPanel(), nullptr);
    EXPECT_FALSE (EffectRowUI::getOpenRows().contains (row.get()));

    row.reset();
    // A destroyed row must leave the list altogether and not stay behind as a null entry.
    for (auto* open : EffectRowUI::getOpenRows())
        EXPECT_NE (open, nullptr);
}

TEST (RackRowsTest, ChainRackListsMixStripContainerAndOneRowPerSlot)
{
    EffectsHost chain;
    // Asking for index 2 is enough to bring slots 0 to 2 into being. With the mix strip and the
    // container that makes the five components expected below.
    chain.getSlot (2);
    juce::OwnedArray<juce::Component> list;
    chain.createUI (list);
    ASSERT_EQ (list.size(), 5);
    EXPECT_NE (dynamic_cast<EffectsHost::EffectsMixUI*> (list[0]), nullptr);
    EXPECT_NE (dynamic_cast<ControlsContainer*> (list[1]), nullptr);
    for (int i = 2; i < 5; ++i)
    {
        auto* row = dynamic_cast<EffectRowUI*> (list[i]);
        ASSERT_NE (row, nullptr);
        // Rows start at list index 2, so list[4] must show slot 2. The pointers are compared,
        // since equal-looking empty slots would prove nothing.
        EXPECT_EQ (row->getSlot(), chain.getSlot (i - 2).get());
    }

    EffectsReferencer link;
    EXPECT_EQ (link.getHostName(), "none");
    chain.setName ("Turntable 1");
    link.setHost (&chain);
    EXPECT_EQ (link.getHostName(), "Turntable 1");
    EffectsHost other;
    // Pinned only after the first setHost, so the link already has a host to hold on to when the
    // second call arrives.
    link.pinned = 1;
    link.setHost (&other);
    EXPECT_EQ (link.getHost(), &chain) << "a pinned link stays";
}

// One panel passes through all sizes in turn. The layout depends on the proportions, the room and,
// at the limits, on the layout before, so the order of the cases is part of the test.
TEST (RackRowsTest, EffectPanelLayoutsAcrossShapes)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    EffectPanel panel (slot);
    EXPECT_EQ (panel.selector.getShownText(), "<load>");
    EXPECT_GE (panel.paramSliders.size(), 2) << "the first layout makes the sliders the pad uses";

    struct Case
    {
        int w, h;
        EffectPanel::Layout expected;
    };
    // 100 x 100 has the ratio 1 and gives the pad; 40 x 200 has 0.2 and gives the list. 300 x 150
    // and 100 x 50 share the ratio 2, yet the smaller one turns compact. The two limit cases must
    // follow a compact case: right after the pad they would be expected to stay pad.
    const Case cases[] = {
        { 100, 100, EffectPanel::Layout::pad },
        { 40, 200, EffectPanel::Layout::sliderList },
        { 300, 150, EffectPanel::Layout::sliderList },
        { 100, 50, EffectPanel::Layout::compact },
        { 150, 100, EffectPanel::Layout::compact }, // exactly 1.5 keeps the last layout
        { 50, 100, EffectPanel::Layout::compact }, // exactly 0.5 too
        { 300, 100, EffectPanel::Layout::sliderList }, // no room for a slider row
        { 0, 0, EffectPanel::Layout::compact },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.getLayout(), c.expected);
        for (auto* s : panel.paramSliders)
            if (s->isVisible())
                EXPECT_GT (s->getHeight(), 0);
    }
    // The last case left the panel at 0 x 0, so this is a real change of size and brings the list
    // layout back.
    panel.setSize (300, 100);
    for (auto* s : panel.paramSliders)
        EXPECT_FALSE (s->isVisible()) << "a list without room shows no slider";

    panel.setSize (100, 100);
    EXPECT_TRUE (panel.pad.isVisible());
    // In a panel of 100 x 100 the pad ends at x = 96 and y = 81, which leaves 4 pixels on the
    // right and 19 below.
    EXPECT_EQ (panel.pad.getBounds(), juce::Rectangle<int> (19, 22, 77, 59));
}

TEST (RackRowsTest, EffectPanelLoadsOnlyKnownDrops)
{
    addKnownBuiltIns();
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    EffectPanel panel (slot);
    juce::Component source;

    // A drag carries the plug-in's identifier string as its description, and the panel accepts it
    // only if the known list has a match.
    const auto known = builtInDescription (DelayProcessor::typeId).createIdentifierString();
    const juce::DragAndDropTarget::SourceDetails unknown (juce::var ("VST3-Nothing-0-0"), &source, {});
    EXPECT_FALSE (panel.isInterestedInDragSource (unknown));

    const juce::DragAndDropTarget::SourceDetails dropped (juce::var (known), &source, {});
    ASSERT_TRUE (panel.isInterestedInDragSource (dropped));
    panel.itemDragEnter (dropped);
    // The highlight is kept as a component property. It goes on when the drag enters and must be
    // off again straight after the drop, before the effect has loaded.
    EXPECT_TRUE ((bool) panel.getProperties()["dragActive"]);
    panel.itemDropped (dropped);
    EXPECT_FALSE ((bool) panel.getProperties()["dragActive"]);
    EXPECT_TRUE (pumpUntil ([&]
                            { return loadedName (*slot) == "Delay"; },
                            slowWorkLimitMs));
    EXPECT_EQ (panel.selector.getShownText(), "Delay");
}

TEST (RackRowsTest, PadDragMovesTheFirstTwoParametersInOneGestureEach)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (DelayProcessor::typeId), "Delay"));
    EffectPanel panel (slot);
    // Square, so the panel takes its pad layout and the pad gets a real size. The mouse positions
    // below are fractions of that size.
    panel.setSize (100, 100);
    auto& pad = panel.pad;
    auto* x = slot->getParamIfExists (0);
    auto* y = slot->getParamIfExists (1);
    ASSERT_NE (x, nullptr);
    ASSERT_NE (y, nullptr);
    // The pad has to be bound to the slot's first two parameters before it is touched, or the
    // gesture checks would look at the wrong ones.
    ASSERT_EQ (pad.xParam.get(), x);
    ASSERT_EQ (pad.yParam.get(), y);

    pad.mouseDown (pressOn (pad, { (float) pad.getWidth() * 0.25f, (float) pad.getHeight() * 0.25f }));
    EXPECT_TRUE (x->isGestureActive());
    EXPECT_TRUE (y->isGestureActive());
    pad.mouseDrag (pressOn (pad, { (float) pad.getWidth() * 0.75f, (float) pad.getHeight() * 0.5f }));
    pad.mouseUp (pressOn (pad, { (float) pad.getWidth() * 0.75f, (float) pad.getHeight() * 0.5f }));
    EXPECT_FALSE (x->isGestureActive());
    EXPECT_FALSE (y->isGestureActive());
    // The pad is 77 pixels wide here, so one pixel is about 0.013 and the tolerance allows roughly
    // two. Only the end of the drag counts: 0.75 across, not the 0.25 of the press.
    EXPECT_NEAR (x->getNormalisedValue(), 0.75f, 0.03f);
    EXPECT_NEAR (y->getNormalisedValue(), 0.5f, 0.03f);
}

namespace
{
// A row or panel on the desktop, painting allowed, as in an open editor.
struct OnDesktop
{
    explicit OnDesktop (juce::Component& c)
        : shown (c)
        , shared (MySharedData::getInstance())
        , wasAllowed (shared->graphPaintingAllowed.load())
    {
        // Painting is allowed before the component appears, so that its first paint already goes
        // through.
        shared->graphPaintingAllowed.store (true);
        c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        c.setVisible (true);
    }
    ~OnDesktop()
    {
        // Undone in reverse: the window disappears before painting gets its old setting back. The
        // component must still exist here, so an OnDesktop is declared after what it shows.
        shown.removeFromDesktop();
        shared->graphPaintingAllowed.store (wasAllowed);
    }
    juce::Component& shown;
    // Must stay above wasAllowed: members are initialised in the order of declaration, and
    // wasAllowed is read through this pointer.
    std::shared_ptr<MySharedData> shared;
    bool wasAllowed;
};

// Waits for the shown row to paint, loads the graphic equaliser into its slot from elsewhere
// and waits for the row to show the equaliser's panel.
::testing::AssertionResult showsLoadedEqualizer (EffectRowUI& row, PluginReferencer& slot)
{
    // The row has to be ready before the load, so that the panel arrives through the slot's change
    // and not through the first layout. Each failing step returns its own message, which the
    // caller's ASSERT_TRUE prints.
    if (! pumpUntil ([&]
                     { return row.isReadyToPaint(); },
                     slowWorkLimitMs))
        return ::testing::AssertionFailure() << "never ready to paint";
    if (! loadIntoSlot (slot, builtInDescription (GraphicEQProcessor::typeId), "Graphic Equalizer"))
        return ::testing::AssertionFailure() << "the equaliser never loaded";
    if (! pumpUntil ([&]
                     { return row.loadButton.getToggleState() && row.getPanel() != nullptr; },
                     slowWorkLimitMs))
        return ::testing::AssertionFailure() << "no panel";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (RackRowsTest, RowRefreshesAndDeleteEjectsWithoutDeletingGui)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    RowOwner owner;
    auto& row = owner.adopt (new EffectRowUI (slot));
    // The row gets a window of its own, so it leaves the parent. The owner still owns it and still
    // listens for a delete request, which is what the test watches for.
    owner.parent.removeChildComponent (&row);
    row.setSize (250, 150);
    OnDesktop window (row);
    // Loaded from elsewhere: the slot's change message refreshes the row.
    ASSERT_TRUE (showsLoadedEqualizer (row, *slot));
    EXPECT_EQ (row.meter.getSource(), slot->getEffect());
    EXPECT_TRUE (row.presets.isVisible());
    EXPECT_EQ (row.getName(), "Graphic Equalizer");

    row.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&]
                            { return row.hasKeyboardFocus (false); },
                            slowWorkLimitMs));
    juce::WeakReference<DynamicControl> watched (&row);
    EXPECT_TRUE (row.keyPressed (deleteKey, &row));
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! slot->hasEffect(); },
                            slowWorkLimitMs));
    // Pumps once more so that a delete request posted by the key press would have reached the
    // owner before removals is read.
    ASSERT_TRUE (pumpPostedCalls());
    ASSERT_NE (watched.get(), nullptr) << "Delete ejects the effect, never deletes the row";
    EXPECT_EQ (owner.removals, 0);
    EXPECT_FALSE (row.loadButton.getToggleState());
    EXPECT_EQ (row.getPanel(), nullptr);
    EXPECT_EQ (row.meter.getSource(), nullptr);
    EXPECT_EQ (row.getName(), "Effect");
    // The panel had made the row far taller; the emptied row's load button, centred in it,
    // would lie below a rack's view.
    EXPECT_EQ (row.getBounds().withZeroOrigin(), juce::Rectangle<int> (250, 150)) << "back to the empty row's size";
}

// A loaded row of any width keeps "load" and "view" clear of the preset box and its buttons,
// and a row wide enough shows the box centred.
TEST (RackRowsTest, PresetButtonsLeaveLoadAndViewFreeAtEveryWidthGui)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    EffectRowUI row (slot);
    row.setSize (250, 150);
    OnDesktop window (row);
    ASSERT_TRUE (showsLoadedEqualizer (row, *slot));

    // 231 and 232 lie on either side of the width from which the box is expected in the centre.
    // Below that only the absence of overlap is checked.
    for (const auto width : { 141, 170, 200, 231, 232, 300, 450 })
    {
        SCOPED_TRACE (width);
        row.setSize (width, 200);
        for (juce::Component* top : { &row.loadButton, &row.viewButton })
            for (juce::Component* preset : { static_cast<juce::Component*> (&row.presets), static_cast<juce::Component*> (&row.saveButton),
                                             static_cast<juce::Component*> (&row.browseButton) })
                EXPECT_FALSE (top->getBounds().intersects (preset->getBounds()))
                    << top->getName() << " " << top->getBounds().toString() << " under " << preset->getName() << " " << preset->getBounds().toString();
        // At 232 the box starts at 232 / 2 - 50 = 66 and ends at 166.
        if (width >= 232)
            EXPECT_EQ (row.presets.getBounds(), juce::Rectangle<int> (width / 2 - 50, 3, 100, 17));
    }
}

TEST (RackRowsTest, EmptySlotPanelShowsNamelessDisabledControlsGui)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    EffectPanel panel (slot);
    // 60 x 240 has the ratio 0.25, so the panel takes the slider list, where each parameter has a
    // label to read.
    panel.setSize (60, 240);
    OnDesktop window (panel);
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel.isReadyToPaint(); },
                            slowWorkLimitMs));

    panel.refreshControls();
    EXPECT_EQ (panel.selector.getShownText(), "<load>");
    for (juce::Component* b : { static_cast<juce::Component*> (&panel.enableButton), static_cast<juce::Component*> (&panel.viewButton),
                                static_cast<juce::Component*> (&panel.browseButton) })
        EXPECT_FALSE (b->isEnabled());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE (panel.paramSliders.isEmpty());
    for (auto* s : panel.paramSliders)
    {
        EXPECT_FALSE (s->isEnabled());
        EXPECT_EQ (s->label.getShownName(), "-");
    }

    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (DelayProcessor::typeId), "Delay"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel.enableButton.isEnabled(); },
                            slowWorkLimitMs));
    for (auto* s : panel.paramSliders)
        EXPECT_TRUE (s->isEnabled());
}
