/*
 * Holds one clip's stereo samples with their level table and file path, and loads, converts,
 * records and writes them while a render may be playing. Loads and conversions fill fresh buffers
 * outside the sample locks, and a ScopedSampleChange then swaps them in. ScopedSharedRead lets a
 * reader work beside the render and keeps changes and recording writes out meanwhile. One thread
 * does both loads and saves, so stopLoader comes before samples are replaced from outside. Where
 * locks nest, the order is requestLock, roomLock, changeLock, lock, then peakLock or pathLock.
 */
#include "sampler/AudioClip.h"

#include "core/shared/NormalisePath.h"
#include "core/shared/Notices.h"
#include "core/shared/SharedConstants.h"
#include "effects/time/SpeedReader.h"

#include <cmath>
#include <limits>
#include <new>
#include <thread>

namespace
{
// These names are part of the saved state; renaming one makes existing states lose their clip.
const juce::Identifier pathId { "path" };
const juce::Identifier fileToLoadId { "fileToLoad" };
const juce::Identifier clipChildId { "AudioClip" };

constexpr int destructorWaitMs = 4000;
constexpr int outputBufferBytes = 16384;
constexpr double declickSeconds = 0.01;
constexpr int wavBits = 32;
// JUCE writes AIFF at 24 bits at the most.
constexpr int aiffAndFlacBits = 24;
// The read moves the progress from 0 to 0.6 in proportion to the samples done; the later steps
// jump to fixed marks, and 1 is set after the swap.
constexpr float readProgressShare = 0.6f;
constexpr float convertedProgress = 0.85f;
constexpr float declickedProgress = 0.95f;
// JUCE's MP3 reader knows a length without an Xing header only roughly: a few frames at the
// end may not be there, which is not a damaged file.
constexpr juce::int64 mp3LengthSlack = 4 * 1152;

/** Passes a file through and remembers whether the decoder, while watched, wanted bytes
    the file does not have: the audio ends before its header says. */
class WatchedFileStream : public juce::InputStream
{
public:
    explicit WatchedFileStream (const juce::File& file, bool& ranDryFlag, const bool& watchingFlag)
        : inner (file), ranDry (ranDryFlag), watching (watchingFlag) {}

    bool openedOk() const { return inner.openedOk(); }

    juce::int64 getTotalLength() override { return inner.getTotalLength(); }
    bool isExhausted() override
    {
        // Some decoders ask for the end instead of reading past it, so both this and an empty read
        // count as running dry. The flags are references into readFile, which has to keep them
        // alive longer than the stream.
        const auto exhausted = inner.isExhausted();
        if (exhausted && watching)
            ranDry = true;
        return exhausted;
    }
    int read (void* dest, int numBytes) override
    {
        const auto n = inner.read (dest, numBytes);
        if (watching && numBytes > 0 && n <= 0)
            ranDry = true;
        return n;
    }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 pos) override { return inner.setPosition (pos); }

private:
    juce::FileInputStream inner;
    bool& ranDry;
    const bool& watching;
};

enum class Container
{
    wav,
    aiff,
    flac,
    other
};

// The content decides, whatever the name says; a container whose own reader refuses it is
// not handed to the MP3 reader, which would find frame syncs in any binary.
Container sniff (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4] {};
    // A file too short for four bytes, or one that cannot be opened, counts as other; the MP3
    // reader then gets to refuse it.
    if (! in.openedOk() || in.read (magic, 4) != 4)
        return Container::other;
    const juce::String tag (magic, 4);
    if (tag == "RIFF" || tag == "RF64")
        return Container::wav;
    if (tag == "FORM")
        return Container::aiff;
    if (tag == "fLaC")
        return Container::flac;
    return Container::other;
}

juce::String extensionOf (const juce::File& file) { return file.getFileExtension().toLowerCase(); }
} // namespace

AudioClip::AudioClip()
    : juce::Thread ("Clip Loader")
    , buffer (2, 0)
{
}

AudioClip::~AudioClip()
{
    // A read or write checks for the stop request at every block.
    signalThreadShouldExit();
    if (! waitForThreadToExit (destructorWaitMs))
        waitForThreadToExit (-1);
}

//==============================================================================
AudioClip::ScopedSharedRead::ScopedSharedRead (const AudioClip& clipToRead)
    : clip (clipToRead)
{
    // Never the render's lock: a try-lock that fails there is a silent block.
    {
        // Raising the count under changeLock means a read cannot begin in the middle of a change.
        // After that the lock is free again, so several reads can run side by side.
        const juce::ScopedLock cl (clip.changeLock);
        clip.sharedReaders.fetch_add (1);
    }
    // A recording block that began before the count went up is let finish; later ones see it.
    while (clip.recordWriters.load() > 0)
        std::this_thread::yield();
}

