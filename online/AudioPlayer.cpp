/*
 * Fetches a clip from the web or from disk, decodes it into one buffer and mixes that buffer into
 * the audio output with a falling gain. A web clip goes from play() to a Read thread, where
 * readAndLoad() gathers the bytes and opens a reader on them; a local one goes through loadFile().
 * Both end in loadWholeFile(), which runs under getLock() and sets the playing flag that
 * getNextAudioBlock() looks at. A request number tells a read whether it is still wanted.
 * cancelRead() clears that number and joins the thread, so it must be called without the lock.
 */
#include "online/AudioPlayer.h"

#include "online/WebExchange.h"

#include "core/shared/Notices.h"

#include <cmath>

namespace
{
// Above this distance from 1 the file's rate counts as another rate than the device's.
constexpr double rateTolerance = 0.0001;
// The interpolator may look a few samples past the last one it is asked for.
constexpr int interpolatorMargin = 8;

// A clip goes into the master's output as it is: every sample is made a number, and a clip
// louder than full scale is turned down to it as a whole, so its shape is kept.
void makeSafeToPlay (juce::AudioBuffer<float>& clip)
{
    float peak = 0.0f;
    for (int ch = 0; ch < clip.getNumChannels(); ++ch)
    {
        auto* samples = clip.getWritePointer (ch);
        for (int i = 0; i < clip.getNumSamples(); ++i)
        {
            // Done before the peak is taken: an infinite peak would make the gain below 0 and
            // silence the whole clip.
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
            peak = juce::jmax (peak, std::abs (samples[i]));
        }
    }
    // With a peak of 2.0 the gain is 0.5, so samples of -2.0 and 0.5 become -1.0 and 0.25. A
    // quieter clip is not raised.
    if (peak > 1.0f)
        clip.applyGain (1.0f / peak);
}
} // namespace

//==============================================================================
class AudioPlayer::Read : public juce::Thread
{
public:
    Read (AudioPlayer& owner, const juce::URL& address, juce::int64 requestNumber)
        : juce::Thread ("Preview read")
        , player (owner)
        , number (requestNumber)
    {
        exchange.url = address;
        exchange.post = false;
        exchange.followRedirects = true;
        exchange.timeoutMs = connectTimeoutMs;
    }

    ~Read() override
    {
        // Cancelled first, because the join after it has no time limit and would otherwise wait
        // for the whole transfer.
        exchange.cancel();
        stopThread (-1);
    }

    void run() override { player.readAndLoad (*this); }

    AudioPlayer& player;
    const juce::int64 number;
    API_Adaptor::Exchange exchange;
};

//==============================================================================
AudioPlayer::AudioPlayer (juce::AudioFormatManager& formats)
    : formatManager (formats)
{
    // The samples of a newly allocated buffer are undefined until they are cleared.
    clipBuffer.clear();
}

AudioPlayer::~AudioPlayer()
{
    cancelRead();
}

juce::CriticalSection& AudioPlayer::getLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    // A read may be replacing the data block meanwhile.
    const juce::ScopedLock sl (getLock());
    deviceRate = (int) sampleRate;
    // At 48000 Hz this is 144000 samples, which lets a web read take up to 1440000 bytes.
    maxClipSamples = (int) (sampleRate * clipSeconds);
    dataBlock.setSize ((size_t) juce::jmax (0, maxClipSamples.load()));
    maxReadBytes = bytesPerClipSample * maxClipSamples;
}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Tested without the lock so that an idle player costs next to nothing, then again under it,
    // because a load or a stop may come in between.
    if (! playing.load())
        return;

    const juce::ScopedTryLock sl (getLock());
    if (! sl.isLocked() || ! playing.load() || info.buffer == nullptr)
        return;

    auto& out = *info.buffer;
    const int length = clipBuffer.getNumSamples();
    const int clipChannels = clipBuffer.getNumChannels();
    // Also keeps a length of 0 out of the divisions below.
    if (length <= 0 || clipChannels <= 0 || position >= length)
    {
        position = 0;
        playing = false;
        return;
    }

    const int n = info.numSamples;
    const int p = position;
    // The clip may end inside the block: at 143900 of 144000 samples with a block of 480, m is 100
    // and the rest of the block stays as it was.
    const int m = p + n < length ? n : length - p;
    // Sample s of the clip is played at 1 - s / length.
    const auto startGain = 1.0f - (float) p / (float) length;
    // Halfway through 144000 samples a block of 480 fades from 0.5 to about 0.4967. The next block
    // starts at that same value, so the fade has no steps.
    const auto endGain = 1.0f - (float) (p + m) / (float) length;
    // Asked once before the loop, since writing the first channel ends the buffer's cleared state
    // for the channels after it.
    const bool silent = out.hasBeenCleared();

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        // A mono clip goes to both sides, and a stereo clip repeats over further outputs.
        const auto* source = clipBuffer.getReadPointer (ch % clipChannels, p);
        if (silent)
            out.copyFromWithRamp (ch, info.startSample, source, m, startGain, endGain);
        else
            out.addFromWithRamp (ch, info.startSample, source, m, startGain, endGain);
    }

    if (p + n < length)
    {
        position = p + n;
    }
    else
    {
        position = 0;
        playing = false;
    }
}

