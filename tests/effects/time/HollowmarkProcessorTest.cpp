#include "effects/time/HollowmarkProcessor.h"
#include "core/processor/PresetKeys.h"
#include "effects/time/ImpulseTestSupport.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/SignalMeasure.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
constexpr int echoBlock = 512;
// Past the 50 ms fade after prepare and the 20 ms glide of the "out" node.
constexpr int echoSettle = 8192;

std::unique_ptr<HollowmarkProcessor> makeEcho()
{
    auto echo = makeTimeEffect<HollowmarkProcessor>();
    return echo;
}

MidiParam& param (InternalPlugin& p, int index) { return *p.getParamIfExists (index); }

std::vector<float> noiseInput (size_t n, float level, unsigned seed)
{
    std::vector<float> x (n);
    WhiteNoise noise (seed);
    for (auto& s : x)
        s = level * noise();
    return x;
}

double rmsFrom (const std::vector<float>& y, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < y.size(); ++i)
        sum += (double) y[i] * y[i];
    return std::sqrt (sum / (double) (y.size() - from));
}

size_t firstAudible (const std::vector<float>& y, size_t from, float threshold)
{
    for (size_t i = from; i < y.size(); ++i)
        if (std::abs (y[i]) > threshold)
            return i;
    return y.size();
}

/** An echo that reports itself busy on demand, to run its process as during a load. */
class BusyEcho : public HollowmarkProcessor
{
public:
    bool skipProcessing() override { return busy || HollowmarkProcessor::skipProcessing(); }
    bool busy = false;
};
} // namespace

// The factory makes it; its eight parameters are aliases of the stages' own (they share the
// value) or its own pre-delay, with the names, ranges and defaults a host sees.
TEST (Hollowmark, FactoryMakesTheEchoWithItsEightParameters)
{
    auto echo = makeEcho();
    ASSERT_NE (echo, nullptr);
    EXPECT_EQ (echo->getName(), "Hollowmark");
    ASSERT_EQ (echo->getNumParams(), HollowmarkProcessor::numParams);

    struct Row
    {
        int index;
        const char* name;
        float minimum, maximum, defaultReal;
        MidiParam* source;
    };
    const Row rows[] = {
        { 0, "Mix", 0.0f, 100.0f, 85.0f, &echo->getMixParam() },
        { 1, "Push", 0.0f, 20.0f, 0.0f, echo->getPush().getParamIfExists (CompressorProcessor::preGainIndex) },
        { 2, "PreDelay", 0.0f, 200.0f, 0.0f, nullptr },
        { 3, "Hi", -80.0f, 6.0f, 0.0f, echo->getEqualiser().getParamIfExists (MultiBandEQProcessor::hiIndex) },
        { 4, "Mid Hi", -80.0f, 6.0f, 0.0f, echo->getEqualiser().getParamIfExists (MultiBandEQProcessor::midHiIndex) },
        { 5, "Mid", -80.0f, 6.0f, 0.0f, echo->getEqualiser().getParamIfExists (MultiBandEQProcessor::midIndex) },
        { 6, "Lo", -80.0f, 6.0f, 0.0f, echo->getEqualiser().getParamIfExists (MultiBandEQProcessor::lowIndex) },
        { 7, "Out", -80.0f, 6.0f, 0.0f, &echo->getOutNode().getVolume() },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& p = param (*echo, row.index);
        EXPECT_EQ (p.getName(), row.name);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, row.minimum);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, row.maximum);
        EXPECT_NEAR (p.getNormalisableRange().convertFrom0to1 (p.getDefaultValue()), row.defaultReal, 1.0e-3f);
        EXPECT_NEAR (p.getRealValue(), row.defaultReal, 1.0e-3f);
        if (row.source != nullptr)
        {
            p.setRealValue (row.maximum);
            EXPECT_NEAR (row.source->getRealValue(), row.maximum, 1.0e-3f);
        }
    }
    EXPECT_NEAR (param (*echo, HollowmarkProcessor::preDelayIndex).getNormalisableRange().convertTo0to1 (15.0f), 0.5f, 1.0e-4f);

    auto& push = echo->getPush();
    EXPECT_FLOAT_EQ (push.getParamIfExists (CompressorProcessor::thresholdIndex)->getRealValue(), -16.0f);
    EXPECT_NEAR (push.getParamIfExists (CompressorProcessor::ratioIndex)->getNormalisedValue(), 0.75f, 1.0e-4f);
    EXPECT_FLOAT_EQ (push.getParamIfExists (CompressorProcessor::autoReleaseIndex)->getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (push.getParamIfExists (CompressorProcessor::softClipIndex)->getRealValue(), 1.0f);
}

