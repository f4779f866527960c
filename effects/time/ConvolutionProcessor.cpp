/*
 * Checks an impulse-response file on a loading thread and passes it to a JUCE convolution engine
 * on the audio thread. A load goes readImpulse, publish, mailbox, takeMailbox, engine; process and
 * prepare are the two places that empty the mailbox, and both carry out a pending engine reset
 * first. The mailbox is guarded by an atomic state, the remembered file and kept path by fileLock,
 * and loadLock lets one load run at a time. Restoring a state looks for the saved path on disk and
 * in the cache, or starts a download that ends in the same load.
 */
#include "effects/time/ConvolutionProcessor.h"

#include "core/shared/NormalisePath.h"
#include "core/shared/Notices.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "effects/EffectPanels.h"

#include <cmath>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
const juce::Identifier impulseFileKey { "file" };
const juce::Identifier presetNameKey { "preset_name" };
const juce::Identifier legacyPresetNameKey { "presetName" };
const juce::String userClipFolder { "1" };

// Only an ordinary file is opened: a pipe would block the read, a device never end.
bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

// The container by its first bytes, whatever the name says; only a name ending in ".mp3"
// goes to the MP3 reader, which finds frame syncs in any binary.
std::unique_ptr<juce::AudioFormat> impulseFormatFor (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4] {};
    if (! in.openedOk() || in.read (magic, 4) != 4)
        return {};
    const juce::String tag (magic, 4);
    if (tag == "RIFF" || tag == "RF64")
        return std::make_unique<juce::WavAudioFormat>();
    if (tag == "FORM")
        return std::make_unique<juce::AiffAudioFormat>();
    if (tag == "fLaC")
        return std::make_unique<juce::FlacAudioFormat>();
    if (file.hasFileExtension (".mp3"))
        return std::make_unique<juce::MP3AudioFormat>();
    return {};
}

bool allFinite (const juce::AudioBuffer<float>& samples)
{
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
    {
        const auto* d = samples.getReadPointer (ch);
        for (int i = 0; i < samples.getNumSamples(); ++i)
            if (! std::isfinite (d[i]))
                return false;
    }
    return true;
}

bool isAbsoluteSavedPath (const juce::String& path)
{
    // A drive letter counts on every platform, so a path that starts with "C:" is loaded or kept
    // whole and never split into cache folder names.
    const bool drive = path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':';
    return drive || path.startsWith (juce::File::getSeparatorString());
}
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    addParam (&mixAlias);
    registerParameters();
    loadDefaultPresetOnPrepare = false;
    engine.reset();
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    shutDownProcessor();
}

juce::Component* ConvolutionProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
}

juce::File ConvolutionProcessor::impulseCacheFolder()
{
    return SharedConstants::mediaCacheFolder().getChildFile (userClipFolder).getChildFile (impulsePack);
}

//==============================================================================
ConvolutionProcessor::Reading ConvolutionProcessor::readImpulse (const juce::File& file)
{
    // An empty refusal is the sign of success: each failed check fills it and returns early, and
    // loadImpulseFile tests nothing else.
    Reading r;
    if (! isRegularFile (file))
    {
        r.refusal = "not a regular file";
        return r;
    }

    auto format = impulseFormatFor (file);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (format != nullptr)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (stream->openedOk())
            reader.reset (format->createReaderFor (stream.release(), true));
    }
    if (reader == nullptr)
    {
        r.refusal = "not a readable audio file";
        return r;
    }
    if (reader->numChannels < 1 || reader->numChannels > (unsigned int) maxImpulseChannels)
    {
        r.refusal = juce::String (reader->numChannels) + " channels";
        return r;
    }
    // Written as a negated range test so that a rate of NaN, for which both comparisons are false,
    // is refused too.
    if (! (reader->sampleRate >= minImpulseRate && reader->sampleRate <= maxImpulseRate))
    {
        r.refusal = "sample rate of " + juce::String (reader->sampleRate, 0) + " Hz";
        return r;
    }
    if (reader->lengthInSamples < 1)
    {
        r.refusal = "no samples";
        return r;
    }

    // The file's own first seconds, whatever its header claims beyond them.
    const auto limit = (juce::int64) std::ceil (maxImpulseSeconds * reader->sampleRate);
    // At 44100 Hz the limit is 3.0 * 44100 = 132300 samples; at the highest rate allowed it is
    // 1152000, so the cast to int cannot overflow.
    const auto length = (int) juce::jmin (reader->lengthInSamples, limit);
    r.samples.setSize (1, length);
    r.samples.clear();
    if (! reader->read (&r.samples, 0, length, 0, true, false))
    {
        r.refusal = "unreadable samples";
        return r;
    }
    // A floating-point file can hold NaN or infinity, and one such sample in the response would
    // spread through the convolution into the output.
    if (! allFinite (r.samples))
    {
        r.refusal = "samples that are not finite";
        return r;
    }
    r.sampleRate = reader->sampleRate;
    return r;
}

