/*
 * Checks the gain, pan, mute, metering, scope feeds, saving and MIDI control of AudioNode, and the
 * sliding level readings of LevelWindow. Most gain tests prepare a node, set its parameters, run a
 * long constant block so the slew reaches its target, and then measure a fresh block; the slew
 * tests skip that wait and look at each sample. Feeding a constant 1 makes every output sample
 * equal to the gain in force. The window tests compare readings with values worked out by hand or
 * recomputed from all samples pushed, and a last test reads meters and feeds while another thread
 * processes.
 */
#include "core/processor/AudioNode.h"
#include "core/processor/LevelWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double nodeRate = 44100.0;
// 20 ms at 44.1 kHz: the slew moves the gain by 1/882 per sample.
constexpr int slewLength = 882;

juce::AudioBuffer<float> makeConstant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// All channels start at phase 0 and carry the same sine. At 1000 Hz, 4410 samples hold 100 whole
// periods, so their RMS is the amplitude divided by the square root of 2.
juce::AudioBuffer<float> makeSine (int channels, int samples, float amplitude, float frequency = 1000.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / (float) nodeRate));
    return buffer;
}

// Compares RMS levels, so the input channel must not be silent. The floor of -200 dB replaces
// JUCE's default of -100 dB, which would hide how far below that a result lies.
float gainInDb (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel)
{
    return juce::Decibels::gainToDecibels (out.getRMSLevel (channel, 0, out.getNumSamples())
                                               / in.getRMSLevel (channel, 0, in.getNumSamples()),
                                           -200.0f);
}

// Lets the 20 ms slew reach the node's target gain.
void settle (AudioNode& node, int channels = 2)
{
    // The slew has a fixed step, not a fixed duration: each change of 1 in gain takes 882 samples
    // at 44.1 kHz. From silence up to +6 dB, a gain of 1.995, takes 1760 samples, so 4096 are
    // enough.
    auto buffer = makeConstant (channels, 4096, 1.0f);
    node.process (buffer);
}

// Runs blocks of a constant 1 and returns every output sample of the channel.
std::vector<float> gainsOverTime (AudioNode& node, int channel, int samples, int blockSize = 512)
{
    std::vector<float> gains;
    for (int done = 0; done < samples; done += blockSize)
    {
        // The last block is cut to the samples still wanted, so the result has exactly the
        // requested length whatever the block size.
        auto block = makeConstant (2, juce::jmin (blockSize, samples - done), 1.0f);
        node.process (block);
        for (int i = 0; i < block.getNumSamples(); ++i)
            gains.push_back (block.getSample (channel, i));
    }
    return gains;
}
} // namespace

TEST (AudioNode, ParametersHaveTheChannelStripRanges)
{
    AudioNode node ("out");
    EXPECT_EQ (node.getName(), "out");
    EXPECT_EQ (node.getVolume().getMaxRange().start, -80.0f);
    EXPECT_EQ (node.getVolume().getMaxRange().end, 6.0f);
    EXPECT_EQ (node.getVolume().getUnits(), "dB");
    EXPECT_EQ (node.getVolume().getRealValue(), 0.0f);
    EXPECT_TRUE (node.getVolume().getValueObject()->isAudioRate());
    // Skew centre -12: the middle of the knob is -12 dB.
    EXPECT_NEAR (node.getVolume().getMaxRange().convertFrom0to1 (0.5f), -12.0f, 1.0e-3f);

    EXPECT_EQ (node.getPan().getMaxRange().start, -100.0f);
    EXPECT_EQ (node.getPan().getMaxRange().end, 100.0f);
    EXPECT_EQ (node.getPan().getUnits(), "%");
    // The default is in normalised form: 0.5 of the range -100 to 100 is 0 %, the centre.
    EXPECT_FLOAT_EQ (node.getPan().getDefaultValue(), 0.5f);

    for (auto* toggle : { &node.getMute(), &node.getSolo() })
    {
        EXPECT_EQ (toggle->getRealValue(), 0.0f);
        EXPECT_EQ (toggle->triggerMode.load(), 1);
        EXPECT_EQ (toggle->buttonMode.load(), 1);
        EXPECT_TRUE (toggle->isBoolean());
    }
    EXPECT_EQ (node.getSolo().getName(), "S");
    EXPECT_EQ (node.getControlStep(), 1024);
}

