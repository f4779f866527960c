/*
 * Runs the two-column result area of the browser: pack tiles on the left and the selected pack's
 * presets or clips on the right, both fed from the shared "results" tree. Changes to that tree
 * reach the listener callbacks, which post the work to the message thread, where addPacks() and
 * setItems() turn trees into tiles and rows. Presses are caught by the outer component, traced to
 * a tile or row, and change the selection and the web client's query. Scrolling near an end, or a
 * list too short to scroll, asks that client for the next page. Posted work and purchase callbacks
 * hold safe pointers, so they do nothing once their component is gone.
 */
#include "ui/store/SearchCols.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "online/LibraryManager.h"
#include "online/WebCacheFiles.h"
#include "ui/store/PresetBrowserLayout.h"
#include "ui/store/SearchLayout.h"

namespace searchcols
{
// A pack keeps its items under "presets" or, failing that, under "clips". With neither child the
// result is an invalid tree, which callers test before using it.
juce::ValueTree itemListOf (const juce::ValueTree& pack)
{
    const auto presets = pack.getChildWithName ("presets");
    return presets.isValid() ? presets : pack.getChildWithName ("clips");
}

// Presets carry "name" and clips "title". A child with neither gets no row, so a row's index may
// be smaller than its child's index in the list.
bool isNamed (const juce::ValueTree& item)
{
    return item.hasProperty ("name") || item.hasProperty ("title");
}

juce::File cacheFileOf (const juce::ValueTree& item)
{
    return API_Adaptor::urlToLocalFile (getItemLink (item).toString (true), false);
}
} // namespace searchcols

using namespace searchcols;

