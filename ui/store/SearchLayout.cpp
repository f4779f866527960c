/*
 * Runs the search of a store browser and gathers local and online finds in one results tree that
 * the columns share. One worker filters copies of the processor's and library's trees, the other
 * reads the web client's answers; both post what they find to the message thread, where the live
 * tree is changed. Each reset raises a generation number and posted finds carry the number they
 * started with, so finds of an earlier search are dropped. The client's query holds the text,
 * switches and paging, and the text box and the two buttons edit it before startSearch. Finds are
 * grouped into packs, with a pack named "All" collecting the items of the others.
 */
#include "ui/store/SearchLayout.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/shared/NormalisePath.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"
#include "ui/store/PresetBrowserLayout.h"
#include "ui/widgets/StyleSheet.h"

namespace searchlayout
{
// An answer is queued for the parser only if its path is listed here. The two pack-info paths are
// included because they take the same route as search answers until parseResponseBackground and
// applyParsed tell them apart.
const char* const searchPaths[] = { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/",
                                    "presets/search_packs/", "presets/get_pack/", "clip/get_pack_info/" };
// The presets and clips loops post their finds once 32 have gathered, so results can appear while
// the search goes on; the last flush sends a smaller rest.
constexpr int localBatchSize = 32;

// The URL is taken without its parameters and the service address is cut off, leaving a path such
// as "clip/search_packs/". An address that does not start with the service's gives an empty
// string, which matches none of the search paths.
juce::String pathOf (const API_Adaptor::Response& answer)
{
    const auto base = API_Adaptor::getServiceAddress();
    const auto address = answer.url.toString (false);
    return address.startsWith (base) ? address.substring (base.length()) : juce::String();
}

bool isSearchPath (const juce::String& path)
{
    for (const auto* p : searchPaths)
        if (path == p)
            return true;
    return false;
}

// The comparison is exact, case included. A void name would match a child that has no name, so
// callers with uncertain input must check that the property exists, as applyParsed does.
juce::ValueTree childByName (const juce::ValueTree& list, const juce::var& name)
{
    for (const auto& child : list)
        if (child.getProperty ("name") == name)
            return child;
    return {};
}

// startSearch removes this child along with the rest, so it is made again on demand. The returned
// tree is a handle to the live node: changes made through it show in the results.
juce::ValueTree packsOf (juce::ValueTree& results)
{
    return results.getOrCreateChildWithName ("packs", nullptr);
}

// One matching key is enough and case is ignored. Empty text accepts everything, so a search with
// no text lists the whole local index.
bool containsText (const juce::ValueTree& tree, const juce::String& text, std::initializer_list<const char*> keys)
{
    if (text.isEmpty())
        return true;
    for (const auto* key : keys)
        if (tree.getProperty (key).toString().containsIgnoreCase (text))
            return true;
    return false;
}

// The library's entry adds to a result pack: an entry it has only just created (a name,
// asked of the service) must not wipe the answer's id and counts.
void mergeProperties (juce::ValueTree target, const juce::ValueTree& entry)
{
    // Properties are set one by one because copyPropertiesFrom would also remove those the entry
    // lacks. A target with id 7 merged with an entry holding just a name keeps id 7; where both
    // have a key, the entry's value wins.
    for (int i = 0; i < entry.getNumProperties(); ++i)
    {
        const auto key = entry.getPropertyName (i);
        target.setProperty (key, entry.getProperty (key), nullptr);
    }
}

juce::Font boxFont (float height)
{
    return juce::Font (height).withExtraKerningFactor (0.075f);
}
} // namespace searchlayout

using namespace searchlayout;

juce::Array<SearchLayout*>& SearchLayout::openBrowsers()
{
    static juce::Array<SearchLayout*> browsers;
    return browsers;
}

// One lock serves the results of all browsers. It is re-entrant, so applyLocalFinds can hold it
// while addPreset or addClips takes it again.
juce::CriticalSection& SearchLayout::resultsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

//==============================================================================
SearchLayout::SearchBox::SearchBox()
    : juce::Label ("search", defaultText)
{
    setJustificationType (juce::Justification::centred);
    // A single click opens the editor, and losing the focus keeps the typed text instead of
    // discarding it.
    setEditable (true, false, false);
    setBorderSize ({ 4, 4, 4, 4 });
    setColour (juce::Label::textColourId, findColour (10006));
}

void SearchLayout::SearchBox::mouseDown (const juce::MouseEvent& e)
{
    // The placeholder is swapped for a blank without notice to listeners, so that clicking into an
    // unused box starts no search.
    if (getText() == defaultText)
        setText (" ", juce::dontSendNotification);
    // The square at the right end acts as the clear button: in a box 200 wide and 30 high, a click
    // beyond x = 170 empties the text. textWasChanged then puts the placeholder back and notifies,
    // and labelTextChanged turns that into an empty query.
    if (e.x > getWidth() - getHeight())
        setText ({}, juce::sendNotificationSync);
    juce::Label::mouseDown (e);
}