TEST (AudioNode, UnpreparedNodeLeavesTheBufferUntouched)
{
    AudioNode node ("in");
    // The volume is away from 0 dB so that any gain applied before prepare() would show up in the
    // samples.
    node.getVolume().setRealValue (-20.0f);
    auto buffer = makeConstant (2, 256, 0.7f);
    node.process (buffer);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.7f);
}

TEST (AudioNode, VolumeSetsTheGainInDecibels)
{
    struct Case
    {
        float volumeDb, expectedDb;
    };
    // The bottom of the range, -80 dB, is still a real gain of 0.0001 and not silence.
    const Case cases[] = { { 0.0f, 0.0f }, { -6.0f, -6.0f }, { -20.0f, -20.0f }, { 6.0f, 6.0f }, { -45.5f, -45.5f }, { -80.0f, -80.0f } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.volumeDb);
        AudioNode node ("out");
        node.prepare (nodeRate, 512);
        node.getVolume().setRealValue (testCase.volumeDb);
        settle (node);

        const auto input = makeSine (2, 4410, 0.5f);
        // The node works in place, so the input is copied to have something to measure against.
        auto output = input;
        node.process (output);
        EXPECT_NEAR (gainInDb (output, input, 0), testCase.expectedDb, 0.01f);
        EXPECT_NEAR (gainInDb (output, input, 1), testCase.expectedDb, 0.01f);
    }
}

TEST (AudioNode, ZeroDbCentredPassesUnchanged)
{
    AudioNode node ("in");
    node.prepare (nodeRate, 512);
    const auto input = makeSine (2, 512, 0.9f);
    // There is no settling here: a freshly prepared node must already stand at unity, since a slew
    // from any other gain would alter the first samples. The comparison is exact for the same
    // reason.
    auto output = input;
    node.process (output);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i));
}

TEST (AudioNode, VolumeAtOrBelowMinus100DbSilences)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 512);
    node.getVolume().setRange (-120.0f, 6.0f); // widens the range below the silence floor
    node.getVolume().setRealValue (-110.0f);
    // Makes sure the wider range took effect; a value held at the old minimum of -80 dB would test
    // nothing.
    ASSERT_LE (node.getVolume().getRealValue(), -100.0f);
    settle (node);

    auto buffer = makeSine (2, 1024, 1.0f);
    node.process (buffer);
    // Exactly 0 is expected, although -110 dB taken literally would be a gain of about 0.000003.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 1024), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 1024), 0.0f);
}

TEST (AudioNode, PanIsALinearBalanceWithUnityAtTheCentre)
{
    struct Case
    {
        float panPercent, left, right;
    };
    // channel 0 gets 2 (1 - p) above the centre, channel 1 gets 2 p below it.
    const Case cases[] = { { 0.0f, 1.0f, 1.0f }, { -100.0f, 1.0f, 0.0f }, { 100.0f, 0.0f, 1.0f }, { 50.0f, 0.5f, 1.0f }, { -50.0f, 1.0f, 0.5f }, { 20.0f, 0.8f, 1.0f } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.panPercent);
        AudioNode node ("out");
        node.prepare (nodeRate, 512);
        node.getPan().setRealValue (testCase.panPercent);
        settle (node);

        auto buffer = makeConstant (2, 256, 1.0f);
        node.process (buffer);
        EXPECT_NEAR (buffer.getSample (0, 255), testCase.left, 1.0e-5f);
        EXPECT_NEAR (buffer.getSample (1, 255), testCase.right, 1.0e-5f);
    }
}