void showTreeInfoMenu (const juce::ValueTree& tree)
{
    // Entries are added disabled and without a callback: the menu only shows values and changes
    // nothing.
    const auto line = [] (const juce::ValueTree& t, int i)
    { return t.getPropertyName (i).toString() + " : " + t.getProperty (t.getPropertyName (i)).toString(); };
    juce::PopupMenu menu;
    for (const auto& child : tree)
    {
        juce::PopupMenu sub;
        for (int i = 0; i < child.getNumProperties(); ++i)
            sub.addItem (line (child, i), false, false, nullptr);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    for (int i = 0; i < tree.getNumProperties(); ++i)
        menu.addItem (line (tree, i), false, false, nullptr);
    menu.showMenuAsync (juce::PopupMenu::Options());
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* ownerToUse)
    : owner (ownerToUse)
{
    packViewport.setViewedComponent (&packColumn, false);
    presetViewport.setViewedComponent (&presetColumn, false);
    // Only vertical bars are enabled. This object listens to both, because scrolling to an end is
    // what loads more.
    for (auto* viewport : { &packViewport, &presetViewport })
    {
        addAndMakeVisible (*viewport);
        viewport->getVerticalScrollBar().addListener (this);
        viewport->setScrollBarsShown (true, false);
    }
    removeMouseListener (this);
    // Passing true also delivers events of nested children, which is how presses on rows, tiles
    // and their buttons reach mouseDown() here.
    addMouseListener (this, true);
    packViewport.setScrollBarPosition (false, true);
    libraryClient = &sharedData->getLibraryManager().getWebClient();
    // Callbacks capture this safe pointer instead of a raw this; it turns null when the component
    // is destroyed.
    self = this;
}

SearchCols::~SearchCols()
{
    for (auto* viewport : { &packViewport, &presetViewport })
        viewport->getVerticalScrollBar().removeListener (this);
    removeMouseListener (this);
}

SearchLayout* SearchCols::getBrowser() const
{
    return findParentComponentOfClass<SearchLayout>();
}

// Splits the width 40 to 60, so 500 px gives 200 and 300. The height handed to each column is
// provisional: the column's own resized() replaces it with the height of its content. That is
// called explicitly because setBounds() does not call it when the size stays the same.
void SearchCols::resized()
{
    const int packWidth = (int) ((float) getWidth() * 0.4f);
    packViewport.setBounds (0, 0, packWidth, getHeight());
    presetViewport.setBounds (packWidth, 0, getWidth() - packWidth, getHeight());
    const int thickness = packViewport.getScrollBarThickness();
    const auto barWidth = [thickness] (juce::Viewport& v)
    { return v.getVerticalScrollBar().isVisible() ? thickness : 0; };
    packColumn.setBounds (thickness + 4, 0, packViewport.getWidth() - 4 - barWidth (packViewport), getHeight());
    packColumn.resized();
    presetColumn.setBounds (4, 0, presetViewport.getWidth() - 4 - barWidth (presetViewport), getHeight());
    presetColumn.resized();
}

// Adds tiles for new packs, then rebuilds the rows of the selected pack, whose list may have grown
// with the same results. Without a "packs" child nothing changes.
void SearchCols::refreshFromResults()
{
    const auto packs = results.getChildWithName ("packs");
    if (! packs.isValid())
        return;
    packColumn.addPacks (packs);
    if (packColumn.selectedPack.isValid())
    {
        const auto list = itemListOf (packColumn.selectedPack);
        if (list.isValid())
            presetColumn.setItems (list);
        fillPresetsIfRoom();
    }
}

// Asks for more while the rows do not fill the viewport, since without a scroll bar
// scrollBarMoved() could never do so. With a "preset_count" of 40, 15 children shown and no bar, a
// request goes out; once 40 are shown it stops. A pack without a count is taken to hold at least
// one item, so an empty list still triggers a request.
void SearchCols::fillPresetsIfRoom()
{
    const auto& pack = packColumn.selectedPack;
    const int shown = presetColumn.list.isValid() ? presetColumn.list.getNumChildren() : 0;
    const int have = pack.getChildWithName ("presets").getNumChildren();
    const int total = juce::jmax ((int) pack.getProperty ("preset_count", 1), have);
    if (presetViewport.getVerticalScrollBar().isVisible() || total <= shown)
        return;
    const int id = pack.getProperty ("id", -1);
    auto& query = libraryClient->query;
    // The next page is right only if the running query already describes this list: a text search
    // for a pack without an id, or a plain query for this pack's id. Otherwise the selected tile
    // starts its own query from page 1.
    if (id == -1 && query.text.isNotEmpty())
        libraryClient->nextPage();
    else if (query.packId == id && query.text.isEmpty())
        libraryClient->nextPage();
    else
        for (auto* tile : packColumn.items)
            if (tile->selected)
            {
                tile->explore();
                break;
            }
}

void SearchCols::requestDownload (const juce::URL& link)
{
    // The enclosing browser handles the download when there is one; the web client is used
    // directly only when this component stands outside a browser.
    if (auto* browser = getBrowser())
        browser->downloadToCache (link);
    else
        libraryClient->downloadToCache (link);
}

void SearchCols::fetchItemFile (const juce::ValueTree& item)
{
    if (! cacheFileOf (item).existsAsFile())
        requestDownload (getItemLink (item));
}

void SearchCols::hidePanel()
{
    if (auto* panel = findParentComponentOfClass<PresetBrowserLayout>())
        panel->setVisible (false);
}

void SearchCols::focus()
{
    auto* browser = getBrowser();
    if (browser == nullptr)
        return;
    // A selected row takes precedence over its pack. This is why pressTile() clears selectedItem:
    // otherwise the earlier row would keep the focus.
    browser->focused = presetColumn.selectedItem.isValid() ? presetColumn.selectedItem : packColumn.selectedPack;
    if (auto* panel = browser->findParentComponentOfClass<PresetBrowserLayout>())
        panel->setFocusedItem (browser->focused);
}

// The first press on the edge downloads the item; only when its cache file exists does a press
// start a purchase. While one runs, row.busy turns further presses away.
void SearchCols::buyOrFetch (PresetColumn::PresetItem& row)
{
    const auto item = row.item;
    if (! cacheFileOf (item).existsAsFile())
    {
        fetchItemFile (item);
        return;
    }
    auto* browser = getBrowser();
    if (browser == nullptr || row.busy)
        return;
    row.busy = true;
    row.repaint();
    browser->purchase (item, [weak = self, item] (bool)
                       {
                           if (weak == nullptr)
                               return;
                           // The row is searched for again by its tree, because by now setItems()
                           // may have deleted it or given it another item.
                           if (auto* r = weak->presetColumn.findRow (item))
                           {
                               r->busy = false;
                               r->repaint();
                           } });
}

void SearchCols::pressRow (PresetColumn::PresetItem& row, const juce::MouseEvent& e)
{
    // The row's own tree: the list may hold nameless children that have no row.
    const auto item = row.item;
    presetColumn.selectedItem = item;
    for (auto* r : presetColumn.items)
        r->selected = r->item == item;
    presetColumn.repaint();
    // An item lies two levels below its pack, inside the list node, hence the two getParent()
    // calls.
    packColumn.setSelectedPack (item.getParent().getParent());
    if (sharedData->isDeveloperAccount() && e.mods.isRightButtonDown())
        showTreeInfoMenu (item);
    // The position is converted to the row's coordinates first. In a row 300 px wide, x from 281
    // upwards counts as the edge.
    if (e.eventComponent != nullptr && e.getEventRelativeTo (&row).x > row.getWidth() - buyEdgeWidth)
        buyOrFetch (row);
}

void SearchCols::pressTile (PackColumn::PackItem& tile, const juce::MouseEvent& e)
{
    auto pack = tile.pack;
    packColumn.setSelectedPack (pack);
    if (auto* browser = getBrowser())
        browser->completePack (pack);
    const auto list = itemListOf (pack);
    // Cleared before setItems(), which compares each child with selectedItem when it reuses a row.
    presetColumn.selectedItem = {};
    if (list.isValid())
        presetColumn.setItems (list);
    else
        presetColumn.clearItems();

    auto& query = libraryClient->query;
    const int id = pack.getProperty ("id", -1);
    // A pack is queried by id if it has one and by name otherwise. The other key is reset each
    // time, so that a previous pack's value does not stay in the query.
    if (id == -1 && pack.hasProperty ("name"))
    {
        query.packId = -1;
        query.packName = pack.getProperty ("name").toString();
    }
    else if (id != -1)
    {
        query.packId = id;
        query.packName = {};
    }
    libraryClient->clearAll();
    // Paging restarts with the new pack; a page number left from the last list would skip its
    // first results.
    query.page = 1;
    query.pages = 1;
    libraryClient->search (query, true);
    presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationAsync);
    if (sharedData->isDeveloperAccount() && e.mods.isRightButtonDown())
        showTreeInfoMenu (pack);
}