bool ConvolutionProcessor::loadImpulseFile (const juce::File& file)
{
    if (file == juce::File() || ! file.exists())
        return false;

    // Held through reading and publishing, so two loads cannot cross. fileLock is taken inside it
    // and only after the slow read, so getImpulseFile and getSavedPath do not wait for the disk.
    const juce::ScopedLock sl (loadLock);
    auto reading = readImpulse (file);
    if (reading.refusal.isNotEmpty())
    {
        showDisplayWindow ("Impulse response not loaded: " + file.getFileName() + " (" + reading.refusal + ")");
        return false;
    }

    acceptedLength = reading.samples.getNumSamples();
    publish (std::move (reading.samples), reading.sampleRate);
    const juce::ScopedLock fl (fileLock);
    acceptedFile = file;
    keptPath = {};
    return true;
}

void ConvolutionProcessor::publish (juce::AudioBuffer<float>&& samples, double rate)
{
    // The audio thread holds the mailbox only while it hands the buffer over.
    for (;;)
    {
        // A slot that is ready may be claimed again, so a newer file replaces one not yet taken.
        // While another thread is writing or taking, or when the weak exchange fails spuriously,
        // the loop yields and tries again.
        auto state = mailboxState.load();
        if ((state == empty || state == ready) && mailboxState.compare_exchange_weak (state, writing))
            break;
        juce::Thread::yield();
    }
    mailbox = std::move (samples); // an older buffer never taken is freed here, off the audio thread
    mailboxRate = rate;
    // Stored last: whoever sees ready also sees the finished buffer and its rate.
    mailboxState.store (ready);
}

void ConvolutionProcessor::takeMailbox() noexcept
{
    // One attempt and no loop: if a load is writing at this moment, the audio thread goes on with
    // the old response and looks again at its next block.
    auto expected = (int) ready;
    if (! mailboxState.compare_exchange_strong (expected, taking))
        return;
    // Moved through the engine's queue to its background thread: nothing is allocated here.
    engine.loadImpulseResponse (std::move (mailbox), mailboxRate, juce::dsp::Convolution::Stereo::no,
                                juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    handovers.fetch_add (1);
    mailboxState.store (empty);
}

void ConvolutionProcessor::reset()
{
    // Only a flag, since this may run on a thread other than the one that feeds the engine;
    // process or prepare clears it and does the reset. storedRate stays, so a later prepare at the
    // same rate reloads nothing.
    engineResetPending = true;
    const juce::ScopedLock fl (fileLock);
    acceptedFile = juce::File();
    keptPath = {};
}

juce::File ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock fl (fileLock);
    return acceptedFile;
}

juce::String ConvolutionProcessor::getSavedPath() const
{
    const juce::ScopedLock fl (fileLock);
    // At most one of the two is set: an accepted load clears keptPath, a restore of a missing path
    // clears acceptedFile, and reset clears both.
    return acceptedFile != juce::File() ? acceptedFile.getFullPathName() : keptPath;
}

//==============================================================================
void ConvolutionProcessor::prepare (double sampleRate, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, n);
    preparedBlockSize = n;

    const auto rate = (int) sampleRate;
    // storedRate starts at 0, so the first prepare reads a remembered file as a new rate does. The
    // path may be one that was missing at restore, so a file whose drive has returned is picked up
    // here.
    if (rate != storedRate)
    {
        storedRate = rate;
        const auto remembered = juce::File::createFileWithoutCheckingPath (getSavedPath());
        if (juce::File::isAbsolutePath (remembered.getFullPathName()) && remembered.existsAsFile())
            loadImpulseFile (remembered);
    }

    // Nothing processes during prepare: what waits goes in now, and the engine builds it.
    if (engineResetPending.exchange (false))
        engine.reset();
    // After the reload above and before engine.prepare, so a file read in this call is part of
    // what the engine prepares.
    takeMailbox();
    engine.prepare ({ sampleRate, (juce::uint32) n, 2 });
    engineLatency = engine.getLatency();
    setLatencySamples (engine.getLatency());
}

void ConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (engineResetPending.exchange (false))
        engine.reset();
    takeMailbox();

    // The engine's buffers hold one prepared block: a longer host block goes in pieces.
    const int total = buffer.getNumSamples();
    // With 512 prepared, a block of 1200 runs as 512, 512 and 176. Before any prepare the size is
    // 0, and the floor of 1 keeps the loop moving.
    const int step = juce::jmax (1, preparedBlockSize);
    for (int start = 0; start < total; start += step)
        processChunk (buffer, start, juce::jmin (step, total - start));
}

void ConvolutionProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const auto channels = (size_t) juce::jmin (2, buffer.getNumChannels());
    if (channels == 0 || n <= 0)
        return;
    // A view of the host's own memory from start onwards, with no copy: the result replaces the
    // input in place. Channels past the second are left as they came.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), channels, (size_t) start, (size_t) n);
    juce::dsp::ProcessContextReplacing<float> context (block);
    engine.process (context);
}

//==============================================================================
void ConvolutionProcessor::saveExtraState (juce::ValueTree tree)
{
    const auto saved = getSavedPath();
    if (saved.isNotEmpty())
        tree.setProperty (impulseFileKey, saved, nullptr);
}

void ConvolutionProcessor::loadExtraState (juce::ValueTree tree)
{
    restoreSavedPath (tree.getProperty (impulseFileKey).toString(), tree);
}

void ConvolutionProcessor::restoreSavedPath (const juce::String& savedPath, const juce::ValueTree& tree)
{
    // An empty path changes nothing: the current file and response stay.
    const auto path = normalisePath (savedPath);
    if (path.isEmpty())
        return;

    if (isAbsoluteSavedPath (path))
    {
        const auto file = juce::File::createFileWithoutCheckingPath (path);
        // An unplugged drive: the path is kept and saved again; the engine plays on.
        if (! file.existsAsFile() && ! file.exists())
        {
            const juce::ScopedLock fl (fileLock);
            acceptedFile = juce::File();
            keptPath = path;
            return;
        }
        loadImpulseFile (file);
        return;
    }

    // Names from presets and answers only ever reach inside the media cache.
    const auto parts = juce::StringArray::fromTokens (path, juce::File::getSeparatorString(), {});
    // With "/" as the separator, "halls/big.wav" gives two usable parts, while "halls/../big.wav"
    // or a doubled separator rules out the whole path and leaves the preset name to try.
    bool plain = ! parts.isEmpty();
    for (const auto& part : parts)
        plain = plain && part.isNotEmpty() && part != ".." && part != "." && ! part.containsChar (':');
    auto candidate = plain ? PresetNaming::childWithin (impulseCacheFolder(), parts) : juce::File();

    if (! candidate.existsAsFile())
    {
        // A preset called "Big Hall" is looked for as "Big_Hall.wav" directly in the cache folder.
        const auto presetName = tree.getProperty (presetNameKey).toString();
        candidate = presetName.isEmpty() ? juce::File()
                                         : PresetNaming::childWithin (impulseCacheFolder(), { presetName.replaceCharacter (' ', '_') + ".wav" });
    }

    if (candidate.existsAsFile())
    {
        loadImpulseFile (candidate);
        return;
    }

    if (juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension().isNotEmpty())
    {
        auto name = tree.getProperty (presetNameKey).toString();
        if (name.isEmpty())
            name = tree.getProperty (legacyPresetNameKey).toString();
        // Asked for by preset name, not by the saved path; nothing is loaded yet, and the finished
        // file arrives through handleApiResponses.
        apiClient.fetchClipFile (name, impulsePack);
    }
}

//==============================================================================
void ConvolutionProcessor::handleApiResponses()
{
    // The newest finished download of this delivery; the base then takes every answer once.
    juce::File newest;
    const auto answers = apiClient.getResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (answer.getAddress().startsWith ("file"))
        {
            newest = juce::File::createFileWithoutCheckingPath (answer.text);
            break;
        }
    }

    InternalPlugin::handleApiResponses();

    const bool inCache = newest.isAChildOf (SharedConstants::userDownloadsFolder())
                         || newest.isAChildOf (SharedConstants::sharedDownloadsFolder());
    // With no file answer newest is empty, its path is not absolute, and nothing is loaded.
    if (juce::File::isAbsolutePath (newest.getFullPathName()) && inCache && newest.existsAsFile())
        loadImpulseFile (newest);
}
