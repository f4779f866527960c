/*
 * Talks to the web service over HTTP: builds request addresses, sends them, turns JSON answers
 * into value trees and fetches files into local folders. A call that does not wait puts a request
 * in requestQueue; the thread in run takes them one by one, performs an Exchange, stores the
 * answer through addResponse and sends a change message. Waiting calls perform an Exchange on the
 * caller's thread or a small pool, and a file download gets a Download thread of its own. Queue,
 * answers, downloads and running streams have separate locks. On shutdown connections are
 * cancelled before their threads are joined.
 */
#include "online/API_Adaptor.h"
#include "online/WebExchange.h"

#include "core/shared/MySharedData.h"
#include "core/shared/NormalisePath.h"
#include "core/shared/Notices.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The hop loop counts from 0 up to and including this value, so one exchange makes at most six
// requests: the first and five redirects.
constexpr int maxRedirects = 5;
constexpr int crashUploadTimeoutMs = 4000;
// A file-name component longer than this is more than any file system takes.
constexpr int longestNameBytes = 255;
// Counted in characters, not bytes: a link of 2048 characters still passes, one of 2049 is refused
// by both isAllowedLink and serviceMediaFile.
constexpr int longestLinkLength = 2048;

// Shared by all clients in the process. The first caller to exchange a flag to true does the
// sending and later callers return at once, so plug-in instances side by side report one session
// and one crash between them.
std::atomic<bool> usageSessionFlag { false };
std::atomic<bool> crashReportFlag { false };

// Guards both the user tree handle and the service address. The lock is built on first use, so it
// exists even for a call made while other static objects are still being set up.
juce::CriticalSection& settingsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Returns a bare reference, so the caller must hold settingsLock while using it. The tree is
// invalid until setUserTree has run, and the readers below then get their default values.
juce::ValueTree& userTreeStorage()
{
    static juce::ValueTree tree;
    return tree;
}

// The caller must hold settingsLock here too. The text ends in "/", which setServiceAddress keeps
// true, because serviceUrl appends paths without a separator.
juce::String& serviceAddressStorage()
{
    static juce::String address { "https://www.brasswick.com/API/" };
    return address;
}

juce::String placeholderEmail()
{
    return "guest@brasswick.com";
}

// Gives -1 when there is no user tree or no "id" in it; the purchase and upload calls take -1 as
// signed out and send nothing.
int signedInUserId()
{
    return (int) API_Adaptor::getUserTree().getProperty ("id", -1);
}

juce::String userEmail()
{
    return API_Adaptor::getUserTree().getProperty ("email").toString();
}

// Not the same test as userEmail().isNotEmpty(): a property that is present but holds an empty
// text counts here.
bool userHasEmailProperty()
{
    return API_Adaptor::getUserTree().hasProperty ("email");
}

// "https://host:port/" of an address; empty when it has no scheme and host.
juce::String originOf (const juce::String& address)
{
    if (! address.contains ("://"))
        return {};
    const auto scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    // The second cut, at "?", serves an address with no path: "host?x=1" must give "host", not a
    // host with parameters attached. A port or a user part stays in the result, and lower case
    // makes later comparisons exact.
    const auto host = address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false).toLowerCase();
    if (scheme.isEmpty() || host.isEmpty())
        return {};
    return scheme + "://" + host + "/";
}

// Keeps the port, so "host:81/a" gives "host:81". An address without a scheme gives an empty text.
juce::String hostOf (const juce::String& address)
{
    const auto origin = originOf (address);
    return origin.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
}

// Scheme, host and port must all match as text; an explicit default port differs from none.
// Without the test for an empty origin, two texts that are no addresses would compare equal. The
// result decides whether the session token is sent along.
bool isServiceOrigin (const juce::String& address)
{
    const auto origin = originOf (address);
    return origin.isNotEmpty() && origin == originOf (API_Adaptor::getServiceAddress());
}

// Longer than any token the service gives: a file this size is no token.
constexpr juce::int64 longestTokenBytes = 4096;

// The token is pasted into a header line, where a line break would start another header, so a
// token with one is refused. The size limit is inclusive: 4096 bytes pass.
bool isUsableToken (const juce::String& token)
{
    return token.isNotEmpty() && token.getNumBytesAsUTF8() <= (size_t) longestTokenBytes && ! token.containsAnyOf ("\r\n");
}

