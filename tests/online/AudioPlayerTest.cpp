#include "online/AudioPlayer.h"
#include "core/shared/Notices.h"
#include "online/LibraryManager.h"
#include "support/MessagePump.h"
#include "support/PreviewClips.h"
#include "support/Spectrum.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace tamberlo::test;

namespace
{
constexpr int previewBlockSizes[] = { 32, 64, 128, 256, 512, 1024, 2048 };
constexpr double previewRates[] = { 44100.0, 48000.0, 96000.0 };

float previewPeak (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}

// Counts the player's change messages, which arrive on the message thread.
struct PreviewChanges : juce::ChangeListener
{
    explicit PreviewChanges (AudioPlayer& p)
        : player (p)
    {
        player.addChangeListener (this);
    }
    ~PreviewChanges() override { player.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    AudioPlayer& player;
    int count = 0;
};

// A format of the tests' own whose reader reports no channels: the basic formats refuse one.
struct ChannelLessFormat : juce::AudioFormat
{
    static constexpr const char* magic = "NOCHANNELS";

    ChannelLessFormat()
        : juce::AudioFormat ("No channels", ".nochannels")
    {
    }
    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }

    struct Reader : juce::AudioFormatReader
    {
        explicit Reader (juce::InputStream* in)
            : juce::AudioFormatReader (in, "No channels")
        {
            sampleRate = 44100.0;
            numChannels = 0;
            bitsPerSample = 16;
            lengthInSamples = 44100;
        }
        bool readSamples (int* const*, int, int, juce::int64, int) override { return true; }
    };

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        char head[10] = {};
        if (in->read (head, 10) == 10 && std::string (head, 10) == magic)
            return new Reader (in);
        in->setPosition (0);
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override { return nullptr; }
};
} // namespace

// A 10 s file at the device's rate plays its first three seconds, each sample at 1 - s / L,
// then stops, at every rate and block size.
TEST (PreviewPlayer, PlaysTheFirstThreeSecondsFadingToSilence)
{
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    for (const auto rate : previewRates)
    {
        const auto file = writeClipFile ("ten seconds " + juce::String ((int) rate) + ".wav", rate, 2, (int) rate * 10, scatteredSample);
        const int length = (int) rate * 3; // 132300 at 44.1 kHz
        for (const auto blockSize : previewBlockSizes)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            master.prepare (rate, blockSize);
            ASSERT_FALSE (master.player().isPlaying());
            ASSERT_EQ (previewPeak (master.block (2, blockSize)), 0.0f) << "the master alone is silent";

            master.player().stop(); // forgets the clip that ended in the last round
            master.player().playFile (file.getFullPathName());
            ASSERT_TRUE (master.player().isPlaying());
            EXPECT_EQ (master.player().getPlayingName(), file.getFullPathName());

            const auto out = master.playToEnd (2, blockSize, length * 2);
            EXPECT_FALSE (master.player().isPlaying());
            EXPECT_EQ (master.player().getPlayingName(), juce::String());
            // The last block ends where the clip does, or past it.
            EXPECT_EQ (out.getNumSamples(), (length + blockSize - 1) / blockSize * blockSize);
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_LT (worstFadeError (out, ch, scatteredSample, ch, length), 1.0e-4f) << "channel " << ch;
                if (out.getNumSamples() > length)
                    EXPECT_EQ (out.getMagnitude (ch, length, out.getNumSamples() - length), 0.0f) << "nothing after the clip";
            }
        }
        file.deleteFile();
    }
}