// A new echo asks for the preset of its default impulse; without that preset it starts with
// no impulse file.
TEST (Hollowmark, NewEchoAsksForTheDefaultImpulsePreset)
{
    // The preset download skips a name asked for just before: another name goes first.
    ServiceScope web;
    ConvolutionProcessor().requestPresetDownload ("Some Other Preset");
    auto echo = makeEcho();
    bool asked = false;
    const auto wanted = juce::String (HollowmarkProcessor::defaultImpulsePreset).toStdString();
    web.service.waitForHits ("presets/download_preset/", 1);
    for (const auto& r : web.service.hitsTo ("presets/download_preset/"))
        asked = asked || r.field ("preset_name") == wanted;
    EXPECT_TRUE (asked);
    EXPECT_EQ (echo->getPlayer().getImpulseFile(), juce::File());
}

// With Push at 0 dB, flat bands, no pre-delay and a quiet input, the wet output is the
// player's own within 0.5 dB; PreDelay 100 ms moves the wet onset by 4410 samples at 44.1 kHz.
TEST (Hollowmark, WetPathIsThePlayersOutputDelayedByPreDelay)
{
    ImpulseFolder folder;
    const auto file = folder.write ("room.wav", { roomTail (22050, 8, 4000.0) }, effectRate);
    const auto quiet = noiseInput (44100, 0.01f, 5); // -46 dB RMS, far under the threshold
    std::vector<float> click (30000, 0.0f);
    click[echoSettle] = 0.05f;

    ConvolutionProcessor reference;
    loadAndPrepare (reference, file, effectRate, echoBlock);
    const auto playerOut = runMono (reference, quiet, echoBlock);
    const auto run = [&] (float preDelayMs, const std::vector<float>& input)
    {
        auto echo = makeEcho();
        param (*echo, HollowmarkProcessor::mixIndex).setRealValue (100.0f);
        param (*echo, HollowmarkProcessor::preDelayIndex).setRealValue (preDelayMs);
        echo->setImpulseFile (file.getFullPathName());
        prepareEffect (*echo, echoBlock);
        return runMono (*echo, input, echoBlock);
    };

    const auto echoOut = run (0.0f, quiet);
    EXPECT_NEAR (20.0 * std::log10 (rmsFrom (echoOut, echoSettle) / rmsFrom (playerOut, echoSettle)), 0.0, 0.5);

    const auto dry = run (0.0f, click);
    const auto late = run (100.0f, click);
    const auto onset = firstAudible (dry, echoSettle, 1.0e-5f);
    ASSERT_LT (onset, dry.size());
    EXPECT_EQ (firstAudible (late, echoSettle, 1.0e-5f), onset + 4410);
}

// Mix blends the dry input with the wet path; "Out" is the volume of the effect's "out" node
// and is applied once: -6 dB gives -6 dB, -100 dB silence.
TEST (Hollowmark, MixAndOutSetTheLevels)
{
    const auto input = noiseInput (32768, 0.25f, 3);
    const auto levelWith = [&] (float mix, float outDb)
    {
        auto echo = makeEcho();
        param (*echo, HollowmarkProcessor::mixIndex).setRealValue (mix);
        param (*echo, HollowmarkProcessor::outIndex).setRealValue (outDb);
        prepareEffect (*echo, echoBlock);
        const auto out = runMono (*echo, input, echoBlock);
        return std::make_pair (rmsFrom (out, echoSettle), out);
    };

    const auto [unity, dryOut] = levelWith (0.0f, 0.0f);
    for (size_t i = echoSettle; i < input.size(); ++i)
        ASSERT_NEAR (dryOut[i], input[i], 1.0e-6f) << i;
    EXPECT_NEAR (20.0 * std::log10 (levelWith (0.0f, -6.0f).first / unity), -6.0, 0.05);
    EXPECT_NEAR (20.0 * std::log10 (levelWith (50.0f, -6.0f).first / levelWith (50.0f, 0.0f).first), -6.0, 0.05);
    EXPECT_LT (levelWith (0.0f, -80.0f).first, unity * 1.0e-3);
}

