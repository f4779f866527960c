#include "online/API_Adaptor.h"

#include "core/shared/Notices.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"

namespace
{
constexpr juce::int64 oldAnswerMs = 5000;

juce::CriticalSection& userTreeLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::ValueTree& userTreeStorage()
{
    static juce::ValueTree tree;
    return tree;
}

juce::String& serviceAddressStorage()
{
    static juce::String address { "https://www.brasswick.com/API/" };
    return address;
}

// A file-name component longer than this is more than any file system takes.
constexpr int longestNameBytes = 255;
constexpr int longestLinkLength = 2048;

int signedInUserId()
{
    return (int) API_Adaptor::getUserTree().getProperty ("id", -1);
}

juce::String userEmail()
{
    return API_Adaptor::getUserTree().getProperty ("email").toString();
}

// "presets/get_preset/?preset_name=A&product_name=B" -> its path and its form fields.
juce::String pathOf (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("?", false, false);
}

juce::StringPairArray fieldsOf (const juce::String& address)
{
    juce::StringPairArray fields;
    for (const auto& pair : juce::StringArray::fromTokens (address.fromFirstOccurrenceOf ("?", false, false), "&", {}))
        if (pair.isNotEmpty())
            fields.set (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)),
                        juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    return fields;
}

} // namespace

API_Adaptor::API_Adaptor() = default;

API_Adaptor::~API_Adaptor()
{
    stopWorker();
}

void API_Adaptor::stopWorker()
{
    // Joined without a limit: a timed stop kills the thread in the middle of a request.
    worker.stopThread (-1);
}

void API_Adaptor::setUserTree (const juce::ValueTree& userTree)
{
    const juce::ScopedLock sl (userTreeLock());
    userTreeStorage() = userTree;
}

juce::ValueTree API_Adaptor::getUserTree()
{
    const juce::ScopedLock sl (userTreeLock());
    return userTreeStorage();
}

juce::String API_Adaptor::getServiceAddress()
{
    const juce::ScopedLock sl (userTreeLock());
    return serviceAddressStorage();
}

void API_Adaptor::setServiceAddress (const juce::String& address)
{
    const juce::ScopedLock sl (userTreeLock());
    serviceAddressStorage() = address;
}

juce::File API_Adaptor::serviceMediaFile (const juce::String& link)
{
    if (link.isEmpty() || link.length() > longestLinkLength || link.containsAnyOf ("\\ \t\r\n"))
        return {};

    // Scheme and host exactly the service's: the host ends where its "/" begins, so a
    // user part, another port or a longer host name never matches.
    const auto service = getServiceAddress();
    const auto origin = service.upToFirstOccurrenceOf ("://", true, false)
                        + service.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false) + "/";
    if (origin.length() <= 4 || ! link.substring (0, origin.length()).equalsIgnoreCase (origin))
        return {};

    // A name longer than a file system takes would be cut to another file's name.
    for (const auto& piece : juce::StringArray::fromTokens (pathOf (link.substring (origin.length())), "/", {}))
        if (juce::URL::removeEscapeChars (piece).getNumBytesAsUTF8() > (size_t) longestNameBytes)
            return {};

    const auto file = urlToLocalFile (link, false);
    return file != juce::File() && file.isAChildOf (SharedConstants::mediaCacheFolder()) ? file : juce::File();
}

//==============================================================================
void API_Adaptor::record (Request request)
{
    const juce::ScopedLock sl (requestLock);
    requests.add (std::move (request));
}

API_Adaptor::Response API_Adaptor::answerWaiting (const Request& request)
{
    const auto tree = takeCannedAnswer (request);
    if (! tree.isValid())
        return {};

    Response answer;
    answer.address = request.path;
    answer.response = tree;
    answer.status = 200;
    injectAnswer (answer);
    return answer;
}

juce::ValueTree API_Adaptor::takeCannedAnswer (const Request& request)
{
    std::function<juce::ValueTree (const Request&)> maker;
    {
        const juce::ScopedLock sl (requestLock);
        if (cannedAnswers.contains (request.path))
        {
            const auto tree = cannedAnswers[request.path];
            cannedAnswers.remove (request.path);
            return tree;
        }
        maker = answerMaker;
    }
    // Called outside the lock: the maker may look at the recorded requests.
    return maker != nullptr ? maker (request) : juce::ValueTree();
}

API_Adaptor::Response API_Adaptor::sendRequest (const juce::String& path, const juce::StringPairArray& fields, bool wait)
{
    const Request request { path, fields, wait, {}, {} };
    record (request);
    return wait ? answerWaiting (request) : Response();
}

API_Adaptor::Response API_Adaptor::uploadPreset (const juce::ValueTree& meta, const juce::File& presetFile, bool wait)
{
    juce::StringPairArray fields;
    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);
        if (key != juce::Identifier ("state") && key != juce::Identifier ("owned"))
            fields.set (key.toString(), meta.getProperty (key).toString());
    }
    fields.set ("asset_id", meta.getChildWithName ("asset").getProperty ("id", -1).toString());
    fields.set ("preset_file", presetFile.getFullPathName());
    return sendRequest ("presets/upload_preset/", fields, wait);
}