// Another rate is resampled (at most two channels kept); a rate within 0.0001 is not; a mono
// clip plays on both channels; the channels of a clip at the device rate all reach the output.
TEST (PreviewPlayer, ResamplesOnlyAnotherRateAndMapsItsChannels)
{
    PreviewMaster master;
    ASSERT_TRUE (master.settled);

    enum FileRate
    {
        deviceRate,
        oneHertzAbove, // 44101 at 44.1 kHz: |ratio - 1| is about 0.000023
        otherRate // 48000 at 44.1 kHz, in proportion at the other rates
    };
    struct Case
    {
        const char* what;
        FileRate rate;
        int fileChannels, outputChannels;
    };
    const Case cases[] = {
        { "mono at another rate", otherRate, 1, 2 },
        { "stereo one hertz above", oneHertzAbove, 2, 2 },
        { "mono at the device rate", deviceRate, 1, 2 },
        { "six channels at the device rate, stereo out", deviceRate, 6, 2 },
        { "six channels at the device rate, six out", deviceRate, 6, 6 },
        { "six channels at another rate, six out", otherRate, 6, 6 },
    };
    for (const auto device : previewRates)
        for (const int blockSize : { 32, 512, 2048 })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.what) + ", " + juce::String (device) + " Hz, " + juce::String (blockSize) + " samples");
                const int length = (int) device * 3;
                const auto fileRate = c.rate == otherRate ? device * 48000.0 / 44100.0 : c.rate == oneHertzAbove ? device + 1.0
                                                                                                                 : device;
                const bool resampled = c.rate == otherRate;
                // Resampled clips carry a 1 kHz tone on every channel, the others scattered samples.
                const auto signal = resampled ? tone (1000.0, fileRate) : ClipSignal (scatteredSample);
                const auto file = writeClipFile ("rate case.wav", fileRate, c.fileChannels, (int) fileRate * 4, signal);
                master.prepare (device, blockSize);
                master.player().stop();
                master.player().stop();
                master.player().playFile (file.getFullPathName());
                ASSERT_TRUE (master.player().isPlaying());
                const auto out = master.playToEnd (c.outputChannels, blockSize, length * 2);

                if (resampled)
                {
                    // The cap counts file samples, which last less at a higher rate: 132300 / (48000 / 44100).
                    const int resampledLength = (int) (length / (fileRate / device));
                    EXPECT_EQ (out.getNumSamples(), (resampledLength + blockSize - 1) / blockSize * blockSize);
                    constexpr int order = 16;
                    const auto spectrum = amplitudeSpectrum (out.getReadPointer (0), order);
                    const auto bin = peakBin (spectrum);
                    // Between the neighbours by a parabola through the three amplitudes.
                    const auto a = spectrum[(size_t) bin - 1], b = spectrum[(size_t) bin], d = spectrum[(size_t) bin + 1];
                    const auto peakHz = (bin + 0.5 * (a - d) / (a - 2.0 * b + d)) * binWidth (device, order);
                    EXPECT_NEAR (peakHz, 1000.0, 1.0) << "within 0.1 %";
                    for (int ch = 2; ch < c.outputChannels; ++ch)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                            ASSERT_EQ (out.getSample (ch, i), out.getSample (ch % 2, i)) << "two channels kept, repeated on output " << ch;
                }
                else
                {
                    EXPECT_EQ (out.getNumSamples(), (length + blockSize - 1) / blockSize * blockSize);
                    for (int ch = 0; ch < c.outputChannels; ++ch)
                        EXPECT_LT (worstFadeError (out, ch, signal, ch % c.fileChannels, length), 1.0e-4f) << "output " << ch;
                }
                file.deleteFile();
            }
}

