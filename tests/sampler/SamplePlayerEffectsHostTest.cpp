/*
 * Checks that the effects host a player owns exposes the player's parameters index for index over
 * the same value objects, and that it lists its control pages and hands focus to the player.
 */
#include "sampler/SamplePlayerEffectsHost.h"
#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"

#include <gtest/gtest.h>

TEST (SamplePlayerEffectsHost, MirrorsEveryPlayerParameterInOrder)
{
    SamplePlayer player;
    // The index counts from zero and the name from one, so index 2 gives "Sampler 3".
    player.setIndex (2);
    auto& host = player.getPlayerEffectsHost();
    EXPECT_EQ (host.getName(), "Sampler 3");
    EXPECT_EQ (host.getType(), "Sampler2");
    EXPECT_EQ (player.getEffectsHost(), &host);

    ASSERT_EQ (host.getNumParams(), player.getNumParams());
    for (int i = 0; i < player.getNumParams(); ++i)
    {
        SCOPED_TRACE (i);
        auto* mirror = host.getParamIfExists (i);
        auto* source = player.getParamIfExists (i);
        ASSERT_NE (mirror, nullptr);
        EXPECT_EQ (mirror->getName (100), source->getName (100));
        // Pointer equality: both sides hold one value object, so no copying is needed to keep them
        // in step.
        EXPECT_EQ (mirror->getValueObject(), source->getValueObject());
    }
    EXPECT_EQ (host.getParamIfExists (SamplePlayer::syncLockIndex)->getName (100), "Sync Lock");

    // Moving a mirror moves the player.
    host.getParamIfExists (SamplePlayer::tempoIndex)->setRealValue (2.0f);
    EXPECT_FLOAT_EQ (player.getParamIfExists (SamplePlayer::tempoIndex)->getRealValue(), 2.0f);
}

TEST (SamplePlayerEffectsHost, PagesAndFocus)
{
    SamplePlayer player;
    auto& host = player.getPlayerEffectsHost();
    EXPECT_EQ (host.getControlNames(),
               juce::StringArray ({ "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Turntable", "Effects Rack", "ADSR" }));
    // Runs one past each end of the eight pages, 0 to 7.
    for (int i = -1; i <= 8; ++i)
        EXPECT_EQ (host.createControl (i), nullptr) << i;
    EXPECT_TRUE (host.createDefaultControls().isEmpty()) << "without the UI there is nothing to show";

    // Cleared first so that only controlsChanged can account for the focus found below.
    player.getSharedData()->setFocusedProcessor (nullptr);
    host.controlsChanged();
    EXPECT_EQ (player.getSharedData()->getFocusedProcessor(), &player);
    player.getSharedData()->setFocusedProcessor (nullptr);
}