void SearchLayout::SearchBox::textWasChanged()
{
    // The label is not left empty: the placeholder stands for "no text", and labelTextChanged
    // relies on finding it. The nested setText calls this method again, but with text present it
    // ends there.
    if (getText().isEmpty())
        setText (defaultText, juce::sendNotificationSync);
}

void SearchLayout::SearchBox::editorShown (juce::TextEditor* editor)
{
    if (editor->getText().containsIgnoreCase ("Search"))
        editor->clear();
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, findColour (10006));
    // The left indent is 0.4 of the height, 12 pixels at height 30, which equals the inset paint
    // uses, so the text does not jump when editing starts. The top indent centres the line and is
    // held at 0 when the font is taller than the box.
    editor->setIndents ((int) ((float) getHeight() * 0.5f * 0.8f), juce::jmax (0, (int) (((float) getHeight() - editor->getFont().getHeight()) / 2.0f)));
}

void SearchLayout::SearchBox::paint (juce::Graphics& g)
{
    const auto text = findColour (10006);
    setColour (juce::TextEditor::textColourId, text);
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (findColour (10034));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), h * 0.5f);
    // While editing, the child editor draws the text; painting it here too would show it twice.
    if (isBeingEdited())
        return;

    const float s = 0.4f * h;
    g.setColour (text.withAlpha (0.7f));
    g.setFont (getFont());
    const auto shown = getText();
    if (shown.isEmpty() || shown.containsIgnoreCase ("Search") || shown.trim().isEmpty())
    {
        // The icon square leaves 7.5 pixels above and below, so it is 15 wide at height 30. At a
        // height of 15 or less nothing remains and the icon is skipped.
        const float k = h - 15.0f;
        if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()); sheet != nullptr && k > 0.0f)
        {
            auto icon = sheet->getIconPath (78);
            if (! icon.isEmpty())
            {
                icon.applyTransform (icon.getTransformToScaleToFit ({ w - k - s, 7.5f, k, k }, true));
                g.strokePath (icon, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            }
        }
        g.drawText ("Search", juce::Rectangle<float> (s, 2.0f, w - s - k, h - 4.0f), juce::Justification::centredLeft, false);
    }
    else
    {
        // At height 30 this gives 22, so the "X" spans from 26 to 4 pixels before the right edge.
        // That lies within the 30 pixels mouseDown treats as the clear zone; keep the two in step.
        const float m = juce::jmax (20.0f, h - 8.0f);
        g.drawText (shown, juce::Rectangle<float> (s, 2.0f, w - s - m, h - 4.0f), juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (0xff8b0000).interpolatedWith (juce::Colour (0xff555555), 0.66f));
        g.setFont (boxFont (12.0f));
        g.drawText ("X", juce::Rectangle<float> (w - m - 4.0f, h / 2.0f - m / 2.0f, m, m), juce::Justification::centred, false);
    }
    if (getWidth() >= 8 && getHeight() >= 8)
    {
        juce::Rectangle<float> area;
        drawLightEdge (g, *this, area, h * 0.5f, 1.0f, false);
    }
}

//==============================================================================
void SearchLayout::OnlineResultsParser::push (const API_Adaptor::Response& answer)
{
    {
        // The queue and the active flag change under the same lock. Either the running worker
        // still sees this answer, or it has already cleared the flag and a new run is started
        // here; no answer is left waiting without a worker.
        const juce::ScopedLock sl (queueLock);
        queue.push_back (answer);
        if (active)
            return;
        active = true;
    }
    // A run that found the queue empty may still be ending: it is joined before the next.
    waitForThreadToExit (-1);
    startThread();
}

void SearchLayout::OnlineResultsParser::clear()
{
    const juce::ScopedLock sl (queueLock);
    queue.clear();
}

void SearchLayout::OnlineResultsParser::run()
{
    while (! threadShouldExit())
    {
        API_Adaptor::Response answer;
        {
            const juce::ScopedLock sl (queueLock);
            if (queue.empty())
            {
                active = false;
                return;
            }
            answer = queue.front();
            queue.pop_front();
        }
        // Parsing happens outside the lock, so push can add further answers meanwhile without
        // waiting for this one.
        owner->parseResponseBackground (answer);
    }
}

void SearchLayout::SearchThread::run()
{
    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (activeLock);
            // Taking the request and clearing the active flag share one lock with request().
            // Requests that arrive during a search collapse into a single further pass, because
            // they all set the same flag.
            if (! owner->localSearchPending.exchange (false))
            {
                active = false;
                return;
            }
        }
        owner->performLocalSearch();
    }
}