// The caller holds the lock, so the audio thread cannot meet a half-replaced buffer. A failure
// after a reader was found leaves the player stopped with an empty clip; playing is set as the
// last step of a success.
bool AudioPlayer::loadWholeFile()
{
    if (reader == nullptr)
        return false;

    const auto stopWithNothing = [this]
    {
        playing = false;
        position = 0;
        clipBuffer.setSize (clipBuffer.getNumChannels(), 0, false, false, true);
        return false;
    };

    // A reader without channels or samples has nothing to play (and no length to fade over);
    // one below the lowest rate would be stretched far past the preview's length.
    const int channels = (int) reader->numChannels;
    const int length = (int) juce::jmin (reader->lengthInSamples, (juce::int64) maxClipSamples.load());
    const auto fileRate = reader->sampleRate;
    if (channels <= 0 || length <= 0 || deviceRate.load() <= 0 || ! std::isfinite (fileRate) || fileRate < lowestRate)
        return stopWithNothing();

    clipBuffer.setSize (channels, length, false, false, true);
    reader->read (&clipBuffer, 0, length, 0, true, true);

    // File samples per device sample: a 44100 Hz file on a 48000 Hz device gives 0.91875, so 44100
    // samples become 48000.
    const auto ratio = fileRate / (double) deviceRate.load();
    if (std::abs (ratio - 1.0) > rateTolerance)
    {
        // The decoded samples move to a buffer of their own because clipBuffer is resized and
        // becomes the output. The cleared margin gives the interpolator zeros past the end.
        juce::AudioBuffer<float> decoded (channels, length + interpolatorMargin);
        decoded.clear();
        for (int ch = 0; ch < channels; ++ch)
            decoded.copyFrom (ch, 0, clipBuffer, ch, 0, length);

        // No longer than the preview, whatever the two rates.
        const int resampledChannels = juce::jmin (channels, 2);
        const int resampledLength = (int) juce::jmin ((double) length / ratio, (double) maxClipSamples.load());
        if (resampledLength <= 0)
            return stopWithNothing();
        clipBuffer.setSize (resampledChannels, resampledLength, false, true, true);
        for (int ch = 0; ch < resampledChannels; ++ch)
        {
            // A new one for each channel, as an interpolator carries over the last samples it was
            // fed.
            juce::LagrangeInterpolator interpolator;
            interpolator.reset();
            interpolator.process (ratio, decoded.getReadPointer (ch), clipBuffer.getWritePointer (ch), resampledLength);
        }
    }

    makeSafeToPlay (clipBuffer);
    position = 0;
    playing = true;
    return true;
}

void AudioPlayer::loadFile (const juce::File& newFile)
{
    if (deviceRate.load() == 0)
        return;

    bool loaded = false;
    {
        const juce::ScopedLock sl (getLock());
        if (newFile == file)
            return;

        url = {};
        playing = false;
        clipBuffer.clear();
        position = 0;

        if (newFile.existsAsFile())
        {
            // A web read still in flight would replace this clip when it ends.
            currentRequest = 0;
            file = newFile;
            reader.reset();
            reader.reset (formatManager.createReaderFor (newFile));
            if (reader == nullptr)
                requestedName = {};
            else
                loaded = true;
            if (reader == nullptr || ! loadWholeFile())
                showDisplayWindow (cannotPlayNotice);
        }
    }

    if (loaded)
    {
        // Outside the lock: the read being joined may be waiting for that lock in readAndLoad(),
        // and the two would then block each other for good.
        cancelRead();
        sendChangeMessage();
    }
}

