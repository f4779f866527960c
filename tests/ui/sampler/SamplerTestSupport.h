#pragma once

#include "sampler/AudioClipTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/GraphTestSupport.h"

#include <cmath>

namespace tamberlo::test
{
/** A clip whose first half is a square wave of -6 dB RMS and its second of -30 dB. */
inline juce::AudioBuffer<float> twoLevelClip (int length)
{
    juce::AudioBuffer<float> clip (2, length);
    const auto loud = std::pow (10.0f, -6.0f / 20.0f), quiet = std::pow (10.0f, -30.0f / 20.0f);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            clip.setSample (ch, i, (i % 2 == 0 ? 1.0f : -1.0f) * (i < length / 2 ? loud : quiet));
    return clip;
}

/** A prepared sample player on a stopped 120 bpm host, shown in a window with the component
    under test; blocks run on the test's thread. */
class SamplerWindowTest : public GraphWindowTestWith<SamplePlayer>
{
protected:
    void SetUp() override
    {
        GraphWindowTestWith<SamplePlayer>::SetUp();
        shared->setHostSampleRate (44100.0f);
        shared->getTransport().copyFromHost (&head);
        owner->setPlayHead (&head);
        owner->prepareToPlay (44100.0, 256);
        owner->getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
    }

    void TearDown() override
    {
        window.removeAllChildren();
        owner->releaseResources();
        shared->setHostSampleRate (0.0f);
        shared->setAdministratorAccounts ({});
        shared->getUserData().removeProperty ("email", nullptr);
        TestPlayHead stopped (120.0, 4, false);
        shared->getTransport().copyFromHost (&stopped);
        GraphWindowTestWith<SamplePlayer>::TearDown();
    }

    SamplePlayer& player() { return *owner; }

    void runBlocks (int count)
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            block.clear();
            player().processBlock (block, midi);
        }
    }

    void loadClip (const juce::AudioBuffer<float>& clip)
    {
        player().setClip (clip);
        // Sample mode launches at once; a loop would wait for its bar.
        player().setLoopMode (false);
        ASSERT_TRUE (pumpUntil ([this]
                                { return player().getClipLength() > 0 && ! player().isClipLoading(); },
                                slowWorkLimitMs));
    }

    /** Signs the shared data in as an administrator account, or as an ordinary one. */
    void signIn (bool administrator)
    {
        shared->getUserData().setProperty ("email", "someone@example.com", nullptr);
        shared->setAdministratorAccounts (administrator ? juce::StringArray { "someone@example.com" } : juce::StringArray {});
    }

    TestPlayHead head { 120.0, 4, false };
};
} // namespace tamberlo::test
