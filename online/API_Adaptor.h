#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Turns an answer's JSON into a value tree. Used synchronously (parse); its thread body
    does the same conversion under the optional lock, and nothing starts that thread. */
class JsonToJuceReader : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    explicit JsonToJuceReader (juce::ValueTree targetTree, juce::CriticalSection* treeLock = nullptr)
        : juce::Thread ("json reader thread")
        , target (std::move (targetTree))
        , lock (treeLock)
    {
    }

    /** Parses the text and, when it is a JSON object or array within the limits, fills the
        target; false otherwise (the target stays as it was). */
    bool parse (const juce::String& text);
    void run() override;

    juce::ValueTree target;
    juce::var parsed;

private:
    juce::CriticalSection* lock = nullptr;
};

/** The program's client of the web service.

    Requests wait in a queue that one worker ("API connection") serves oldest first; answers
    are stored as value trees named "response" and announced by change messages; files
    download on threads of their own, into a ".tmp" name moved onto the target when whole.
    Every address goes to the service's base address (a setting: https, or http on
    127.0.0.1 only); a redirect or a link from an answer is followed only to https or to the
    service's own origin.
*/
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    private juce::Thread
{
public:
    enum RequestKind
    {
        textRequest = 1,
        downloadRequest = 3,
        uploadRequest = 4
    };

    struct Request
    {
        juce::URL url;
        int kind = textRequest;
        juce::String text; // downloads: the target's full path
    };

    /** One stored answer, copied by value to consumers. */
    struct Response
    {
        juce::String text; // finished download: the local file's full path
        juce::ValueTree tree { "response" };
        /** The answer's HTTP status; 0 when none came (the service could not be reached). */
        int httpStatus = 200;
        juce::uint32 time = 0;
        juce::URL url; // finished download: the local file's "file://" address

        juce::String getAddress() const { return url.toString (true); }

    private:
        friend class API_Adaptor;
        juce::uint64 serial = 0; // tells one stored answer from another to the same address
        bool delivered = false;
    };

    struct SearchQuery
    {
        juce::String text, product, artistName;
        int artistId = -1;
        juce::String genre, packName;
        int packId = -1;
        float bpmLow = 0.0f, bpmHigh = 0.0f;
        juce::String type;
        bool searchOnline = true, searchLocal = true, ownedOnly = false;
        int page = 1, pages = 1, kind = 0;
    };

    static constexpr juce::int64 maxUploadBytes = 200000000;
    static constexpr juce::int64 maxThumbnailBytes = 20000000;
    static constexpr int maxDownloads = 32;
    // Downloads past the running ones wait for a slot; past this many more they are dropped.
    static constexpr int maxWaitingDownloads = 1024;
    static constexpr int textTimeoutMs = 3000;
    static constexpr int uploadTimeoutMs = 150000;
    static constexpr int downloadTimeoutMs = 10000;
    static constexpr int clipDownloadTimeoutMs = 10000;
    static constexpr int fetchTimeoutMs = 20000;
    static constexpr int purchaseTimeoutMs = 20000;
    static constexpr int waitingUploadTimeoutMs = 40000;
    static constexpr int sendRequestTimeoutMs = 5000;
    /** Reading an answer may take this long beyond its connection time-out. */
    static constexpr int readAllowanceMs = 5000;
    static constexpr size_t maxAnswerBytes = 16u * 1024u * 1024u;
    static constexpr int maxJsonDepth = 64;
    static constexpr juce::uint32 oldAnswerMs = 5000;
    static constexpr int answersBeforePurge = 10;

    API_Adaptor();
    ~API_Adaptor() override;

    //==============================================================================
    /** Called after each stored answer, on the storing thread; set and cleared from any
        thread. Once a clear has returned, no call is running or will start. */
    void setOnResponseAdded (std::function<void()> callback);

    /** Stops the worker and every download: their connections are cut, the threads joined. */
    void stopWorker();
    /** Any thread: every blocking request running on a caller's thread ends at once, with an
        empty answer. */
    void cancelBlockingRequests();

    void setUserData (const juce::ValueTree& userData) { setUserTree (userData); }
    static void setUserTree (const juce::ValueTree& userTree);
    static juce::ValueTree getUserTree();

    /** The service's base address, ending in "/" (added when given without). Refused (false)
        unless it is https, or http on 127.0.0.1 or localhost. */
    static juce::String getServiceAddress();
    static bool setServiceAddress (const juce::String& address);
    /** The media-cache file of a link on the service's own host and scheme; none for a link
        anywhere else, one that leaves the cache, or one without a usable file name. */
    static juce::File serviceMediaFile (const juce::String& link);
    /** True for the service's own origin, or for https elsewhere while that is allowed. */
    static bool isAllowedLink (const juce::String& link);
    /** True for a link on the service's own scheme, host and port. */
    static bool isServiceLink (const juce::String& link);
    /** Whether links may lead off the service's origin (over https); a setting, on by default. */
    static void setOffServiceLinksAllowed (bool allowed);

    /** The session token that signing in left, sent to the service's host only. It lies
        outside the user data root, where packs cannot write; one left at its old place in
        the root moves out at its first use. A failure writes why into `problem`, when given. */
    static bool signIn (const juce::String& email, const juce::String& password, juce::String* problem = nullptr);

    static constexpr const char* unreachableProblem = "The service cannot be reached: check the connection";
    static constexpr const char* unreadableProblem = "The service's answer could not be read";
    static constexpr const char* refusedProblem = "The service refused the e-mail or password";
    static constexpr const char* unstoredProblem = "The session could not be stored on this computer";
    static constexpr int maxProblemLength = 120;
    /** What went wrong with an exchange, for the user: empty for a readable answer. */
    static juce::String describeProblem (int httpStatus, bool answerReadable);
    static juce::String describeProblem (const Response& answer);
    static void signOut();
    static bool hasSessionToken();
    static juce::File sessionTokenFile();

    //==============================================================================
    void queueRequest (const juce::URL& url, int kind, const juce::String& text);
    void queueDownload (const juce::URL& url, const juce::File& target);
    /** True while a download to that file (any, for none) runs or waits for a slot. */
    bool isDownloading (const juce::String& fullPath = {}) const;
    /** The running download's share done, 0..1 (0 while none runs or its size is unknown). */
    float getDownloadProgress() const noexcept { return (float) juce::jlimit (0, 100, downloadPercent.load()) / 100.0f; }
    /** Downloads running or waiting for a slot. */
    int getNumRunningDownloads() const;

    Response getResponse (int index) const;
    Response getResponseFor (const juce::URL& url) const;
    juce::Array<Response> getResponses();
    Response getLastResponse() const;
    void removeResponse (const Response& answer);
    void purgeOldResponses();
    /** As above, against a given millisecond counter. */
    void purgeOldResponses (juce::uint32 now);
    void clearQueue();
    void clearAll();
    int getNumWaitingRequests() const;
    /** True while a request waits or the worker still serves one (a download counts until it has started). */
    bool hasUnansweredRequests() const;

    /** Stores an answer as the worker would; returns it (an empty answer when not stored). */
    Response addResponse (const juce::URL& url, const juce::String& text, int httpStatus = 200);

    static bool valueToTree (const juce::var& value, juce::ValueTree& tree);
    static bool arrayToTree (const juce::var& value, juce::ValueTree& tree);
    /** The answer text as a tree of the given name; empty for a text that is not a JSON
        object or array, is nested deeper than maxJsonDepth or is over maxAnswerBytes. */
    static juce::ValueTree parseAnswer (const juce::String& text, const juce::Identifier& name);

    std::atomic<bool> uploading { false };
    std::atomic<int> downloadPercent { 0 };
    SearchQuery query;
    juce::CriticalSection responseLock;

    //==============================================================================
    // Content, store and search.
    void searchClips (SearchQuery q);
    void searchClipPacks (SearchQuery q);
    void searchPresets (SearchQuery q);
    void searchPresetPacks (SearchQuery q);
    void searchClipsInPack (int packId, int page);
    void getPresetsInPack (int packId);
    void requestClipPackInfo (int id);
    void requestClipPackInfoByName (const juce::String& name);
    void requestPresetPack (int id);
    void requestPresetPackByName (const juce::String& product, const juce::String& pack);
    /** Waiting, the call's own stored answer comes back (an empty answer otherwise). */
    Response requestAudioInfo (int id, bool wait, bool owned);
    juce::ValueTree requestAudioInfoByFile (const juce::String& fileName, bool wait, const juce::String& pack);
    void downloadClip (int id, const juce::String& pack, bool owned);
    /** The clip's file address as "clip/get_audio_info/" gives it (blocking, not stored), when
        the service's own media; else empty. */
    juce::String requestClipLink (int id, const juce::String& pack, bool owned);
    void fetchClipFile (const juce::String& file, const juce::String& pack);
    Response requestPresetById (int presetId, bool wait);
    Response getPresetByName (const juce::String& presetName, const juce::String& product, bool wait);
    void downloadPreset (const juce::String& presetName, const juce::String& product, const juce::String& subFolder);
    void purchaseClip (int clipId);
    /** Blocking; on the message thread it runs on a worker and `done` gets the result there. */
    bool purchasePreset (int presetId, std::function<void (bool)> done = {});
    bool purchasePack (int packId, std::function<void (bool)> done = {});
    void requestCurrentVersions();
    Response sendRequest (const juce::URL& url, bool wait);
    Response sendRequest (const juce::String& path, const juce::StringPairArray& fields, bool wait);
    void search (SearchQuery q, bool clearFirst);
    void nextPage();
    void downloadToCache (const juce::URL& url);
    void downloadToCache (const juce::String& address);
    void downloadToCacheFromString (const juce::String& address);

    /** The local file of a web file; an address that would lead outside its folder gives none.
        Different links get different files: a piece that would lose something on its way to a
        file name is shortened and carries a hash of itself. */
    static juce::File urlToLocalFile (const juce::String& address, bool alsoShared);
    /** "_" and "+" become blanks, except the "_p" that marks a clip's preview. */
    static juce::String toCacheName (const juce::String& name);

    //==============================================================================
    // Account, uploads and reports.
    void startUsageSession (const juce::String& product, float version);
    void sendCrashLog();
    static void sendErrorEmail (const juce::String& subject, const juce::String& message);
    juce::ValueTree requestUserInfo (int userId, bool wait, std::function<void (juce::ValueTree)> done = {});
    juce::ValueTree requestUserInfoByEmail (const juce::String& email, bool wait, std::function<void (juce::ValueTree)> done = {});
    void setUserInfo (const juce::ValueTree& info);
    void uploadProfileImage (const juce::File& image);
    juce::ValueTree uploadClip (const juce::File& audio, const juce::String& pack, bool wait);
    /** The waiting upload off the message thread: `done` gets the answer tree there. */
    void uploadClipInBackground (const juce::File& audio, const juce::String& pack, std::function<void (juce::ValueTree)> done);
    void setClipThumbnail (int clipId, const juce::File& image, bool wait);
    Response uploadPreset (const juce::ValueTree& preset, const juce::File& file, bool wait);
    static void uploadCrashLogNow (juce::WeakReference<API_Adaptor> client, const juce::URL& url);

    /** The service's address of a path. */
    static juce::URL serviceUrl (const juce::String& path);
    /** Whether this process sent its usage session or crash report. */
    static bool usageSessionSent();
    static bool crashReportSent();

    void changeListenerCallback (juce::ChangeBroadcaster*) override { }

    /** A running download's report: an unknown total shows 0 %, an empty one 100 %. */
    void progress (juce::int64 done, juce::int64 total);

    class Download;
    struct Exchange;

private:
    class BackgroundCalls;

    void run() override;
    void serve (const Request& request);
    void startDownload (const juce::URL& url, const juce::String& targetPath);
    // Under downloadLock; false when every slot is taken.
    bool launchDownload (const juce::URL& url, const juce::File& target);
    void startWaitingDownloads();
    void downloadFinished (Download& task, bool success);
    Response storeBlocking (const juce::URL& url, int timeoutMs, bool upload);
    bool performBlocking (Exchange& exchange);
    bool purchase (const juce::String& path, const juce::String& idKey, int id, bool alreadyOwnedCounts, std::function<void (bool)> done);
    void runInBackground (std::function<void()> job);
    Response sendOrQueue (const juce::URL& url, bool upload, bool wait);
    juce::ValueTree fetchUserInfo (const juce::URL& url, int timeoutMs, bool wait, std::function<void (juce::ValueTree)> done);
    void notifyResponseAdded();

    juce::CriticalSection queueLock;
    juce::Array<Request> requestQueue;
    bool serving = false; // the worker has taken a request off the queue and not yet done with it
    juce::WaitableEvent queueChanged;

    juce::Array<Response> responses;
    juce::uint64 nextSerial = 1;

    mutable juce::CriticalSection downloadLock;
    juce::OwnedArray<Download> downloadTasks;
    struct WaitingDownload
    {
        juce::URL url;
        juce::File target;
    };
    juce::Array<WaitingDownload> waitingDownloads; // in the order asked, each target once

    juce::CriticalSection callbackLock;
    std::function<void()> onResponseAdded;

    // The worker's exchange while it runs, cut short by the destructor.
    juce::CriticalSection streamLock;
    Exchange* currentStreamExchange = nullptr;
    // Blocking requests on callers' threads, cut short by cancelBlockingRequests.
    juce::Array<Exchange*> blockingExchanges;
    std::atomic<bool> dropAnswers { false };

    std::unique_ptr<juce::ThreadPool> background;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
