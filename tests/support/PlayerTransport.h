#pragma once

#include "core/shared/MySharedData.h"
#include "support/TestPlayHead.h"

#include <cmath>

namespace tamberlo::test
{
/** A stereo sine of the given step per sample and level, a clip for the sample players. */
inline juce::AudioBuffer<float> playerSineClip (int length, float step, float level)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            clip.setSample (ch, i, level * std::sin (step * (float) i));
    return clip;
}

/** Puts a playing 120 bpm 4/4 host on the shared transport, and a stopped one back after. */
struct PlayingSharedTransport
{
    PlayingSharedTransport() { shared->getTransport().copyFromHost (&head); }
    ~PlayingSharedTransport()
    {
        TestPlayHead stopped (120.0, 4, false);
        shared->getTransport().copyFromHost (&stopped);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    TestPlayHead head { 120.0, 4, true };
};
} // namespace tamberlo::test