// While the echo is busy loading, the mix stage passes the dry input times 1 - Mix only.
TEST (Hollowmark, BusyEchoPassesTheDryShareOnly)
{
    BusyEcho echo;
    prepareEffect (echo, echoBlock);
    echo.busy = true;
    juce::AudioBuffer<float> block (2, echoBlock);
    juce::Random random (1);
    fillNoise (block, random);
    const auto input = block;
    juce::MidiBuffer midi;
    echo.process (block, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < echoBlock; ++i)
            ASSERT_NEAR (block.getSample (ch, i), 0.15f * input.getSample (ch, i), 1.0e-6f);
}

// A block that carries a NaN comes out silent and leaves nothing behind in the stages.
TEST (Hollowmark, NotANumberBlockBecomesSilence)
{
    ImpulseFolder folder;
    auto echo = makeEcho();
    echo->setImpulseFile (folder.write ("room.wav", { roomTail (4410, 2, 1000.0) }, effectRate).getFullPathName());
    prepareEffect (*echo, echoBlock);
    juce::AudioBuffer<float> block (2, echoBlock);
    juce::MidiBuffer midi;
    juce::Random random (2);
    for (int b = 0; b < 40; ++b)
    {
        fillNoise (block, random);
        if (b == 20)
            block.setSample (1, 100, std::numeric_limits<float>::quiet_NaN());
        echo->processBlock (block, midi);
        ASSERT_TRUE (isCleanBlock (block)) << b;
        if (b == 20)
            EXPECT_EQ (block.getMagnitude (0, echoBlock), 0.0f);
        else
            EXPECT_GT (block.getMagnitude (0, echoBlock), 0.0f) << b;
    }
}

// White noise, then silence, at the parameters' extremes: always finite, never subnormal.
TEST (Hollowmark, StaysCleanAtTheParameterExtremes)
{
    ImpulseFolder folder;
    const auto file = folder.write ("room.wav", { roomTail (22050, 6, 3000.0) }, effectRate);
    struct Case
    {
        float mix, push, preDelay, bands, out;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, -80.0f, -80.0f },
        { 100.0f, 20.0f, 200.0f, 6.0f, 6.0f },
        { 100.0f, 0.0f, 200.0f, -80.0f, 6.0f },
        { 50.0f, 20.0f, 0.0f, 6.0f, -80.0f },
        { 100.0f, 20.0f, 0.0f, -80.0f, 0.0f },
        { 85.0f, 10.0f, 15.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mix) + " " + juce::String (c.push) + " " + juce::String (c.preDelay) + " " + juce::String (c.bands) + " " + juce::String (c.out));
        auto echo = makeEcho();
        echo->setImpulseFile (file.getFullPathName());
        param (*echo, HollowmarkProcessor::mixIndex).setRealValue (c.mix);
        param (*echo, HollowmarkProcessor::pushIndex).setRealValue (c.push);
        param (*echo, HollowmarkProcessor::preDelayIndex).setRealValue (c.preDelay);
        for (int b = HollowmarkProcessor::hiIndex; b <= HollowmarkProcessor::loIndex; ++b)
            param (*echo, b).setRealValue (c.bands);
        param (*echo, HollowmarkProcessor::outIndex).setRealValue (c.out);
        prepareEffect (*echo, echoBlock);

        juce::AudioBuffer<float> block (2, echoBlock);
        juce::MidiBuffer midi;
        juce::Random random (7);
        for (int b = 0; b < 260; ++b)
        {
            if (b < 90)
                fillNoise (block, random);
            else
                block.clear();
            echo->processBlock (block, midi);
            ASSERT_TRUE (isCleanBlock (block)) << "block " << b;
        }
    }
}

// The session keeps "convFile" and the equaliser's state; a restore whose preset has no
// asset file finds the impulse by "convFile" (a missing path is kept and saved again).
TEST (Hollowmark, SessionKeepsTheImpulseAndTheEqualiser)
{
    ImpulseFolder folder;
    const auto file = folder.write ("kept.wav", { roomTail (441, 1, 100.0) }, effectRate);

    auto echo = makeEcho();
    echo->setImpulseFile (file.getFullPathName());
    param (*echo, HollowmarkProcessor::midIndex).setRealValue (-12.0f);
    juce::ValueTree tree ("state");
    echo->saveExtraState (tree);
    EXPECT_EQ (tree.getProperty ("convFile").toString(), file.getFullPathName());
    const auto eqState = tree.getChildWithName ("MultiBandEQ");
    ASSERT_TRUE (eqState.isValid());

    auto restored = makeEcho();
    restored->loadExtraState (tree);
    EXPECT_EQ (restored->getPlayer().getImpulseFile(), file);
    EXPECT_TRUE (pumpUntil ([&]
                            { return std::abs (restored->getEqualiser().getParamIfExists (MultiBandEQProcessor::midIndex)->getRealValue() + 12.0f) < 0.01f; }));
    EXPECT_TRUE (restored->getMixParam().getValueObject()->isInteger());

    juce::ValueTree unplugged ("state");
    unplugged.setProperty ("convFile", "/media/unplugged/drive/plate.wav", nullptr);
    restored->loadExtraState (unplugged);
    EXPECT_EQ (restored->getPlayer().getImpulseFile(), juce::File());
    juce::ValueTree again ("state");
    restored->saveExtraState (again);
    EXPECT_EQ (again.getProperty ("convFile").toString(), "/media/unplugged/drive/plate.wav");
}