// Gives sole access to the samples: no shared read, no recording block and no holder of the
// render's lock. A thread that still holds a ScopedSharedRead must not open one, because the loop
// would wait for that thread's own count for ever.
AudioClip::ScopedSampleChange::ScopedSampleChange (const AudioClip& clipToChange)
    : clip (clipToChange)
{
    // Waiting for the shared reads outside the change lock keeps a nested read from waiting
    // on it; none can start once the change lock is held.
    for (;;)
    {
        while (clip.sharedReaders.load() > 0)
            std::this_thread::yield();
        clip.changeLock.enter();
        // A read may have started between the wait and taking the lock, so the count is checked
        // again; if it is not zero, the lock is given back and the wait starts over.
        if (clip.sharedReaders.load() == 0)
            break;
        clip.changeLock.exit();
    }
    // Taken last, so waiting for long reads does not hold up the render.
    clip.lock.enter();
}

AudioClip::ScopedSampleChange::~ScopedSampleChange()
{
    clip.lock.exit();
    clip.changeLock.exit();
}

// Never waits, as a recording block on the audio thread requires: if the lock is taken or a shared
// read is active, writable is false and the caller has to leave the samples alone.
AudioClip::ScopedRecordAccess::ScopedRecordAccess (AudioClip& clipToWrite) noexcept
    : tryLock (clipToWrite.lock)
    , clip (clipToWrite)
    , writable (tryLock.isLocked() && claimWriting (clipToWrite))
{
}

AudioClip::ScopedRecordAccess::~ScopedRecordAccess()
{
    // A failed claim has already taken its count back, so lowering it here again would let a
    // shared read start during another block's write.
    if (writable)
        clip.recordWriters.fetch_sub (1);
}

bool AudioClip::ScopedRecordAccess::claimWriting (AudioClip& c) noexcept
{
    // Paired with the shared read's count-then-check: either side sees the other.
    c.recordWriters.fetch_add (1);
    if (c.sharedReaders.load() == 0)
        return true;
    c.recordWriters.fetch_sub (1);
    return false;
}

//==============================================================================
juce::String AudioClip::getPath() const
{
    const juce::ScopedLock sl (pathLock);
    return path;
}

int AudioClip::getNumSamples() const
{
    return getLength();
}

juce::AudioBuffer<float> AudioClip::copyBuffer() const
{
    const ScopedSharedRead read (*this);
    return read.getBuffer();
}

float AudioClip::getPeakStep() const
{
    const juce::ScopedLock pl (peakLock);
    return peaks.step;
}

//==============================================================================
void AudioClip::stopLoader()
{
    // The loader would otherwise wait for its own end.
    if (isLoaderThread())
        return;
    signalThreadShouldExit();
    // A read notices the request at its next block. However late a starved loader gets there,
    // the caller goes on only once it has stopped: a clear or a swap under a running load would
    // get that load's samples after it, and a new load could not start its thread.
    waitForThreadToExit (-1);
}

bool AudioClip::loadFile (const juce::File& file, bool synchronous)
{
    loading = true;
    progress = 0.0f;

    // Asking for the file the clip already holds succeeds without reading it again.
    if (file.getFullPathName() == getPath())
    {
        loading = false;
        return true;
    }

    if (! file.existsAsFile())
    {
        loading = false;
        // A missing file empties the clip, unlike a file that exists but is refused, which leaves
        // the old samples in place.
        clear();
        return false;
    }

    // One load at a time: a running one ends at its next block.
    const juce::ScopedLock rl (requestLock);
    stopLoader();
    // Raised again because a read that was stopped sets it to false on its way out.
    loading = true;

    if (synchronous)
    {
        {
            const juce::ScopedLock pl (pathLock);
            requestedPath = file.getFullPathName();
        }
        // Runs on the calling thread with requestLock held. stopLoader has left the exit request
        // set, so the checks in readFile also ask isLoaderThread; without that, this read would
        // stop at once.
        return readFile (file);
    }

    startReading (file);
    return true;
}

// Callers hold requestLock and have stopped the loader, so requestedFile can be written without a
// lock before the thread starts. requestedPath needs pathLock because saveState may read it at the
// same time.
void AudioClip::startReading (const juce::File& file)
{
    {
        const juce::ScopedLock pl (pathLock);
        requestedPath = file.getFullPathName();
    }
    requestedFile = file;
    loading = true;
    startThread();
}

bool AudioClip::loadPath (const juce::String& text)
{
    if (! juce::File::isAbsolutePath (text))
        return false;
    return loadFile (juce::File (text), false);
}

void AudioClip::run()
{
    // The thread has two jobs and picks one from the clip's state. A raised loading flag means
    // reading requestedFile. Otherwise a clip with samples, or one whose file is missing, is
    // written to its path, and an empty clip whose file exists is read from it.
    if (loading.load())
    {
        readFile (requestedFile);
    }
    else
    {
        const juce::File target (getPath());
        if (getNumSamples() > 0 || ! target.existsAsFile())
        {
            if (target != juce::File())
                writeToFile (target);
        }
        else
        {
            readFile (target);
        }
    }
    sendChangeMessage();
}

