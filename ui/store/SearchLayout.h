#pragma once

#include "online/API_Adaptor.h"
#include "ui/store/SearchCols.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <deque>
#include <set>

class InternalPlugin;

/** The content browser: a "Local" and an "Online" toggle and a search box above the result
    columns. The processor's preset index and the web service's answers become one "results"
    tree (packs, each with its "presets"), and "focused" holds the result clicked last.

    Two workers keep the searching off the message thread: "Preset Search" matches a copy of
    the processor's index, "Online Results Parser" works through the web answers. Neither
    touches "results": they post what they found, and the message thread inserts it, so the
    columns and tiles that read the tree never race a writer.
*/
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer
{
public:
    static constexpr int maxSearchTextLength = 256;
    static constexpr int busyRepaintMs = 33;
    static constexpr int offlineRepaintMs = 100;
    /** Pages of one search fetched without the user scrolling. */
    static constexpr int unaskedPages = 3;

    /** The search text field: "search" until the user types, a clearing cross at the right. */
    class SearchBox : public juce::Label
    {
    public:
        static constexpr const char* defaultText = "search";

        SearchBox();
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void textWasChanged() override;
        void editorShown (juce::TextEditor*) override;
    };

    /** Matches the processor's preset index and packs against the search text. */
    class SearchThread : public juce::Thread
    {
    public:
        explicit SearchThread (SearchLayout* ownerToUse)
            : juce::Thread ("Preset Search")
            , owner (ownerToUse)
        {
        }
        void run() override;
        /** Sets the pending flag and starts a run unless one is going to serve it. */
        void request();

    private:
        SearchLayout* owner;
        juce::CriticalSection activeLock;
        bool active = false;
    };

    /** Turns stored web answers into additions for "results", oldest first. */
    class OnlineResultsParser : public juce::Thread
    {
    public:
        explicit OnlineResultsParser (SearchLayout* ownerToUse)
            : juce::Thread ("Online Results Parser")
            , owner (ownerToUse)
        {
        }
        void run() override;
        void push (const API_Adaptor::Response& answer);
        void clear();

    private:
        SearchLayout* owner;
        juce::CriticalSection queueLock;
        std::deque<API_Adaptor::Response> queue;
        bool active = false; // a run is going and will see what is queued
    };

    explicit SearchLayout (InternalPlugin* processorToUse);
    ~SearchLayout() override;

    void startSearch (bool reset);
    /** Off the worker: asks for a local search of the current text (a newer request wins). */
    void runLocalSearch();
    /** On the parser: one web answer into additions, posted to the message thread. */
    void parseResponseBackground (API_Adaptor::Response answer);

    // Message thread: inserting into "results".
    void handleResults (const juce::ValueTree& answer);
    void addPack (const juce::ValueTree& pack);
    void addPreset (const juce::String& packName, const juce::ValueTree& item, bool update);
    void addClips (const juce::ValueTree& clips);
    void completePack (juce::ValueTree pack);
    /** The pack of that name in the list, added and completed when it is missing. */
    juce::ValueTree findOrAddPack (juce::ValueTree packs, const juce::String& name);
    void markOwned (juce::ValueTree tree, int id);

    /** Queues a download into the cache whose finished answer this browser hands to its processor. */
    void downloadToCache (const juce::URL& link);
    /** Buys an item off the message thread; `done` (message thread) gets whether it worked. */
    void purchase (const juce::ValueTree& item, std::function<void (bool)> done);

    /** The lock held around every change of a "results" tree, shared by every browser. */
    static juce::CriticalSection& resultsLock();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void labelTextChanged (juce::Label*) override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void timerCallback() override;

    bool isBusy() const;
    bool isShowingOffline() const;
    API_Adaptor* getClient() const noexcept { return client; }
    InternalPlugin* getProcessor() const noexcept { return processor; }
    const juce::String& getProductName() const noexcept { return productName; }

    API_Adaptor* client = nullptr;
    InternalPlugin* processor;
    juce::ValueTree focused { "focused" };
    juce::ValueTree results { "results" };
    SearchBox searchBox;
    BW_DrawableButton localButton { "Local", juce::DrawableButton::ImageFitted };
    BW_DrawableButton onlineButton { "Online", juce::DrawableButton::ImageFitted };
    SearchCols columns;

private:
    struct LocalFind
    {
        juce::String packName;
        juce::ValueTree item; // an index entry, or a pack when packName is empty
        bool clip = false; // an entry of the library's clips
    };

    void performLocalSearch();
    void applyLocalFinds (const std::vector<LocalFind>& finds, juce::uint32 generation);
    void applyParsed (const juce::ValueTree& answer, const juce::String& address, juce::uint32 generation);
    void takeAnswers();
    void layOutWhenReady();
    bool isRequestForOtherProduct (const API_Adaptor::Response& answer) const;
    /** Every browser of the process (message thread). */
    static juce::Array<SearchLayout*>& openBrowsers();

    juce::String productName;
    std::atomic<bool> localSearchPending { false };
    // Bumped by each reset: work found for an older search is dropped when it arrives.
    std::atomic<juce::uint32> generation { 0 };
    // What the worker searches: copies taken on the message thread.
    juce::CriticalSection snapshotLock;
    juce::ValueTree presetSnapshot, packSnapshot, clipSnapshot;
    juce::String snapshotText;
    bool snapshotLocal = true;
    // The cache files this browser's downloads go to (message thread).
    std::set<juce::String> ownDownloads;
    juce::Component::SafePointer<SearchLayout> self;
    SearchThread searchWorker { this };
    OnlineResultsParser answerParser { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