TEST (AudioNode, MuteSlewsToSilenceAndBackOver20Ms)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        // The length in samples follows the rate: 882, 960 and 1920 for the three rates.
        const auto expectedLength = juce::roundToInt (sampleRate * 0.02);
        AudioNode node ("out");
        node.prepare (sampleRate, 256);

        node.getMute().setRealValue (1.0f);
        auto down = gainsOverTime (node, 0, 4096, 256);
        // Finds the index of the first silent sample. Index 881 is the 882nd sample after the
        // switch, hence the + 1 in the check.
        int firstSilent = 0;
        while (firstSilent < (int) down.size() && down[(size_t) firstSilent] > 0.0f)
            ++firstSilent;
        // The n-th sample after the switch is at 1 - n / (rate x 20 ms); silence at n = 20 ms.
        EXPECT_NEAR (firstSilent + 1, expectedLength, 1);
        // Halfway down, at 44.1 kHz: index 440 is sample 441, and 1 - 441 / 882 = 0.5. The
        // tolerance is two slew steps.
        EXPECT_NEAR (down[(size_t) expectedLength / 2 - 1], 0.5f, 2.0f / (float) expectedLength);

        node.getMute().setRealValue (0.0f);
        // The 4096 samples before this were enough to reach silence at each rate, so the way up
        // starts from 0. It is read on channel 1, so the two directions cover both channels.
        auto up = gainsOverTime (node, 1, 4096, 256);
        int firstUnity = 0;
        while (firstUnity < (int) up.size() && up[(size_t) firstUnity] < 1.0f)
            ++firstUnity;
        EXPECT_NEAR (firstUnity + 1, expectedLength, 1);
    }
}

TEST (AudioNode, SlewFollowsOneStepASampleWhateverTheBlockSize)
{
    // Each sample moves the gain 1 / (rate x 20 ms) towards the target until it is reached,
    // then holds it exactly; the same for any cut of the signal into blocks.
    struct Change
    {
        float fromDb, toDb;
        // When set, the gain starts at 0 whatever fromDb says.
        bool mutedBefore;
    };
    // The last change is tiny: -6 to -6.05 dB is a gain change of about 0.0029, or 2.5 steps. The
    // target is reached on the third sample with a partial step, which must land on it without
    // overshooting.
    const Change changes[] = { { 0.0f, 0.0f, true }, { 0.0f, -12.0f, false }, { -20.0f, 6.0f, false }, { -6.0f, -6.05f, false } };
    const int blockSizes[] = { 1, 5, 64, 300, 2048 };

    for (const auto& change : changes)
    {
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (juce::String (change.fromDb) + " to " + juce::String (change.toDb) + " dB in blocks of "
                          + juce::String (blockSize));
            AudioNode node ("out");
            node.prepare (nodeRate, 2048);
            node.getVolume().setRealValue (change.fromDb);
            node.getMute().setRealValue (change.mutedBefore ? 1.0f : 0.0f);
            settle (node);

            // The gains are computed from the value the parameter reports, not from the table, so
            // any rounding inside the parameter is part of the expectation too.
            const auto from = change.mutedBefore ? 0.0 : (double) juce::Decibels::decibelsToGain (node.getVolume().getRealValue());
            node.getMute().setRealValue (0.0f);
            node.getVolume().setRealValue (change.toDb);
            const auto to = (double) juce::Decibels::decibelsToGain (node.getVolume().getRealValue());

            const auto gains = gainsOverTime (node, 0, 3000, blockSize);
            // The step is the gain change per sample, about 0.00113; the rounding allowance is far
            // smaller and covers the float arithmetic of the node against the double model here.
            constexpr double step = 1.0 / slewLength, rounding = 5.0e-5;
            auto expected = from;
            bool held = false;
            for (size_t i = 0; i < gains.size(); ++i)
            {
                // Moves the model towards the target by at most one step and lands exactly on it
                // when less than a step is left.
                expected = juce::jlimit (expected - step, expected + step, to);
                const auto atTarget = gains[i] == (float) to;
                // Where the step meets the target, rounding may reach it one sample apart.
                if (held)
                    ASSERT_TRUE (atTarget) << i;
                else
                    ASSERT_TRUE (std::abs (gains[i] - expected) <= rounding
                                 || (std::abs (gains[i] - to) <= step + rounding && std::abs (expected - to) <= step + rounding))
                        << i << ": " << gains[i] << " against " << expected;
                // Set after the check, so the sample on which the model arrives is still judged
                // with tolerance and only the ones after it must equal the target exactly.
                held = expected == to;
            }
            // Makes sure the run was long enough to test the holding part. The longest change, -20
            // to 6 dB, covers 1.895 in gain and takes 1672 of the 3000 samples.
            EXPECT_TRUE (held);
        }
    }
}

TEST (AudioNode, SoloTakesNoPartInTheGain)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 512);
    // The solo button is only stored here: the node's own output keeps its level with solo on.
    node.getSolo().setRealValue (1.0f);
    EXPECT_EQ (node.getSolo().getRealValue(), 1.0f);
    auto buffer = makeConstant (2, 512, 0.25f);
    node.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 511), 0.25f);
}