// Only the user may read the token, nor list its folder.
bool writePrivateFile (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();
    // A link at this path is removed so that the token goes into a real file. O_NOFOLLOW below
    // covers a link that appears between this step and the opening.
    if (file.isSymbolicLink())
        file.deleteFile();
    if (! folder.createDirectory() || ::chmod (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        return false;
    // The mode given to open applies only when the file is created; fchmod sets the same rights on
    // a file that was already there. O_TRUNC empties an earlier token at this point, before the
    // new one is written.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::fchmod (fd, 0600);
    const auto bytes = text.toStdString();
    // One write must take the whole text. A short write counts as a failure and the file is
    // deleted, since half a token would still look like a token to the reader.
    const bool written = ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
    ::close (fd);
    if (! written)
        file.deleteFile();
    return written;
}

// Where sign-in left the token before it moved out of the folder that packs extract into.
juce::File oldSessionTokenFile()
{
    return SharedConstants::userDataRoot().getChildFile ("session");
}

// A token at the old place moves out once, so a signed-in user stays signed in. A link there
// is never followed: it could lead the token's reader to any file of the user's.
void moveOldSessionToken()
{
    // Static, because any thread that makes a request can arrive here through readSessionToken;
    // two of them must not move the same file at once.
    static juce::CriticalSection moving;
    const juce::ScopedLock sl (moving);
    const auto old = oldSessionTokenFile();
    // exists() follows links, so a link whose target is gone reads as absent. The second test
    // finds it, and it is then deleted below.
    if (! old.exists() && ! old.isSymbolicLink())
        return;
    // A token already at the new place wins over the old one, so a later sign-in is not
    // overwritten by a leftover.
    if (old.existsAsFile() && ! old.isSymbolicLink() && old.getSize() <= longestTokenBytes && ! API_Adaptor::sessionTokenFile().exists())
        if (const auto token = old.loadFileAsString().trim(); isUsableToken (token))
            writePrivateFile (API_Adaptor::sessionTokenFile(), token);
    old.deleteFile();
}

// Reads the file afresh for each request instead of keeping a copy, so signing in or out takes
// effect from the next request on. A missing, linked, oversized or malformed file gives an empty
// text, and the request then goes out without a token.
juce::String readSessionToken()
{
    moveOldSessionToken();
    const auto file = API_Adaptor::sessionTokenFile();
    if (file.isSymbolicLink() || file.getSize() > longestTokenBytes)
        return {};
    const auto token = file.loadFileAsString().trim();
    return isUsableToken (token) ? token : juce::String();
}

// Nesting of a JSON text outside its strings, stopping once it passes the limit.
bool nestsWithin (const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // A backslash protects exactly one following character. In "a\"[b" the escaped quote
            // does not end the string, so the bracket after it is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // Counts before comparing, so a depth equal to the limit passes: with a limit of 2,
            // "[[1]]" is accepted and the third bracket of "[[[1]]]" is refused.
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

juce::String tempoText (float bpm)
{
    // The shortest text of the value: 90 as "90", 92.5 as "92.5".
    return bpm == std::floor (bpm) ? juce::String ((int) bpm) : juce::String (bpm);
}

// The size of a pointer tells the width of this process, not of the system: a 32-bit build on a
// 64-bit system reports "(32)".
juce::String osName()
{
    return juce::SystemStats::getOperatingSystemName() + (sizeof (void*) == 8 ? " (64)" : " (32)");
}

// An answer without a content type counts as text. Matching the beginning lets additions such as
// "; charset=utf-8" through.
bool isTextType (const juce::String& contentType)
{
    const auto type = contentType.trim().toLowerCase();
    return type.isEmpty() || type.startsWith ("application/json") || type.startsWith ("text/");
}

// Header names are compared without regard to case, as HTTP requires. Of a value listing several
// entries, such as "text/html, text/plain", the first is returned; a missing header gives an empty
// text.
juce::String headerValue (const juce::StringPairArray& headers, const juce::String& name)
{
    for (int i = 0; i < headers.size(); ++i)
        if (headers.getAllKeys()[i].trim().equalsIgnoreCase (name))
            return headers.getAllValues()[i].upToFirstOccurrenceOf (",", false, false).trim();
    return {};
}
} // namespace

//==============================================================================
void API_Adaptor::Exchange::cancel()
{
    // Set before the lock is taken. performHops tests the flag under the same lock before it
    // publishes its stream, so either the stream is found here or performHops sees the flag and
    // stops. perform does not clear it, so an exchange cancelled before its start makes no
    // connection.
    cancelled = true;
    const juce::ScopedLock sl (lock);
    if (stream != nullptr)
        stream->cancel();
}

bool API_Adaptor::Exchange::perform()
{
    // The stream's own time-outs do not bound every wait inside it (its steps can go round
    // without end once one has failed), so a watch cuts the stream at the deadline.
    const auto limit = (juce::uint32) (timeoutMs + readAllowanceMs);
    expired = false; // before the watch starts, so a cut it makes is never cleared
    // The watch thread refers to these locals and to this object, so perform must not return
    // before the join below.
    std::mutex watchLock;
    std::condition_variable watchWake;
    bool over = false;
    std::thread watch ([&]
                       {
                           std::unique_lock<std::mutex> wl (watchLock);
                           // Waits a little longer than the limit, which gives the checks in
                           // performHops the first chance to end the exchange. The predicate also
                           // covers a finish that comes before the wait has begun: over is then
                           // already true and nothing is cut.
                           if (watchWake.wait_for (wl, std::chrono::milliseconds (limit + watchGraceMs), [&] { return over; }))
                               return;
                           // performHops withdraws its stream pointer under this lock before the
                           // stream is destroyed, so the pointer used here refers to a living
                           // stream or is null. A hop about to start sees expired under the same
                           // lock and gives up.
                           const juce::ScopedLock sl (lock);
                           expired = true;
                           if (stream != nullptr)
                               stream->cancel(); });
    const auto result = performHops (limit);
    {
        const std::lock_guard<std::mutex> wl (watchLock);
        over = true;
    }
    watchWake.notify_one();
    watch.join();
    // Read after the join, when the watch can no longer change expired. An exchange that finished
    // just as it was cut counts as failed.
    ok = result && ! expired;
    return ok;
}

// Follows redirects itself instead of leaving them to the stream, so that each hop passes the link
// check and gets its own decision about the token. The clock starts once, so one deadline covers
// all hops and the reading of the body. On failure text stays empty, but a sink keeps what was
// already written and its owner must discard it.
bool API_Adaptor::Exchange::performHops (juce::uint32 limit)
{
    ok = false;
    text = {};
    const auto start = juce::Time::getMillisecondCounter();
    auto address = url;

    for (int hop = 0; hop <= maxRedirects && ! cancelled; ++hop)
    {
        // The counter wraps round after about 49 days. Unsigned subtraction still gives the right
        // span: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (juce::Time::getMillisecondCounter() - start > limit)
            return false;
        // Tested on each hop, so a redirect cannot lead to an address that would have been refused
        // as the first one.
        if (! isAllowedLink (address.toString (false)))
            return false;

        juce::WebInputStream web (address, post);
        // With no redirects left to the stream, a 3xx status arrives here and is handled below.
        web.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        // Decided per hop from the address in use now: a redirect away from the service goes out
        // without the token, and one back to it carries the token again.
        if (isServiceOrigin (address.toString (false)))
            if (const auto token = readSessionToken(); token.isNotEmpty())
                web.withExtraHeaders ("Authorization: Bearer " + token);

        {
            const juce::ScopedLock sl (lock);
            if (cancelled || expired)
                return false;
            stream = &web;
        }
        // Each way out after the stream has been published goes through here. Otherwise cancel or
        // the watch could call into a stream that ended with its loop turn. It hands the result
        // back so that it can stand in a return statement.
        const auto finish = [this] (bool result)
        {
            const juce::ScopedLock sl (lock);
            stream = nullptr;
            return result;
        };

        // A refused or timed-out connection may still "connect", without a status.
        const bool connected = web.connect (nullptr) && web.getStatusCode() > 0;
        // A failed connection marks the client offline, unless the user cut it: a cancelled
        // exchange says nothing about the network. Any status at all, even an error, counts as
        // online below.
        if (! connected || cancelled)
        {
            if (! cancelled)
                MySharedData::online = false;
            return finish (false);
        }
        MySharedData::online = true;

        const int status = web.getStatusCode();
        // Kept even when the exchange fails, since describeProblem words its message from it. With
        // redirects it ends up as the status of the last hop that answered.
        httpStatus = status;
        const auto headers = web.getResponseHeaders();
        if (status >= 300 && status < 400)
        {
            const auto location = headerValue (headers, "Location");
            finish (false);
            // With redirects off, a 3xx is simply a failed exchange whose status the caller can
            // read.
            if (! followRedirects || location.isEmpty())
                return false;
            auto next = location.startsWith ("/") ? originOf (address.toString (false)).dropLastCharacters (1) + location : location;
            juce::URL target (next);
            // The new address holds just what the Location header said. A post's parameters travel
            // in its body and would be lost, so they are copied over from the previous address.
            if (post)
                target = target.withParameters ([&address]
                                                {
                                                    juce::StringPairArray pairs;
                                                    for (int i = 0; i < address.getParameterNames().size(); ++i)
                                                        pairs.set (address.getParameterNames()[i], address.getParameterValues()[i]);
                                                    return pairs; }());
            address = target;
            continue;
        }

        if (status < 200 || status >= 300)
            return finish (false);
        if (sink == nullptr && ! isTextType (headerValue (headers, "Content-Type")))
            return finish (false);
        // When a file was asked for, a web page in its place is usually an error or login page; it
        // would otherwise be saved under the file's name.
        if (sink != nullptr && headerValue (headers, "Content-Type").toLowerCase().startsWith ("text/html"))
            return finish (false);

        const auto total = web.getTotalLength();
        juce::MemoryOutputStream memory;
        auto& out = sink != nullptr ? *sink : static_cast<juce::OutputStream&> (memory);
        // A read returns only when its whole piece is in: small pieces keep a trickle
        // from holding the deadline check off.
        constexpr int piece = 1024;
        juce::HeapBlock<char> buffer (piece);
        juce::int64 received = 0;
        bool cut = false;
        for (;;)
        {
            if (cancelled || juce::Time::getMillisecondCounter() - start > limit)
                return finish (false);
            // A negative maxBytes means no limit. Otherwise the last read asks for just the
            // remainder: with 1500 the reads are 1024 and 476, then wanted is 0 and the loop ends
            // as a cut.
            const auto wanted = maxBytes >= 0 ? (int) juce::jmin ((juce::int64) piece, maxBytes - received) : piece;
            if (wanted <= 0)
            {
                cut = true;
                break;
            }
            const auto n = web.read (buffer.get(), wanted);
            if (n <= 0)
                break;
            received += n;
            // Bounds the memory an answer can take. It is tested before the piece is written and
            // applies to answers kept in memory; a sink is bounded by maxBytes alone.
            if (sink == nullptr && (size_t) received > maxAnswerBytes)
                return finish (false);
            if (! out.write (buffer.get(), (size_t) n))
                return finish (false);
            if (progress != nullptr)
                progress (received, total);
        }

        // A read of 0 or less may be the end or an error, so success needs no stream error and,
        // where the length was announced, exactly that many bytes. A body cut on purpose at
        // maxBytes is exempt, since it is shorter by intention.
        if (cancelled || (! cut && (web.isError() || (total >= 0 && received != total))))
            return finish (false);
        if (sink == nullptr)
            text = memory.toUTF8();
        ok = true;
        return finish (true);
    }
    // Reached when the exchange was cancelled between hops or the redirects ran past maxRedirects.
    return false;
}

//==============================================================================
class API_Adaptor::Download : public juce::Thread
{
public:
    // The temporary file sits beside its target, so the final move stays in one folder and the
    // target name does not show a half-loaded file.
    Download (API_Adaptor& client, const juce::URL& address, const juce::File& finalTarget)
        : juce::Thread ("API download")
        , owner (client)
        , url (address)
        , target (finalTarget)
        , temp (finalTarget.getSiblingFile (finalTarget.getFileName() + ".tmp"))
    {
    }

    ~Download() override
    {
        // stopThread with -1 waits without limit, so the connection has to be cut first or
        // destruction would last as long as the transfer.
        exchange.cancel();
        stopThread (-1);
    }

    void run() override
    {
        bool success = false;
        {
            // A FileOutputStream continues at the end of an existing file. Without this, leftovers
            // of an interrupted download would stand in front of the new bytes.
            temp.deleteFile();
            juce::FileOutputStream out (temp);
            if (out.openedOk())
            {
                exchange.url = url;
                exchange.post = false;
                exchange.timeoutMs = downloadTimeoutMs;
                exchange.sink = &out;
                exchange.progress = [this] (juce::int64 done, juce::int64 total)
                { owner.progress (done, total); };
                success = exchange.perform() && out.getStatus().wasOk();
                out.flush();
            }
        }
        // The stream's block has ended by now, so the file is closed before downloadFinished moves
        // it.
        owner.downloadFinished (*this, success && ! threadShouldExit());
        // From here on launchDownload may delete this object, waiting for the thread to end while
        // it holds downloadLock. So nothing after the flag may take that lock, and work that
        // touches the files must be done before it.
        finishedFlag = true;
        owner.queueChanged.signal(); // a slot is free for a waiting download
        owner.sendChangeMessage(); // after the flag, so a listener sees this download over
    }

    bool isFinished() const noexcept { return finishedFlag; }
    void cancel() { exchange.cancel(); }

    API_Adaptor& owner;
    const juce::URL url;
    const juce::File target, temp;

private:
    Exchange exchange;
    std::atomic<bool> finishedFlag { false };
};

//==============================================================================
// Runs the static blocking calls asked for on the message thread; joined at shutdown.
class API_Adaptor::BackgroundCalls : public juce::DeletedAtShutdown
{
public:
    ~BackgroundCalls() override
    {
        // Waits for running jobs without a limit of its own; each one ends by the deadline of its
        // exchange.
        pool.removeAllJobs (true, -1);
        clearSingletonInstance();
    }

    juce::ThreadPool pool { 2 };

    JUCE_DECLARE_SINGLETON (BackgroundCalls, false)
};

JUCE_IMPLEMENT_SINGLETON (API_Adaptor::BackgroundCalls)

//==============================================================================
API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection")
{
    responses.ensureStorageAllocated (4);
    // The upload deletes the file afterwards, so a crash is reported at the next start and not
    // again after that.
    if (SharedConstants::userDataRoot().getChildFile ("crashLog").existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    // The order matters. Workers use the answers, the callback and this object, so they stop
    // first; then the weak references are cleared, so calls already posted to the message thread
    // find null; last go the callback and the data.
    stopWorker();
    masterReference.clear();
    setOnResponseAdded (nullptr);
    {
        const juce::ScopedLock sl (responseLock);
        responses.clear();
    }
    clearAll();
}

void API_Adaptor::stopWorker()
{
    // Cut every connection, then join: nothing is ever killed.
    signalThreadShouldExit();
    // An answer still arriving from any thread is thrown away by addResponse from now on, so no
    // listener is told of it during shutdown.
    dropAnswers = true;
    {
        const juce::ScopedLock sl (streamLock);
        if (currentStreamExchange != nullptr)
            currentStreamExchange->cancel();
    }
    // run may be in a wait without a time limit. The exit flag was set before this signal, so on
    // waking it leaves its loop instead of waiting again.
    queueChanged.signal();
    stopThread (-1);

    if (background != nullptr)
        background->removeAllJobs (true, -1);

    // The list is emptied under the lock and destroyed outside it. The worker has been joined by
    // now, so no waiting download can start in between.
    juce::OwnedArray<Download> tasks;
    {
        const juce::ScopedLock sl (downloadLock);
        waitingDownloads.clear();
        for (auto* t : downloadTasks)
            t->cancel();
        tasks.swapWith (downloadTasks);
    }
    tasks.clear(); // joins each, outside the lock: a finishing task reports to this client
}

void API_Adaptor::setOnResponseAdded (std::function<void()> callback)
{
    const juce::ScopedLock sl (callbackLock);
    onResponseAdded = std::move (callback);
}

// Runs on whichever thread stored the answer: the worker, a download, a pool thread or the caller
// of a waiting request. The callback must be prepared for that.
void API_Adaptor::notifyResponseAdded()
{
    // Held while the call runs, so a clear waits for a running call to end.
    const juce::ScopedLock sl (callbackLock);
    if (onResponseAdded != nullptr)
        onResponseAdded();
}

//==============================================================================
void API_Adaptor::setUserTree (const juce::ValueTree& userTree)
{
    const juce::ScopedLock sl (settingsLock());
    // A ValueTree is a handle to shared data, so the caller's tree and this one are the same: the
    // id and balance written later show up in both. The lock covers the handle, not the properties
    // behind it.
    userTreeStorage() = userTree;
}

juce::ValueTree API_Adaptor::getUserTree()
{
    const juce::ScopedLock sl (settingsLock());
    return userTreeStorage();
}

juce::String API_Adaptor::getServiceAddress()
{
    const juce::ScopedLock sl (settingsLock());
    return serviceAddressStorage();
}

bool API_Adaptor::setServiceAddress (const juce::String& given)
{
    // The trailing "/" may be left out: every path is appended to the address.
    const auto address = given.endsWithChar ('/') ? given : given + "/";
    const auto origin = originOf (address);
    const auto host = hostOf (address);
    const auto name = host.upToFirstOccurrenceOf (":", false, false);
    const auto port = host.fromFirstOccurrenceOf (":", false, false);
    // A colon must be followed by one to five digits; a bare "host:" is refused, while a host
    // without a colon needs no port.
    const bool portOk = ! host.containsChar (':') || (port.isNotEmpty() && port.containsOnly ("0123456789") && port.length() <= 5);
    const bool secure = origin.startsWith ("https://");
    const bool loopback = origin.startsWith ("http://") && (name == "127.0.0.1" || name == "localhost");
    // Plain HTTP is accepted just for the two loopback names, so "localhost:3000" may use it and
    // another host must use HTTPS. "?" and "#" are refused because a path appended after them
    // would not be part of the path, and "@" because the real host would then be what follows it.
    // A refused address leaves the old one in force.
    if (given.isEmpty() || ! portOk || address.containsAnyOf (" \t\r\n\\?#@") || ! (secure || loopback))
        return false;
    const juce::ScopedLock sl (settingsLock());
    serviceAddressStorage() = address;
    return true;
}

namespace
{
std::atomic<bool> offServiceLinks { true };
}

void API_Adaptor::setOffServiceLinksAllowed (bool allowed)
{
    offServiceLinks = allowed;
}

bool API_Adaptor::isServiceLink (const juce::String& link)
{
    return isServiceOrigin (link);
}

bool API_Adaptor::isAllowedLink (const juce::String& link)
{
    if (link.isEmpty() || link.length() > longestLinkLength || link.containsAnyOf (" \t\r\n\\"))
        return false;
    // Two ways to pass: the service's own origin, which may be plain HTTP on loopback, or any
    // HTTPS host while off-service links are allowed. A host with a user part is refused in the
    // second case, since the text before "@" can pass for the host's name.
    return isServiceOrigin (link) || (offServiceLinks && originOf (link).startsWith ("https://") && ! hostOf (link).contains ("@"));
}

juce::URL API_Adaptor::serviceUrl (const juce::String& path)
{
    return juce::URL (getServiceAddress() + path);
}

// Maps a link of the service to its file in the media cache and gives an empty File for anything
// else, so callers also use it as a test. It does not say whether the file exists.
juce::File API_Adaptor::serviceMediaFile (const juce::String& link)
{
    if (link.isEmpty() || link.length() > longestLinkLength || link.containsAnyOf ("\\ \t\r\n"))
        return {};

    // Scheme and host exactly the service's: the host ends where its "/" begins, so a
    // user part, another port or a longer host name never matches.
    const auto origin = originOf (getServiceAddress());
    // The length test matters when there is no origin: an empty text would match the beginning of
    // every link.
    if (origin.length() <= 4 || ! link.substring (0, origin.length()).equalsIgnoreCase (origin))
        return {};

    // A name longer than a file system takes would be cut to another file's name.
    for (const auto& piece : juce::StringArray::fromTokens (link.substring (origin.length()).upToFirstOccurrenceOf ("?", false, false), "/", {}))
        if (juce::URL::removeEscapeChars (piece).getNumBytesAsUTF8() > (size_t) longestNameBytes)
            return {};

    const auto file = urlToLocalFile (link, false);
    // urlToLocalFile can also answer with a place outside the media cache, such as the presets
    // folder; such a result is refused here.
    return file != juce::File() && file.isAChildOf (SharedConstants::mediaCacheFolder()) ? file : juce::File();
}

//==============================================================================
juce::File API_Adaptor::sessionTokenFile()
{
    return SharedConstants::signInFolder().getChildFile ("session");
}

// Tells that a usable token is stored, not that the service still accepts it. Like each reading of
// the token, it first moves one left at the old place.
bool API_Adaptor::hasSessionToken()
{
    return readSessionToken().isNotEmpty();
}

bool API_Adaptor::signIn (const juce::String& email, const juce::String& password, juce::String* problem)
{
    auto url = serviceUrl ("registration/login/").withParameter ("email", email).withParameter ("password", password);
    Exchange exchange;
    exchange.url = url;
    exchange.timeoutMs = sendRequestTimeoutMs;
    exchange.followRedirects = false; // the password goes to the address it was meant for only
    // The return value is not needed: success is judged below by a token and an id in the answer,
    // and exchange.ok chooses the wording when they are missing.
    exchange.perform();
    url = {};

    const auto tell = [problem] (const juce::String& text)
    {
        if (problem != nullptr)
            *problem = text;
        return false;
    };

    const auto answer = parseAnswer (exchange.text, "userData");
    const auto token = answer.getProperty ("token").toString();
    if (! isUsableToken (token) || ! answer.hasProperty ("id"))
    {
        // Without a good exchange there is no text to quote, so the status supplies the message. A
        // good exchange without a token is a refusal by the service, and its own words are shown
        // if it gave some.
        if (! exchange.ok)
            return tell (describeProblem (exchange.httpStatus, false));
        // What the service says of a refusal, as one short line.
        const auto said = answer.getProperty ("message", answer.getProperty ("error", {})).toString();
        const auto line = said.replaceCharacters ("\r\n\t", "   ").trim().substring (0, maxProblemLength);
        return tell (line.isNotEmpty() ? "The service refused: " + line : juce::String (refusedProblem));
    }
    // The token is stored before the user tree is touched: if storing fails, nothing shows the
    // user as signed in.
    if (! writePrivateFile (sessionTokenFile(), token))
        return tell (unstoredProblem);
    oldSessionTokenFile().deleteFile();

    auto user = getUserTree();
    // getUserTree returns a handle, so these writes reach the shared tree. If no tree was set,
    // sign-in still succeeds by its token alone.
    if (user.isValid())
    {
        user.setProperty ("id", answer.getProperty ("id"), nullptr);
        if (answer.hasProperty ("email"))
            user.setProperty ("email", answer.getProperty ("email"), nullptr);
    }
    return true;
}

// An empty text means no problem. A status of 0 or less stands for no answer at all; from 200 to
// 299 the fault can only be an unreadable answer.
juce::String API_Adaptor::describeProblem (int httpStatus, bool answerReadable)
{
    if (httpStatus <= 0)
        return unreachableProblem;
    if (httpStatus < 200 || httpStatus >= 300)
        return "The service answered with status " + juce::String (httpStatus);
    return answerReadable ? juce::String() : juce::String (unreadableProblem);
}

juce::String API_Adaptor::describeProblem (const Response& answer)
{
    // An empty list or object is a readable answer too; only then is the text read again.
    const auto readable = answer.tree.getNumChildren() > 0 || answer.tree.getNumProperties() > 0
                          || JsonToJuceReader (juce::ValueTree ("probe")).parse (answer.text);
    return describeProblem (answer.httpStatus, readable);
}

void API_Adaptor::signOut()
{
    // The old place goes first. Were the current token deleted first, a request reading the token
    // in between would move the old one into its place and the user would stay signed in.
    oldSessionTokenFile().deleteFile();
    sessionTokenFile().deleteFile();
    auto user = getUserTree();
    if (user.isValid())
        user.removeProperty ("id", nullptr);
}

//==============================================================================
void API_Adaptor::queueRequest (const juce::URL& url, int kind, const juce::String& text)
{
    // Compared with its parameters, so two searches for different texts both stay queued while the
    // same one asked twice is sent once. A request being served has already left the queue and can
    // be queued again.
    const auto address = url.toString (true);
    {
        const juce::ScopedLock sl (queueLock);
        for (int i = requestQueue.size(); --i >= 0;)
            if (requestQueue.getReference (i).url.toString (true) == address)
                return;
        requestQueue.add ({ url, kind, text });
    }
    if (threadShouldExit())
        return;
    // The thread starts with the first request, so a client that sends nothing runs none.
    if (! isThreadRunning())
        startThread();
    queueChanged.signal();
}

int API_Adaptor::getNumWaitingRequests() const
{
    const juce::ScopedLock sl (queueLock);
    return requestQueue.size();
}

// The worker takes a request out and sets serving under one hold of this lock, so there is no
// moment at which a request in work appears in neither place.
bool API_Adaptor::hasUnansweredRequests() const
{
    const juce::ScopedLock sl (queueLock);
    return ! requestQueue.isEmpty() || serving;
}

void API_Adaptor::run()
{
    // Undoes what an earlier stopWorker set; otherwise a restarted worker would fetch answers and
    // discard them all.
    dropAnswers = false;
    while (! threadShouldExit())
    {
        // Done on each turn, because a finishing Download signals queueChanged precisely so that
        // the next waiting one is started here.
        startWaitingDownloads();
        Request next;
        bool found = false;
        {
            const juce::ScopedLock sl (queueLock);
            if (! requestQueue.isEmpty())
            {
                next = requestQueue.removeAndReturn (0);
                found = true;
            }
            serving = found;
        }
        if (! found)
        {
            // A signal given between the look into the queue and this wait is not lost: the event
            // stays signalled and the wait returns at once.
            queueChanged.wait (-1);
            continue;
        }
        serve (next);
        {
            const juce::ScopedLock sl (queueLock);
            serving = false;
        }
        purgeOldResponses();
    }
}

void API_Adaptor::serve (const Request& request)
{
    // For a download the text of the request holds the path of the target file. It is handed to a
    // thread of its own, so a long transfer does not hold up the requests behind it.
    if (request.kind == downloadRequest)
    {
        startDownload (request.url, request.text);
        sendChangeMessage();
        return;
    }
    if (request.kind != textRequest && request.kind != uploadRequest)
    {
        sendChangeMessage();
        return;
    }

    const bool upload = request.kind == uploadRequest;
    if (upload)
        uploading = true;

    Exchange exchange;
    exchange.url = request.url;
    exchange.timeoutMs = upload ? uploadTimeoutMs : textTimeoutMs;
    {
        const juce::ScopedLock sl (streamLock);
        // Published before the exit test that follows. stopWorker sets the exit flag before it
        // looks for this pointer, so either it cancels the exchange or the test here skips it. The
        // pointer is cleared before the local exchange ends.
        currentStreamExchange = &exchange;
    }
    if (! threadShouldExit())
        exchange.perform();
    {
        const juce::ScopedLock sl (streamLock);
        currentStreamExchange = nullptr;
    }

    if (upload)
        uploading = false;
    if (threadShouldExit())
        return;
    // Stored even when the exchange failed: the text is then empty and the status tells the
    // consumer why.
    addResponse (request.url, exchange.text, exchange.httpStatus);
    sendChangeMessage();
}

//==============================================================================
API_Adaptor::Response API_Adaptor::addResponse (const juce::URL& url, const juce::String& text, int httpStatus)
{
    // A dropped answer yields a default Response, and neither the list nor the callback hears of
    // it.
    if (dropAnswers || text.startsWith ("file"))
        return {};

    Response answer;
    answer.url = url;
    answer.text = text;
    answer.httpStatus = httpStatus;
    answer.tree = parseAnswer (text, "response");
    answer.time = juce::Time::getMillisecondCounter();

    // Answers are kept one per path, parameters left out: the result of a second search replaces
    // that of the first even if nobody has read it. Consumers looking for a particular query must
    // compare the full address themselves.
    const auto path = url.toString (false);
    {
        const juce::ScopedLock sl (responseLock);
        responses.removeIf ([&path] (const Response& r)
                            { return r.url.toString (false) == path; });
        // Numbered under the lock, so each stored answer has its own serial and removeResponse can
        // tell it from a later answer of the same path.
        answer.serial = nextSerial++;
        responses.add (answer);
    }
    // Called after responseLock is released, so the callback may wait for another thread that is
    // reading the answers.
    notifyResponseAdded();
    return answer;
}

// Gives false, with target left untouched, for a text that is too long, nested too deep or
// malformed, and also for a valid one whose top value is neither a list nor an object, such as
// "5".
bool JsonToJuceReader::parse (const juce::String& text)
{
    // The framework's parser recurses per level: a deep text would overflow the stack.
    if (text.getNumBytesAsUTF8() > API_Adaptor::maxAnswerBytes || ! nestsWithin (text, API_Adaptor::maxJsonDepth))
        return false;
    if (! juce::JSON::parse (text, parsed).wasOk())
        return false;
    return API_Adaptor::valueToTree (parsed, target);
}

void JsonToJuceReader::run()
{
    // A ScopedLock needs some lock to hold; when no lock was given, this local one fills the place
    // and blocks nobody.
    juce::CriticalSection none;
    const juce::ScopedLock sl (lock != nullptr ? *lock : none);
    API_Adaptor::valueToTree (parsed, target);
    sendChangeMessage();
}

juce::ValueTree API_Adaptor::parseAnswer (const juce::String& text, const juce::Identifier& name)
{
    // The reader gets a handle to this same tree and fills it through that. On an unusable text
    // the tree stays valid but empty, so callers test for the properties they need rather than for
    // validity.
    juce::ValueTree tree (name);
    JsonToJuceReader (tree).parse (text);
    return tree;
}

// Plain members become properties, lists and objects become children named after their key.
// {"a":1,"b":{"c":2},"d":[5,{"e":6}]} gives property a = 1, a child b with c = 2, and a child d
// holding property "0" = "5" and a child "object" with e = 6.
bool API_Adaptor::valueToTree (const juce::var& value, juce::ValueTree& tree)
{
    if (value.isArray())
        return arrayToTree (value, tree);
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto& members = object->getProperties();
    // Goes backwards, so the children stand in the reverse order of the members. Find them by
    // name, not by position.
    for (int i = members.size(); --i >= 0;)
    {
        const auto name = members.getName (i);
        const auto& member = members.getValueAt (i);
        if (member.isArray())
        {
            juce::ValueTree child (name);
            tree.appendChild (child, nullptr);
            arrayToTree (member, child);
        }
        else if (member.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (name);
            tree.appendChild (child, nullptr);
            valueToTree (member, child);
        }
        else
            tree.setProperty (name, member, nullptr);
    }
    return true;
}

bool API_Adaptor::arrayToTree (const juce::var& value, juce::ValueTree& tree)
{
    const auto* array = value.getArray();
    if (array == nullptr)
        return false;
    for (int i = 0; i < array->size(); ++i)
    {
        const auto& element = array->getReference (i);
        if (element.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            arrayToTree (element, child);
        }
        else if (element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            valueToTree (element, child);
        }
        else
            tree.setProperty (juce::String (i), element.toString(), nullptr);
    }
    return true;
}

API_Adaptor::Response API_Adaptor::getResponse (int index) const
{
    const juce::ScopedLock sl (responseLock);
    if (! juce::isPositiveAndBelow (index, responses.size()))
        return {};
    auto& stored = const_cast<Response&> (responses.getReference (index));
    // Marks the stored answer as seen, which lets purgeOldResponses remove it once it is old
    // enough. The caller gets a copy that outlives the removal.
    stored.delivered = true;
    return stored;
}

API_Adaptor::Response API_Adaptor::getResponseFor (const juce::URL& url) const
{
    // Parameters are left out, as in addResponse, so the answer found may belong to a different
    // query on the same path.
    const auto path = url.toString (false);
    const juce::ScopedLock sl (responseLock);
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == path)
        {
            auto& stored = const_cast<Response&> (responses.getReference (i));
            stored.delivered = true;
            return stored;
        }
    return {};
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses()
{
    const juce::ScopedLock sl (responseLock);
    // Purged before the marking below, so answers that nobody had seen until this call survive it.
    if (responses.size() >= answersBeforePurge)
        purgeOldResponses();
    for (auto& r : responses)
        r.delivered = true;
    return responses;
}

API_Adaptor::Response API_Adaptor::getLastResponse() const
{
    const juce::ScopedLock sl (responseLock);
    // The lock is re-entrant and is held across both steps, so size and index belong to the same
    // list. An empty list gives index -1, which getResponse answers with a default Response.
    return getResponse (responses.size() - 1);
}

void API_Adaptor::removeResponse (const Response& answer)
{
    const juce::ScopedLock sl (responseLock);
    // With a serial just that answer goes, even if its path has been answered again since. A
    // Response without one is matched by its full address, parameters included and letter case
    // ignored.
    if (answer.serial != 0)
    {
        responses.removeIf ([&answer] (const Response& r)
                            { return r.serial == answer.serial; });
        return;
    }
    const auto address = answer.url.toString (true);
    responses.removeIf ([&address] (const Response& r)
                        { return r.url.toString (true).equalsIgnoreCase (address); });
}

void API_Adaptor::purgeOldResponses()
{
    purgeOldResponses (juce::Time::getMillisecondCounter());
}

void API_Adaptor::purgeOldResponses (juce::uint32 now)
{
    // Only answers a consumer has seen: an unread one is still owed to it.
    const juce::ScopedLock sl (responseLock);
    // Unsigned subtraction keeps the age right when the millisecond counter wraps. An answer
    // exactly oldAnswerMs old still stays.
    responses.removeIf ([now] (const Response& r)
                        { return r.delivered && (juce::uint32) (now - r.time) > oldAnswerMs; });
}

void API_Adaptor::clearQueue()
{
    const juce::ScopedLock sl (queueLock);
    requestQueue.clear();
}

// A request already being served is not touched, so its answer can still arrive after the
// clearing.
void API_Adaptor::clearAll()
{
    {
        const juce::ScopedLock sl (responseLock);
        responses.clear();
    }
    clearQueue();
}

//==============================================================================
void API_Adaptor::queueDownload (const juce::URL& url, const juce::File& target)
{
    if (target == juce::File() || isDownloading (target.getFullPathName()))
        return;
    target.getParentDirectory().createDirectory();
    queueRequest (url, downloadRequest, target.getFullPathName());
}

// An empty path asks whether anything is being fetched. Requests still in requestQueue are not
// counted, since their downloads have not been set up yet.
bool API_Adaptor::isDownloading (const juce::String& fullPath) const
{
    const juce::ScopedLock sl (downloadLock);
    for (auto* t : downloadTasks)
        if (! t->isFinished() && (fullPath.isEmpty() || t->target.getFullPathName().equalsIgnoreCase (fullPath)))
            return true;
    for (const auto& w : waitingDownloads)
        if (fullPath.isEmpty() || w.target.getFullPathName().equalsIgnoreCase (fullPath))
            return true;
    return false;
}

void API_Adaptor::startDownload (const juce::URL& url, const juce::String& targetPath)
{
    if (! isAllowedLink (url.toString (false)))
        return;
    auto target = juce::File::createFileWithoutCheckingPath (targetPath);
    target = target.getSiblingFile (toCacheName (target.getFileName()));
    const juce::ScopedLock sl (downloadLock);
    // Looked at again although queueDownload did so: toCacheName may have changed the name, and
    // the same file may have been started in the meantime. The lock is re-entrant, so the call may
    // be made while holding it.
    if (isDownloading (target.getFullPathName()))
        return;
    // A false result means that all slots are busy. The download then waits, up to
    // maxWaitingDownloads; beyond that it is dropped.
    if (! launchDownload (url, target) && waitingDownloads.size() < maxWaitingDownloads)
        waitingDownloads.add ({ url, target });
}

// The caller must hold downloadLock. True means the download needs no place in the waiting list,
// either because it was started or because the file is already there.
bool API_Adaptor::launchDownload (const juce::URL& url, const juce::File& target)
{
    // Files in the cache are taken as final, except ".fx" presets, which are fetched again each
    // time and replace the old file.
    if (target.existsAsFile() && ! target.hasFileExtension ("fx"))
        return true; // nothing left to fetch
    int slot = -1;
    // A finished Download stays in the list until its slot is needed. Putting the new one there
    // deletes it, and its destructor joins the thread, which has next to nothing left to do.
    for (int i = 0; i < downloadTasks.size() && slot < 0; ++i)
        if (downloadTasks[i]->isFinished())
            slot = i;
    if (slot < 0 && downloadTasks.size() >= maxDownloads)
        return false;
    auto* started = new Download (*this, url, target);
    if (slot < 0)
        downloadTasks.add (started);
    else
        downloadTasks.set (slot, started, true);
    started->startThread();
    return true;
}

void API_Adaptor::startWaitingDownloads()
{
    const juce::ScopedLock sl (downloadLock);
    // Starts in the order of arrival and stops at the first one that finds no slot, so later ones
    // do not overtake it.
    while (! waitingDownloads.isEmpty() && launchDownload (waitingDownloads.getReference (0).url, waitingDownloads.getReference (0).target))
        waitingDownloads.remove (0);
}

void API_Adaptor::downloadFinished (Download& task, bool success)
{
    if (success && task.temp.existsAsFile())
    {
        // The old file is removed only now that the new one is complete; a failed or cancelled
        // transfer leaves it in place. The stored answer carries the file's path as its text.
        task.target.deleteFile();
        if (task.temp.moveFileTo (task.target))
            addResponse (juce::URL (task.target), task.target.getFullPathName());
    }
    else
        task.temp.deleteFile(); // the old file stays as it was
    downloadPercent = 0;
}

// One figure serves all downloads. 50 of 200 bytes gives 25; multiplying first in 64 bits keeps
// the fraction until the division. An unknown length is negative and shows 0, an empty file shows
// 100.
void API_Adaptor::progress (juce::int64 done, juce::int64 total)
{
    if (total == 0)
        downloadPercent = 100;
    else if (total < 0)
        downloadPercent = 0;
    else
        downloadPercent = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, done * 100 / total);
}

//==============================================================================
void API_Adaptor::runInBackground (std::function<void()> job)
{
    {
        // The pool is made by the first job; the lock keeps two threads from making one each.
        // stopWorker waits for its jobs before the client goes, which is why a job may use this.
        const juce::ScopedLock sl (queueLock);
        if (background == nullptr)
            background = std::make_unique<juce::ThreadPool> (2);
    }
    background->addJob (std::move (job));
}

// The waiting counterpart of serve: the answer is stored in the same list, but the change message
// is left to the caller. Uploads do not follow redirects, so a file is not sent on to another
// address.
API_Adaptor::Response API_Adaptor::storeBlocking (const juce::URL& url, int timeoutMs, bool upload)
{
    Exchange exchange;
    exchange.url = url;
    exchange.timeoutMs = timeoutMs;
    exchange.followRedirects = ! upload;
    performBlocking (exchange);
    return addResponse (url, exchange.text, exchange.httpStatus);
}

bool API_Adaptor::performBlocking (Exchange& exchange)
{
    {
        const juce::ScopedLock sl (streamLock);
        // Listed while it runs so that cancelBlockingRequests can reach it from another thread. It
        // is a local of the caller, so it must leave the list before this method returns.
        blockingExchanges.add (&exchange);
    }
    const auto ok = exchange.perform();
    const juce::ScopedLock sl (streamLock);
    blockingExchanges.removeFirstMatchingValue (&exchange);
    return ok;
}

void API_Adaptor::cancelBlockingRequests()
{
    const juce::ScopedLock sl (streamLock);
    for (auto* exchange : blockingExchanges)
        exchange->cancel();
}

int API_Adaptor::getNumRunningDownloads() const
{
    const juce::ScopedLock sl (downloadLock);
    int running = waitingDownloads.size();
    for (auto* t : downloadTasks)
        if (! t->isFinished())
            ++running;
    return running;
}

API_Adaptor::Response API_Adaptor::sendRequest (const juce::URL& url, bool wait)
{
    return sendOrQueue (url, false, wait);
}

// Without wait the result is an empty Response and the real one comes later through the change
// message. With wait the calling thread is held until the answer or the deadline.
API_Adaptor::Response API_Adaptor::sendOrQueue (const juce::URL& url, bool upload, bool wait)
{
    if (getServiceAddress().isEmpty())
        return {};
    if (! wait)
    {
        queueRequest (url, upload ? uploadRequest : textRequest, {});
        return {};
    }
    auto answer = storeBlocking (url, sendRequestTimeoutMs, upload);
    sendChangeMessage();
    return answer;
}

API_Adaptor::Response API_Adaptor::sendRequest (const juce::String& path, const juce::StringPairArray& fields, bool wait)
{
    auto url = serviceUrl (path);
    for (int i = 0; i < fields.size(); ++i)
        url = url.withParameter (fields.getAllKeys()[i], fields.getAllValues()[i]);
    return sendRequest (url, wait);
}

//==============================================================================
void API_Adaptor::search (SearchQuery q, bool clearFirst)
{
    // Empties the request queue too, including requests that have nothing to do with searching.
    if (clearFirst)
        clearAll();
    query = q;
    // Kinds 0 and 2 send two requests. Their paths differ, so both answers can stand in the list
    // side by side. Any other kind than 0 to 3 sends nothing.
    switch (q.kind)
    {
        case 0:
            searchClips (q);
            searchClipPacks (q);
            break;
        case 1:
            searchClipPacks (q);
            break;
        case 2:
            searchPresets (q);
            searchPresetPacks (q);
            break;
        case 3:
            searchPresetPacks (q);
            break;
        default:
            break;
    }
}

void API_Adaptor::nextPage()
{
    // The last page is page == pages: on page 2 of 3 this moves to 3, and the next call does
    // nothing. The new page's answer replaces the previous one, as both have the same path.
    if (query.page >= query.pages)
        return;
    ++query.page;
    search (query, false);
}

namespace
{
// The artist, type, genre and e-mail that both clip searches end with.
juce::URL withClipFilters (juce::URL url, const API_Adaptor::SearchQuery& q)
{
    // An id other than -1 takes precedence, and the name is used just when there is no id.
    if (q.artistId != -1)
        url = url.withParameter ("artist", juce::String (q.artistId));
    else if (q.artistName.isNotEmpty())
        url = url.withParameter ("artist", q.artistName);
    if (q.type.isNotEmpty())
        url = url.withParameter ("type", q.type);
    if (q.genre.isNotEmpty())
        url = url.withParameter ("genre", q.genre);
    if (userEmail().isNotEmpty())
        url = url.withParameter ("email", userEmail());
    return url;
}
} // namespace

void API_Adaptor::searchClips (SearchQuery q)
{
    query = q;
    auto url = serviceUrl ("audioclip/search_audio/").withParameter ("search", q.text);
    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    else if (q.packName.isNotEmpty())
        url = url.withParameter ("pack_name", q.packName);
    if (q.pages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // A lower bound below 80 and an upper one below 85 are left out of the request: 79 as bpmLow
    // sends no lower bound at all. The pack search goes by other limits and sends any value but 0.
    if (q.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", tempoText (q.bpmLow));
    if (q.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", tempoText (q.bpmHigh));
    queueRequest (withClipFilters (url, q), textRequest, {});
}

void API_Adaptor::searchClipPacks (SearchQuery q)
{
    query = q;
    auto url = serviceUrl ("clip/search_packs/").withParameter ("search", q.text).withParameter ("searchPlatform", q.product);
    if (q.pages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    if (q.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", tempoText (q.bpmLow));
    if (q.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", tempoText (q.bpmHigh));
    queueRequest (withClipFilters (url, q), textRequest, {});
}

void API_Adaptor::searchPresets (SearchQuery q)
{
    query = q;
    auto url = serviceUrl ("presets/get_presets/")
                   .withParameter ("product_name", q.product)
                   .withParameter ("user_email", userEmail())
                   .withParameter ("page", juce::String (q.page));
    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    if (q.text.isNotEmpty())
        url = url.withParameter ("search", q.text);
    if (q.ownedOnly)
        url = url.withParameter ("owned_only", "1");
    queueRequest (url, textRequest, {});
}

void API_Adaptor::searchPresetPacks (SearchQuery q)
{
    query = q;
    auto url = serviceUrl ("presets/search_packs/")
                   .withParameter ("search", q.text)
                   .withParameter ("product_name", q.product)
                   .withParameter ("page", juce::String (q.page));
    if (userEmail().isNotEmpty())
        url = url.withParameter ("email", userEmail());
    queueRequest (url, textRequest, {});
}

void API_Adaptor::searchClipsInPack (int packId, int page)
{
    // Changes query in place, so fields not set here keep the values of the last search, and a
    // later nextPage works with that mixture. searchClips, by contrast, replaces the whole query.
    query.packId = packId;
    query.page = 0;
    query.pages = 1;
    query.kind = 0;
    query.text = {};
    // Plug-ins have no application object to name the platform: the program's name stands.
    auto url = serviceUrl ("audioclip/search_audio/")
                   .withParameter ("pack", juce::String (packId))
                   .withParameter ("search", {})
                   .withParameter ("searchPlatform", "Tamberlo")
                   .withParameter ("page", juce::String (page));
    if (userEmail().isNotEmpty())
        url = url.withParameter ("email", userEmail());
    queueRequest (url, textRequest, {});
}

void API_Adaptor::getPresetsInPack (int packId)
{
    query.packId = packId;
    query.page = 0;
    query.pages = 1;
    query.kind = 2;
    query.text = {};
    auto url = serviceUrl ("presets/get_presets/").withParameter ("pack_id", juce::String (packId)).withParameter ("search", {}).withParameter ("page", "1");
    if (userEmail().isNotEmpty())
        url = url.withParameter ("user_email", userEmail());
    queueRequest (url, textRequest, {});
}

void API_Adaptor::requestClipPackInfo (int id)
{
    queueRequest (serviceUrl ("clip/get_pack_info/").withParameter ("id", juce::String (id)), textRequest, {});
}

void API_Adaptor::requestClipPackInfoByName (const juce::String& name)
{
    queueRequest (serviceUrl ("clip/get_pack_info/").withParameter ("name", name), textRequest, {});
}

void API_Adaptor::requestPresetPack (int id)
{
    queueRequest (serviceUrl ("presets/get_pack/").withParameter ("id", juce::String (id)), textRequest, {});
}

void API_Adaptor::requestPresetPackByName (const juce::String& product, const juce::String& pack)
{
    queueRequest (serviceUrl ("presets/get_pack/").withParameter ("product_name", product).withParameter ("pack_name", pack), textRequest, {});
}

// With wait the answer is returned and stored, but no change message goes out, unlike in
// requestAudioInfoByFile. An id of 0 or less sends nothing.
API_Adaptor::Response API_Adaptor::requestAudioInfo (int id, bool wait, bool owned)
{
    if (id <= 0)
        return {};
    auto url = serviceUrl ("clip/get_audio_info/").withParameter ("id", juce::String (id));
    if (owned)
        url = url.withParameter ("owned", "1");
    if (userEmail().isNotEmpty())
        url = url.withParameter ("email", userEmail());
    if (! wait)
    {
        queueRequest (url, textRequest, {});
        return {};
    }
    return storeBlocking (url, textTimeoutMs, false);
}

juce::ValueTree API_Adaptor::requestAudioInfoByFile (const juce::String& fileName, bool wait, const juce::String& pack)
{
    if (fileName.isEmpty())
        return {};
    auto url = serviceUrl ("clip/get_audio_info/");
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (userHasEmailProperty())
        url = url.withParameter ("email", userEmail());
    // Characters outside this list are dropped, not replaced: "Kick#1.wav" is asked for as
    // "Kick1.wav".
    url = url.withParameter ("filename", fileName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- ."));
    if (! wait)
    {
        queueRequest (url, textRequest, {});
        return {};
    }
    const auto answer = storeBlocking (url, textTimeoutMs, false);
    sendChangeMessage();
    return answer.tree;
}

namespace
{
juce::String linkOf (const juce::ValueTree& tree)
{
    // A download link wins as soon as the property exists, even if it is empty; the preview link
    // is used where there is none. A tree with neither gives an empty text.
    if (tree.hasProperty ("download_link"))
        return tree.getProperty ("download_link").toString();
    return tree.getProperty ("preview_link").toString();
}

// Needs no client, so static calls and jobs that must not hold one can use it. The answer is not
// stored, and cancelBlockingRequests does not reach it; only the deadline ends it. A failure gives
// an empty tree.
juce::ValueTree blockingTree (const juce::URL& url, int timeoutMs, const juce::Identifier& name, bool followRedirects = true)
{
    API_Adaptor::Exchange exchange;
    exchange.url = url;
    exchange.timeoutMs = timeoutMs;
    exchange.followRedirects = followRedirects;
    exchange.perform();
    return API_Adaptor::parseAnswer (exchange.text, name);
}
} // namespace

void API_Adaptor::downloadClip (int id, const juce::String& pack, bool owned)
{
    if (const auto link = requestClipLink (id, pack, owned); link.isNotEmpty())
        downloadToCache (link);
}

// Blocks the calling thread for the question about the clip. The link is returned just when
// serviceMediaFile can place it in the media cache, so a link to another host comes back as an
// empty text.
juce::String API_Adaptor::requestClipLink (int id, const juce::String& pack, bool owned)
{
    if (id == -1)
        return {};
    auto url = serviceUrl ("clip/get_audio_info/").withParameter ("id", juce::String (id));
    if (userHasEmailProperty())
        url = url.withParameter ("email", userEmail());
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (owned)
        url = url.withParameter ("owned", "1");

    // The answer is read here and not stored; its link is fetched only from the service.
    Exchange exchange;
    exchange.url = url;
    exchange.timeoutMs = clipDownloadTimeoutMs;
    performBlocking (exchange);
    const auto link = linkOf (parseAnswer (exchange.text, "resp"));
    return serviceMediaFile (link) != juce::File() ? link : juce::String();
}

void API_Adaptor::fetchClipFile (const juce::String& file, const juce::String& pack)
{
    if (file.isEmpty())
        return;
    auto url = serviceUrl ("clip/get_audio_info/");
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    url = url.withParameter ("file", file);
    if (userEmail().isNotEmpty())
        url = url.withParameter ("email", userEmail());

    const auto link = linkOf (blockingTree (url, fetchTimeoutMs, "resp"));
    // Broader than requestClipLink: off-service HTTPS links are accepted too while they are
    // allowed. The fetching goes through the queue, but the question before it blocks the caller.
    if (isAllowedLink (link))
        queueDownload (juce::URL (link), urlToLocalFile (link, false));
}

namespace
{
// Neither an empty address nor the placeholder is sent, so the service gets an e-mail only when a
// user is known.
juce::URL withPresetIdentity (juce::URL url)
{
    const auto email = userEmail();
    if (email.isNotEmpty() && email != placeholderEmail())
        url = url.withParameter ("user_email", email);
    return url;
}
} // namespace

API_Adaptor::Response API_Adaptor::requestPresetById (int presetId, bool wait)
{
    return sendRequest (withPresetIdentity (serviceUrl ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId))), wait);
}

API_Adaptor::Response API_Adaptor::getPresetByName (const juce::String& presetName, const juce::String& product, bool wait)
{
    return sendRequest (withPresetIdentity (serviceUrl ("presets/get_preset/").withParameter ("preset_name", presetName).withParameter ("product_name", product)), wait);
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& product, const juce::String& subFolder)
{
    const auto name = toDisplayName (presetName);
    // Cuts the first three characters of a name that has the prefix: "BW X" becomes "X". The short
    // name is used both for the folder and in the request.
    const auto productName = product.startsWith ("BW ") ? product.substring (3) : product;

    // A name or pack that would leave the presets folder sends nothing.
    juce::StringArray parts { productName };
    if (subFolder.isNotEmpty())
        parts.add (subFolder);
    parts.add (name + ".fx");
    const auto target = PresetNaming::childWithin (SharedConstants::userPresetsFolder(), parts);
    if (target == juce::File())
        return;
    queueDownload (serviceUrl ("presets/download_preset/").withParameter ("preset_name", name).withParameter ("product_name", productName), target);
}

void API_Adaptor::purchaseClip (int clipId)
{
    if (clipId == -1)
        return;
    const auto user = signedInUserId();
    if (user == -1)
    {
        showDisplayWindow ("Not Logged In!");
        return;
    }
    queueRequest (serviceUrl ("clip/purchase/").withParameter ("user_id", juce::String (user)).withParameter ("clip_id", juce::String (clipId)),
                  textRequest, {});
}

namespace
{
// The outcome of a purchase answer: notices, balance, and whether it counts as done.
bool purchaseOutcome (const juce::ValueTree& tree, bool alreadyOwnedCounts)
{
    // A balance in the answer is the sign of success, whatever else it holds. Without it the
    // purchase counts as failed, except for "Already Owned" when the caller accepts that, as
    // purchasePreset does and purchasePack does not.
    if (tree.hasProperty ("balance"))
    {
        auto user = API_Adaptor::getUserTree();
        if (user.isValid())
            user.setProperty ("balance", (double) tree.getProperty ("balance"), nullptr);
        showDisplayWindow ("Purchase Complete!");
        return true;
    }
    if (tree.hasProperty ("error_message"))
    {
        const auto message = tree.getProperty ("error_message").toString();
        if (alreadyOwnedCounts && message == "Already Owned")
            return true;
        showDisplayWindow (message);
        return false;
    }
    showDisplayWindow ("Purchase Failed!");
    return false;
}
} // namespace

// On the message thread the return value is false at once and means "not known yet": the outcome
// comes through done. On another thread the call blocks and gives the outcome both ways. When
// nobody is signed in, done is called before the return.
bool API_Adaptor::purchase (const juce::String& path, const juce::String& idKey, int id, bool alreadyOwnedCounts, std::function<void (bool)> done)
{
    const auto user = signedInUserId();
    if (user == -1)
    {
        showDisplayWindow ("Not Logged In!");
        if (done != nullptr)
            done (false);
        return false;
    }
    const auto url = serviceUrl (path).withParameter ("user_id", juce::String (user)).withParameter (idKey, juce::String (id));
    const auto buy = [this, url, alreadyOwnedCounts]
    {
        const auto answer = storeBlocking (url, purchaseTimeoutMs, false);
        const bool bought = purchaseOutcome (parseAnswer (answer.text, "tree"), alreadyOwnedCounts);
        if (bought)
            sendChangeMessage();
        return bought;
    };

    // The message thread never waits on the service: the outcome is posted back to it.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<API_Adaptor> weakThis (this);
        runInBackground ([buy, done, weakThis]
                         {
                             const bool bought = buy();
                             juce::MessageManager::callAsync ([done, bought, weakThis]
                                                              {
                                                                  // Tested on the message thread, where this runs
                                                                  // after the job: the client may have been destroyed
                                                                  // since, and done must then not be called.
                                                                  if (weakThis != nullptr && done != nullptr)
                                                                      done (bought);
                                                              }); });
        return false;
    }
    const bool bought = buy();
    if (done != nullptr)
        done (bought);
    return bought;
}

bool API_Adaptor::purchasePreset (int presetId, std::function<void (bool)> done)
{
    return purchase ("presets/purchase/", "preset_id", presetId, true, std::move (done));
}

bool API_Adaptor::purchasePack (int packId, std::function<void (bool)> done)
{
    return purchase ("presets/purchase_pack/", "pack_id", packId, false, std::move (done));
}

void API_Adaptor::requestCurrentVersions()
{
    queueRequest (serviceUrl ("updates/get_all_current_versions/").withParameter ("OS", "Windows"), textRequest, {});
}

void API_Adaptor::downloadToCache (const juce::URL& url)
{
    downloadToCache (url.toString (true));
}

void API_Adaptor::downloadToCache (const juce::String& address)
{
    if (address.isEmpty() || ! isAllowedLink (address))
        return;
    const auto file = urlToLocalFile (address, false);
    if (file == juce::File())
        return;
    queueDownload (juce::URL (address), file);
}

void API_Adaptor::downloadToCacheFromString (const juce::String& address)
{
    // The answer in flight is not wanted any more.
    dropAnswers = true;
    {
        const juce::ScopedLock sl (streamLock);
        if (currentStreamExchange != nullptr)
            currentStreamExchange->cancel();
    }
    dropAnswers = false;
    downloadToCache (address);
}

//==============================================================================
namespace
{
// The bytes a piece of an address stands for: each escape decoded once, "+" a blank.
juce::MemoryBlock decodedBytes (const juce::String& piece)
{
    juce::MemoryOutputStream out;
    const auto* text = piece.toRawUTF8();
    const auto length = (int) piece.getNumBytesAsUTF8();
    for (int i = 0; i < length; ++i)
    {
        const auto c = text[i];
        // An escape needs two characters after the "%", so a "%" near the end is taken as it is.
        // The cast to an unsigned byte keeps bytes above 127 from turning into negative
        // characters.
        const auto high = i + 2 < length ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[i + 1]) : -1;
        const auto low = i + 2 < length ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[i + 2]) : -1;
        if (c == '%' && high >= 0 && low >= 0)
        {
            // The decoded byte is not looked at again: "%2520" becomes "%20", not a blank.
            // "a%20b+c" becomes "a b c".
            out.writeByte ((char) (high * 16 + low));
            i += 2;
        }
        else
            out.writeByte (c == '+' ? ' ' : c);
    }
    return out.getMemoryBlock();
}

// FNV-1a: a name must stay the same from run to run, which a library hash does not promise.
juce::String hashOf (const juce::MemoryBlock& bytes)
{
    // The multiplication is meant to wrap at 64 bits, which unsigned arithmetic guarantees.
    // Padding to 16 digits gives each hash the same length.
    juce::uint64 hash = 14695981039346656037ull;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ (juce::uint8) bytes[i]) * 1099511628211ull;
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

// A hashed name carries "~" and no natural one does, so the two never meet.
constexpr auto hashMark = '~';
// With these limits a hashed name has at most 64 + 1 + 1 + 16 + 2 + 12 = 96 characters: stem,
// blank, mark, hash, preview mark and extension with its dot.
constexpr int hashedStemLength = 64;
constexpr int longestExtension = 12;

// The cache name of one piece of an address's path. A name that would lose something on the way
// to a legal file name (a control byte, a character files may not hold, a cut at the length limit,
// an escape decoded twice) is shortened and gets a hash of the whole piece, so two links never
// share a file through what was lost. Blanks for "_" and "+" are shared on purpose.
juce::String cacheNameOfPiece (const juce::String& piece)
{
    const auto bytes = decodedBytes (piece);
    // An empty piece comes from doubled or closing slashes; the caller leaves it out of the path.
    if (bytes.isEmpty())
        return {};
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    const auto name = API_Adaptor::toCacheName (text);
    bool printable = true;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        printable = printable && (juce::uint8) bytes[i] >= 0x20 && (juce::uint8) bytes[i] != 0x7f;
    // Bytes that are not valid UTF-8 do not survive the way into a String and back. Comparing them
    // finds such a piece, which then takes the hashed form.
    const auto sameBytes = text.getNumBytesAsUTF8() == bytes.getSize() && std::memcmp (text.toRawUTF8(), bytes.getData(), bytes.getSize()) == 0;
    if (printable && sameBytes && ! name.containsChar (hashMark) && PresetNaming::toFileNameComponent (name) == name)
        return name;

    auto cleaned = bytes;
    for (size_t i = 0; i < cleaned.getSize(); ++i)
        if ((juce::uint8) cleaned[i] < 0x20 || (juce::uint8) cleaned[i] == 0x7f)
            cleaned[i] = ' ';
    const auto shown = juce::String::fromUTF8 (static_cast<const char*> (cleaned.getData()), (int) cleaned.getSize());
    // "%" and "~" are taken out of the readable part, so the one "~" in the finished name is the
    // mark before the hash.
    const auto legal = PresetNaming::toFileNameComponent (API_Adaptor::toCacheName (shown.removeCharacters (juce::String ("%") + hashMark)));
    auto extension = legal.containsChar ('.') ? legal.fromLastOccurrenceOf (".", true, false) : juce::String();
    // A lone dot, a long tail or one with a blank is part of the title, not an extension: in "v1.
    // final mix" the whole text stays in the stem.
    if (extension.length() < 2 || extension.length() > longestExtension || extension.containsChar (' '))
        extension = {};
    auto stem = legal.dropLastCharacters (extension.length());
    // The preview mark is taken off here and put back after the hash, giving "stem ~hash_p.mp3".
    // Left in the stem, it would no longer stand before the extension, where urlToLocalFile looks
    // for it.
    const bool preview = stem.endsWith ("_p");
    if (preview)
        stem = stem.dropLastCharacters (2);
    // The cut can leave a blank at the end, which would double with the one put before the mark.
    stem = stem.substring (0, hashedStemLength).trimEnd();
    return (stem.isEmpty() ? juce::String() : stem + " ") + juce::String::charToString (hashMark) + hashOf (bytes) + (preview ? "_p" : "") + extension;
}
} // namespace

juce::String API_Adaptor::toCacheName (const juce::String& name)
{
    // The preview mark "_p" before the extension survives, so every rule keyed on it holds.
    const auto stem = name.upToLastOccurrenceOf (".", false, false);
    const auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", true, false) : juce::String();
    const auto base = name.containsChar ('.') ? stem : name;
    // "My_Loop+1_p.wav" becomes "My Loop 1_p.wav". A name that is nothing but "_p" is too short to
    // be a preview and is treated like any other, so its underscore turns into a blank.
    if (base.endsWith ("_p") && base.length() > 2)
        return base.dropLastCharacters (2).replaceCharacters ("_+", "  ") + "_p" + extension.replaceCharacters ("_+", "  ");
    return name.replaceCharacters ("_+", "  ");
}

juce::File API_Adaptor::urlToLocalFile (const juce::String& address, bool alsoShared)
{
    const juce::URL url (address);
    // A preset download has the same path for all presets and names its file in the parameters, so
    // it gets a rule of its own. The address must match the service's exactly up to the "?".
    if (address.upToFirstOccurrenceOf ("?", false, false) == getServiceAddress() + "presets/download_preset/")
    {
        const auto names = url.getParameterNames();
        const auto values = url.getParameterValues();
        const auto valueOf = [&] (const char* key)
        { return names.indexOf (key) >= 0 ? values[names.indexOf (key)] : juce::String(); };
        return PresetNaming::childWithin (SharedConstants::userPresetsFolder(), { valueOf ("product_name"), valueOf ("preset_name") + ".fx" });
    }

    // The address's path, each piece a single file-name component below the downloads folder.
    auto path = url.getSubPath (false);
    // A text that is no full address is taken as a path itself, up to its parameters.
    if (path.isEmpty() || ! address.contains ("://"))
        path = address.upToFirstOccurrenceOf ("?", false, false);
    juce::StringArray parts;
    for (const auto& piece : juce::StringArray::fromTokens (path, "/", {}))
    {
        const auto text = cacheNameOfPiece (piece);
        if (text.isNotEmpty())
            parts.add (text);
    }
    if (parts.isEmpty())
        return {};

    auto file = PresetNaming::childWithin (SharedConstants::userDownloadsFolder(), parts);
    // The shared folder is used just when the user has no such file and the shared one exists.
    // Otherwise the result is the user's own path, existing or not, so it can serve as a download
    // target.
    if (alsoShared && ! file.existsAsFile())
    {
        const auto shared = PresetNaming::childWithin (SharedConstants::sharedDownloadsFolder(), parts);
        if (shared.existsAsFile())
            file = shared;
    }

    // For a preview the full file is preferred if it is on disk: "Kick_p.mp3" loses its last six
    // characters, and "Kick" is tried with each audio extension in turn.
    if (file.getFileName().endsWith ("_p.mp3"))
    {
        const auto base = file.getFileName().dropLastCharacters (6);
        for (const auto& ext : SharedConstants::audioFileExtensions())
        {
            const auto sibling = file.getSiblingFile (base + ext);
            if (sibling.existsAsFile())
                return sibling;
        }
    }
    return file;
}

//==============================================================================
bool API_Adaptor::usageSessionSent()
{
    return usageSessionFlag;
}

bool API_Adaptor::crashReportSent()
{
    return crashReportFlag;
}

void API_Adaptor::startUsageSession (const juce::String& product, float version)
{
    // The exchange sets the flag and reads its old value in one step, so of two clients starting
    // together just one sends.
    if (usageSessionFlag.exchange (true))
        return;
    auto region = juce::SystemStats::getUserRegion();
    if (region.isEmpty())
        region = "US";
    queueRequest (serviceUrl ("usage/start_session/")
                      .withParameter ("user_email", userEmail())
                      .withParameter ("product_name", product)
                      .withParameter ("version", juce::String (version, 2))
                      .withParameter ("OS", osName())
                      .withParameter ("region", region + " " + juce::SystemStats::getDisplayLanguage()),
                  textRequest, {});
}

void API_Adaptor::sendCrashLog()
{
    if (crashReportFlag.exchange (true))
        return;
    const auto url = serviceUrl ("crashlogs/report_crash/")
                         .withParameter ("product_name", "API")
                         .withParameter ("version", "1")
                         .withParameter ("OS", osName())
                         .withParameter ("user_email", userHasEmailProperty() ? userEmail() : placeholderEmail());
    // The upload is started from the message loop, not here, as the constructor calls this method.
    // The weak reference turns null if the client is gone by then.
    juce::WeakReference<API_Adaptor> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, url]
                                     { uploadCrashLogNow (weakThis, url); });
}

void API_Adaptor::uploadCrashLogNow (juce::WeakReference<API_Adaptor> client, const juce::URL& url)
{
    if (client == nullptr)
        return;
    // Sent from a worker, so the message thread never waits on the network.
    client->runInBackground ([url]
                             {
                                 // One attempt is made and the log is deleted whatever came of it,
                                 // so a service that cannot be reached does not get the same
                                 // report at each start.
                                 const auto log = SharedConstants::userDataRoot().getChildFile ("crashLog");
                                 Exchange exchange;
                                 exchange.url = url.withFileToUpload ("crash_file", log, "text/plain");
                                 exchange.timeoutMs = crashUploadTimeoutMs;
                                 exchange.followRedirects = false;
                                 exchange.perform();
                                 log.deleteFile(); });
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    const auto url = serviceUrl ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message);
    const auto send = [url]
    { blockingTree (url, sendRequestTimeoutMs, "response"); };
    // There is no client here to lend its pool, so the message thread uses the process-wide one.
    // Other threads send directly and wait, up to the deadline.
    if (juce::MessageManager::existsAndIsCurrentThread())
        BackgroundCalls::getInstance()->pool.addJob (send);
    else
        send();
}

juce::ValueTree API_Adaptor::requestUserInfo (int userId, bool wait, std::function<void (juce::ValueTree)> done)
{
    if (userId <= 0)
        return {};
    return fetchUserInfo (serviceUrl ("registration/get_user_info/").withParameter ("user_id", juce::String (userId)),
                          sendRequestTimeoutMs, wait, std::move (done));
}

juce::ValueTree API_Adaptor::requestUserInfoByEmail (const juce::String& email, bool wait, std::function<void (juce::ValueTree)> done)
{
    constexpr int byEmailTimeoutMs = 6000;
    return fetchUserInfo (serviceUrl ("registration/get_user_info/").withParameter ("user_email", email),
                          byEmailTimeoutMs, wait, std::move (done));
}

// Three different ways back: without wait the answer goes to the stored list and done is not
// called; on the message thread an empty tree is returned and done gets the answer; on another
// thread the tree is returned and done is again not called.
juce::ValueTree API_Adaptor::fetchUserInfo (const juce::URL& url, int timeoutMs, bool wait, std::function<void (juce::ValueTree)> done)
{
    if (! wait)
    {
        queueRequest (url, textRequest, {});
        return {};
    }
    // The message thread never waits on the network: the answer comes back through done.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<API_Adaptor> weakThis (this);
        runInBackground ([url, timeoutMs, done, weakThis]
                         {
                             const auto tree = blockingTree (url, timeoutMs, "userData");
                             juce::MessageManager::callAsync ([tree, done, weakThis]
                                                              {
                                                                  if (weakThis != nullptr && done != nullptr)
                                                                      done (tree);
                                                              }); });
        return {};
    }
    return blockingTree (url, timeoutMs, "userData");
}