void SearchLayout::SearchThread::request()
{
    {
        const juce::ScopedLock sl (activeLock);
        // The flag does two jobs: it makes run() go round again, and a search in progress sees it
        // through its stopped test and gives up early in favour of the newer snapshot.
        owner->localSearchPending = true;
        if (active)
            return;
        active = true;
    }
    waitForThreadToExit (-1);
    startThread();
}

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* processorToUse)
    : processor (processorToUse)
    , columns (processorToUse)
{
    jassert (processor != nullptr);
    for (auto* button : { &localButton, &onlineButton })
    {
        const int icon = button == &localButton ? 53 : 55;
        button->setIcons (icon, -1, -1, -1, icon + 1, -1, -1, -1);
        button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setClickingTogglesState (true);
        button->setToggleState (true, juce::dontSendNotification);
        button->addListener (this);
        button->setColour (10020, juce::Colours::transparentBlack);
        addAndMakeVisible (*button);
    }
    localButton.setTooltip ("Search local");
    onlineButton.setTooltip ("Search online");

    setName ("search layout");
    productName = processor->getName();
    client = &sharedData->getLibraryManager().getWebClient();
    setColour (10034, juce::Colours::transparentBlack);

    addAndMakeVisible (columns);
    // Assigning a ValueTree shares its node, so the columns see every later change. This holds as
    // long as the results are emptied in place and not replaced by a new tree.
    columns.results = results;
    results.addListener (&columns);

    // The client belongs to the library manager and can still hold an earlier browser's query, so
    // the query starts from its defaults. completePack later reads the kind: 2 or more selects the
    // preset library, less the audio library.
    client->query = {};
    client->query.product = productName;
    client->query.kind = productName == "Sample Player" ? 0 : 2;

    addAndMakeVisible (searchBox);
    searchBox.addListener (this);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);

    // The callbacks posted by the workers copy this weak pointer and test it, so it must be set
    // before the first search starts.
    self = this;
    openBrowsers().add (this);
    startSearch (true);
    layOutWhenReady();

    client->addChangeListener (this);
    processor->addChangeListener (this);
    sharedData->getLibraryManager().addChangeListener (this);
    focused.addListener (this);
}

SearchLayout::~SearchLayout()
{
    // The browser first leaves the shared list and its broadcasters, so that no notification
    // starts new work while the workers are being stopped.
    openBrowsers().removeFirstMatchingValue (this);
    sharedData->getLibraryManager().removeChangeListener (this);
    client->removeChangeListener (this);
    processor->removeChangeListener (this);
    focused.removeListener (this);
    results.removeListener (&columns);
    cancelPendingUpdate();

    // Both workers check for the exit request between items: they stop, then are joined.
    answerParser.signalThreadShouldExit();
    searchWorker.signalThreadShouldExit();
    // The wait has no time limit because the workers use this object's members; they must have
    // ended before those members are destroyed.
    answerParser.stopThread (-1);
    answerParser.clear();
    searchWorker.stopThread (-1);
}

void SearchLayout::layOutWhenReady()
{
    if (isReadyToPaint())
        resized();
}

bool SearchLayout::isBusy() const
{
    // The request the client is serving counts: its failure may still take the client offline.
    return searchWorker.isThreadRunning() || answerParser.isThreadRunning() || client->hasUnansweredRequests();
}

bool SearchLayout::isShowingOffline() const
{
    return ! isBusy() && ! MySharedData::online.load();
}

void SearchLayout::startSearch (bool reset)
{
    if (reset)
    {
        // Raised before anything is cleared. If a batch of generation 4 is still in the message
        // queue when this becomes 5, applyLocalFinds sees the difference and drops it, so old
        // finds do not land in the fresh tree.
        ++generation;
        answerParser.clear();
        {
            const juce::ScopedLock sl (resultsLock());
            results.removeAllChildren (nullptr);
            results.removeAllProperties (nullptr);
        }
        columns.packColumn.removeTiles();
        columns.presetColumn.clearItems();
        focused = juce::ValueTree ("focused");
        focused.addListener (this);
        if (auto* panel = findParentComponentOfClass<PresetBrowserLayout>())
            panel->setFocusedItem ({});
    }
    // Both sources may run for the same query. Their finds meet in the same packs, where findItem
    // recognises an item that the other source has already added.
    if (client->query.searchLocal)
        runLocalSearch();
    if (client->query.searchOnline)
        client->search (client->query, reset);
    layOutWhenReady();
    // The timer drives the busy animation; timerCallback stops it once the work is done and the
    // service is online.
    startTimer (busyRepaintMs);
}

void SearchLayout::runLocalSearch()
{
    // Three kinds of caller are told apart: the worker searches at once, the message thread first
    // takes new snapshots, and another thread just asks for a pass over the snapshots already
    // held.
    if (juce::Thread::getCurrentThread() == &searchWorker)
    {
        performLocalSearch();
        return;
    }
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The worker searches copies: the index is replaced on this thread while it runs.
        processor->triggerPresetSearch();
        const juce::ScopedLock sl (snapshotLock);
        presetSnapshot = processor->getPresetsTree().createCopy();
        packSnapshot = processor->getPacksTree().createCopy();
        // A clip browser also finds the clips the library holds on disk.
        clipSnapshot = {};
        if (productName == LibraryManager::clipProduct())
        {
            auto& library = sharedData->getLibraryManager();
            // The library's lock is held just for the copy, and is taken after snapshotLock. Code
            // that needs both should keep that order.
            const juce::ScopedLock librarySl (library.getLock());
            clipSnapshot = library.getLibraryRoot().getChildWithName ("Samples").createCopy();
        }
        // Text and switch are captured with the trees, so the worker does not read the client's
        // query, which this thread may change at any time.
        snapshotText = client->query.text;
        snapshotLocal = client->query.searchLocal;
    }
    searchWorker.request();
}