void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    // Climbs from the component that was hit, so a press on a tile's button selects the tile as
    // well. The contains() test accepts only rows and tiles owned by these two columns.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (c); row != nullptr && presetColumn.items.contains (row))
        {
            pressRow (*row, e);
            break;
        }
        if (auto* tile = dynamic_cast<PackColumn::PackItem*> (c); tile != nullptr && packColumn.items.contains (tile))
        {
            pressTile (*tile, e);
            break;
        }
    }
    // Runs after every press, even one that hit neither row nor tile, and uses the selection just
    // made.
    fillPresetsIfRoom();
    focus();
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* row = dynamic_cast<PresetColumn::PresetItem*> (e.eventComponent);
    if (row == nullptr || ! presetColumn.items.contains (row))
        return;
    const auto item = row->item;
    // Query kind 2 loads the item as a preset by its name. For other kinds the item is treated as
    // a clip: loaded when it is on disk, otherwise only fetched, with the panel left open.
    if (libraryClient->query.kind == 2)
    {
        if (! item.hasProperty ("name"))
            return;
        owner->loadPresetFile (item.getProperty ("name").toString(), false);
        hidePanel();
        return;
    }
    // A clip already on disk (fetched before, or brought by a pack) is not fetched again.
    const auto file = sharedData->getLibraryManager().findClipFile (item);
    if (file.existsAsFile())
    {
        owner->loadAudioFile (file.getFullPathName());
        hidePanel();
    }
    else
    {
        fetchItemFile (item);
    }
}