void API_Adaptor::setUserInfo (const juce::ValueTree& info)
{
    auto url = serviceUrl ("registration/set_user_info/").withParameter ("user_email", userEmail());
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto name = info.getPropertyName (i);
        const auto value = info.getProperty (name).toString();
        // Empty values are not sent, so this call cannot be used to clear a field at the service.
        if (value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }
    const auto send = [url]
    { blockingTree (url, textTimeoutMs, "response"); };
    if (juce::MessageManager::existsAndIsCurrentThread())
        runInBackground (send);
    else
        send();
}

void API_Adaptor::uploadProfileImage (const juce::File& image)
{
    const auto url = serviceUrl ("registration/upload_profile_image/")
                         .withFileToUpload ("profile_image", image, "image/jpeg")
                         .withParameter ("user_email", userHasEmailProperty() ? userEmail() : juce::String ("none"));
    // Captures the address alone and no client, so the job needs nothing of the object that
    // started it.
    const auto send = [url]
    {
        constexpr int profileImageTimeoutMs = 10000;
        Exchange exchange;
        exchange.url = url;
        exchange.timeoutMs = profileImageTimeoutMs;
        exchange.followRedirects = false;
        exchange.perform();
        juce::var parsed;
        // The text is checked here first because parseAnswer gives an empty tree for a broken
        // text. That tree has no "errorMessage" and would be announced as an updated profile.
        if (nestsWithin (exchange.text, maxJsonDepth) && exchange.text.isNotEmpty() && juce::JSON::parse (exchange.text, parsed).wasOk())
        {
            const auto tree = parseAnswer (exchange.text, "response");
            if (tree.hasProperty ("errorMessage"))
            {
                showDisplayWindow (tree.getProperty ("errorMessage").toString());
                sendErrorEmail ("ERROR", "connection error " + tree.getProperty ("errorMessage").toString());
            }
            else
                showDisplayWindow ("Profile Updated");
            return;
        }
        showDisplayWindow ("connection error");
        sendErrorEmail ("ERROR", "connection error trying to upload preset");
    };
    if (juce::MessageManager::existsAndIsCurrentThread())
        runInBackground (send);
    else
        send();
}