TEST (AudioNode, ExtraGainMultipliesTheNodeGain)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 512);
    node.getVolume().setRealValue (-6.0f);
    node.setExtraGain (0.5f);
    settle (node);
    auto buffer = makeConstant (2, 64, 1.0f);
    node.process (buffer);
    // -6 dB is a gain of 0.501, so half of it, about 0.251, is expected.
    EXPECT_NEAR (buffer.getSample (0, 63), 0.5f * juce::Decibels::decibelsToGain (-6.0f), 1.0e-5f);
}

TEST (AudioNode, MonoBufferUsesChannelZeroAndExtraChannelsAreUntouched)
{
    // -20 dB is a gain of 0.1, which makes a scaled channel easy to tell from the untouched third
    // one that stays at 1.
    AudioNode mono ("out");
    mono.prepare (nodeRate, 512);
    mono.getVolume().setRealValue (-20.0f);
    settle (mono, 1);
    auto one = makeConstant (1, 64, 1.0f);
    mono.process (one);
    EXPECT_NEAR (one.getSample (0, 63), 0.1f, 1.0e-5f);

    AudioNode node ("out");
    node.prepare (nodeRate, 512);
    node.getVolume().setRealValue (-20.0f);
    settle (node, 3);
    auto three = makeConstant (3, 64, 1.0f);
    node.process (three);
    EXPECT_NEAR (three.getSample (0, 63), 0.1f, 1.0e-5f);
    EXPECT_NEAR (three.getSample (1, 63), 0.1f, 1.0e-5f);
    EXPECT_EQ (three.getSample (2, 63), 1.0f);
}

TEST (AudioNode, BlocksLongerThanPreparedGiveTheSameOutput)
{
    // The ramp is sized from the prepared block; a host block past it is handled in pieces.
    AudioNode small ("out"), large ("out");
    small.prepare (nodeRate, 64);
    large.prepare (nodeRate, 8192);
    // Neither node is settled, so the slew itself is compared. Channel 1 goes from 1 to 0.251 in
    // 661 samples and so crosses ten edges of the small node's 64-sample pieces.
    for (auto* node : { &small, &large })
    {
        node->getVolume().setRealValue (-12.0f);
        node->getPan().setRealValue (30.0f);
    }

    constexpr int hostBlock = 10000; // longer than either node's prepared block
    const auto input = makeSine (2, hostBlock, 0.8f);
    auto a = input, b = input;
    small.process (a);
    large.process (b);
    // Equality is exact: the gain must carry over from piece to piece without any extra rounding.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < hostBlock; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;
}

TEST (AudioNode, AudioRateVolumeReplacesTheBlockValue)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 512);
    node.getVolume().setRealValue (-20.0f);
    settle (node);

    // What the audio-rate path leaves in the value store: zero modulation renders the
    // parameter's own value, -20 dB, which must not be applied on top of the block's -20 dB.
    auto valueObject = node.getVolume().getValueObject();
    constexpr int block = 512;
    // The order matters: the buffer is prepared for the block length, then the values are
    // rendered, and only then is the store marked as fed, which makes the node use them.
    valueObject->prepareAudioRateBuffer (block);
    valueObject->renderAudioRateValues (block);
    valueObject->setAudioRateFed (true);
    ASSERT_NE (valueObject->getAudioRateOutput(), nullptr);
    ASSERT_NEAR (valueObject->getAudioRateOutput()[0], -20.0f, 1.0e-3f);

    auto buffer = makeConstant (2, block, 1.0f);
    node.process (buffer);
    // Applying both the block value and the rendered values would give -40 dB here.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (buffer.getSample (0, block - 1)), -20.0f, 0.01f);

    // A rising modulation: each sample's gain is the rendered value's gain (after the slew).
    valueObject->prepareAudioRateBuffer (block);
    auto* input = valueObject->getAudioRateInput();
    // The modulation rises from 0 to just under 0.2 over the block, so the gain has to be followed
    // sample by sample; one value per block could not match.
    for (int i = 0; i < block; ++i)
        input[i] = 0.2f * (float) i / (float) block;
    valueObject->renderAudioRateValues (block);
    valueObject->setAudioRateFed (true);
    const auto* rendered = valueObject->getAudioRateOutput();
    auto modulated = makeConstant (2, block, 1.0f);
    node.process (modulated);
    // Looks at 14 samples spread over the block. The tolerance of 0.002 is less than two slew
    // steps, so the gain may trail the rendered value only slightly.
    for (int i = 0; i < block; i += 37)
        EXPECT_NEAR (modulated.getSample (1, i), juce::Decibels::decibelsToGain (rendered[i]), 2.0e-3f) << i;

    // When no audio-rate modulator fed the store this block, the stale values are ignored.
    valueObject->setAudioRateFed (false);
    // The rendered buffer still holds the modulated values from before; reaching -6 dB shows that
    // the flag, not the buffer's presence, decides which source is used.
    node.getVolume().setRealValue (-6.0f);
    settle (node);
    auto plain = makeConstant (2, 64, 1.0f);
    node.process (plain);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (plain.getSample (0, 63)), -6.0f, 0.01f);
}