// The playing address restarts without a new request; after its end it is asked for again.
TEST (PreviewPlayer, PlayOfThePlayingAddressRestartsWithoutAskingAgain)
{
    ServiceScope scope;
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    constexpr int blockSize = 1024;
    constexpr int length = 44100; // one second: shorter than the three kept
    master.prepare (44100.0, blockSize);
    scope.service.script ("Media/clip.wav", { asText (wavBytes (44100.0, 2, length, scatteredSample)), 200, "audio/wav" });
    const juce::URL address (scope.mediaLink ("clip.wav?id=7&pack=Core"));

    auto& player = master.player();
    player.play (address);
    ASSERT_TRUE (pumpUntil ([&]
                            { return player.isPlaying(); },
                            slowWorkLimitMs));
    EXPECT_EQ (player.getPlayingName(), address.toString (true)) << "with its parameters";
    EXPECT_EQ (scope.service.hitsTo ("Media/clip.wav").size(), 1u);
    const auto first = master.block (2, blockSize);
    EXPECT_LT (worstFadeError (first, 0, scatteredSample, 0, length), 1.0e-4f);
    master.block (2, blockSize);

    player.play (address);
    EXPECT_TRUE (player.isPlaying());
    const auto again = master.block (2, blockSize);
    EXPECT_LT (worstFadeError (again, 0, scatteredSample, 0, length), 1.0e-4f) << "from its start";
    pumpPostedCalls();
    EXPECT_EQ (scope.service.hitsTo ("Media/clip.wav").size(), 1u) << "not read again";

    master.playToEnd (2, blockSize, length * 2);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getPlayingName(), juce::String());
    player.play (address);
    EXPECT_TRUE (scope.service.waitForHits ("Media/clip.wav", 2)) << "after its end it is read again";
    ASSERT_TRUE (pumpUntil ([&]
                            { return player.isPlaying(); },
                            slowWorkLimitMs));
    player.stop();
}

// Of two quick plays only the second loads, whichever answer arrives last.
TEST (PreviewPlayer, OnlyTheLastOfTwoQuickPlaysLoads)
{
    ServiceScope scope;
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    constexpr int blockSize = 512;
    master.prepare (44100.0, blockSize);
    auto& player = master.player();
    const auto firstClip = [] (int ch, int i)
    { return scatteredSample (ch + 5, i); };
    scope.service.script ("Media/first.wav", { asText (wavBytes (44100.0, 2, 44100, firstClip)), 200, "audio/wav", 500 });

    for (const int secondDelayMs : { 0, 100 })
    {
        SCOPED_TRACE ("second answered after " + std::to_string (secondDelayMs) + " ms");
        scope.service.clearHits();
        scope.service.script ("Media/second.wav", { asText (wavBytes (44100.0, 2, 44100, scatteredSample)), 200, "audio/wav", secondDelayMs });
        PreviewChanges changes (player);
        player.play (juce::URL (scope.mediaLink ("first.wav")));
        ASSERT_TRUE (scope.service.waitForHits ("Media/first.wav", 1));
        player.play (juce::URL (scope.mediaLink ("second.wav")));
        ASSERT_TRUE (pumpUntil ([&]
                                { return player.isPlaying(); },
                                slowWorkLimitMs));

        // The first answer has gone out by the time its connection is closed.
        ASSERT_TRUE (scope.service.waitForOpenConnections (0));
        pumpPostedCalls();
        EXPECT_EQ (player.getPlayingName(), scope.mediaLink ("second.wav"));
        EXPECT_EQ (changes.count, 1) << "one clip loaded";
        EXPECT_LT (worstFadeError (master.block (2, blockSize), 1, scatteredSample, 1, 44100), 1.0e-4f) << "the second clip plays";
        player.stop();
        player.stop();
    }
}

// A block that comes while a clip is being loaded leaves the output and the position alone.
TEST (PreviewPlayer, ABlockDuringALoadLeavesOutputAndPosition)
{
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    constexpr int blockSize = 256;
    constexpr int length = 132300;
    master.prepare (44100.0, blockSize);
    const auto file = writeClipFile ("held.wav", 44100.0, 2, 44100 * 4, scatteredSample);
    master.player().playFile (file.getFullPathName());

    const auto first = master.block (2, blockSize);
    EXPECT_LT (worstFadeError (first, 0, scatteredSample, 0, length), 1.0e-4f);
    {
        // Held by another thread, as a load holds it: the lock is recursive.
        juce::WaitableEvent taken, release;
        std::thread loader ([&]
                            {
                                const juce::ScopedLock held (AudioPlayer::getLock());
                                taken.signal();
                                release.wait(); });
        ASSERT_TRUE (taken.wait (slowWorkLimitMs));
        EXPECT_EQ (previewPeak (master.block (2, blockSize)), 0.0f) << "the master's own output only";
        release.signal();
        loader.join();
    }
    const auto next = master.block (2, blockSize);
    EXPECT_LT (worstFadeError (next, 0, scatteredSample, 0, length, blockSize), 1.0e-4f) << "on from where it was";
    master.player().stop();
    file.deleteFile();
}

