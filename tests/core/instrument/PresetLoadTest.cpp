/*
 * Two presets are written to disk with a different speed in the players, then loaded in turn, and
 * the speeds are read back both from the live parameters and from a fresh host save. The players
 * first receive a clip through a host state, so the loads run with clips in place. State and
 * preset loads finish on other threads, so each one is followed by a wait before anything is read
 * or saved.
 */
#include "core/instrument/InstrumentClipState.h"
#include "core/instrument/MasterProcessor.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// The live reads, the writes and the lookup in a save all go through this index, so it must follow
// any change in the order of a player's parameters.
constexpr int speedIndex = 33;

bool waitForLoads (TamberloProcessor& p)
{
    // Blocks are played during the wait, so the processor must be prepared before the first call.
    return tamberlo::test::waitForInstrumentLoads (p, true);
}

float speedOf (TamberloProcessor& p, int player)
{
    return p.getSamplePlayer (player)->getParamIfExists (speedIndex)->getRealValue();
}

void setSpeeds (TamberloProcessor& p, float semitones)
{
    for (int i = 0; i < p.getNumSamplePlayers(); ++i)
        p.getSamplePlayer (i)->getParamIfExists (speedIndex)->setRealValue (semitones);
}

// The speed the player's part of a host save holds.
float savedSpeedOf (TamberloProcessor& p, int player)
{
    const auto state = tamberlo::test::hostSave (p);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    const auto part = tree.getChildWithName (p.getStateIdentifier()).getChildWithName ("Sampler" + juce::String (player));
    auto* speed = p.getSamplePlayer (player)->getParamIfExists (speedIndex);
    // The value lies one level down, in a child of one of the part's nodes; the first node that
    // has it wins. A missing value gives -100, which no preset here uses, so the comparison fails.
    for (const auto& node : part)
        if (const auto value = node.getChildWithName (speed->getStateIdentifier()); value.isValid())
            return (float) (double) value.getProperty ("value", -100.0);
    return -100.0f;
}
} // namespace

// A preset loads whole, as a restore does: every player it holds takes its values, and a save
// straight after holds them. Loading another preset and coming back gives them again.
TEST (PresetLoad, APresetsPlayersTakeTheirValuesAndASaveAfterHoldsThem)
{
    // As every deliverable starts it: with the host's parameters registered.
    std::unique_ptr<TamberloProcessor> owned (dynamic_cast<TamberloProcessor*> (createMasterProcessor()));
    ASSERT_NE (owned, nullptr);
    auto& processor = *owned;
    processor.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (waitForLoads (processor));
    ASSERT_EQ (processor.getNumSamplePlayers(), 5);

    // A clip in every player, as a user's session has them.
    const auto clip = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("preset-load-clip", ".wav", false);
    {
        juce::AudioBuffer<float> audio (1, 22050);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, std::sin ((float) i * 0.02f) * 0.5f);
        juce::WavAudioFormat wav;
        // The writer owns the stream. Leaving this scope destroys it, which completes the WAV
        // header and closes the file before a player opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (clip), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto withClips = tamberlo::test::hostStateWithClips (processor, clip);
    processor.setStateInformation (withClips.getData(), (int) withClips.getSize());
    ASSERT_TRUE (waitForLoads (processor));
    ASSERT_TRUE (processor.getSamplePlayer (4)->getClipPath().isNotEmpty());

    const struct
    {
        const char* preset;
        float speed;
    } presets[] = { { "Up An Octave", 12.0f }, { "Down A Fifth", -7.0f } };
    for (const auto& p : presets)
    {
        setSpeeds (processor, p.speed);
        // Saving takes no name of its own: the file is looked for below under the name set here.
        processor.getPresetMeta().setProperty ("name", p.preset, nullptr);
        ASSERT_TRUE (waitForLoads (processor));
        processor.savePresetFile();
        ASSERT_TRUE (processor.findPresetFile (processor.getName(), p.preset).existsAsFile());
    }

    for (const auto& p : { presets[0], presets[1], presets[0] })
    {
        SCOPED_TRACE (p.preset);
        // Zero is neither preset's speed, so a player the load passes over reads 0 against 12 or
        // -7 and fails.
        setSpeeds (processor, 0.0f);
        processor.loadPresetFile (p.preset, true);
        ASSERT_TRUE (waitForLoads (processor));
        EXPECT_EQ (processor.getLoadedPresetName(), p.preset);
        for (int i = 0; i < processor.getNumSamplePlayers(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_FLOAT_EQ (speedOf (processor, i), p.speed);
        }
        EXPECT_FLOAT_EQ (savedSpeedOf (processor, 4), p.speed);
    }
    for (const auto& p : presets)
        processor.findPresetFile (processor.getName(), p.preset).deleteFile();
    clip.deleteFile();
}
