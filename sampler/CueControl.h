#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

/** The eight cue points of a sample player, each a fraction 0..1 of its clip or unset (-1).

    Cues are single atomics: the editor, the instrument and the loader set them while the
    audio thread reads them to find launch positions and records a cue from a trigger.
    Listeners hear of real changes only. A change made on the message thread is broadcast at
    once; one made on any other thread only raises a flag, and the owner's message-thread
    poll (sendPendingChange) broadcasts it, so the audio thread never posts a message.
*/
class CueControl : public juce::ChangeBroadcaster
{
public:
    static constexpr int numCues = 8;
    static constexpr float unset = -1.0f;

    CueControl();
    ~CueControl() override;

    /** The cue as a fraction of the clip, -1 when unset, 0 for an index out of range. */
    float getCue (int index) const noexcept;

    /** Stores a cue when it differs; anything negative or not finite means unset and values
        above 1 are taken as 1, so no stray value reaches a launch position. */
    void setCue (int index, float fraction);

    /** Unsets a cue that is set. */
    void clearCue (int index);

    /** A set cue calls onTrigger and returns false; an unset one pressed with velocity 0.5 or
        more at a position strictly inside the clip stores the position and returns true. */
    bool triggerCue (int index, float position, float velocity);

    /** Cue 1 at 0, 2 at 0.25, 3 at 0.5, 4 at 0.75, the others unset; one change message. */
    void resetCues();

    void clearAll();

    /** Message thread: broadcasts a change that another thread left behind. */
    void sendPendingChange();
    bool hasPendingChange() const noexcept { return changePending.load(); }

    /** Called with (index, velocity) when a set cue is triggered. */
    std::function<void (int, float)> onTrigger;

private:
    static float sanitise (float fraction) noexcept;
    void announceChange();

    std::array<std::atomic<float>, numCues> items;
    std::atomic<bool> changePending { false };

    JUCE_DECLARE_NON_COPYABLE (CueControl)
};
