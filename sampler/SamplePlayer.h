#pragma once

#include "core/processor/InternalPlugin.h"
#include "sampler/CueControl.h"

#include <atomic>
#include <limits>

class Turntable;

/** One sample player: a clip, its cues, and playback at the speed of the deck it follows.

    Launches and stops are queued from any thread as atomics and taken up at the start of the
    next block. The clip is swapped on the message thread under a lock that the audio thread
    only try-locks (a block that finds it taken stays silent).
*/
class SamplePlayer : public InternalPlugin
{
public:
    SamplePlayer();
    ~SamplePlayer() override;

    const juce::String getName() const override { return "Sampler"; }

    /** The player's number (0-based); its chain is named "Sampler " + (index + 1). */
    void setIndex (int newIndex);
    int getIndex() const noexcept { return index; }
    juce::String getChainName() const { return "Sampler " + juce::String (index + 1); }

    void setLinkedTurntable (Turntable* deck) noexcept { linkedTurntable.store (deck); }
    Turntable* getLinkedTurntable() const noexcept { return linkedTurntable.load(); }

    //==============================================================================
    /** True while the clip has a file path or samples; false while a load runs. */
    bool hasAudio() const;
    void loadAudioFile (const juce::String& path) override;
    /** Replaces the clip with the given audio (message thread). */
    void setClip (const juce::AudioBuffer<float>& audio, const juce::String& path = {});
    /** The clip's sample count; 0 while it loads or when there is none. */
    int getClipLength() const noexcept;

    /** Queues a launch at a sample position (-1: cue 1). The gain follows the velocity
        (dB = clamp (v ^ 0.2, 0, 1) x 80 - 80). Nothing when the clip is loading or empty. */
    void launch (int position, float velocity, bool takeFocus);
    /** Queues a stop; -1 stops at the next block. */
    void queueStop (int position);

    void setCue (int cueIndex, float fraction) noexcept { cues.setCue (cueIndex, fraction); }
    CueControl& getCueControl() noexcept { return cues; }
    const CueControl& getCueControl() const noexcept { return cues; }

    //==============================================================================
    bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    bool isJustLaunched() const noexcept { return justLaunched.load (std::memory_order_relaxed); }
    double getPlayPosition() const noexcept { return playPosition.load (std::memory_order_relaxed); }
    int getLaunchCount() const noexcept { return launchCount.load (std::memory_order_relaxed); }
    float getPlayGain() const noexcept { return playGain.load (std::memory_order_relaxed); }

    static float velocityToGain (float velocity) noexcept;

    //==============================================================================
    void prepare (double sampleRate, int blockSize) override;
    /** Renders the player alone at its deck's speed (1 without a deck). */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Adds the player's output to channels 0 and 1 at the given per-sample speeds. */
    void renderAdding (juce::AudioBuffer<float>& buffer, const float* speeds, int numSamples) noexcept;
    juce::Component* createPanel() override { return nullptr; }

    //==============================================================================
    /** The cues and the clip's file; the rest of the player's session is the base's. */
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** Applies the state an owner saved with saveState and returns when it is in place.
        The owner's loader thread calls it while the block skips the owner, so nothing plays
        a half-restored player; a stop request to the calling thread ends the wait early. */
    void restoreState (juce::ValueTree tree);

    /** The player's MIDI mappings in the settings child "samplePlayer" + its number. */
    void saveMidiMap (juce::ValueTree settings);
    void loadMidiMap (juce::ValueTree settings);
    juce::Identifier getMidiMapIdentifier() const { return "samplePlayer" + juce::String (index); }

private:
    void takePendingCommands() noexcept;

    static constexpr int noLaunch = std::numeric_limits<int>::min();

    int index = 0;
    std::atomic<Turntable*> linkedTurntable { nullptr };
    CueControl cues;

    juce::CriticalSection clipLock;
    juce::AudioBuffer<float> clip;
    juce::String clipPath;
    std::atomic<int> clipLength { 0 };
    std::atomic<bool> loading { false };

    std::atomic<int> pendingLaunch { noLaunch };
    std::atomic<float> pendingGain { 1.0f };
    std::atomic<bool> pendingStop { false };

    std::atomic<bool> playing { false }, justLaunched { false };
    std::atomic<double> playPosition { 0.0 };
    std::atomic<float> playGain { 1.0f };
    std::atomic<int> launchCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
