#include "effects/time/ConvolutionProcessor.h"
#include "core/shared/Notices.h"
#include "effects/time/ImpulseTestSupport.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tamberlo::test;

namespace
{
// Past the 50 ms fade a processor makes after prepare.
constexpr double convolutionSettleSeconds = 0.1;
constexpr int convolutionBlock = 512;

// Silence to settle, then a burst of noise, then silence until the impulse has rung out.
std::vector<float> burstInput (double rate, int burstLength, size_t total)
{
    std::vector<float> input (total, 0.0f);
    std::mt19937 random (9);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    const auto start = (size_t) (convolutionSettleSeconds * rate);
    for (int i = 0; i < burstLength; ++i)
        input[start + (size_t) i] = noise (random);
    return input;
}

size_t lastAudible (const std::vector<float>& y, float threshold)
{
    for (size_t i = y.size(); i-- > 0;)
        if (std::abs (y[i]) > threshold)
            return i;
    return 0;
}
} // namespace

// The output is the input convolved with the file's first channel, its silent head and end
// trimmed, up to one gain (the engine's normalisation): the residual after fitting that gain
// lies 60 dB below the output, for short and long impulses at both rates.
TEST (ConvolutionPlayer, OutputIsTheDirectConvolutionWithTheTrimmedFirstChannel)
{
    ImpulseFolder folder;
    for (const double rate : { 44100.0, 96000.0 })
        for (const double seconds : { 0.01, 0.5, 3.0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (seconds) + " s");
            // The file is the impulse's length, with a silent head and end to trim, and a
            // second channel that must not be heard.
            const int length = (int) (seconds * rate) - 150;
            const auto tail = roomTail (length, 3, length / 4.0);

            std::vector<float> first (100, 0.0f), second;
            first.insert (first.end(), tail.begin(), tail.end());
            first.insert (first.end(), 50, 0.0f);
            second = roomTail ((int) first.size(), 77, length / 2.0);
            const auto file = folder.write ("room.wav", { first, second }, rate);

            ConvolutionProcessor player;
            loadAndPrepare (player, file, rate, convolutionBlock);
            EXPECT_EQ (player.getLatencySamples(), 0);

            const auto total = (size_t) ((convolutionSettleSeconds + seconds) * rate) + 4096;
            const auto input = burstInput (rate, 512, total);
            const auto out = runMono (player, input, convolutionBlock);
            const auto reference = directConvolution (input, tail, total);
            EXPECT_LT (residualDbBelow (out, reference, (size_t) (convolutionSettleSeconds * rate)), -60.0);
        }
}

// Only the first 3 s of the file's own audio is read, so a 5 s file rings for 3 s at 44.1
// and at 96 kHz alike (the engine converts the rate, not the length).
TEST (ConvolutionPlayer, LongFileIsCutToThreeSecondsAtBothRates)
{
    ImpulseFolder folder;
    constexpr double fileRate = 44100.0;
    std::vector<float> flat ((size_t) (5.0 * fileRate), 0.0f);
    std::mt19937 random (4);
    for (auto& s : flat)
        s = std::uniform_real_distribution<float> (-0.5f, 0.5f) (random);
    const auto file = folder.write ("long.wav", { flat }, fileRate);

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ConvolutionProcessor player;
        loadAndPrepare (player, file, rate, convolutionBlock);
        EXPECT_EQ (player.getAcceptedLength(), (int) (3.0 * fileRate));

        std::vector<float> click ((size_t) (4.0 * rate), 0.0f);
        const auto at = (size_t) (convolutionSettleSeconds * rate);
        click[at] = 1.0f;
        const auto out = runMono (player, click, convolutionBlock);
        const auto ringsFor = (double) (lastAudible (out, 1.0e-6f) - at) / rate;
        EXPECT_NEAR (ringsFor, 3.0, 0.01);
    }
}

