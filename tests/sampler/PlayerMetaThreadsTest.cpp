#include "AudioClipTestSupport.h"
#include "core/processor/PresetKeys.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
bool metaHasAsset (SamplePlayer& player)
{
    return player.getMetaTree().getChildWithName (PresetKeys::asset).isValid();
}
} // namespace

// The player's loader reads its meta while it restores a clip; the interface asks the same
// meta for the clip's asset at any time. Asking must not add an asset the state never had:
// that write raced the loader's read (and a state without one must save as it was loaded).
TEST (PlayerMetaThreads, AssetQueriesBesideARestoringLoaderLeaveTheMetaAsItWas)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-meta-clip.wav");
    ASSERT_TRUE (tamberlo::test::writeAudio (file, tamberlo::test::stereoSine (1200, 100.0, 44100.0), 44100.0, 24));

    juce::MemoryBlock state;
    {
        SamplePlayer source;
        source.loadAudioFile (file.getFullPathName());
        ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                                { return source.getClipLength() == 1200; },
                                                10000));
        EXPECT_FALSE (metaHasAsset (source)) << "loading a clip made an asset";
        source.getStateInformation (state);
    }

    SamplePlayer player;
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        player.setStateInformation (state.getData(), (int) state.getSize());

        // Asked while the loader runs, until it and the clip it reads have finished.
        int asked = 0;
        EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                                {
                                                    juce::ignoreUnused (player.getAssetId(), player.getAssetUrl(), player.getPresetInfo());
                                                    ++asked;
                                                    return asked > 1 && ! player.skipProcessing() && ! player.isClipLoading()
                                                           && player.getClipLength() == 1200; },
                                                10000));
        EXPECT_EQ (player.getAssetId(), -1);
        EXPECT_EQ (player.getAssetUrl(), juce::String());
        EXPECT_FALSE (metaHasAsset (player)) << "a query made an asset";
    }

    tamberlo::test::pumpMessages (20);
    file.deleteFile();
}