void AudioClip::clear()
{
    if (! isLoaderThread())
    {
        // Lowered before the stop, so that the check under the lock below sees true only if a new
        // load has begun since.
        loading = false;
        stopLoader();
    }

    // Declared outside the locked block so that the old memory is freed after the locks are
    // released; freeing a long clip inside would keep the render waiting.
    juce::AudioBuffer<float> oldRoom, oldBuffer (2, 0);
    {
        const juce::ScopedLock rl (roomLock);
        const ScopedSampleChange change (*this);
        // A load that started meanwhile will replace the samples itself, so the clear gives way to
        // it.
        if (loading.load())
            return;
        std::swap (buffer, oldBuffer);
        sampleCount = 0;
        setPeaksAndPath ({}, juce::String());
        std::swap (room, oldRoom);
        roomCapacity = 0;
        roomWritten = 0;
        markedPeaks = noMarkedPeaks;
    }
    sendChangeMessage();
}

//==============================================================================
void AudioClip::referToRoom (int length) noexcept
{
    // The room is cleared memory: a view of it that showed nothing recorded still shows none.
    const bool wasClear = buffer.hasBeenCleared();
    buffer.setNotClear();
    buffer.setDataToReferTo (room.getArrayOfWritePointers(), 2, length);
    sampleCount = length;
    if (wasClear)
        buffer.clear();
}

