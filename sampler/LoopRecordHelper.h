#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class MySharedData;
class SamplePlayer;

/** Finishes a loop recording of its player off the audio thread: fades at the recorded
    edges, folds what was recorded past the loop back onto its start and keeps the loop's
    samples, then tells the player and its views.

    Its thread lives as long as the player and waits; while a recording runs it also moves
    the recording into more room before the room runs out. The audio thread only hands work
    over through atomics, which the thread looks at while a recording runs, so the block
    never signals, locks or starts anything.
*/
class LoopRecordHelper : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    explicit LoopRecordHelper (SamplePlayer& owner);
    ~LoopRecordHelper() override;

    /** Hands over a finished recording of the player (audio thread). */
    void start (int loopLength) noexcept;
    /** The recording needs more room soon (audio thread). */
    void requestExtension() noexcept { extensionRequested = true; }
    /** Keeps the first samples of a recording that ends outside Loop mode (audio thread). */
    void requestTrim (int length) noexcept { trimLength = juce::jmax (0, length); }
    /** Makes the thread run and look for work (off the audio thread). */
    void wake();

    /** Between start and the change message that the loop is ready. */
    bool isFinishing() const noexcept { return finishing.load(); }
    int getRecordStart() const noexcept { return recordStart.load(); }
    int getRecordEnd() const noexcept { return recordEnd.load(); }
    int getLoopLength() const noexcept { return loopLength.load(); }
    /** True while more room for the recording is asked for or being made. */
    bool isExtending() const noexcept { return extensionRequested.load() || extending.load(); }

    /** While the player records, the thread looks for work this often. */
    static constexpr int watchIntervalMs = 5;

    /** The finishing steps on a recording's buffer: fades of fadeLength at start and just
        before end (unless the buffer is marked clear), and the samples from loopLength up to
        end added (copied onto a clear buffer) onto the loop's start. */
    static void foldLoop (juce::AudioBuffer<float>& buffer, int start, int end, int loopLength, int fadeLength) noexcept;

private:
    void run() override;
    void finish();
    bool hasWork() const noexcept;

    SamplePlayer* player;
    std::atomic<int> recordStart { 0 }, recordEnd { 0 }, loopLength { 0 };
    std::shared_ptr<MySharedData> sharedData;

    std::atomic<bool> finishRequested { false }, extensionRequested { false }, finishing { false }, extending { false };
    std::atomic<int> trimLength { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRecordHelper)
};