juce::ValueTree API_Adaptor::uploadClip (const juce::File& audio, const juce::String& pack, bool wait)
{
    // An empty tree is returned for a missing or too large file, for a signed-out user and for a
    // queued upload alike, so the caller cannot tell these apart by the result.
    if (! audio.existsAsFile() || audio.getSize() > maxUploadBytes)
        return {};
    const auto user = signedInUserId();
    if (user == -1)
        return {};

    auto url = serviceUrl ("clip/upload_audio/")
                   .withParameter ("user_id", juce::String (user))
                   .withParameter ("title", toDisplayName (audio.getFileNameWithoutExtension()));
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    url = url.withFileToUpload ("audio_file", audio, "audio/wav");
    if (! wait)
    {
        queueRequest (url, uploadRequest, {});
        return {};
    }
    return storeBlocking (url, waitingUploadTimeoutMs, true).tree;
}

void API_Adaptor::uploadClipInBackground (const juce::File& audio, const juce::String& pack, std::function<void (juce::ValueTree)> done)
{
    juce::WeakReference<API_Adaptor> weakThis (this);
    // The job may use this because stopWorker waits for the pool. The call posted at its end runs
    // later on the message thread, where weakThis has to be asked instead.
    runInBackground ([this, audio, pack, done, weakThis]
                     {
                         const auto tree = uploadClip (audio, pack, true);
                         juce::MessageManager::callAsync ([tree, done, weakThis]
                                                          {
                                                              if (weakThis != nullptr && done != nullptr)
                                                                  done (tree);
                                                          }); });
}