bool SearchCols::isAtEnd (const juce::ScrollBar& bar)
{
    const auto total = (int) bar.getMaximumRangeLimit();
    // With a limit of 500 the answer turns true when the visible end reaches 485. Ranges of 30 or
    // less never count as scrolled to the end.
    return bar.isVisible() && total > 30 && bar.getCurrentRange().getEnd() + 15.0 >= (double) total;
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar == &packViewport.getVerticalScrollBar() && isAtEnd (*bar))
    {
        const auto packs = results.getChildWithName ("packs");
        // Packs already received are used up before the service is asked. With 35 packs the limit
        // grows from 10 to 20, 30 and 40; only then does reaching the end request a page.
        if (packColumn.limit < packs.getNumChildren())
        {
            packColumn.limit += packLimitStep;
            packColumn.addPacks (packs);
        }
        else if (libraryClient->getNumWaitingRequests() == 0)
        {
            libraryClient->nextPage();
        }
    }
    else if (bar == &presetViewport.getVerticalScrollBar() && isAtEnd (*bar) && libraryClient->getNumWaitingRequests() == 0)
    {
        // Narrows the query to the selected pack, so that the next page continues the list on the
        // right.
        if (packColumn.selectedPack.isValid())
            libraryClient->query.packId = packColumn.selectedPack.getProperty ("id", 0);
        libraryClient->nextPage();
    }
}

void SearchCols::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    const bool topLevel = parent == results;
    const bool packList = parent == results.getChildWithName ("packs");
    // Additions deeper in the tree, such as items arriving inside a pack, are ignored here.
    if (! topLevel && ! packList)
        return;
    juce::MessageManager::callAsync ([weak = self, topLevel]
                                     {
                                         if (weak == nullptr)
                                             return;
                                         if (topLevel)
                                             weak->packColumn.addPacks (weak->results);
                                         else
                                             weak->refreshFromResults(); });
}

void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // The captured tree is a counted reference to the same node, so the comparison below finds the
    // tile showing it. A change to a node that is no pack matches no tile.
    juce::MessageManager::callAsync ([weak = self, tree]
                                     {
                                         if (weak == nullptr)
                                             return;
                                         for (auto* tile : weak->packColumn.items)
                                             if (tile->pack == tree)
                                                 tile->refreshUI(); });
}

// Called when results is made to point at another tree. Tiles of the earlier tree stay until
// removeTiles() is called.
void SearchCols::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree != results)
        return;
    juce::MessageManager::callAsync ([weak = self]
                                     {
                                         if (weak != nullptr)
                                             weak->refreshFromResults(); });
}

//==============================================================================
SearchCols::PackColumn::PackColumn() = default;

// Compares node identity, not content: two packs with equal properties are different here.
SearchCols::PackColumn::PackItem* SearchCols::PackColumn::findTile (const juce::ValueTree& pack) const
{
    for (auto* tile : items)
        if (tile->pack == pack)
            return tile;
    return nullptr;
}

void SearchCols::PackColumn::addPacks (const juce::ValueTree& packs)
{
    {
        const juce::ScopedLock sl (SearchLayout::resultsLock());
        int i = 0;
        for (const auto& child : packs)
        {
            if (i >= limit)
                break;
            if (! child.hasProperty ("name"))
                continue;
            // Counts named packs that already have a tile too, so limit bounds the total and not
            // the number added per call.
            ++i;
            bool present = false;
            // Tiles are unique by name: a second pack with the same name gets none.
            for (auto* tile : items)
                present = present || tile->pack.getProperty ("name") == child.getProperty ("name");
            if (present)
                continue;
            auto* tile = items.add (new PackItem (child));
            tile->setBounds (0, (items.size() - 1) * 100, getWidth(), 100);
            addAndMakeVisible (tile);
        }
    }
    if (! selectedPack.isValid() && ! items.isEmpty())
        setSelectedPack (items.getFirst()->pack);
    // Layout is posted rather than done at once, and is dropped if the column has been deleted by
    // then.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<PackColumn> (this)]
                                     {
                                         if (weak != nullptr)
                                         {
                                             weak->resized();
                                             weak->repaint();
                                         } });
}

void SearchCols::PackColumn::setSelectedPack (const juce::ValueTree& pack)
{
    // Must be set before the loop: a tile's resized() reads it to decide whether its buttons show.
    selectedPack = pack;
    for (auto* tile : items)
    {
        tile->selected = tile->pack == pack;
        tile->resized();
    }
    // The timer lets the heights glide to their new targets, at about 60 steps a second.
    startTimer (16);
    resized();
    repaint();
}

