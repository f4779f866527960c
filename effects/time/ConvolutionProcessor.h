#pragma once

#include "core/processor/InternalPlugin.h"

#include <atomic>

/** The convolution player ("Impulse Tester", id 36): convolves its input with the first
    channel of an impulse-response file through juce::dsp::Convolution, remembers the file and
    finds it again when a state is restored, downloading it when it is missing. Only the
    impulse-response echo embeds it; the factory does not make it.

    Threads: every read of a file (the panel, setImpulseFile, a new rate, a restore, a finished
    download) runs loadImpulseFile on the caller's thread, never the audio thread. The checked
    buffer waits in a one-place mailbox that the audio thread takes with a single
    compare-and-swap at its next block and hands to the engine, which is only ever fed from the
    thread that runs process (or from prepare, which never runs beside it).
*/
class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 36;
    static constexpr double maxImpulseSeconds = 3.0;
    static constexpr int maxImpulseChannels = 8;
    static constexpr double minImpulseRate = 8000.0;
    static constexpr double maxImpulseRate = 384000.0;
    /** The content category of the echo's impulse responses at the web service. */
    static constexpr const char* impulsePack = "Hollowmark";

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    /** Forgets the file; the response already in the engine keeps playing. The engine's own
        reset waits for the next block. */
    void reset() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    /** The download listener: of the answers that arrived, the newest finished download is
        loaded, once; the older ones are passed over. */
    void handleApiResponses() override;

    /** Reads and checks the file, then hands it to the audio thread. A missing path does
        nothing; a file that is not a usable impulse response shows a notice and changes
        nothing. True when the file was accepted. */
    bool loadImpulseFile (const juce::File& file);

    /** Resolves a saved path the way a restore does: an absolute path is loaded (a missing
        one is kept, to be saved again); a relative one is looked for in the media cache, then
        by the tree's preset name, then fetched from the web service. */
    void restoreSavedPath (const juce::String& savedPath, const juce::ValueTree& tree);

    /** The accepted file that plays; none after reset or when only a missing path is kept. */
    juce::File getImpulseFile() const;
    /** What a save writes: the accepted file's path, or the missing path a restore kept. */
    juce::String getSavedPath() const;
    /** The media cache folder of the echo's impulse responses. */
    static juce::File impulseCacheFolder();

    /** Whether a checked buffer still waits for the audio thread. */
    bool hasPendingImpulse() const noexcept { return mailboxState.load() == ready; }
    /** Samples of the last accepted impulse as read from its file (before trimming). */
    int getAcceptedLength() const noexcept { return acceptedLength.load(); }
    int getEngineLatency() const noexcept { return engineLatency.load(); }
    /** How many checked buffers have reached the engine. */
    int getHandoverCount() const noexcept { return handovers.load(); }

private:
    enum MailboxState
    {
        empty,
        writing,
        ready,
        taking
    };

    struct Reading
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        juce::String refusal;
    };
    static Reading readImpulse (const juce::File& file);
    void publish (juce::AudioBuffer<float>&& samples, double rate);
    /** Audio thread, or prepare: gives a waiting buffer to the engine. */
    void takeMailbox() noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    juce::dsp::Convolution engine;
    int storedRate = 0;
    int preparedBlockSize = 0;

    // The mailbox: written by a loading thread while empty or ready, taken by the audio thread.
    juce::AudioBuffer<float> mailbox;
    double mailboxRate = 0.0;
    std::atomic<int> mailboxState { empty };
    std::atomic<bool> engineResetPending { false };
    std::atomic<int> acceptedLength { 0 }, engineLatency { 0 }, handovers { 0 };

    // Loading threads only: one load at a time, and the file it leaves behind.
    juce::CriticalSection loadLock;
    mutable juce::CriticalSection fileLock;
    juce::File acceptedFile;
    juce::String keptPath;

    MidiParam mixAlias { "Mix", &mixParam };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