// Before preparation every request is ignored; a clip that just ended is not loaded again by
// loadFile, until a stop has forgotten it.
TEST (PreviewPlayer, IgnoresRequestsBeforePreparationAndAnEndedClip)
{
    ServiceScope scope;
    scope.service.script ("Media/early.wav", { asText (wavBytes (44100.0, 1, 4410, scatteredSample)), 200, "audio/wav" });
    const auto file = writeClipFile ("short.wav", 44100.0, 1, 4410, scatteredSample);
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        AudioPlayer unprepared (formats);
        PreviewChanges changes (unprepared);
        unprepared.playFile (file.getFullPathName());
        unprepared.loadFile (file);
        unprepared.play (juce::URL (scope.mediaLink ("early.wav")));
        pumpPostedCalls();
        EXPECT_FALSE (unprepared.isPlaying());
        EXPECT_EQ (changes.count, 0);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        unprepared.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
        EXPECT_EQ (previewPeak (buffer), 0.0f);
    }
    EXPECT_TRUE (scope.service.hitsTo ("Media/early.wav").empty());

    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    master.prepare (44100.0, 512);
    auto& player = master.player();
    player.loadFile (file);
    ASSERT_TRUE (player.isPlaying());
    master.playToEnd (2, 512, 44100);
    ASSERT_FALSE (player.isPlaying());

    player.loadFile (file);
    EXPECT_FALSE (player.isPlaying()) << "the clip that just ended is not loaded again";
    player.playFile (file.getFullPathName());
    EXPECT_FALSE (player.isPlaying()) << "nor started again by asking for it";
    player.stop();
    player.loadFile (file);
    EXPECT_TRUE (player.isPlaying()) << "after a stop it plays again";
    EXPECT_LT (worstFadeError (master.block (2, 512), 1, scatteredSample, 0, 4410), 1.0e-4f) << "mono on both";
    player.stop();
    file.deleteFile();
}

// With two masters in the process one adds the preview: the focused one, else the first.
TEST (PreviewPlayer, OnlyOneMasterMixesThePreview)
{
    PreviewMaster first, second;
    ASSERT_TRUE (first.settled && second.settled);
    constexpr int blockSize = 512;
    constexpr int length = 132300;
    first.prepare (44100.0, blockSize);
    second.prepare (44100.0, blockSize);
    const auto file = writeClipFile ("two masters.wav", 44100.0, 2, 44100 * 4, scatteredSample);
    auto& player = first.player();
    ASSERT_EQ (&player, &second.player());

    player.playFile (file.getFullPathName());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_LT (worstFadeError (first.block (2, blockSize), 0, scatteredSample, 0, length, i * blockSize), 1.0e-4f) << "block " << i;
        EXPECT_EQ (previewPeak (second.block (2, blockSize)), 0.0f) << "block " << i;
    }

    first.plugin().getSharedData()->setFocusedProcessor (&second.plugin());
    EXPECT_LT (worstFadeError (second.block (2, blockSize), 0, scatteredSample, 0, length, 4 * blockSize), 1.0e-4f) << "the focused one";
    EXPECT_EQ (previewPeak (first.block (2, blockSize)), 0.0f);

    // The focused master gone, the first registered one takes over.
    second.processor.reset();
    pumpPostedCalls();
    EXPECT_LT (worstFadeError (first.block (2, blockSize), 0, scatteredSample, 0, length, 5 * blockSize), 1.0e-4f);
    player.stop();
    file.deleteFile();
}

