#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tamberlo::test
{
/** A host play head with a chosen tempo, metre, position and play state, for copying into the
    shared transport. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    TestPlayHead (double bpm, int numerator, bool playing, double ppq = 0.0)
    {
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    PositionInfo info;
};
} // namespace tamberlo::test