TEST (AudioNode, LevelsMeasureTheScaledSignalOnceAsked)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 512);
    auto before = makeSine (2, 4410, 0.5f);
    // This block passes before any level was asked for, so it must leave no trace in the meters.
    node.process (before);
    EXPECT_FALSE (node.isMetered());
    EXPECT_EQ (node.getLevel (0), 0.0f); // nothing was metered yet; this switches it on
    EXPECT_TRUE (node.isMetered());

    // 100 ms windows of a 1 kHz sine: 100 whole periods, so RMS = amplitude / sqrt 2.
    juce::AudioBuffer<float> buffer (2, 8820);
    for (int i = 0; i < 8820; ++i)
    {
        const auto s = std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / (float) nodeRate);
        buffer.setSample (0, i, 0.5f * s);
        buffer.setSample (1, i, 0.25f * s);
    }
    node.process (buffer);

    // getLevel gives the RMS and getChannelLevel the peak. Index -1 averages the two channels:
    // (0.5 + 0.25) / 2 = 0.375. An index without a channel reads 0.
    EXPECT_NEAR (node.getLevel (0), 0.5f / std::sqrt (2.0f), 1.0e-3f);
    EXPECT_NEAR (node.getLevel (1), 0.25f / std::sqrt (2.0f), 1.0e-3f);
    EXPECT_NEAR (node.getLevel (-1), 0.375f / std::sqrt (2.0f), 1.0e-3f);
    EXPECT_NEAR (node.getChannelLevel (0), 0.5f, 2.0e-3f);
    EXPECT_NEAR (node.getChannelLevel (1), 0.25f, 1.0e-3f);
    EXPECT_NEAR (node.getChannelLevel (-1), 0.375f, 2.0e-3f);
    EXPECT_EQ (node.getLevel (2), 0.0f);
    EXPECT_EQ (node.getChannelLevel (5), 0.0f);
}

TEST (AudioNode, ScopeFeedsTakeEveryControlStepSampleWithASharedCounter)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 512);
    node.setControlStep (5);
    auto feed0 = node.getOrCreateFifo (0);
    auto feed1 = node.getOrCreateFifo (1);
    // Asking again returns the same feed, so a second reader does not replace the one already
    // being filled.
    EXPECT_EQ (feed0, node.getOrCreateFifo (0));
    EXPECT_EQ (feed0->getCapacity(), 256);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        // The value of a sample tells its index, and the offset of 1000 tells its channel, so the
        // lists read below show exactly which samples were sent.
        buffer.setSample (0, i, (float) i);
        buffer.setSample (1, i, (float) (1000 + i));
    }
    node.process (buffer);

    // Channel 0: samples 4, 9, ..., 59; the counter then stands at 4, so channel 1 sends its
    // sample 0 first, then 5, 10, ..., 60.
    std::vector<float> values0 ((size_t) feed0->getNumReady()), values1 ((size_t) feed1->getNumReady());
    feed0->readBlock (values0.data(), (int) values0.size());
    feed1->readBlock (values1.data(), (int) values1.size());
    // Channel 0 sends 12 values for indices 4 to 59. Of its 64 samples 4 are left over in the
    // counter, so channel 1 needs just one more to send, and gets 13 values out.
    ASSERT_EQ (values0.size(), 12u);
    ASSERT_EQ (values1.size(), 13u);
    for (size_t k = 0; k < values0.size(); ++k)
        EXPECT_EQ (values0[k], (float) (4 + 5 * k));
    for (size_t k = 0; k < values1.size(); ++k)
        EXPECT_EQ (values1[k], (float) (1000 + 5 * k));
}

