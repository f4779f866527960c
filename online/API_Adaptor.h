#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

/** The web client, as a stand-in until subsystem 12's own work.

    Constructible without arguments; it owns a worker thread named "API connection" that
    is not started and sends no request: nothing here touches the network. Every request is
    recorded instead, and answers are handed in with injectAnswer as the worker would store
    them.
*/
class API_Adaptor : public juce::ChangeBroadcaster
{
public:
    /** One stored answer. */
    struct Response
    {
        juce::String address;
        juce::String text;
        juce::ValueTree response;
        int status = 0;
        juce::int64 timeMs = 0;
    };

    /** One request as it would have been sent. */
    struct Request
    {
        juce::String path; // below the service's base address, e.g. "presets/get_preset/"
        juce::StringPairArray fields;
        bool wait = false;
        juce::File target; // downloads only
        juce::File upload; // uploads only: the file sent
        int timeoutMs = 0; // blocking requests with a time-out of their own
    };

    /** Uploads larger than this are refused. */
    static constexpr juce::int64 maxUploadBytes = 200000000;
    static constexpr int uploadTimeoutMs = 40000;
    static constexpr int clipDownloadTimeoutMs = 10000;

    API_Adaptor();
    ~API_Adaptor() override;

    /** Called on the thread that stored an answer. */
    std::function<void()> onAnswer;

    /** Asks the worker to exit and waits until it has. */
    void stopWorker();
    juce::Thread& getWorker() noexcept { return worker; }

    /** The process-wide user tree that requests read the signed-in user from. */
    static void setUserTree (const juce::ValueTree& userTree);
    static juce::ValueTree getUserTree();

    /** The web service's base address, one configured value for the whole program. */
    static juce::String getServiceAddress();
    static void setServiceAddress (const juce::String& address);
    /** The media-cache file of a link on the service's own host and scheme; none for a link
        anywhere else, one that leaves the cache, or one without a usable file name. */
    static juce::File serviceMediaFile (const juce::String& link);

    //==============================================================================
    Response sendRequest (const juce::String& path, const juce::StringPairArray& fields, bool wait);
    Response uploadPreset (const juce::ValueTree& meta, const juce::File& presetFile, bool wait);
    void downloadClip (int clipId, const juce::String& pack, bool owned);
    bool isDownloading (const juce::String& targetFileName = {}) const;
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& pack);
    Response requestPresetById (int presetId, bool wait);
    Response getPresetByName (const juce::String& productName, const juce::String& presetName, bool wait);
    void requestAudioInfo (int clipId, bool owned, bool wait);
    Response requestAudioInfoByFile (const juce::String& fileName, bool wait, const juce::String& pack);
    /** The local file of a web file; an address that would lead outside its folder gives none. */
    static juce::File urlToLocalFile (const juce::String& address, bool secondLookup);
    void downloadToCache (const juce::String& address);
    /** Posts "clip/upload_audio/" with the user id, a title from the file's name, the pack when
        not empty and the file (audio/wav); nothing for a missing file, a file over
        maxUploadBytes or nobody signed in. Waiting, the answer comes back and is stored
        without a change message: the caller reads it. */
    Response uploadClip (const juce::File& audio, const juce::String& pack, bool wait);
    /** Blocking clip information by file name; queues the download of its "download_link"
        (else "preview_link") into the media cache. Nothing for an empty name. */
    void fetchClipFile (const juce::String& fileName, const juce::String& pack);
    /** "Not Logged In!" without a signed-in user, else queues "clip/purchase/". */
    void purchaseClip (int clipId);

    static constexpr int fetchTimeoutMs = 20000;

    void purgeOldResponses();
    void removeResponse (const Response& answer);
    Response takeLastResponse();
    juce::Array<Response> getResponses() const;

    //==============================================================================
    // The stand-in's own controls.
    /** Stores an answer as the worker would and calls the answer callback on this thread. */
    void injectAnswer (Response answer);
    /** Answers the next waiting request for a path with this tree (kept until used). */
    void setCannedAnswer (const juce::String& path, const juce::ValueTree& response);
    /** Answers waiting requests that have no canned answer with what the maker makes of each
        (an invalid tree: no answer); called on the requesting thread. */
    void setAnswerMaker (std::function<juce::ValueTree (const Request&)> maker);
    juce::Array<Request> getRequests() const;
    void clearRequests();
    /** Marks a download to a target as unfinished (or finished). */
    void setDownloadPending (const juce::File& target, bool pending);
    /** Stores the answer of a finished download as the worker would: its address is the
        local file's "file:" address, its text the local path. */
    void finishDownload (const juce::File& target);

private:
    class Worker : public juce::Thread
    {
    public:
        Worker()
            : juce::Thread ("API connection")
        {
        }
        void run() override { }
    };

    void record (Request request);
    Response answerWaiting (const Request& request);
    juce::ValueTree takeCannedAnswer (const Request& request);

    Worker worker;
    juce::CriticalSection answerLock, requestLock;
    juce::Array<Response> responses;
    juce::Array<Request> requests;
    juce::HashMap<juce::String, juce::ValueTree> cannedAnswers;
    std::function<juce::ValueTree (const Request&)> answerMaker;
    juce::Array<juce::File> pendingDownloads;
    // Downloads queued and not answered yet: an equal one waiting is dropped.
    juce::Array<juce::File> queuedDownloads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