void SearchLayout::performLocalSearch()
{
    juce::ValueTree presets, packs, clips;
    juce::String text;
    bool local = false;
    {
        // Assigning these trees copies handles, not contents. That suffices because runLocalSearch
        // replaces the snapshots with new copies and does not edit the old ones, so the loops
        // below can run without the lock.
        const juce::ScopedLock sl (snapshotLock);
        presets = presetSnapshot;
        packs = packSnapshot;
        clips = clipSnapshot;
        text = snapshotText;
        local = snapshotLocal;
    }
    if (! local)
        return;

    // Read once for the whole pass, so that a reset in the middle makes all later batches of this
    // pass stale as well.
    const auto searchGeneration = generation.load();
    const auto downloads = SharedConstants::userDataRoot().getChildFile ("Downloads");
    const auto media = downloads.getChildFile ("API").getChildFile ("Media");
    std::vector<LocalFind> finds;
    const auto flush = [&]
    {
        if (finds.empty())
            return;
        // The batch is captured by value, since the vector is cleared right after and refilled
        // while the callback may still be waiting.
        juce::MessageManager::callAsync ([weak = self, finds, searchGeneration]
                                         {
                                             if (weak != nullptr)
                                                 weak->applyLocalFinds (finds, searchGeneration); });
        finds.clear();
    };
    const auto stopped = [this]
    { return localSearchPending.load() || searchWorker.threadShouldExit(); };

    for (const auto& entry : presets)
    {
        if (! entry.isValid() || ! containsText (entry, text, { "name", "pack", "title", "tags", "producer" }))
            continue;
        // Finds gathered so far are still sent when the pass is cut short. If the generation is
        // unchanged the next pass finds them again, and the insertion helpers recognise them
        // instead of adding them twice.
        if (stopped())
            return flush();
        auto packName = entry.getProperty ("pack").toString();
        if (packName.isEmpty())
            packName = "User";
        if (entry.hasProperty ("path"))
        {
            const juce::File file (normalisePath (entry.getProperty ("path").toString()));
            // Only files below the downloads folder are checked on disk. An entry for a deleted
            // download is left out, while an entry stored elsewhere is listed without this check.
            if (file.isAChildOf (downloads))
            {
                if (! file.exists())
                    continue;
                if (file.isAChildOf (media))
                {
                    auto level = file;
                    // Climbs to the folder two levels below Media: for Media/A/B/C/x the level
                    // goes x, C, B and stops, as the parent of B's parent is Media, so the pack is
                    // "B". The second condition ends the climb at the root, where a folder is its
                    // own parent.
                    while (level.getParentDirectory().getParentDirectory() != media && level.getParentDirectory() != level)
                        level = level.getParentDirectory();
                    packName = level.getFileName();
                }
                else
                {
                    packName = file.getParentDirectory().getFileName();
                }
            }
        }
        finds.push_back ({ packName, entry });
        if ((int) finds.size() >= localBatchSize)
            flush();
    }
    for (const auto& pack : packs)
    {
        if (stopped())
            return flush();
        // The empty pack name marks this find as a pack for applyLocalFinds. Packs do not trigger
        // a flush themselves; they leave with the next one.
        if (containsText (pack, text, { "name", "pack_name", "producer" }))
            finds.push_back ({ {}, pack });
    }
    for (const auto& entry : clips)
    {
        if (stopped())
            return flush();
        const juce::File file (normalisePath (entry.getProperty ("path").toString()));
        // The text test comes first so that the disk is queried only for clips that match. Unlike
        // presets, a clip must exist as a file wherever it is stored.
        if (! containsText (entry, text, { "title", "name", "pack", "artist", "tags" }) || ! juce::File::isAbsolutePath (file.getFullPathName())
            || ! file.existsAsFile())
            continue;
        // The title is added to a copy because the snapshot may be searched again by a later pass.
        auto clip = entry.createCopy();
        if (! clip.hasProperty ("title"))
            clip.setProperty ("title", file.getFileNameWithoutExtension(), nullptr);
        // The pack is the clip's own, else its artist, else "User". A clip with no pack but the
        // artist "X" is therefore filed under "X".
        auto packName = clip.getProperty ("pack").toString();
        if (packName.isEmpty())
            packName = clip.getProperty ("artist").toString();
        finds.push_back ({ packName.isEmpty() ? juce::String ("User") : packName, clip, true });
        if ((int) finds.size() >= localBatchSize)
            flush();
    }
    flush();
}