TEST (AudioNode, FullScopeFeedDropsValues)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 4096);
    // With a step of 1 each of the 4096 samples is offered to the feed. Nothing reads it
    // meanwhile, so 3841 of them are dropped and process() still has to return.
    node.setControlStep (1);
    auto feed = node.getOrCreateFifo (0);
    auto buffer = makeConstant (1, 4096, 0.5f);
    node.process (buffer);
    EXPECT_EQ (feed->getNumReady(), 255); // 256 places, one kept free
}

TEST (AudioNode, SavedParametersRoundTrip)
{
    AudioNode source ("out");
    // All four values differ from the defaults, so a parameter that was not restored would show.
    source.getVolume().setRealValue (-7.5f);
    source.getPan().setRealValue (-40.0f);
    source.getMute().setRealValue (1.0f);
    source.getSolo().setRealValue (1.0f);

    juce::ValueTree session ("outNode");
    source.saveState (session);
    ASSERT_EQ (session.getNumChildren(), 4);
    EXPECT_EQ (session.getChild (0).getType().toString(), "Volume");
    EXPECT_EQ (session.getChild (1).getType().toString(), "Pan");
    EXPECT_EQ (session.getChild (2).getType().toString(), "Mute");
    EXPECT_EQ (session.getChild (3).getType().toString(), "Solo");

    // Goes through bytes instead of handing the tree over, so the values must also survive being
    // written and read as a stored session.
    juce::MemoryOutputStream stream;
    session.writeToStream (stream);
    AudioNode restored ("out");
    restored.loadState (juce::ValueTree::readFromData (stream.getData(), stream.getDataSize()));
    EXPECT_NEAR (restored.getVolume().getRealValue(), -7.5f, 1.0e-3f);
    EXPECT_NEAR (restored.getPan().getRealValue(), -40.0f, 1.0e-3f);
    EXPECT_EQ (restored.getMute().getRealValue(), 1.0f);
    EXPECT_EQ (restored.getSolo().getRealValue(), 1.0f);
}

TEST (AudioNode, LearnedControllersDriveTheParameters)
{
    AudioNode node ("out");
    // The mappings are made from messages with value 0 but must answer to value 127 later: channel
    // and controller number decide the match, not the value.
    node.getVolume().addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), {}));
    node.getMute().addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 8, 0), {}));

    juce::MidiBuffer midi, output;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 8, 127), 10);
    node.processMidi (midi, output);
    // Controller value 127 stands for the top of the volume range, 6 dB, and value 0 for its
    // bottom, -80 dB.
    EXPECT_NEAR (node.getVolume().getRealValue(), 6.0f, 1.0e-3f);
    EXPECT_EQ (node.getMute().getRealValue(), 1.0f); // toggle

    // The mappings saved by learning restore into another node.
    AudioNode other ("out");
    // Only the volume's mapping tree is handed over, and the other node has to find the parameter
    // it belongs to.
    other.restoreMidiMappings (node.getVolume().getMappingTree());
    ASSERT_TRUE (other.getVolume().isMapped());
    juce::MidiBuffer half;
    half.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    other.processMidi (half, output);
    EXPECT_NEAR (other.getVolume().getRealValue(), -80.0f, 1.0e-3f);
}