void SearchCols::PackColumn::removeTiles()
{
    removeAllChildren();
    items.clear();
    selectedPack = {};
    // The limit goes back to its start, so the next results again begin with ten tiles.
    limit = firstPackLimit;
    resized();
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    for (auto* tile : items)
    {
        tile->setBounds (0, y, getWidth(), (int) tile->height);
        y += (int) tile->height + tileGap;
    }
    // setSize() calls resized() again, and this test ends the recursion because the second pass
    // gets the same sum. Tiles of 200 and 100 px give y = 320 and a column height of 336.
    if (getHeight() != y + 16)
        setSize (getWidth(), y + 16);
}

void SearchCols::PackColumn::timerCallback()
{
    bool moved = false;
    for (auto* tile : items)
    {
        // At a width of 180 the selected tile aims for 180 and the others for 90. Each tick covers
        // a fifth of the remaining way: 100, 116, 128.8 and so on towards 180.
        const float target = juce::jmin (maxTileHeight, (float) getWidth() * (tile->selected ? 1.0f : 0.5f));
        if (std::abs (tile->height - target) > 0.5f)
        {
            tile->height += (target - tile->height) * 0.2f;
            moved = true;
        }
        else if (tile->height != target)
        {
            // The steps above only approach the target, so the last half pixel is set directly;
            // otherwise the timer would run on long after the eye sees no change.
            tile->height = target;
            moved = true;
        }
    }
    if (! moved)
        stopTimer();
    resized();
}

//==============================================================================
void SearchCols::PresetColumn::setItems (const juce::ValueTree& newList)
{
    // Rows are reused by position instead of rebuilt, and only those whose node differs are
    // repainted. An empty or invalid list removes them all and is still stored.
    if (! newList.isValid() || newList.getNumChildren() == 0)
    {
        removeAllChildren();
        items.clear();
    }
    list = newList;
    int k = 0;
    for (const auto& child : list)
    {
        if (! isNamed (child))
            continue;
        if (k == items.size())
            addAndMakeVisible (items.add (new PresetItem (child)));
        else if (items[k]->item != child)
        {
            items[k]->item = child;
            items[k]->selected = child == selectedItem;
            items[k]->repaint();
        }
        ++k;
    }
    // Drops the surplus: going from 12 rows to a list of 8 named children removes the last 4.
    while (items.size() > k)
    {
        removeChildComponent (items.getLast());
        items.removeLast();
    }
    resized();
}

void SearchCols::PresetColumn::addItem (const juce::ValueTree& item)
{
    // Takes only an item that sits in a tree, as its index there gives the row's position. One
    // whose title or name is already shown is skipped.
    if (item.getParent().isValid() && isNamed (item))
    {
        bool present = false;
        for (auto* row : items)
            present = present || (item.hasProperty ("title") && row->item.getProperty ("title") == item.getProperty ("title"))
                      || (item.hasProperty ("name") && row->item.getProperty ("name") == item.getProperty ("name"));
        if (! present)
        {
            auto* row = new PresetItem (item);
            addAndMakeVisible (row);
            items.insert (item.getParent().indexOf (item), row);
        }
    }
    resized();
    repaint();
}

void SearchCols::PresetColumn::clearItems()
{
    removeAllChildren();
    items.clear();
    selectedItem = {};
}

SearchCols::PresetColumn::PresetItem* SearchCols::PresetColumn::findRow (const juce::ValueTree& item) const
{
    for (auto* row : items)
        if (row->item == item)
            return row;
    return nullptr;
}

void SearchCols::PresetColumn::resized()
{
    for (int k = 0; k < items.size(); ++k)
        items[k]->setBounds (0, rowHeight * k, getWidth(), rowHeight);
    // Leaves one blank row at the bottom: 12 rows make 260 px. As in the pack column, the
    // comparison stops setSize() from recursing endlessly.
    const int h = rowHeight * (items.size() + 1);
    if (getHeight() != h)
        setSize (getWidth(), h);
}