// Whatever a preview's address or answer, nothing plays, nothing breaks, the change message
// comes (for a read) and the next play is served.
TEST (PreviewPlayer, HostilePreviewsPlayNothing)
{
    ServiceScope scope;
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    // A low device rate keeps the bytes read small: the loopback's reads cost more per byte
    // the more of the answer the web stream has buffered.
    constexpr double device = 8000.0;
    master.prepare (device, 512);
    auto& player = master.player();
    auto& library = master.plugin().getSharedData()->getLibraryManager();
    library.getFormatManager().registerFormat (new ChannelLessFormat(), false);
    const int maxRead = player.getMaxReadBytes();
    ASSERT_EQ (maxRead, 10 * 3 * 8000);
    scope.service.script ("Media/good.wav", { asText (wavBytes (44100.0, 2, 4410, scatteredSample)), 200, "audio/wav" });

    Scripted stall { "", 200, "audio/wav", 120000 };
    Scripted trickle { asText (wavBytes (44100.0, 2, 44100 * 3, scatteredSample)), 200, "audio/wav", 0, 0, 64, 200 };
    Scripted dropped { asText (wavBytes (44100.0, 2, 44100, scatteredSample)), 200, "audio/wav" };
    dropped.dropMidBody = true;
    // Twice what is read: enough to be cut, and little enough that the stream's buffering of
    // what the loopback pushes ahead keeps well inside the read's deadline under a sanitizer.
    Scripted huge { "", 200, "audio/wav", 0, (size_t) maxRead * 2 };
    struct Case
    {
        const char* what;
        Scripted answer;
        juce::String address; // empty: the service's "Media/bad.wav"
        bool read = true; // whether the service is asked at all
        bool refusedPort = false;
    };
    const auto localClip = writeClipFile ("local.wav", 44100.0, 2, 4410, scatteredSample);
    const auto elsewhere = "http://127.0.0.2:" + juce::String (scope.service.getPort()) + "/API/Media/bad.wav";
    const Case cases[] = {
        { "a body no format reads", { std::string (5000, 'z'), 200, "audio/wav" } },
        { "an HTML page as audio", { "<html><body>Sign in</body></html>", 200, "audio/mpeg" } },
        { "twice the bytes read (cut)", huge },
        { "a stall", stall },
        { "a trickle", trickle },
        { "a dropped connection", dropped },
        { "a refused port", { "" }, {}, false, true },
        { "a file: address of a clip", { "" }, juce::URL (localClip).toString (false), false },
        { "another scheme", { "" }, "ftp://127.0.0.1:" + juce::String (scope.service.getPort()) + "/API/Media/bad.wav", false },
        { "http to another host", { "" }, elsewhere, false },
        { "a clip without channels", { ChannelLessFormat::magic, 200, "audio/wav" } },
        { "a clip without samples", { asText (wavBytes (44100.0, 2, 0, scatteredSample)), 200, "audio/wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        scope.service.clearHits();
        scope.service.script ("Media/bad.wav", c.answer);
        if (c.refusedPort)
            ASSERT_TRUE (API_Adaptor::setServiceAddress (LoopbackService::refusedBase()));
        const auto address = c.address.isNotEmpty() ? c.address : API_Adaptor::getServiceAddress() + "Media/bad.wav";

        PreviewChanges changes (player);
        const auto began = juce::Time::getMillisecondCounter();
        player.play (juce::URL (address));
        // Its bound: the connection's time-out, then the read's allowance.
        const int boundMs = AudioPlayer::connectTimeoutMs + API_Adaptor::readAllowanceMs;
        EXPECT_TRUE (pumpUntil ([&]
                                { return changes.count > 0; },
                                boundMs + slowWorkLimitMs));
        EXPECT_LT ((int) (juce::Time::getMillisecondCounter() - began), boundMs + slowWorkLimitMs);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (previewPeak (master.block (2, 512)), 0.0f);
        if (c.refusedPort)
            API_Adaptor::setServiceAddress (scope.service.base());
        EXPECT_EQ (scope.service.hitsTo ("Media/bad.wav").size(), c.read ? 1u : 0u);
        if (c.answer.bodyBytes > 0)
            EXPECT_EQ (player.getLoadedBytes(), (size_t) maxRead) << "cut before decoding";

        player.play (juce::URL (scope.mediaLink ("good.wav")));
        EXPECT_TRUE (pumpUntil ([&]
                                { return player.isPlaying(); },
                                slowWorkLimitMs))
            << "the next play is served";
        player.stop();
        player.stop();
        pumpPostedCalls(); // its change message, before the next case counts
    }

    // A local file without samples does not play either.
    const auto empty = writeClipFile ("empty.wav", 44100.0, 2, 0, scatteredSample);
    player.playFile (empty.getFullPathName());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (previewPeak (master.block (2, 512)), 0.0f);
    scope.service.releaseDelays();
    empty.deleteFile();
    localClip.deleteFile();
}

// Whatever a preview holds, what reaches the master's output is finite and within full scale;
// a rate too low to be a preview does not play, and says so, from a file or from the web.
TEST (PreviewPlayer, LoudBrokenAndSlowPreviewsReachTheOutputBounded)
{
    ServiceScope scope;
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    constexpr double device = 48000.0;
    constexpr int blockSize = 512;
    master.prepare (device, blockSize);
    auto& player = master.player();
    const int maxClip = player.getMaxClipSamples();

    const ClipSignal loud = [] (int, int i)
    { return i % 2 == 0 ? 1000.0f : -1000.0f; };
    const ClipSignal broken = [] (int ch, int i)
    {
        switch (i % 4)
        {
            case 0:
                return std::numeric_limits<float>::infinity();
            case 1:
                return std::numeric_limits<float>::quiet_NaN();
            case 2:
                return -std::numeric_limits<float>::infinity();
        }
        return scatteredSample (ch, i);
    };
    const struct
    {
        const char* what;
        double rate;
        int samples;
        ClipSignal signal;
        bool plays;
    } cases[] = {
        { "samples of 1000", 48000.0, 48000, loud, true },
        { "infinities and NaNs", 48000.0, 48000, broken, true },
        { "loud and resampled", 44100.0, 44100, loud, true },
        { "the lowest rate", 8000.0, 8000 * 4, scatteredSample, true },
        // 288 KB of float samples at 50 Hz would last 24 minutes, resampled to 48 kHz 544 MB.
        { "50 Hz", 50.0, 72000, scatteredSample, false },
        { "4 Hz", 4.0, 72000, scatteredSample, false },
        { "just below the lowest rate", 7999.0, 8000, scatteredSample, false },
    };

    for (const auto& c : cases)
        for (const bool web : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (web ? ", from the web" : ", from a file"));
            const auto bytes = wavBytes (c.rate, 1, c.samples, c.signal);
            showDisplayWindow ("before");
            ASSERT_TRUE (pumpUntil ([]
                                    { return getLastDisplayWindowText() == "before"; }));
            player.stop();
            player.stop();
            pumpPostedCalls(); // the last case's change messages, before this one counts
            PreviewChanges changes (player);
            const auto file = writeClipFile ("hostile.wav", c.rate, 1, c.samples, c.signal);
            if (web)
            {
                scope.service.script ("Media/hostile.wav", { asText (bytes), 200, "audio/wav" });
                player.play (juce::URL (scope.mediaLink ("hostile.wav")));
                ASSERT_TRUE (pumpUntil ([&]
                                        { return changes.count > 0; },
                                        slowWorkLimitMs));
            }
            else
            {
                player.playFile (file.getFullPathName());
            }
            EXPECT_EQ (player.isPlaying(), c.plays);

            const auto out = master.playToEnd (2, blockSize, maxClip * 2);
            EXPECT_LE (out.getNumSamples(), (maxClip + blockSize - 1) / blockSize * blockSize) << "three seconds at most";
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
            {
                const auto* samples = out.getReadPointer (ch);
                EXPECT_TRUE (std::all_of (samples, samples + out.getNumSamples(), [] (float s)
                                          { return std::isfinite (s) && std::abs (s) <= 1.0f; }))
                    << "channel " << ch;
            }
            if (c.plays)
                EXPECT_GT (previewPeak (out), 0.1f) << "it does play";
            else
                EXPECT_TRUE (pumpUntil ([]
                                        { return getLastDisplayWindowText() == "Preview Cannot Play"; }));
            file.deleteFile();
        }
}