// A new rate reads the remembered file again (here rewritten meanwhile); the same rate keeps
// the response already in the engine.
TEST (ConvolutionPlayer, NewRateReloadsTheFileAndTheSameRateDoesNot)
{
    ImpulseFolder folder;
    const auto spikeAt = [&] (int position)
    {
        std::vector<float> h ((size_t) position + 1, 0.0f);
        h[0] = 0.5f; // the head is kept, so only the second spike moves
        h[(size_t) position] = 1.0f;
        return folder.write ("moving.wav", { h }, 44100.0);
    };
    const auto secondSpike = [] (ConvolutionProcessor& player, double rate)
    {
        std::vector<float> click ((size_t) (0.3 * rate), 0.0f);
        const auto at = (size_t) (convolutionSettleSeconds * rate);
        click[at] = 1.0f;
        const auto out = runMono (player, click, convolutionBlock);
        return (double) (lastAudible (out, 0.05f) - at) / rate;
    };

    ConvolutionProcessor player;
    loadAndPrepare (player, spikeAt (441), 44100.0, convolutionBlock); // 10 ms
    EXPECT_NEAR (secondSpike (player, 44100.0), 0.01, 1.0e-4);

    const auto file = spikeAt (2205); // 50 ms
    player.prepareToPlay (44100.0, convolutionBlock);
    EXPECT_NEAR (secondSpike (player, 44100.0), 0.01, 1.0e-4);

    player.setRateAndBufferSizeDetails (96000.0, convolutionBlock);
    player.prepareToPlay (96000.0, convolutionBlock);
    EXPECT_NEAR (secondSpike (player, 96000.0), 0.05, 1.0e-4);
    EXPECT_EQ (player.getImpulseFile(), file);
}

// Hostile and damaged files are refused before anything changes: the notice names the file
// and the reason, the playing impulse stays in the engine, and the remembered file and the
// saved key stay as they were.
TEST (ConvolutionPlayer, HostileFilesAreRefusedAndChangeNothing)
{
    ImpulseFolder folder;
    const auto good = folder.write ("good.wav", { roomTail (4410, 5, 1000.0) }, 44100.0);

    std::mt19937 random (2);
    juce::MemoryBlock noiseBytes (4096);
    for (size_t i = 0; i < noiseBytes.getSize(); ++i)
        noiseBytes[i] = (char) std::uniform_int_distribution<int> (0, 255) (random);
    auto wholeWav = handMadeWav ({ 1, 44100, 16 }, 100, 1);
    juce::MemoryBlock truncatedHeader (wholeWav.getData(), 20);
    std::vector<float> withNan (1000, 0.1f);
    withNan[500] = std::numeric_limits<float>::quiet_NaN();

    const auto sparse = folder.folder.getChildFile ("sparse.wav");
    ASSERT_TRUE (sparse.create());
    ASSERT_EQ (::truncate (sparse.getFullPathName().toRawUTF8(), (off_t) 4 << 30), 0);
    const auto directory = folder.folder.getChildFile ("folder.wav");
    ASSERT_TRUE (directory.createDirectory());
    const auto pipe = folder.folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File file;
        const char* reason;
    };
    const Case cases[] = {
        { folder.bytes ("random.wav", noiseBytes), "not a readable audio file" },
        { folder.bytes ("truncated.wav", truncatedHeader), "not a readable audio file" },
        { folder.bytes ("empty-data.wav", handMadeWav ({ 1, 44100, 16 }, 0, 1)), "no samples" },
        { folder.write ("nan.wav", { withNan }, 44100.0), "not finite" },
        { folder.bytes ("one-hertz.wav", handMadeWav ({ 1, 1, 16 }, 100, 1)), "sample rate of 1 Hz" },
        { folder.bytes ("many.wav", handMadeWav ({ 64, 44100, 16 }, 100, 64)), "64 channels" },
        { sparse, "not a readable audio file" },
        { directory, "not a regular file" },
        { pipe, "not a regular file" },
    };

    ConvolutionProcessor player;
    loadAndPrepare (player, good, 44100.0, convolutionBlock);
    juce::ValueTree before ("state");
    player.saveExtraState (before);
    ASSERT_EQ (before.getProperty ("file").toString(), good.getFullPathName());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        EXPECT_FALSE (player.loadImpulseFile (c.file));
        EXPECT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText().startsWith ("Impulse response not loaded: " + c.file.getFileName() + " ("); }));
        EXPECT_TRUE (getLastDisplayWindowText().contains (c.reason)) << getLastDisplayWindowText();
        EXPECT_FALSE (player.hasPendingImpulse());
        EXPECT_EQ (player.getImpulseFile(), good);
        juce::ValueTree after ("state");
        player.saveExtraState (after);
        EXPECT_TRUE (after.isEquivalentTo (before));
    }
    EXPECT_EQ (player.getAcceptedLength(), 4410);
}