void API_Adaptor::setClipThumbnail (int clipId, const juce::File& image, bool wait)
{
    if (! image.existsAsFile() || image.getSize() > maxThumbnailBytes)
        return;
    const auto url = serviceUrl ("clip/set_audio_thumbnail/").withParameter ("id", juce::String (clipId)).withFileToUpload ("thumb_file", image, "image/png");
    if (! wait)
    {
        queueRequest (url, uploadRequest, {});
        return;
    }
    constexpr int thumbnailTimeoutMs = 20000;
    // Redirects are switched off, as for the other uploads that wait, so the image is sent to the
    // service address alone.
    const auto send = [url]
    { blockingTree (url, thumbnailTimeoutMs, "response", false); };
    if (juce::MessageManager::existsAndIsCurrentThread())
        runInBackground (send);
    else
        send();
}

API_Adaptor::Response API_Adaptor::uploadPreset (const juce::ValueTree& preset, const juce::File& file, bool wait)
{
    auto url = serviceUrl ("presets/upload_preset/");
    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName (i).toString();
        const auto value = preset.getProperty (preset.getPropertyName (i)).toString();
        // These two properties stay out of the request, whatever their letter case. Properties
        // without a value are left out as well.
        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned"))
            continue;
        if (name.isNotEmpty() && value.isNotEmpty())
            url = url.withParameter (name, value);
    }
    // If there is no "asset" child, the invalid tree gives the default -1 and no asset id is sent.
    const int assetId = preset.getChildWithName ("asset").getProperty ("id", -1);
    if (assetId != -1)
        url = url.withParameter ("asset_id", juce::String (assetId));
    url = url.withFileToUpload ("preset_file", file, "txt").withParameter ("user_email", userEmail());

    // With a file attached it goes out as an upload.
    return sendOrQueue (url, true, wait);
}