void SearchLayout::applyLocalFinds (const std::vector<LocalFind>& finds, juce::uint32 searchGeneration)
{
    if (searchGeneration != generation.load())
        return;
    const juce::ScopedLock sl (resultsLock());
    for (const auto& find : finds)
    {
        if (find.clip)
        {
            juce::ValueTree one ("clips");
            // addClips takes a list and reads the pack from each clip, so the clip is wrapped in a
            // list of one and the pack name chosen by the worker is written into it.
            one.appendChild (find.item.createCopy().setProperty ("pack", find.packName, nullptr), nullptr);
            addClips (one);
        }
        else if (find.packName.isEmpty())
            addPack (find.item);
        else
            addPreset (find.packName, find.item, false);
    }
}

//==============================================================================
void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == client)
        takeAnswers();
    else
    {
        // A change in the processor or the library calls for a new local pass, without a reset:
        // the finds are added to those shown. If a pass is already running, just the layout is
        // refreshed.
        if (! searchWorker.isThreadRunning())
            runLocalSearch();
        triggerAsyncUpdate();
    }
    if (client->query.text.isEmpty())
        triggerAsyncUpdate();
}

bool SearchLayout::isRequestForOtherProduct (const API_Adaptor::Response& answer) const
{
    const auto names = answer.url.getParameterNames();
    const auto index = names.indexOf ("product_name");
    // The client is shared, so an answer for another product is left there for the browser that
    // asked. An answer whose URL names no product is accepted by whichever browser sees it first.
    return index >= 0 && answer.url.getParameterValues()[index] != productName;
}

void SearchLayout::takeAnswers()
{
    if (client->getResponses().size() >= API_Adaptor::answersBeforePurge)
        client->purgeOldResponses();
    // This is a copy of the list, so removing answers from the client inside the loop does not
    // shift the indices being walked.
    const auto answers = client->getResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        const auto path = pathOf (answer);
        if (isSearchPath (path))
        {
            if (isRequestForOtherProduct (answer))
                continue;
            answerParser.push (answer);
            client->removeResponse (answer);
        }
        else if (path == "presets/purchase/" || path == "clip/purchase/")
        {
            // Whichever browser takes the answer, every open one marks the item.
            const int id = answer.tree.getProperty (path == "presets/purchase/" ? "preset_id" : "clip_id", -1);
            // An answer without an id yields -1 and marks nothing.
            if (id > 0)
                for (auto* browser : openBrowsers())
                    browser->markOwned (browser->results, id);
            client->removeResponse (answer);
            triggerAsyncUpdate();
        }
        else if (answer.getAddress().startsWith ("file"))
        {
            // Only this browser's own downloads: the library installs its packs from the same client.
            const auto target = ownDownloads.find (answer.text);
            if (target == ownDownloads.end())
                continue;
            // Erased before the answer is handled, so each requested download is claimed once.
            ownDownloads.erase (target);
            processor->handleDownloadResponse (answer);
            client->removeResponse (answer);
            triggerAsyncUpdate();
        }
    }
}

void SearchLayout::downloadToCache (const juce::URL& link)
{
    const auto address = link.toString (true);
    if (address.isEmpty())
        return;
    const auto file = API_Adaptor::urlToLocalFile (address, false);
    // The expected path is noted before the request goes out, because takeAnswers recognises the
    // finished download by it. With no local file for the address, the download is still requested
    // but will not be claimed by this browser.
    if (file != juce::File())
        ownDownloads.insert (file.getFullPathName());
    client->downloadToCache (link);
}

void SearchLayout::purchase (const juce::ValueTree& item, std::function<void (bool)> done)
{
    const int id = item.getProperty ("id", -1);
    // A title tells a clip from a preset. For a clip, done(true) means just that the request was
    // sent; the owned mark follows when takeAnswers receives the purchase answer.
    if (item.hasProperty ("title"))
    {
        client->purchaseClip (id);
        if (done)
            done (true);
        return;
    }
    // Run on the client's worker; `done` arrives back on this thread.
    client->purchasePreset (id, [weak = self, id, done] (bool ok)
                            {
                                if (weak != nullptr && ok)
                                    weak->markOwned (weak->results, id);
                                // The caller is told the outcome even if the browser has closed
                                // meanwhile, so the callback must not rely on the browser
                                // existing.
                                if (done)
                                    done (ok); });
}

void SearchLayout::handleAsyncUpdate()
{
    layOutWhenReady();
}

//==============================================================================
void SearchLayout::parseResponseBackground (API_Adaptor::Response answer)
{
    const auto path = pathOf (answer);
    auto tree = answer.tree.createCopy();
    auto& library = sharedData->getLibraryManager();
    // Pack details go to the library here on the worker, as a copy of their own, and the same
    // answer then travels on to applyParsed to update the pack on screen.
    if (path == "presets/get_pack/" && tree.hasProperty ("name"))
        library.updatePresetPack (productName, tree.createCopy());
    else if (path == "clip/get_pack_info/" && tree.hasProperty ("pack_name"))
    {
        // Clip packs carry their name under another key; it is copied to "name" because
        // applyParsed looks the pack up by that.
        tree.setProperty ("name", tree.getProperty ("pack_name"), nullptr);
        library.updateAudioPack (tree.createCopy());
    }
    else if (! isSearchPath (path))
        return;

    // The live tree is the message thread's: the insertion and the paging happen there.
    const auto searchGeneration = generation.load();
    juce::MessageManager::callAsync ([weak = self, tree, path, searchGeneration]
                                     {
                                         if (weak != nullptr)
                                             weak->applyParsed (tree, path, searchGeneration); });
}