// Where a restore finds its file: absolute paths as they are (a Windows one kept when its
// drive is not there), relative ones in the media cache, then by the preset name with
// underscores, then through the web service under the unchanged preset name.
TEST (ConvolutionPlayer, RestoreFindsTheSavedFileInItsOrder)
{
    ImpulseFolder folder;
    const auto absolute = folder.write ("absolute.wav", { roomTail (441, 1, 100.0) }, 44100.0);
    const auto cache = ConvolutionProcessor::impulseCacheFolder();
    ASSERT_TRUE (cache.getChildFile ("rooms").createDirectory());
    const auto cached = cache.getChildFile ("rooms").getChildFile ("hall.wav");
    ASSERT_TRUE (absolute.copyFileTo (cached));
    const auto byName = cache.getChildFile ("Big_Stone_Hall.wav");
    ASSERT_TRUE (absolute.copyFileTo (byName));

    struct Case
    {
        juce::String saved, presetName;
        juce::File loaded;
        juce::String keptPath, fetchedName;
    };
    const Case cases[] = {
        { absolute.getFullPathName(), {}, absolute, {}, {} },
        { absolute.getFullPathName().replace ("/", "\\"), {}, absolute, {}, {} },
        { "C:\\Users\\someone\\IR\\plate.wav", {}, {}, "C:/Users/someone/IR/plate.wav", {} },
        { "rooms\\hall.wav", {}, cached, {}, {} },
        { "rooms/missing.wav", "Big Stone Hall", byName, {}, {} },
        { "rooms/missing.wav", "Small Room", {}, {}, "Small Room" },
        { "..\\..\\..\\absolute.wav", "", {}, {}, "" },
        { "", "Small Room", {}, {}, {} },
    };

    ServiceScope web;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved + " / " + c.presetName);
        web.service.clearHits();
        ConvolutionProcessor player;
        juce::ValueTree tree ("state");
        tree.setProperty ("file", c.saved, nullptr);
        tree.setProperty ("preset_name", c.presetName, nullptr);
        player.loadExtraState (tree);

        EXPECT_EQ (player.getImpulseFile(), c.loaded);
        EXPECT_EQ (player.hasPendingImpulse(), c.loaded != juce::File());
        if (c.keptPath.isNotEmpty())
        {
            juce::ValueTree saved ("state");
            player.saveExtraState (saved);
            EXPECT_EQ (saved.getProperty ("file").toString(), c.keptPath);
        }

        // The clip's information is asked for at once, on the loading thread.
        juce::StringArray fetched;
        for (const auto& r : web.service.hitsTo ("clip/get_audio_info/"))
            fetched.add (r.field ("file") + "|" + r.field ("pack"));
        if (c.fetchedName.isNotEmpty())
            EXPECT_EQ (fetched, juce::StringArray (c.fetchedName + "|Hollowmark"));
        else
            EXPECT_TRUE (fetched.isEmpty()) << fetched.joinIntoString (", ");
    }
    cache.deleteRecursively();
}