bool AudioClip::reserveRecording (int length, int capacity)
{
    // Comes before the checks, so a refused or failed reservation still leaves an empty clip.
    clear();
    capacity = juce::jmax (capacity, length);
    if (length <= 0 || (juce::int64) capacity > maxClipSamples)
        return false;

    juce::AudioBuffer<float> fresh;
    try
    {
        fresh.setSize (2, capacity);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    fresh.clear();
    // The memory is zero, but the flag must not say so: samples arrive through a view of this
    // memory, and a flag left set would let JUCE treat them as silence.
    fresh.setNotClear();

    {
        const juce::ScopedLock rl (roomLock);
        const ScopedSampleChange change (*this);
        std::swap (room, fresh);
        roomCapacity = capacity;
        roomWritten = 0;
        // Emptying and clearing the buffer sets its cleared flag, which referToRoom then carries
        // over to the new view. With length 48000 and capacity 480000 the clip shows 48000 silent
        // samples and can grow tenfold without allocating.
        buffer.setSize (2, 0);
        buffer.clear();
        referToRoom (length);
        setPeaksAndPath ({}, juce::String());
    }
    sendChangeMessage();
    return true;
}

// Enlarges the room while a recording goes on. The long copy runs beside the audio thread, and
// only what was recorded meanwhile is copied under the lock. roomLock is held throughout, so the
// room cannot be replaced between the two copies.
bool AudioClip::extendRecording (int newCapacity)
{
    const juce::ScopedLock rl (roomLock);
    const auto oldCapacity = roomCapacity.load();
    // A capacity of 0 means there is no room to extend.
    if (oldCapacity <= 0 || newCapacity <= oldCapacity || (juce::int64) newCapacity > maxClipSamples)
        return false;

    juce::AudioBuffer<float> fresh;
    try
    {
        fresh.setSize (2, newCapacity);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // The audio thread only writes at or past the written mark: below it the room holds still.
    const auto settled = juce::jlimit (0, oldCapacity, roomWritten.load());
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::FloatVectorOperations::copy (fresh.getWritePointer (ch), room.getReadPointer (ch), settled);
        juce::FloatVectorOperations::clear (fresh.getWritePointer (ch) + settled, newCapacity - settled);
    }

    {
        const ScopedSampleChange change (*this);
        // If 480000 samples were settled and the mark now stands at 480512, just 512 samples per
        // channel are copied while the render waits.
        const auto written = juce::jlimit (settled, oldCapacity, roomWritten.load());
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (fresh.getWritePointer (ch) + settled, room.getReadPointer (ch) + settled,
                                               written - settled);
        // After a load the buffer owns its samples and must not be turned back into a view. The
        // comparison comes before the swap, while room is still the memory the view points to.
        const bool showsRoom = buffer.getNumSamples() > 0 && buffer.getReadPointer (0) == room.getReadPointer (0);
        std::swap (room, fresh);
        roomCapacity = newCapacity;
        if (showsRoom)
            referToRoom (buffer.getNumSamples());
    }
    return true;
}

// Turns the recording into a clip that owns exactly length samples: a longer take is cut, a
// shorter one is padded with the zeros already in fresh. The path and the level table stay as they
// are, and no change message is sent.
void AudioClip::finishRecording (int length, const std::function<void (juce::AudioBuffer<float>&)>& edit)
{
    length = juce::jmax (0, length);
    juce::AudioBuffer<float> fresh (2, length);
    fresh.clear();

    juce::AudioBuffer<float> oldRoom;
    {
        const juce::ScopedLock rl (roomLock);
        const ScopedSampleChange change (*this);
        // Runs on the live view under the locks, before the copy, so its changes reach the final
        // samples. It must be quick and must not open a shared read or another lock that ranks
        // before these.
        if (edit)
            edit (buffer);
        const auto kept = juce::jmin (length, buffer.getNumSamples());
        if (! buffer.hasBeenCleared())
            for (int ch = 0; ch < 2; ++ch)
                fresh.copyFrom (ch, 0, buffer, ch, 0, kept);
        std::swap (buffer, fresh);
        sampleCount = length;
        std::swap (room, oldRoom);
        roomCapacity = 0;
        roomWritten = 0;
    }
    // The old view and the room are freed here, outside the lock.
}

bool AudioClip::ScopedRecordAccess::setLength (int length) noexcept
{
    // Without a room the capacity is 0, so a positive length is refused. Nothing is allocated for
    // a longer one either; extendRecording has to make the space first.
    if (! writable || length < 0 || length > clip.roomCapacity.load())
        return false;
    // A buffer with samples outside the room is a loaded clip, which a recording must not replace
    // with its view.
    if (clip.buffer.getNumSamples() > 0 && clip.buffer.getReadPointer (0) != clip.room.getReadPointer (0))
        return false;
    clip.referToRoom (length);
    return true;
}

// Has to be called after samples are written: extendRecording copies only up to this mark and
// leaves zeros after it. The load and store need not be one atomic step while the caller holds
// writable access, since that shuts out a second writer.
void AudioClip::ScopedRecordAccess::noteWritten (int end) noexcept
{
    if (end > clip.roomWritten.load())
        clip.roomWritten = end;
}

// Merges a range into a single 64-bit value, start in the lower half and end in the upper, so the
// audio thread can report changes without a lock. Marking 1000..1512 and then 200..300 gives
// 200..1512: the gap between ranges is included.
void AudioClip::markPeaks (int start, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const auto first = (juce::uint64) juce::jmax (0, start);
    const auto end = (juce::uint64) juce::jmax (0, start) + (juce::uint64) numSamples;
    auto current = markedPeaks.load();
    for (;;)
    {
        const auto lo = juce::jmin (current & 0xffffffffull, first);
        const auto hi = juce::jmin ((juce::uint64) 0xffffffffull, juce::jmax (current >> 32, end));
        // On failure current holds the value another thread has just stored, and the merge is
        // worked out again from it, so neither range is lost.
        if (markedPeaks.compare_exchange_weak (current, lo | (hi << 32)))
            return;
    }
}

bool AudioClip::refreshMarkedPeaks()
{
    // Takes the range and resets it in one step; a block marked after this is left for the next
    // refresh.
    const auto marked = markedPeaks.exchange (noMarkedPeaks);
    const auto lo = (int) juce::jmin ((juce::uint64) std::numeric_limits<int>::max(), marked & 0xffffffffull);
    const auto hi = (int) juce::jmin ((juce::uint64) std::numeric_limits<int>::max(), marked >> 32);
    if (hi <= lo)
        return false;
    // A range that starts inside a step reaches into one step more than its length shows.
    updatePeaks (lo, hi - lo + (int) juce::jmax ((float) defaultPeakStep, getPeakStep()));
    return true;
}

//==============================================================================
bool AudioClip::refuse (const juce::File& file, const juce::String& reason)
{
    // The samples, path and levels are untouched at this point, so the clip goes on playing what
    // it had.
    loading = false;
    showDisplayWindow ("Could not load " + file.getFileName() + ": " + reason);
    return false;
}

bool AudioClip::readFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return refuse (file, "the file does not exist");

    loading = true;

    // Declared before the reader, whose stream refers to them, so that they outlive it on each
    // early return.
    bool ranDry = false, watching = false;
    const auto container = sniff (file);
    juce::OwnedArray<juce::AudioFormat> candidates;
    switch (container)
    {
        case Container::wav: candidates.add (new juce::WavAudioFormat()); break;
        case Container::aiff: candidates.add (new juce::AiffAudioFormat()); break;
        case Container::flac: candidates.add (new juce::FlacAudioFormat()); break;
        case Container::other: candidates.add (new juce::MP3AudioFormat()); break;
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    for (auto* format : candidates)
    {
        auto stream = std::make_unique<WatchedFileStream> (file, ranDry, watching);
        // The format takes over the stream, and the final true makes it delete the stream if it
        // cannot make a reader.
        if (stream->openedOk())
            reader.reset (format->createReaderFor (stream.release(), true));
        if (reader != nullptr)
            break;
    }

    if (reader == nullptr)
        return refuse (file, "it is not a WAV, AIFF, FLAC or MP3 file that can be read");
    // Written as a negated range so that a NaN rate is refused as well.
    if (! (reader->sampleRate > 0.0 && reader->sampleRate <= maxFileSampleRate))
        return refuse (file, "its sample rate of " + juce::String ((juce::int64) reader->sampleRate) + " Hz is not supported");
    if (reader->numChannels == 0 || reader->numChannels > maxFileChannels)
        return refuse (file, "its channel count of " + juce::String (reader->numChannels) + " is not supported");

    const auto claimed = reader->lengthInSamples;
    if (claimed <= 0)
        return refuse (file, "it holds no audio");

    // What the bytes can hold, before anything is sized by what the header says.
    const auto fileBytes = file.getSize();
    const bool plainSamples = container == Container::wav || container == Container::aiff;
    // A 16-bit stereo file uses 4 bytes per frame, so 1,000,000 bytes hold at most 250,000 frames
    // and a header announcing 300,000 is refused. The minimum of 1 keeps the division below valid
    // for samples of fewer than 8 bits. Header bytes are counted too, so the limit is slightly
    // generous.
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
    const auto bytesHold = plainSamples ? fileBytes / bytesPerFrame : fileBytes * maxCompressedFramesPerByte;
    if (claimed > bytesHold)
        return refuse (file, "it ends before the audio its header announces");
    if (claimed > maxClipSamples)
        return refuse (file, "it is longer than the longest clip of " + juce::String (maxClipSamples) + " samples");

    // A clip that has a rate keeps it and the file is converted to it; a clip without one takes
    // the file's. 44100 samples at 44100 Hz become 48000 in a 48000 Hz clip.
    const auto clipRate = (double) sampleRate.load() > 0.0 ? (double) sampleRate.load() : reader->sampleRate;
    const auto length = (int) claimed;
    const auto convertedLength = (juce::int64) std::ceil (clipRate * (double) length / reader->sampleRate);
    if (convertedLength > maxClipSamples)
        return refuse (file, "it is longer than the longest clip of " + juce::String (maxClipSamples) + " samples");

    juce::AudioBuffer<float> fresh;
    try
    {
        fresh.setSize (2, length);
    }
    catch (const std::bad_alloc&)
    {
        return refuse (file, "there is not enough memory for it");
    }

    const auto checkedLength = container == Container::other ? juce::jmax ((juce::int64) 0, claimed - mp3LengthSlack) : claimed;
    bool truncated = false;
    // Switched on only now, because a format may look at the end of the file while it opens it,
    // which says nothing about missing audio.
    watching = true;
    for (int done = 0; done < length;)
    {
        if (isLoaderThread() && threadShouldExit())
        {
            loading = false;
            return false;
        }
        auto n = juce::jmin (readBlockSize, length - done);
        // Blocks are shortened so that one ends exactly at checkedLength, or the equality test
        // below would be missed. For an MP3 of 100000 samples that point is 95392, and running dry
        // after it is forgiven; an MP3 no longer than the slack is not checked at all.
        if (done < checkedLength)
            n = (int) juce::jmin ((juce::int64) n, checkedLength - done);

        // Cleared block by block: clearing a long clip at once would keep a stop waiting.
        fresh.clear (done, n);
        reader->read (&fresh, done, n, done, true, true);
        done += n;
        if (done == checkedLength)
            truncated = ranDry;
        progress = (float) done / (float) length * readProgressShare;
    }
    watching = false;
    // Closes the file and frees the decoder before the conversion needs its memory.
    reader.reset();

    // The steps after the read take long on a long clip: each one first looks for a stop.
    const auto stopRequested = [this]
    {
        if (! (isLoaderThread() && threadShouldExit()))
            return false;
        loading = false;
        return true;
    };

    if (truncated)
        return refuse (file, "it ends before the audio its header announces");
    if (stopRequested())
        return false;

    if (convertedLength != length)
    {
        juce::AudioBuffer<float> converted;
        try
        {
            converted.setSize (2, (int) convertedLength);
        }
        catch (const std::bad_alloc&)
        {
            return refuse (file, "there is not enough memory for it");
        }

        // Taken from the two lengths and not from the rates, so that rounding the length up does
        // not make the reader run past the source. For 44100 to 48000 samples it is 0.91875.
        const auto speed = (float) ((double) length / (double) convertedLength);
        for (int ch = 0; ch < 2; ++ch)
        {
            if (stopRequested())
                return false;
            // One per channel, so that no state is carried from the left into the right.
            SpeedReader reader;
            reader.reset (0.0f);
            reader.readWithSpeed (converted.getWritePointer (ch), fresh.getReadPointer (ch), length, 0.0f,
                                  (int) convertedLength, speed, false);
        }
        std::swap (fresh, converted);
        progress = convertedProgress;
    }

    if (stopRequested())
        return false;
    // Must come before declickEdges, which works out its fade length from the clip's rate.
    if ((double) sampleRate.load() <= 0.0)
        sampleRate = (float) clipRate;
    declickEdges (fresh);
    progress = declickedProgress;

    PeakTable freshPeaks;
    // Done before the locks are taken. If no step has been chosen yet the table stays empty, and
    // preparePeaks builds it when levels are first asked for.
    computePeaks (fresh, getPeakStep(), freshPeaks);
    if (stopRequested())
        return false;

    {
        const ScopedSampleChange change (*this);
        std::swap (buffer, fresh);
        sampleCount = buffer.getNumSamples();
        setPeaksAndPath (std::move (freshPeaks), file.getFullPathName());
        // Lowered inside the change, so clear, which tests it under the same lock, sees either a
        // load still running or one completely in place.
        loading = false;
    }
    progress = 1.0f;

    // The store's preview of a clip that came from the media cache is no longer needed.
    if (file.isAChildOf (SharedConstants::mediaCacheFolder()))
        file.getSiblingFile (file.getFileNameWithoutExtension() + "_p.mp3").deleteFile();

    sendChangeMessage();
    return true;
}

void AudioClip::setSamples (const juce::AudioBuffer<float>& audio, const juce::String& newPath)
{
    stopLoader();
    loading = false;

    juce::AudioBuffer<float> fresh (2, audio.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        // A mono source fills both channels, since the index is limited to its last channel; of
        // more than two channels the first two are used, and none at all gives silence.
        if (audio.getNumChannels() > 0)
            fresh.copyFrom (ch, 0, audio, juce::jmin (ch, audio.getNumChannels() - 1), 0, audio.getNumSamples());
        else
            fresh.clear (ch, 0, fresh.getNumSamples());
    }

    adoptSamples (fresh, &newPath);
}

// Swaps finished samples in together with their levels. A null newPath keeps the path and the
// changed flag. The previous samples end up in the caller's fresh and are freed there, outside the
// locks.
void AudioClip::adoptSamples (juce::AudioBuffer<float>& fresh, const juce::String* newPath)
{
    PeakTable freshPeaks;
    computePeaks (fresh, getPeakStep(), freshPeaks);
    {
        const ScopedSampleChange change (*this);
        std::swap (buffer, fresh);
        sampleCount = buffer.getNumSamples();
        setPeaksAndPath (std::move (freshPeaks), newPath != nullptr ? std::optional<juce::String> (*newPath) : std::nullopt);
    }
    sendChangeMessage();
}

void AudioClip::convertToRate (float newRate)
{
    const auto oldRate = sampleRate.load();
    if (! (newRate > 0.0f) || newRate == oldRate)
        return;

    // A file still being read is read again at the new rate: stopping its load alone would
    // leave the clip without it.
    const juce::ScopedLock rl (requestLock);
    const bool reading = loading.load() && isThreadRunning() && requestedFile != juce::File();
    // An existing file takes precedence over the samples in memory: the clip is read from it
    // again, so repeated rate changes do not stack one interpolation on another.
    const auto file = reading ? requestedFile : juce::File (getPath());
    stopLoader();
    if (file != juce::File() && file.existsAsFile())
    {
        // Set after the old load has stopped and before the new one starts, because readFile takes
        // its target rate from here.
        sampleRate = newRate;
        startReading (file);
        return;
    }

    const auto old = copyBuffer();
    sampleRate = newRate;
    if (old.getNumSamples() == 0 || ! (oldRate > 0.0f))
        return;

    const auto convertedLength = (juce::int64) std::ceil ((double) newRate * (double) old.getNumSamples() / (double) oldRate);
    if (convertedLength <= 0 || convertedLength > maxClipSamples)
        return;

    juce::AudioBuffer<float> converted (2, (int) convertedLength);
    const auto speed = (float) ((double) old.getNumSamples() / (double) convertedLength);
    for (int ch = 0; ch < 2; ++ch)
    {
        SpeedReader reader;
        reader.reset (0.0f);
        reader.readWithSpeed (converted.getWritePointer (ch), old.getReadPointer (juce::jmin (ch, old.getNumChannels() - 1)),
                              old.getNumSamples(), 0.0f, (int) convertedLength, speed, false);
    }

    adoptSamples (converted, nullptr);
}

void AudioClip::declickEdges (juce::AudioBuffer<float>& samples) const
{
    // At 48000 Hz this is 480 samples. A clip shorter than two fades is left alone, as the fades
    // would overlap.
    const auto n = (int) (sampleRate.load() * declickSeconds);
    const auto length = samples.getNumSamples();
    if (n <= 0 || length < 2 * n)
        return;

    // An edge already at zero in both channels is not faded; if one channel is not at zero, both
    // are, so the stereo balance holds.
    if (samples.getSample (0, 0) != 0.0f || samples.getSample (1, 0) != 0.0f)
        samples.applyGainRamp (0, n, 0.0f, 1.0f);
    if (samples.getSample (0, length - 1) != 0.0f || samples.getSample (1, length - 1) != 0.0f)
        samples.applyGainRamp (length - n, n, 1.0f, 0.0f);
}

// The old table is swapped into newPeaks, so a caller that passes a local variable frees it after
// its locks are gone. Without a new path the changed flag stays too: only a new identity makes the
// samples count as unchanged.
void AudioClip::setPeaksAndPath (PeakTable&& newPeaks, const std::optional<juce::String>& newPath)
{
    {
        const juce::ScopedLock pl (peakLock);
        std::swap (peaks, newPeaks);
    }
    if (newPath.has_value())
    {
        const juce::ScopedLock pl (pathLock);
        path = *newPath;
        changedInMemory = false;
    }
}

//==============================================================================
void AudioClip::computePeaks (const juce::AudioBuffer<float>& samples, float step, PeakTable& table)
{
    const auto length = samples.getNumSamples();
    if (step <= 0.0f || length == 0)
        return;

    const auto count = (float) length / step;
    table.left.resize ((int) (count + 1.0f));
    table.right.resize ((int) (count + 1.0f));
    for (int i = 0; (float) i < count; ++i)
    {
        const auto start = (int) ((float) i * step);
        auto n = (int) step;
        if ((float) start + step >= (float) length)
            n = length - start - 1;
        table.left.set (i, n > 0 ? samples.getRMSLevel (0, start, n) : 0.0f);
        table.right.set (i, n > 0 ? samples.getRMSLevel (1, start, n) : 0.0f);
    }
    table.step = step;
}

void AudioClip::buildPeakTable (float step)
{
    if (step <= 0.0f || loading.load())
        return;
    // Built beside the render and published at once, as a load does.
    PeakTable table;
    {
        const ScopedSharedRead read (*this);
        if (read.getBuffer().getNumSamples() == 0)
            return;
        computePeaks (read.getBuffer(), step, table);
    }
    {
        const juce::ScopedLock pl (peakLock);
        std::swap (peaks, table);
    }
    sendChangeMessage();
}

bool AudioClip::preparePeaks (int samplesPerPixel)
{
    if (loading.load() || samplesPerPixel <= 0)
        return false;

    const auto spp = (float) samplesPerPixel;
    // A table finer than a pixel is kept, since several entries can be averaged; a coarser one
    // lacks the detail. With a step of 256, a request for 512 uses the table and one for 128
    // rebuilds it.
    if (const auto step = getPeakStep(); step == 0.0f || step > spp)
        buildPeakTable (spp);
    return true;
}

float AudioClip::peakLevelLocked (int start, int samplesPerPixel, int channel) const
{
    const auto spp = (float) samplesPerPixel;
    const auto length = getLength();
    if (start < 0 || start > length || peaks.step <= 0.0f)
        return 0.0f;

    // Start is moved down to a multiple of the pixel width, for example from 1000 to 512 at 512
    // samples per pixel, so a pixel averages the same entries when the view scrolls by less than
    // its width.
    if (spp != peaks.step)
        start -= start % samplesPerPixel;

    // Some entries beyond the pixel are averaged in to smooth the curve: at 512 samples per pixel
    // and a step of 256, five entries get a weight of 1/5 each. Those past the end add nothing but
    // still count in m, so the level sinks towards the clip's end.
    const auto m = spp / peaks.step + 3.0f;
    float sum = 0.0f;
    for (int i = 0; (float) i < m; ++i)
    {
        const auto e = (float) i + (float) start / peaks.step;
        if (e >= (float) peaks.left.size())
            continue;
        const auto index = (int) e;
        if (channel == -1)
            sum += peaks.left[index] / (2.0f * m) + peaks.right[index] / (2.0f * m);
        else
            sum += (channel == 0 ? peaks.left : peaks.right)[index] / m;
    }
    return sum;
}

float AudioClip::getPeakLevel (int start, int samplesPerPixel, int channel)
{
    // Comes before peakLock is taken, because building a table opens a shared read, and that must
    // not happen under peakLock.
    if (! preparePeaks (samplesPerPixel))
        return 0.0f;
    const juce::ScopedLock pl (peakLock);
    return peakLevelLocked (start, samplesPerPixel, channel);
}

// Adds to levels without clearing them, so several clips can be summed into one row. Negative
// starts mark pixels to leave out. The lock is taken once for the whole row.
void AudioClip::addPeakLevels (const int* starts, int count, int samplesPerPixel, float* levels)
{
    if (! preparePeaks (samplesPerPixel))
        return;
    const juce::ScopedLock pl (peakLock);
    for (int i = 0; i < count; ++i)
        if (starts[i] >= 0)
            levels[i] += peakLevelLocked (starts[i], samplesPerPixel, -1);
}

void AudioClip::updatePeaks (int start, int numSamples)
{
    // Beside the render: holding its lock over the levels would silence the clip's blocks.
    const ScopedSharedRead read (*this);
    const auto& samples = read.getBuffer();
    // The shared read has to come first. A change holds changeLock while it waits for peakLock, so
    // taking peakLock and then opening a read could block both threads for ever.
    const juce::ScopedLock pl (peakLock);
    if (peaks.step == 0.0f)
        peaks.step = (float) defaultPeakStep;

    const auto length = samples.getNumSamples();
    if (length == 0)
        return;
    const auto step = peaks.step;
    const auto entries = (int) ((float) length / step + 1.0f);
    peaks.left.resize (entries);
    peaks.right.resize (entries);

    // A negative start counts from the end: -100 in a clip of 1000 samples means 900.
    const auto first = (float) (start < 0 ? start + length : start) / step;
    const auto count = juce::jmax ((int) ((float) numSamples / step), 1);
    for (int i = (int) first; i < (int) first + count; ++i)
    {
        const auto stepStart = (int) ((float) i * step);
        auto n = (int) step;
        if ((float) stepStart + step >= (float) length)
            n = length - stepStart;
        // Steps wholly past the end of the clip are skipped.
        if (n < 0)
            continue;

        const auto from = stepStart % length;
        n = juce::jmin (n, length - from);
        const auto l = samples.hasBeenCleared() || n == 0 ? 0.0f : samples.getRMSLevel (0, from, n);
        const auto r = samples.hasBeenCleared() || n == 0 ? 0.0f : samples.getRMSLevel (1, from, n);
        if (i < peaks.left.size())
        {
            peaks.left.set (i, l);
            peaks.right.set (i, r);
        }
        else
        {
            peaks.left.add (l);
            peaks.right.add (r);
        }
    }
}

//==============================================================================
bool AudioClip::writeToFile (const juce::File& requested)
{
    const auto extension = extensionOf (requested);
    const bool wav = extension == ".wav";
    const bool aiff = extension == ".aif" || extension == ".aiff";
    const bool flac = extension == ".flac";
    // A name with another extension is written as FLAC beside it, so clip.mp3 becomes clip.flac,
    // and that new name becomes the clip's path below.
    const auto file = (wav || aiff || flac) ? requested : requested.withFileExtension (".flac");

    if (! file.getParentDirectory().createDirectory())
        return false;

    // Written beside the target and moved over it when complete: a failed or stopped write
    // leaves the old file in place.
    juce::TemporaryFile temporary (file);
    // Declared after the temporary file, so on an early return the writer closes its stream before
    // the temporary file is deleted.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), outputBufferBytes);
        if (! stream->openedOk())
            return false;

        std::unique_ptr<juce::AudioFormat> format;
        if (wav)
            format = std::make_unique<juce::WavAudioFormat>();
        else if (aiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::FlacAudioFormat>();

        writer.reset (format->createWriterFor (stream.get(), (double) sampleRate.load(), 2,
                                               wav ? wavBits : aiffAndFlacBits, {}, 0));
        // When no writer is made, the stream still belongs to the unique_ptr, which closes it.
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
    }

    bool wasChanged = false;
    const auto failed = [this, &wasChanged]
    {
        // Puts the flag back only if this save had taken it, so an unsaved change is still known
        // after a failure, and one made meanwhile is not wiped out.
        if (wasChanged)
            changedInMemory = true;
        return false;
    };
    {
        // Read beside the render, which goes on playing the clip while it is written.
        const ScopedSharedRead read (*this);
        const auto& samples = read.getBuffer();
        // Changes from now on come after the samples written here.
        wasChanged = changedInMemory.exchange (false);
        for (int done = 0; done < samples.getNumSamples();)
        {
            if (isLoaderThread() && threadShouldExit())
                return failed();
            const auto n = juce::jmin (writeBlockSize, samples.getNumSamples() - done);
            if (! writer->writeFromAudioSampleBuffer (samples, done, n))
                return failed();
            done += n;
        }
    }

    writer->flush();
    // Destroying the writer finishes the header and closes the file, which has to happen before it
    // is moved over the target.
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        return failed();

    {
        const juce::ScopedLock pl (pathLock);
        path = file.getFullPathName();
    }
    return true;
}

//==============================================================================
void AudioClip::saveState (juce::ValueTree tree) const
{
    // A save during a load names the file being loaded: the clip it replaces is on its way out.
    auto current = getPath();
    if (loading.load())
    {
        const juce::ScopedLock pl (pathLock);
        if (requestedPath.isNotEmpty())
            current = requestedPath;
    }
    if (current.isNotEmpty() && juce::File (current).existsAsFile())
    {
        tree.setProperty (pathId, current, nullptr);
        tree.setProperty (fileToLoadId, current, nullptr);
    }
    else
    {
        // The empty path is written on purpose: loadState lets this property win over fileToLoad,
        // so an older fileToLoad left in the tree does not bring a file back.
        tree.setProperty (pathId, juce::String(), nullptr);
    }
}

void AudioClip::loadState (juce::ValueTree tree)
{
    if (loading.load() || ! tree.isValid())
        return;

    juce::String text;
    if (tree.hasProperty (fileToLoadId))
        text = tree[fileToLoadId].toString();
    // Read second, so path replaces fileToLoad when both are present, even when it is empty.
    if (tree.hasProperty (pathId))
        text = tree[pathId].toString();

    text = normalisePath (text);
    const bool named = juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile();
    // The child's path is a fallback for a tree that names no existing file. If the child has none
    // either, the text stays as it was and decides below.
    if (! named)
    {
        const auto child = tree.getChildWithName (clipChildId);
        if (child.isValid() && child[pathId].toString().isNotEmpty())
            text = child[pathId].toString();
    }

    // No name at all leaves the clip as it is, whereas a name whose file is missing clears it.
    if (text.isEmpty())
        return;

    text = normalisePath (text);
    if (juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile())
        loadFile (juce::File (text), false);
    else
        clear();
}