void API_Adaptor::downloadClip (int clipId, const juce::String& pack, bool owned)
{
    if (clipId == -1)
        return;

    juce::StringPairArray fields;
    fields.set ("id", juce::String (clipId));
    if (getUserTree().hasProperty ("email"))
        fields.set ("email", userEmail());
    if (pack.isNotEmpty())
        fields.set ("pack", pack);
    if (owned)
        fields.set ("owned", "1");
    const Request request { "clip/get_audio_info/", fields, true, {}, {}, clipDownloadTimeoutMs };
    record (request);

    // The answer is read here and not stored; its link is fetched only from the service.
    const auto answer = takeCannedAnswer (request);
    const auto link = answer.getProperty ("download_link", answer.getProperty ("preview_link", juce::String())).toString();
    if (serviceMediaFile (link) != juce::File())
        downloadToCache (link);
}

bool API_Adaptor::isDownloading (const juce::String& targetFileName) const
{
    const juce::ScopedLock sl (requestLock);
    if (targetFileName.isEmpty())
        return ! pendingDownloads.isEmpty();
    for (const auto& f : pendingDownloads)
        if (f.getFullPathName() == targetFileName)
            return true;
    return false;
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& pack)
{
    const auto name = toDisplayName (presetName);
    const auto product = productName.startsWith ("BW ") ? productName.substring (3) : productName;

    juce::StringPairArray fields;
    fields.set ("preset_name", name);
    fields.set ("product_name", product);

    // A name or pack that would leave the presets folder sends nothing.
    juce::StringArray parts { product };
    if (pack.isNotEmpty())
        parts.add (pack);
    parts.add (name + ".fx");
    const auto target = PresetNaming::childWithin (SharedConstants::userPresetsFolder(), parts);
    if (target == juce::File() || isDownloading (target.getFullPathName()))
        return;

    record ({ "presets/download_preset/", fields, false, target, {} });
}

API_Adaptor::Response API_Adaptor::requestPresetById (int presetId, bool wait)
{
    juce::StringPairArray fields;
    fields.set ("preset_id", juce::String (presetId));
    fields.set ("email", userEmail());
    fields.set ("user_email", userEmail());
    return sendRequest ("presets/get_preset/", fields, wait);
}

API_Adaptor::Response API_Adaptor::getPresetByName (const juce::String& productName, const juce::String& presetName, bool wait)
{
    juce::StringPairArray fields;
    fields.set ("preset_name", presetName);
    fields.set ("product_name", productName);
    fields.set ("email", userEmail());
    fields.set ("user_email", userEmail());
    return sendRequest ("presets/get_preset/", fields, wait);
}

void API_Adaptor::requestAudioInfo (int clipId, bool owned, bool wait)
{
    if (clipId <= 0)
        return;
    juce::StringPairArray fields;
    fields.set ("id", juce::String (clipId));
    if (owned)
        fields.set ("owned", "1");
    fields.set ("email", userEmail());
    sendRequest ("clip/get_audio_info/", fields, wait);
}