// A preset name cannot lead a read out of the media cache; a traversal in a relative path
// finds nothing there and loads nothing.
TEST (ConvolutionPlayer, NamesFromPresetsStayInsideTheMediaCache)
{
    ImpulseFolder folder;
    const auto outside = SharedConstants::mediaCacheFolder().getParentDirectory().getChildFile ("outside.wav");
    ASSERT_TRUE (folder.write ("outside.wav", { roomTail (441, 1, 100.0) }, 44100.0).copyFileTo (outside));

    for (const juce::String name : { "../../outside", "..\\..\\outside", "/../outside", "%2e%2e%2f%2e%2e%2foutside" })
    {
        SCOPED_TRACE (name);
        ConvolutionProcessor player;
        juce::ValueTree tree ("state");
        tree.setProperty ("file", "../../../outside.wav", nullptr);
        tree.setProperty ("preset_name", name, nullptr);
        player.loadExtraState (tree);
        EXPECT_EQ (player.getImpulseFile(), juce::File());
        EXPECT_FALSE (player.hasPendingImpulse());
    }
    outside.deleteFile();
}

// The fetched clip arrives as a finished download; among downloads that arrive together the
// newest wins, each answer is taken once, and a later change does not bring an older back.
TEST (ConvolutionPlayer, NewestFinishedDownloadWinsOnce)
{
    const auto cache = ConvolutionProcessor::impulseCacheFolder();
    ASSERT_TRUE (cache.createDirectory());
    ImpulseFolder folder;
    const auto older = cache.getChildFile ("older.wav");
    const auto newer = cache.getChildFile ("newer.wav");
    ASSERT_TRUE (folder.write ("a.wav", { roomTail (441, 1, 100.0) }, 44100.0).copyFileTo (older));
    ASSERT_TRUE (folder.write ("b.wav", { roomTail (882, 2, 100.0) }, 44100.0).copyFileTo (newer));

    ConvolutionProcessor player;
    auto& client = player.getWebClient();
    client.setOnResponseAdded (nullptr); // deliver the two as one change
    // Stored as the download threads store a finished file.
    client.addResponse (juce::URL (older), older.getFullPathName());
    client.addResponse (juce::URL (newer), newer.getFullPathName());
    player.handleApiResponses();
    EXPECT_EQ (player.getImpulseFile(), newer);
    EXPECT_TRUE (client.getResponses().isEmpty());

    // A later answer of another kind reloads nothing.
    player.loadImpulseFile (older);
    client.addResponse (API_Adaptor::serviceUrl ("clip/get_audio_info/"), {});
    player.handleApiResponses();
    EXPECT_EQ (player.getImpulseFile(), older);

    // A download outside the downloads folder is not read.
    const auto stray = folder.write ("stray.wav", { roomTail (441, 3, 100.0) }, 44100.0);
    client.addResponse (juce::URL (stray), stray.getFullPathName());
    player.handleApiResponses();
    EXPECT_EQ (player.getImpulseFile(), older);
    cache.deleteRecursively();
}

// Reset forgets the file, so nothing is saved until a file loads again.
TEST (ConvolutionPlayer, ResetForgetsTheFile)
{
    ImpulseFolder folder;
    const auto file = folder.write ("r.wav", { roomTail (441, 1, 100.0) }, 44100.0);
    ConvolutionProcessor player;
    loadAndPrepare (player, file, 44100.0, convolutionBlock);
    player.reset();
    juce::ValueTree saved ("state");
    player.saveExtraState (saved);
    EXPECT_FALSE (saved.hasProperty ("file"));
    EXPECT_EQ (player.getImpulseFile(), juce::File());
    ASSERT_TRUE (player.loadImpulseFile (file));
    player.saveExtraState (saved);
    EXPECT_EQ (saved.getProperty ("file").toString(), file.getFullPathName());
}