void SearchLayout::applyParsed (const juce::ValueTree& answer, const juce::String& path, juce::uint32 searchGeneration)
{
    if (searchGeneration == generation.load())
    {
        const juce::ScopedLock sl (resultsLock());
        if (path == "presets/get_pack/" || path == "clip/get_pack_info/")
        {
            auto pack = childByName (packsOf (results), answer.getProperty ("name"));
            // Pack details refine a pack that is already listed and do not add one.
            // copyPropertiesFrom replaces the pack's properties but leaves its child list of
            // presets alone.
            if (pack.isValid() && answer.hasProperty ("name"))
                pack.copyPropertiesFrom (answer, nullptr);
        }
        else
        {
            handleResults (answer);
        }
    }
    const auto pagination = answer.getChildWithName ("pagination");
    if (pagination.isValid())
    {
        client->query.page = pagination.getProperty ("page", 1);
        client->query.pages = pagination.getProperty ("pages", 1);
    }
    layOutWhenReady();
}

void SearchLayout::handleResults (const juce::ValueTree& answer)
{
    if (! answer.isValid() || answer.getNumChildren() == 0)
        return;
    const juce::ScopedLock sl (resultsLock());
    // Just one list is read per answer: presets come before clips, and clips before packs.
    if (const auto presets = answer.getChildWithName ("presets"); presets.isValid())
    {
        for (const auto& item : presets)
        {
            auto packName = item.getProperty ("pack").toString();
            addPreset (packName.isEmpty() ? juce::String ("User") : packName, item, true);
        }
    }
    else if (const auto clips = answer.getChildWithName ("clips"); clips.isValid())
    {
        addClips (clips);
    }
    else if (const auto packs = answer.getChildWithName ("packs"); packs.isValid())
    {
        for (auto pack : packs)
        {
            auto copy = pack.createCopy();
            if (copy.hasProperty ("pack_name") && ! copy.hasProperty ("name"))
                copy.setProperty ("name", copy.getProperty ("pack_name"), nullptr);
            addPack (copy);
        }
    }

    const auto pagination = answer.getChildWithName ("pagination");
    if (! pagination.isValid())
        return;
    client->query.page = pagination.getProperty ("page", 0);
    client->query.pages = pagination.getProperty ("pages", 0);
    // Further pages are fetched without being asked for up to a limit. Page 1 of 3 requests the
    // next if 1 is below unaskedPages, page 3 of 3 ends the chain, and missing counts give 0 of 0,
    // which requests nothing.
    if (client->query.page < client->query.pages && client->query.page < unaskedPages)
        client->nextPage();
}

void SearchLayout::addPack (const juce::ValueTree& pack)
{
    const juce::ScopedLock sl (resultsLock());
    auto packs = packsOf (results);
    auto child = childByName (packs, pack.getProperty ("name"));
    if (! child.isValid())
    {
        child = juce::ValueTree ("pack");
        packs.appendChild (child, nullptr);
    }
    // A pack of the same name is refreshed, not added twice, and its items stay because they are
    // children. The library's entry is merged afterwards, so its values win over the answer's.
    child.copyPropertiesFrom (pack, nullptr);

    auto& library = sharedData->getLibraryManager();
    const auto name = pack.getProperty ("name").toString();
    const bool audio = productName.containsIgnoreCase ("sample") || productName.containsIgnoreCase ("audio");
    const auto entry = audio ? library.getAudioPackByName (name) : library.getPackByName (productName, name);
    mergeProperties (child, entry);
}