API_Adaptor::Response API_Adaptor::requestAudioInfoByFile (const juce::String& fileName, bool wait, const juce::String& pack)
{
    juce::StringPairArray fields;
    fields.set ("filename", fileName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- ."));
    fields.set ("pack", pack);
    fields.set ("email", userEmail());
    return sendRequest ("clip/get_audio_info/", fields, wait);
}

juce::File API_Adaptor::urlToLocalFile (const juce::String& address, bool secondLookup)
{
    if (address.contains ("presets/download_preset/"))
    {
        const auto fields = fieldsOf (address);
        return PresetNaming::childWithin (SharedConstants::userPresetsFolder(),
                                          { fields["product_name"], fields["preset_name"] + ".fx" });
    }

    // The address's path, each piece a single file-name component below the downloads folder.
    auto path = juce::URL (address).getSubPath();
    if (path.isEmpty())
        path = pathOf (address);
    juce::StringArray parts;
    for (const auto& piece : juce::StringArray::fromTokens (path, "/", {}))
    {
        const auto text = juce::URL::removeEscapeChars (piece).replaceCharacters ("_+", "  ");
        if (text.isNotEmpty())
            parts.add (text);
    }
    if (parts.isEmpty())
        return {};

    auto file = PresetNaming::childWithin (SharedConstants::userDownloadsFolder(), parts);
    if (secondLookup && ! file.existsAsFile())
    {
        const auto shared = PresetNaming::childWithin (SharedConstants::sharedDownloadsFolder(), parts);
        if (shared.existsAsFile())
            file = shared;
    }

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

void API_Adaptor::downloadToCache (const juce::String& address)
{
    const auto file = urlToLocalFile (address, false);
    if (file == juce::File())
        return;
    {
        const juce::ScopedLock sl (requestLock);
        if (queuedDownloads.contains (file))
            return;
        queuedDownloads.add (file);
    }
    file.getParentDirectory().createDirectory();
    record ({ pathOf (address), fieldsOf (address), false, file, {} });
}

void API_Adaptor::fetchClipFile (const juce::String& fileName, const juce::String& pack)
{
    if (fileName.isEmpty())
        return;

    juce::StringPairArray fields;
    fields.set ("file", fileName);
    if (pack.isNotEmpty())
        fields.set ("pack", pack);
    if (const auto email = userEmail(); email.isNotEmpty())
        fields.set ("email", email);

    const auto answer = sendRequest ("clip/get_audio_info/", fields, true);
    auto link = answer.response.getProperty ("download_link").toString();
    if (link.isEmpty())
        link = answer.response.getProperty ("preview_link").toString();
    if (link.isNotEmpty())
        downloadToCache (link);
}

void API_Adaptor::purchaseClip (int clipId)
{
    if (clipId <= 0)
        return;
    const auto user = signedInUserId();
    if (user == -1)
    {
        showDisplayWindow ("Not Logged In!");
        return;
    }

    juce::StringPairArray fields;
    fields.set ("user_id", juce::String (user));
    fields.set ("clip_id", juce::String (clipId));
    sendRequest ("clip/purchase/", fields, false);
}

API_Adaptor::Response API_Adaptor::uploadClip (const juce::File& audio, const juce::String& pack, bool wait)
{
    if (! audio.existsAsFile() || audio.getSize() > maxUploadBytes)
        return {};
    const auto user = signedInUserId();
    if (user == -1)
        return {};

    juce::StringPairArray fields;
    fields.set ("user_id", juce::String (user));
    fields.set ("title", toDisplayName (audio.getFileNameWithoutExtension()));
    if (pack.isNotEmpty())
        fields.set ("pack", pack);
    fields.set ("audio_file", audio.getFullPathName());
    fields.set ("audio_file_type", "audio/wav");
    const juce::String path ("clip/upload_audio/");
    const Request request { path, fields, wait, {}, audio, wait ? uploadTimeoutMs : 0 };
    record (request);
    if (! wait)
        return {};

    // Stored as the worker would, without a change message: the caller reads the answer.
    Response answer;
    answer.response = takeCannedAnswer (request);
    if (! answer.response.isValid())
        return {};
    answer.address = path;
    answer.status = 200;
    answer.timeMs = juce::Time::currentTimeMillis();
    {
        const juce::ScopedLock sl (answerLock);
        responses.add (answer);
    }
    return answer;
}

//==============================================================================
void API_Adaptor::purgeOldResponses()
{
    const auto now = juce::Time::currentTimeMillis();
    const juce::ScopedLock sl (answerLock);
    responses.removeIf ([now] (const Response& r) { return now - r.timeMs > oldAnswerMs; });
}

void API_Adaptor::removeResponse (const Response& answer)
{
    const juce::ScopedLock sl (answerLock);
    responses.removeIf ([&answer] (const Response& r) { return r.address == answer.address; });
}

API_Adaptor::Response API_Adaptor::takeLastResponse()
{
    const juce::ScopedLock sl (answerLock);
    if (responses.isEmpty())
        return {};
    return responses.removeAndReturn (responses.size() - 1);
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses() const
{
    const juce::ScopedLock sl (answerLock);
    return responses;
}

void API_Adaptor::injectAnswer (Response answer)
{
    if (answer.timeMs == 0)
        answer.timeMs = juce::Time::currentTimeMillis();
    if (answer.address.startsWith ("file"))
    {
        const juce::ScopedLock sl (requestLock);
        queuedDownloads.removeIf ([&answer] (const juce::File& f) { return f.getFullPathName() == answer.text; });
    }
    {
        const juce::ScopedLock sl (answerLock);
        responses.add (answer);
    }
    sendChangeMessage();
    if (onAnswer)
        onAnswer();
}

void API_Adaptor::setCannedAnswer (const juce::String& path, const juce::ValueTree& response)
{
    const juce::ScopedLock sl (requestLock);
    cannedAnswers.set (path, response);
}

void API_Adaptor::setAnswerMaker (std::function<juce::ValueTree (const Request&)> maker)
{
    const juce::ScopedLock sl (requestLock);
    answerMaker = std::move (maker);
}

juce::Array<API_Adaptor::Request> API_Adaptor::getRequests() const
{
    const juce::ScopedLock sl (requestLock);
    return requests;
}

void API_Adaptor::clearRequests()
{
    const juce::ScopedLock sl (requestLock);
    requests.clear();
    queuedDownloads.clear();
}

void API_Adaptor::finishDownload (const juce::File& target)
{
    setDownloadPending (target, false);
    Response answer;
    answer.address = juce::URL (target).toString (false);
    answer.text = target.getFullPathName();
    answer.status = 200;
    injectAnswer (answer);
}

void API_Adaptor::setDownloadPending (const juce::File& target, bool pending)
{
    const juce::ScopedLock sl (requestLock);
    if (pending)
        pendingDownloads.addIfNotAlreadyThere (target);
    else
        pendingDownloads.removeAllInstancesOf (target);
}