// The impulse is uploaded only before an explicit preset save, and only a file the player
// accepted; the answer becomes the preset's asset. A host saving its project sends nothing.
TEST (Hollowmark, UploadsTheImpulseOnlyBeforeAnExplicitPresetSave)
{
    ImpulseFolder folder;
    const auto good = folder.write ("mine.wav", { roomTail (441, 1, 100.0) }, effectRate);
    const auto bad = folder.bytes ("bad.wav", juce::MemoryBlock ("not audio", 9));
    ServiceScope web;
    auto echo = makeEcho();
    UserScope user (17, "someone@example.invalid");
    auto& client = echo->getWebClient();
    const auto uploads = [&]
    {
        waitForQueue (client, web);
        return web.service.hitsTo ("clip/upload_audio/");
    };

    echo->setImpulseFile (bad.getFullPathName());
    echo->beforePresetSave (false);
    EXPECT_TRUE (uploads().empty()) << "a refused file is never sent";

    echo->setImpulseFile (good.getFullPathName());
    juce::MemoryBlock hostState;
    echo->getStateInformation (hostState);
    EXPECT_TRUE (uploads().empty()) << "the host's state save sends nothing";

    web.service.scriptJson ("clip/upload_audio/", "{\"id\": 4321, \"download_link\": \"" + web.mediaLink ("1/Hollowmark/mine.wav").toStdString() + "\"}");
    InternalPlugin::Preset_Scanner scanner (*echo);
    scanner.savePresetAndUpload (false);

    const auto sent = uploads();
    ASSERT_EQ (sent.size(), 1u);
    ASSERT_EQ (sent[0].files.size(), 1u);
    EXPECT_EQ (sent[0].files[0].fileName, good.getFileName().toStdString());
    EXPECT_EQ (sent[0].field ("user_id"), "17");
    EXPECT_EQ (sent[0].field ("pack"), "Hollowmark");
    EXPECT_EQ ((int) echo->getPresetMeta().getChildWithName (PresetKeys::asset).getProperty (PresetKeys::id), 4321);
}

// The parameters come back with the session the way a slot saves and restores it, "Out"
// (the "out" node's volume) and "Mix" included.
TEST (Hollowmark, ParametersSurviveTheSlotsSessionRoundTrip)
{
    auto echo = makeEcho();
    param (*echo, HollowmarkProcessor::mixIndex).setRealValue (0.0f);
    param (*echo, HollowmarkProcessor::outIndex).setRealValue (-12.0f);
    param (*echo, HollowmarkProcessor::preDelayIndex).setRealValue (40.0f);
    juce::ValueTree slot ("effect0");
    echo->saveState (slot);

    auto restored = makeEcho();
    restored->reloadState (slot.createCopy());
    EXPECT_TRUE (pumpUntil ([&] { return ! restored->isBusy() && std::abs (param (*restored, HollowmarkProcessor::preDelayIndex).getRealValue() - 40.0f) < 0.01f; }));
    EXPECT_NEAR (param (*restored, HollowmarkProcessor::mixIndex).getRealValue(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (restored->getOutNode().getVolume().getRealValue(), -12.0f, 1.0e-3f);

    // The restored "Out" acts: with Mix 0 the block is the input 12 dB down.
    prepareEffect (*restored, echoBlock);
    const auto input = noiseInput (32768, 0.25f, 3);
    const auto out = runMono (*restored, input, echoBlock);
    EXPECT_NEAR (20.0 * std::log10 (rmsFrom (out, echoSettle) / rmsFrom (input, echoSettle)), -12.0, 0.05);
}
