#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** The eight cue points of a sample player, each a fraction 0..1 of its clip or unset.

    Cues are single atomics: the editor and the instrument set them on the message thread
    while the audio thread reads them to find launch positions.
*/
class CueControl
{
public:
    static constexpr int numCues = 8;

    CueControl();

    /** The cue as a fraction of the clip, -1 when unset, 0 for an index out of range. */
    float getCue (int index) const noexcept;

    /** Sets a cue to a fraction of the clip (clamped to 0..1); -1 clears it. */
    void setCue (int index, float fraction) noexcept;

    void clearAll() noexcept;

private:
    std::array<std::atomic<float>, numCues> cues;

    JUCE_DECLARE_NON_COPYABLE (CueControl)
};