void AudioPlayer::playFile (const juce::String& path)
{
    if (deviceRate.load() == 0)
        return;

    requestedName = path;
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File target (path);
    if (! target.existsAsFile())
    {
        stop();
        return;
    }

    loadFile (target);

    // Asking again for the loaded clip restarts it, but only while it still plays.
    if (deviceRate.load() != 0 && requestedName.isNotEmpty() && juce::File::isAbsolutePath (requestedName))
    {
        // Not reached after a file that no reader could open, as loadFile() has emptied
        // requestedName. For the file just loaded the second loadFile() returns at once, and the
        // rewind is what remains.
        const juce::File requested (requestedName);
        if (requested.exists())
            loadFile (requested);
        const juce::ScopedLock sl (getLock());
        position = 0;
    }
}

void AudioPlayer::play (const juce::URL& address)
{
    if (deviceRate.load() == 0)
        return;

    // Taken with its parameters, the same form that getPlayingName() returns.
    const auto name = address.toString (true);
    if (isPlaying() && getPlayingName() == name)
    {
        const juce::ScopedLock sl (getLock());
        position = 0;
        playing = true;
        return;
    }

    stop();

    // Links come from web answers: only the service's own origin or https is read.
    if (! API_Adaptor::isAllowedLink (address.toString (false)))
    {
        sendChangeMessage();
        return;
    }

    {
        const juce::ScopedLock sl (getLock());
        // Set before anything has arrived; getPlayingName() stays empty until loadWholeFile() sets
        // playing.
        url = address;
    }
    // The counter is raised before use, so the first request is 1 and a currentRequest of 0
    // matches no read. The number must be stored before the thread starts, or the read would take
    // itself for an outdated one.
    const auto number = ++requestCounter;
    currentRequest = number;
    read = std::make_unique<Read> (*this, address, number);
    read->startThread();
}

void AudioPlayer::stop()
{
    cancelRead();

    if (playing.exchange (false))
        return;

    const juce::ScopedLock sl (getLock());
    url = {};
    file = juce::File();
    requestedName = {};
}

void AudioPlayer::cancelRead()
{
    // Cleared before the join, so a read that has just finished its transfer drops its bytes
    // instead of loading them.
    currentRequest = 0;
    // Joined here: the read refers to this player.
    read.reset();
}

juce::String AudioPlayer::getPlayingName() const
{
    const juce::ScopedLock sl (getLock());
    if (! playing.load())
        return {};
    if (! url.isEmpty())
        return url.toString (true);
    if (file.existsAsFile())
        return file.getFullPathName();
    return {};
}

size_t AudioPlayer::getLoadedBytes() const
{
    const juce::ScopedLock sl (getLock());
    return lastReadBytes;
}

// Runs on the read's thread. The number is compared before the transfer, after it and again under
// the lock, since loadFile() may have taken over while this thread waited.
void AudioPlayer::readAndLoad (Read& task)
{
    if (task.number != currentRequest.load())
        return;

    juce::MemoryOutputStream bytes;
    task.exchange.sink = &bytes;
    task.exchange.maxBytes = maxReadBytes.load();
    const bool ok = task.exchange.perform();

    if (task.number != currentRequest.load() || task.threadShouldExit())
        return;

    {
        const juce::ScopedLock sl (getLock());
        if (task.number != currentRequest.load())
            return;

        // The old reader goes first, because its stream reads straight from dataBlock and not from
        // a copy.
        reader.reset();
        file = juce::File();
        // A failed transfer leaves 0 bytes here, so no reader is made, the notice is shown and the
        // listeners are still told.
        dataBlock.replaceAll (bytes.getData(), ok ? bytes.getDataSize() : 0);
        lastReadBytes = dataBlock.getSize();
        if (dataBlock.getSize() > 0)
            reader.reset (formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (dataBlock, false)));
        if (reader == nullptr || ! loadWholeFile())
            showDisplayWindow (cannotPlayNotice);
    }
    sendChangeMessage();
}