namespace searchlayout
{
// Tries the strongest identity first: id, then file path, then title within the same pack, and the
// bare name last and only on request. No match gives an invalid tree.
juce::ValueTree findItem (const juce::ValueTree& list, const juce::ValueTree& item, bool byNameToo)
{
    const auto id = item.getProperty ("id");
    if (! id.isVoid())
        for (const auto& child : list)
            if (child.getProperty ("id") == id)
                return child;
    // An item of the disk is found again by its file; an installed clip, which the disk knows
    // by no id, is its pack's clip of the same title.
    if (const auto path = item.getProperty ("path").toString(); path.isNotEmpty())
        for (const auto& child : list)
            if (child.getProperty ("path").toString() == path)
                return child;
    // Applies just to items without an id. A clip on disk titled "Kick" in pack "A" thus finds the
    // online clip "kick" of pack "A", which has an id; the same title in another pack does not
    // count.
    if (const auto title = item.getProperty ("title").toString(); id.isVoid() && title.isNotEmpty())
        for (const auto& child : list)
            if (child.getProperty ("title").toString().equalsIgnoreCase (title) && child.getProperty ("pack") == item.getProperty ("pack"))
                return child;
    const auto name = item.getProperty ("name").toString();
    // Nameless items (clips carry "title") never match each other by name.
    if (byNameToo && name.isNotEmpty())
    {
        for (const auto& child : list)
            if (child.getProperty ("name").toString().equalsIgnoreCase (name))
                return child;
    }
    return {};
}

void insertItem (juce::ValueTree pack, const juce::ValueTree& item, bool update)
{
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    auto found = findItem (list, item, true);
    if (found.isValid())
    {
        // The content is replaced inside the existing node, so the item keeps its place in the
        // list.
        if (update)
            found.copyPropertiesAndChildrenFrom (item, nullptr);
    }
    else
    {
        // A copy is needed because a tree can have only one parent, and the same item goes into
        // its pack and into "All".
        list.appendChild (item.createCopy(), nullptr);
    }
}

juce::ValueTree ensureAllPack (juce::ValueTree packs, bool withId)
{
    auto all = childByName (packs, "All");
    if (! all.isValid())
    {
        all = juce::ValueTree ("pack");
        all.setProperty ("name", "All", nullptr);
        // The id -1 is the value completePack reads as "no id", so it cannot be taken for a real
        // pack of the service.
        if (withId)
            all.setProperty ("id", -1, nullptr);
        packs.appendChild (all, nullptr);
    }
    return all;
}
} // namespace searchlayout

void SearchLayout::addPreset (const juce::String& packName, const juce::ValueTree& item, bool update)
{
    const juce::ScopedLock sl (resultsLock());
    auto packs = packsOf (results);
    // Made before the item's own pack, so on an empty tree "All" comes first in the list.
    auto all = ensureAllPack (packs, true);
    auto pack = findOrAddPack (packs, packName);
    insertItem (pack, item, update);
    if (pack != all)
        insertItem (all, item, update);
}

void SearchLayout::addClips (const juce::ValueTree& clips)
{
    const juce::ScopedLock sl (resultsLock());
    auto packs = packsOf (results);
    auto all = ensureAllPack (packs, false);
    for (const auto& clip : clips)
    {
        auto packName = clip.getProperty ("pack").toString();
        if (packName.isEmpty())
            packName = "User";
        auto pack = findOrAddPack (packs, packName);
        for (auto target : { all, pack })
        {
            auto list = target.getOrCreateChildWithName ("presets", nullptr);
            // A clip already listed is not overwritten; it just gains the file path if it had
            // none. An online clip that is later found on disk thus keeps its online details.
            if (auto found = findItem (list, clip, false); ! found.isValid())
                list.appendChild (clip.createCopy(), nullptr);
            else if (! found.hasProperty ("path") && clip.hasProperty ("path"))
                found.setProperty ("path", clip.getProperty ("path"), nullptr); // it is on disk now
        }
    }
}

juce::ValueTree SearchLayout::findOrAddPack (juce::ValueTree packs, const juce::String& name)
{
    auto pack = childByName (packs, name);
    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty ("name", name, nullptr);
        packs.appendChild (pack, nullptr);
        // Only a newly made pack is completed, so its details are looked up once and not again for
        // each item added to it.
        completePack (pack);
    }
    return pack;
}

void SearchLayout::completePack (juce::ValueTree pack)
{
    // A pack that comes from findOrAddPack has just a name, so this gives -1 and the lookup below
    // goes by name.
    const int id = pack.getProperty ("id", -1);
    const auto name = pack.getProperty ("name", "User").toString();
    auto& library = sharedData->getLibraryManager();
    const bool presets = client->query.kind >= 2;
    juce::ValueTree entry = id != -1 ? (presets ? library.getPackById (productName, id) : library.getAudioPackById (id)) : juce::ValueTree();
    if (entry.isValid())
    {
        // The entry is merged only if name and id both agree, so that one pack does not take on
        // the details of another.
        if (entry.getProperty ("name").toString() == name && (int) entry.getProperty ("id", -1) == id)
            mergeProperties (pack, entry);
    }
    else
    {
        mergeProperties (pack, presets ? library.getPackByName (productName, name) : library.getAudioPackByName (name));
    }
    // A missing producer is taken as the sign that an audio pack's details are incomplete. The
    // answer to this request comes back through takeAnswers and applyParsed, which finds the pack
    // again by name.
    if (! presets && ! pack.hasProperty ("producer"))
    {
        if (id != -1)
            client->requestClipPackInfo (id);
        else if (name.isNotEmpty())
            client->requestClipPackInfoByName (name);
    }
}