TEST (LevelWindow, MaximumFollowsTheWindow)
{
    // a window of 4 fed 1, -3, 2, 0, 0, 0, 0.
    LevelWindow window (4);
    const float inputs[] = { 1.0f, -3.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    // The maximum is of absolute values, so -3 counts as 3. It enters with the second push, stays
    // for four, and leaves with the sixth, when the 2 becomes the largest; one push later that is
    // gone too.
    const float maxima[] = { 1.0f, 3.0f, 3.0f, 3.0f, 3.0f, 2.0f, 0.0f };
    for (int i = 0; i < 7; ++i)
    {
        window.pushSample (inputs[i]);
        EXPECT_EQ (window.getMax(), maxima[i]) << "after push " << i + 1;
    }
}

TEST (LevelWindow, RmsAndMeanOfKnownValues)
{
    LevelWindow window (4);
    // The zeroed ring counts as part of the first window: one 2 in four samples.
    window.pushSample (2.0f);
    // RMS is sqrt (4 / 4) = 1 and the mean is 2 / 4 = 0.5: both divide by the window length, not
    // by the number of samples pushed.
    EXPECT_FLOAT_EQ (window.getRms(), 1.0f);
    EXPECT_FLOAT_EQ (window.getMean(), 0.5f);

    const float alternating[] = { 1.0f, -1.0f, 1.0f, -1.0f };
    // Four values replace the whole window, so nothing of the 2 pushed before may remain in the
    // readings.
    window.pushBlock (alternating, 4);
    EXPECT_FLOAT_EQ (window.getRms(), 1.0f);
    EXPECT_NEAR (window.getMean(), 0.0f, 1.0e-7f);

    const float threes[] = { 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f };
    // A block longer than the window: of the six values only the last four count.
    window.pushBlock (threes, 6);
    EXPECT_FLOAT_EQ (window.getRms(), 3.0f);
    EXPECT_NEAR (window.getMean(), 3.0f, 1.0e-6f);
    EXPECT_EQ (window.getMax(), 3.0f);
}

TEST (LevelWindow, LongSineWindowRmsAndPeak)
{
    LevelWindow window (4410);
    std::vector<float> sine (44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.8f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / 44100.0f);
    // Ten windows' worth of samples go through in one push; the readings cover the last 4410,
    // again 100 whole periods.
    window.pushBlock (sine.data(), (int) sine.size());
    EXPECT_NEAR (window.getRms(), 0.8f / std::sqrt (2.0f), 1.0e-4f);
    EXPECT_NEAR (window.getMax(), 0.8f, 1.0e-3f);
    EXPECT_NEAR (window.getMean(), 0.0f, 1.0e-4f);
}

TEST (LevelWindow, ReadingsAreTheLastNSamplesWhateverThePushes)
{
    // Lengths around the summarised chunks, pushed in single samples and in blocks shorter
    // and longer than the window; bursts of noise between silences, so that the readings
    // must also fall back when loud samples leave.
    constexpr int chunk = LevelWindow::chunkSize;
    const int lengths[] = { 1, 4, chunk - 1, chunk, chunk + 1, 3 * chunk + 7, 4410 };
    const int blockSizes[] = { 1, 1, 3, chunk, 100, 512, 9000 };

    for (const auto n : lengths)
    {
        SCOPED_TRACE (n);
        LevelWindow window (n);
        std::vector<float> pushed;
        float loudest = 0.0f;
        // Seeded with the length, so a failure for one window length can be repeated.
        juce::Random random (n);

        for (int round = 0; round < 60; ++round)
        {
            // A length of 1 is listed twice, so two draws in seven on average use pushSample and
            // the rest pushBlock.
            const auto count = blockSizes[random.nextInt ((int) std::size (blockSizes))];
            // Every third round is silent. The others draw a power of ten from 0.0001 to 10, so
            // quiet rounds can follow much louder ones.
            const auto amplitude = round % 3 == 2 ? 0.0f : std::pow (10.0f, (float) random.nextInt (6) - 4.0f);
            std::vector<float> block ((size_t) count);
            // Plain noise lies between -amplitude and amplitude. Every fourth round is shifted up
            // by the amplitude, which gives the mean something other than roughly zero to follow.
            for (auto& x : block)
                x = amplitude * (2.0f * random.nextFloat() - 1.0f) + (round % 4 == 1 ? amplitude : 0.0f);

            if (count == 1)
                window.pushSample (block[0]);
            else
                window.pushBlock (block.data(), count);
            // The whole history is kept so that each round can recompute the readings from
            // scratch, independently of the window's running state.
            pushed.insert (pushed.end(), block.begin(), block.end());
            // Tracks the loudest sample ever pushed, not just the one in the window, because the
            // rounding residue depends on what has passed through.
            for (auto x : block)
                loudest = juce::jmax (loudest, std::abs (x));

            // The window counts zeros before the first sample.
            double sum = 0.0, squares = 0.0;
            float peak = 0.0f;
            // Starts at the last n samples, or at 0 while fewer have been pushed. The sums are
            // still divided by n, which counts the missing ones as zeros.
            for (auto i = juce::jmax (0, (int) pushed.size() - n); i < (int) pushed.size(); ++i)
            {
                sum += pushed[(size_t) i];
                squares += (double) pushed[(size_t) i] * pushed[(size_t) i];
                peak = juce::jmax (peak, std::abs (pushed[(size_t) i]));
            }
            const auto rms = std::sqrt (squares / n);

            // Running totals keep a rounding residue of what passed through, far below any
            // level that matters; a window of silence reads exactly 0.
            ASSERT_EQ (window.getMax(), peak) << "round " << round;
            if (peak == 0.0f)
            {
                ASSERT_EQ (window.getRms(), 0.0f) << "round " << round;
                ASSERT_EQ (window.getMean(), 0.0f) << "round " << round;
            }
            // The tolerance has a part relative to the reading and a part tied to the loudest
            // sample: after a 10 the second part allows an error of 0.000001.
            ASSERT_NEAR (window.getRms(), rms, 1.0e-6 * rms + 1.0e-7 * loudest) << "round " << round;
            ASSERT_NEAR (window.getMean(), sum / n, 1.0e-6 * loudest) << "round " << round;
        }
    }
}

TEST (LevelWindow, SameLengthKeepsTheContentAndAShorterOneResets)
{
    LevelWindow window (8);
    const float values[] = { 4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f };
    window.pushBlock (values, 8);
    // Setting the length it already has must not clear the window, so a repeated call with the
    // same value does not disturb a running meter.
    window.setWindowLength (8);
    EXPECT_FLOAT_EQ (window.getRms(), 4.0f);
    EXPECT_EQ (window.getMax(), 4.0f);

    window.setWindowLength (4);
    EXPECT_EQ (window.getWindowLength(), 4);
    EXPECT_EQ (window.getRms(), 0.0f);
    EXPECT_EQ (window.getMax(), 0.0f);
    // One 2 in an otherwise zeroed window of 4 reads 1, so none of the earlier 4s survived the
    // change of length.
    window.pushSample (2.0f);
    EXPECT_FLOAT_EQ (window.getRms(), 1.0f);

    // Lengths of 0 and below are ignored and the window keeps its last valid length of 4.
    window.setWindowLength (0);
    window.setWindowLength (-3);
    EXPECT_EQ (window.getWindowLength(), 4);
}

TEST (AudioNode, ThreadsMetersAndScopesReadWhileTheAudioThreadProcesses)
{
    AudioNode node ("out");
    node.prepare (nodeRate, 256);
    node.setControlStep (4);
    std::atomic<bool> done { false };
    std::atomic<int> drained { 0 };

    // On a loaded machine the reader may get no turn in a fixed run: the blocks go on until it
    // has drained something.
    std::thread audio ([&]
                       {
                           auto block = makeSine (2, 256, 0.5f);
                           // Runs at least 4000 blocks, then goes on only while nothing has been
                           // drained; the upper bound keeps the test from running forever if the
                           // reader never gets a value.
                           for (int i = 0; i < 4000 || (drained.load() == 0 && i < 1000000); ++i)
                           {
                               // The node writes into the buffer it is given, so each round starts
                               // from a fresh copy of the sine.
                               auto copy = block;
                               node.process (copy);
                           }
                           done.store (true); });

    // The message thread's side: meters switch metering on, scopes create and drain feeds.
    float drain[64];
    while (!done.load())
    {
        // With a sine of 0.5 the RMS is at most about 0.354 and the peak 0.5, so the sum stays
        // near 0.854. A reading outside 0 to 1 would point to values read half updated.
        const auto level = node.getLevel (-1) + node.getChannelLevel (0);
        EXPECT_GE (level, 0.0f);
        EXPECT_LE (level, 1.0f);
        // Reads at most 64 values per feed and turn. The total is atomic because the audio thread
        // watches it to decide when it may stop.
        for (int c = 0; c < 2; ++c)
            drained += node.getOrCreateFifo (c)->readBlock (drain, 64);
    }
    audio.join();

    EXPECT_GT (drained.load(), 0);
    // The audio thread has been joined, so the meter is at rest and must show the peak of the last
    // blocks.
    EXPECT_NEAR (node.getChannelLevel (0), 0.5f, 0.01f);
}
