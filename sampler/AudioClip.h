#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <optional>

/** The audio of one sample player: a two-channel buffer at the player's rate, the file it
    came from, and a table of RMS levels per step of samples for the waveform views.

    A load decodes on the "Clip Loader" thread (or the caller's) into a buffer of its own,
    converts its rate through SpeedReaders, softens the ends and only then swaps it in under
    the clip lock; the audio thread only try-locks that lock (ScopedRenderAccess), and the
    old buffer is freed on the loading thread. A file that cannot be read leaves the clip,
    its path and its peaks as they were and posts a notice naming the file and the reason.
*/
class AudioClip : public juce::ChangeBroadcaster,
                  public juce::Thread
{
public:
    AudioClip();
    ~AudioClip() override;

    /** Starts loading a file, at once on this thread when synchronous. The loaded file
        returns true at once; a missing file clears the clip and returns false; a synchronous
        load returns whether the file was read. */
    bool loadFile (const juce::File& file, bool synchronous);
    /** Loads an absolute path on the loader thread (a dropped file). */
    bool loadPath (const juce::String& path);

    /** Empties the clip (no samples, no path, no peaks), stopping a running load first. */
    void clear();

    /** The level to draw for one column of samplesPerPixel samples from start; channel 0,
        1, or -1 for the mean of both. 0 while loading or outside the clip. The table is
        rebuilt when the column is finer than it, never coarser. */
    float getPeakLevel (int start, int samplesPerPixel, int channel);
    /** For each of count columns whose start is not negative, adds the mean of both channels'
        levels (as getPeakLevel gives them) to levels[i]; the table is read under one lock. */
    void addPeakLevels (const int* starts, int count, int samplesPerPixel, float* levels);
    void buildPeakTable (float step);
    /** Recomputes the peak entries that cover a range (after recording into the buffer). */
    void updatePeaks (int start, int numSamples);
    float getPeakStep() const;

    /** Writes the clip: 32-bit WAV for ".wav", 24-bit AIFF for ".aif" and ".aiff" (any case),
        24-bit FLAC for ".flac" and, under a ".flac" name, for anything else. The old file is
        only replaced once the new one is complete; the written file becomes the path. */
    bool writeToFile (const juce::File& file);

    void saveState (juce::ValueTree tree) const;
    void loadState (juce::ValueTree tree);

    juce::String getPath() const;
    /** Samples changed in memory (an overdub) since the clip came from its file or was last
        written: the file no longer holds them. */
    bool isChangedInMemory() const noexcept { return changedInMemory.load(); }
    int getNumSamples() const;
    /** The sample count without the lock, for the audio thread and quick tests. */
    int getLength() const noexcept { return sampleCount.load (std::memory_order_relaxed); }

    /** Replaces the clip with audio from memory (a recording): two channels at the clip's
        rate, a mono source feeding both; the path as given. Stops a running load first. */
    void setSamples (const juce::AudioBuffer<float>& audio, const juce::String& newPath);

    /** Takes a new rate: a clip from an existing file is read again at it on the loader
        thread, samples held only in memory are converted here. The path stays. */
    void convertToRate (float newRate);
    /** A copy of the clip's samples (for tests and tools, not for the audio thread). */
    juce::AudioBuffer<float> copyBuffer() const;

    void setSampleRate (float newRate) noexcept { sampleRate.store (newRate); }
    float getSampleRate() const noexcept { return sampleRate.load(); }
    float getProgress() const noexcept { return progress.load(); }

    /** The audio thread's view: the buffer while the clip lock could be taken at once, else
        nothing, and the block stays silent. Testing loading is the owner's part. Peak tables
        and saves read the samples beside it (ScopedSharedRead), never keeping it out. */
    class ScopedRenderAccess
    {
    public:
        explicit ScopedRenderAccess (const AudioClip& clipToRead) noexcept
            : tryLock (clipToRead.lock), clip (clipToRead) {}

        const juce::AudioBuffer<float>* getBuffer() const noexcept { return tryLock.isLocked() ? &clip.buffer : nullptr; }

    private:
        juce::ScopedTryLock tryLock;
        const AudioClip& clip;
    };

    //==============================================================================
    // Recording straight into the clip. The room is reserved off the audio thread and the
    // clip's buffer refers to its first samples, so a recording grows without allocating.

    /** Empties the clip, then reserves cleared room for capacity samples and shows the first
        length of them, marked clear. False when the memory is not there (the clip stays empty). */
    bool reserveRecording (int length, int capacity);
    /** Moves the recording into room of newCapacity samples: what is written so far is copied
        outside the lock, what the audio thread writes meanwhile under it. False when the
        memory is not there; the recording keeps the room it has. */
    bool extendRecording (int newCapacity);
    /** Keeps the first length samples (cleared past the recording) in a buffer of their own,
        after edit has run on the recording under the clip lock, and gives the room back. */
    void finishRecording (int length, const std::function<void (juce::AudioBuffer<float>&)>& edit = {});
    int getRecordingCapacity() const noexcept { return roomCapacity.load(); }
    bool isRecordingRoom() const noexcept { return roomCapacity.load() > 0; }

    /** The audio thread's writing view of a recording while the clip lock could be taken at
        once; nothing here allocates. */
    class ScopedRecordAccess
    {
    public:
        explicit ScopedRecordAccess (AudioClip& clipToWrite) noexcept;
        ~ScopedRecordAccess();

        juce::AudioBuffer<float>* getBuffer() const noexcept { return writable ? &clip.buffer : nullptr; }
        /** Shows length samples of the room; false when the room is shorter. */
        bool setLength (int length) noexcept;
        /** Everything below end has been written: an extension copies it without the lock. */
        void noteWritten (int end) noexcept;
        /** Samples the clip had were changed. */
        void noteChanged() noexcept { clip.changedInMemory = true; }

    private:
        static bool claimWriting (AudioClip& c) noexcept;
        juce::ScopedTryLock tryLock;
        AudioClip& clip;
        const bool writable;
    };

    /** Audio thread: the peak entries over a range are out of date. */
    void markPeaks (int start, int numSamples) noexcept;
    /** Message thread: recomputes the marked entries; true when there were any. */
    bool refreshMarkedPeaks();

    std::atomic<bool> loading { false };

    static constexpr int readBlockSize = 32768;
    static constexpr int writeBlockSize = 2048;
    static constexpr int defaultPeakStep = 512;
    /** About 50 minutes at 44.1 kHz; a header asking for more is refused before any sizing. */
    static constexpr juce::int64 maxClipSamples = juce::int64 (1) << 27;
    static constexpr double maxFileSampleRate = 768000.0;
    static constexpr unsigned int maxFileChannels = 64;
    /** How many frames a byte of compressed audio can stand for (digital silence in FLAC). */
    static constexpr juce::int64 maxCompressedFramesPerByte = 8192;

private:
    void run() override;
    bool readFile (const juce::File& file);
    bool refuse (const juce::File& file, const juce::String& reason);
    void stopLoader();
    bool isLoaderThread() const noexcept { return juce::Thread::getCurrentThreadId() == getThreadId(); }
    void declickEdges (juce::AudioBuffer<float>& samples) const;
    /** Swaps audio made off the lock in, with its peaks, and the path when one is given. */
    void adoptSamples (juce::AudioBuffer<float>& fresh, const juce::String* newPath);

    struct PeakTable
    {
        float step = 0.0f;
        juce::Array<float> left, right;
    };
    static void computePeaks (const juce::AudioBuffer<float>& samples, float step, PeakTable& table);
    /** Builds the table when the column is finer than it; false when no level can be read. */
    bool preparePeaks (int samplesPerPixel);
    /** getPeakLevel's column, with peakLock held. */
    float peakLevelLocked (int start, int samplesPerPixel, int channel) const;
    /** With the clip lock held: the peaks, and the path when one is given. */
    void setPeaksAndPath (PeakTable&& newPeaks, const std::optional<juce::String>& newPath);

    /** Reading the samples without the clip lock, beside the render: it keeps every change of
        the samples (ScopedSampleChange) and every recording write waiting until it ends. */
    class ScopedSharedRead
    {
    public:
        explicit ScopedSharedRead (const AudioClip& clipToRead);
        ~ScopedSharedRead() { clip.sharedReaders.fetch_sub (1); }
        const juce::AudioBuffer<float>& getBuffer() const noexcept { return clip.buffer; }

    private:
        const AudioClip& clip;
    };

    /** The clip lock for a change of the samples, taken once no shared read is running. */
    class ScopedSampleChange
    {
    public:
        explicit ScopedSampleChange (const AudioClip& clipToChange);
        ~ScopedSampleChange();

    private:
        const AudioClip& clip;
    };

    juce::AudioBuffer<float> buffer;
    // The audio thread only try-locks it; the peaks and the path have locks of their own.
    // Shared reads start under changeLock, never under the render's lock.
    juce::CriticalSection lock, peakLock, pathLock, changeLock;
    mutable std::atomic<int> sharedReaders { 0 };
    // Recording accesses writing the samples (nested ones count too); only while no shared
    // read runs.
    std::atomic<int> recordWriters { 0 };
    std::atomic<bool> changedInMemory { false };
    juce::String path;
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<int> sampleCount { 0 };
    PeakTable peaks;
    std::atomic<float> progress { 0.0f };
    // The file the loader thread reads. Loads and rate changes come from the message thread
    // and from a session's loader: requestLock takes them one at a time. requestedPath is the
    // same file for a save on any thread, under pathLock.
    void startReading (const juce::File& file);
    juce::File requestedFile;
    juce::String requestedPath;
    juce::CriticalSection requestLock;

    // The recording's room (the buffer refers to it) and who may change its shape.
    void referToRoom (int length) noexcept;
    juce::AudioBuffer<float> room;
    juce::CriticalSection roomLock;
    std::atomic<int> roomCapacity { 0 }, roomWritten { 0 };
    // Marked peak range: low 32 bits the first sample, high 32 bits one past the last.
    std::atomic<juce::uint64> markedPeaks { noMarkedPeaks };
    static constexpr juce::uint64 noMarkedPeaks = 0xffffffffull;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};
