#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** Plays short previews of clips, from the web service or from local files, into the
    master's output. A clip is decoded whole into memory at the device rate, cut to three
    seconds and played once, fading linearly to silence over its length. Before it can play
    its samples are made finite and, when louder than full scale, turned down to it; a clip
    below 8 kHz is refused, and a preview that cannot play says so.

    The content library owns the one player of the process; the master prepares it and adds
    it into its block. One lock for every player guards the clip while it is loaded or its
    name is read; the audio thread only tries it and skips the block when it is busy.

    Web previews are read by one thread at a time (a GET with a connection time-out and a
    deadline, at most maxReadBytes); a newer play, a stop or the destructor cancels it and
    joins it. Sends a change message when a clip has been loaded, or a web read failed.
*/
class AudioPlayer : public juce::ChangeBroadcaster,
                    public juce::AudioSource
{
public:
    static constexpr int connectTimeoutMs = 3000;
    static constexpr int clipSeconds = 3;
    static constexpr int bytesPerClipSample = 10;
    /** Clips below this rate are refused: resampled they would outlast any preview. */
    static constexpr double lowestRate = 8000.0;
    /** The notice when a preview was asked for and nothing can play. */
    static constexpr const char* cannotPlayNotice = "Preview Cannot Play";

    explicit AudioPlayer (juce::AudioFormatManager& formats);
    ~AudioPlayer() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override { }
    /** Audio thread: adds the clip into the block (copies it into a silent one). */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Message thread. */
    void playFile (const juce::String& path);
    void play (const juce::URL& address);
    void loadFile (const juce::File& file);
    void stop();

    bool isPlaying() const noexcept { return playing.load(); }
    /** The web address with its parameters, else the local file's full path, while playing;
        empty otherwise. */
    juce::String getPlayingName() const;

    /** The lock of every player, held while a clip is loaded or replaced. */
    static juce::CriticalSection& getLock();

    int getMaxClipSamples() const noexcept { return maxClipSamples.load(); }
    int getMaxReadBytes() const noexcept { return maxReadBytes.load(); }
    /** Bytes of the last web preview that was read (a diagnostic). */
    size_t getLoadedBytes() const;

private:
    class Read;

    /** Under the lock: decodes the reader's clip at the device rate, made safe to play; false
        when nothing can play. */
    bool loadWholeFile();
    void readAndLoad (Read& read);
    void cancelRead();

    juce::AudioFormatManager& formatManager;
    juce::String requestedName;
    juce::URL url;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::atomic<int> deviceRate { 0 };
    int position = 0;
    std::atomic<bool> playing { false };
    juce::AudioBuffer<float> clipBuffer { 2, 6000 };
    juce::MemoryBlock dataBlock;
    juce::File file;
    size_t lastReadBytes = 0;
    std::atomic<int> maxClipSamples { 10000 };
    std::atomic<int> maxReadBytes { 100000 };
    std::atomic<juce::int64> currentRequest { 0 };
    std::atomic<juce::int64> requestCounter { 0 };

    // The read in flight; message thread only.
    std::unique_ptr<Read> read;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