void SearchLayout::markOwned (juce::ValueTree tree, int id)
{
    for (auto child : tree)
    {
        // The default of -1 would make nodes without an id match a search for -1, hence the extra
        // test that the property exists. The walk continues after a hit because the same item sits
        // both in its pack and in "All".
        if ((int) child.getProperty ("id", -1) == id && child.hasProperty ("id"))
        {
            child.setProperty ("owned", true, nullptr);
            if (child.hasProperty ("title"))
                client->requestAudioInfo (id, false, false);
            else
                client->requestPresetById (id, false);
        }
        markOwned (child, id);
    }
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == juce::Identifier ("balance"))
    {
        // This change calls the same listener again with "owned", which runs the branch below and
        // passes the ownership on to the processor if the item is the loaded preset.
        if (focused.getNumChildren() > 0)
            focused.getChild (0).setProperty ("owned", 1, nullptr);
        juce::MessageManager::callAsync ([weak = self]
                                         {
                                             if (weak != nullptr)
                                                 weak->layOutWhenReady(); });
    }
    if (property == juce::Identifier ("owned") && focused.getNumChildren() > 0)
    {
        const auto first = focused.getChild (0);
        if (processor->getPresetMeta().getProperty ("id") == first.getProperty ("id"))
            processor->setOwned (true);
    }
}

//==============================================================================
void SearchLayout::labelTextChanged (juce::Label*)
{
    auto text = searchBox.getText();
    if (text.equalsIgnoreCase (SearchBox::defaultText))
    {
        // Clearing the box can notify twice, once for the placeholder and once for the emptied
        // text. The second call finds the query already empty and starts no further search.
        if (client->query.text.isEmpty())
            return;
        client->query.text = {};
    }
    else
    {
        // New text begins at page 1 and drops the pack filter, so the search covers all packs
        // again.
        client->query.text = text.substring (0, maxSearchTextLength);
        client->query.page = 1;
        client->query.packId = -1;
        client->query.packName = {};
    }
    startSearch (true);
}

void SearchLayout::buttonClicked (juce::Button* button)
{
    if (button != &localButton && button != &onlineButton)
        return;
    // Both switches are read whichever button was clicked. With both off, startSearch still clears
    // the results and then asks neither source, leaving the list empty.
    client->query.searchLocal = localButton.getToggleState();
    client->query.searchOnline = onlineButton.getToggleState();
    layOutWhenReady();
    startSearch (true);
}

void SearchLayout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034));
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (isBusy())
    {
        // Work can begin without startSearch, for example when an answer arrives, so the timer is
        // started here if it is not running.
        if (! isTimerRunning())
            startTimer (busyRepaintMs);
        // One turn per second: at 250 ms the arc has moved a quarter turn. The arc itself spans
        // 4.712389 radians, three quarters of a circle.
        const auto a = (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;
        const auto box = searchBox.getBounds().toFloat();
        const float cx = box.getRight() + 12.0f + 8.0f, cy = box.getY() + (box.getHeight() - 16.0f) * 0.5f + 8.0f;
        juce::Path arc;
        arc.addCentredArc (cx, cy, 6.0f, 6.0f, 0.0f, a, a + 4.712389f, true);
        g.setColour (findColour (10006).withAlpha (0.7f));
        g.strokePath (arc, juce::PathStrokeType (2.0f));
    }
    else if (! MySharedData::online.load())
    {
        const juce::Rectangle<float> area ((float) (getWidth() / 2 - 60), (float) (getHeight() / 2 - 20), 120.0f, 40.0f);
        g.setColour (findColour (10000).withAlpha (0.9f));
        g.fillRoundedRectangle (area, 3.0f);
        // The milliseconds run from 0 to 999, so the whole-number division gives 0 to 3 dots; 650
        // ms shows two on each side.
        const auto dots = juce::String::repeatedString (".", (int) (juce::Time::getCurrentTime().getMilliseconds() / 300));
        g.setColour (findColour (10006));
        g.setFont (boxFont (14.0f));
        g.drawFittedText (dots + " Offline " + dots, area.toNearestInt(), juce::Justification::centred, 1, 1.0f);
        if (! isTimerRunning())
            startTimer (offlineRepaintMs);
    }
}

void SearchLayout::timerCallback()
{
    // Repainting before the stop test gives one last paint after the work ends, which removes the
    // busy arc. While offline the timer keeps going, so the dots move and a return to online is
    // noticed.
    repaint();
    if (! isBusy() && MySharedData::online.load())
        stopTimer();
}

void SearchLayout::resized()
{
    const int w = juce::jmax (140, (int) ((float) (getWidth() / 3) * 1.15f));
    // 58 is the room for two buttons of 25 and their gaps of 4. At width 600 the box is 230 wide
    // and the row starts at 300 - 144 = 156, so the box runs from 214 to 444 and the row is
    // centred on 300.
    int x = getWidth() / 2 - (int) (w + 58) / 2;
    for (auto* button : { &localButton, &onlineButton })
    {
        // A hidden button takes no space, and what follows it moves 29 pixels to the left.
        if (! button->isVisible())
            continue;
        button->setBounds (x, 5, 25, 20);
        x = button->getRight() + 4;
    }
    searchBox.setBounds (x, 0, w, 30);
    const int t = searchBox.getBottom() + 8;
    columns.setBounds (0, t, getWidth(), getHeight() - t);
}
