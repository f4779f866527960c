#include "sampler/AudioClip.h"
#include "core/shared/Notices.h"
#include "core/shared/SharedConstants.h"
#include "sampler/AudioClipTestSupport.h"
#include "support/MessagePump.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

namespace
{
using namespace tamberlo::test;

constexpr double fileRate = 44100.0;

class AudioClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tamberlo-clip-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File audioFile (const juce::String& name, const juce::AudioBuffer<float>& samples, int bits = 24, double rate = fileRate)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeAudio (file, samples, rate, bits)) << name;
        return file;
    }

    juce::File bytesFile (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile (name);
        // JUCE deletes a file replaced with nothing.
        EXPECT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File mp3File (const juce::String& name, const juce::AudioBuffer<float>& samples)
    {
        const auto wav = audioFile (name + ".source.wav", samples, 16);
        auto mp3 = folder.getChildFile (name);
        EXPECT_TRUE (encodeMp3 (wav, mp3)) << "lame could not encode " << name;
        return mp3;
    }

    // Loads on the loader thread, the way the player does, and waits for it to finish.
    static bool loadAndWait (AudioClip& clip, const juce::File& file)
    {
        clip.loadFile (file, false);
        return pumpUntil ([&] { return ! clip.isThreadRunning(); }, 20000);
    }

    juce::File folder;
};

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}
} // namespace

// Every listed format loads, whatever the case of its extension and whatever extension the
// content comes under; a mono file fills both channels.
TEST_F (AudioClipTest, ListedFormatsLoadByTheirContent)
{
    ASSERT_TRUE (lameIsInstalled()) << "the MP3 fixtures need Debian's lame (apt-get install lame)";
    const auto samples = stereoSine (8000, 1000.0, fileRate);
    juce::AudioBuffer<float> mono (1, 8000);
    mono.copyFrom (0, 0, samples, 0, 0, 8000);
    const auto flacInsideWav = folder.getChildFile ("flac-inside.wav");
    ASSERT_TRUE (audioFile ("real.flac", samples, 24).copyFileTo (flacInsideWav));

    struct Case
    {
        juce::File file;
        bool exact; // lossless
    };
    const Case cases[] = {
        { audioFile ("a.wav", samples, 32), true },
        { audioFile ("b.AIFF", samples, 24), true },
        { audioFile ("c.Flac", samples, 24), true },
        { audioFile ("d.aif", mono, 24), true },
        { mp3File ("e.MP3", samples), false },
        { audioFile ("wav-inside.mp3", samples, 24), true },
        { flacInsideWav, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        AudioClip clip;
        clip.setSampleRate ((float) fileRate);
        ASSERT_TRUE (loadAndWait (clip, c.file));
        EXPECT_FALSE (clip.loading.load());
        EXPECT_EQ (clip.getPath(), c.file.getFullPathName());
        const auto loaded = clip.copyBuffer();
        ASSERT_EQ (loaded.getNumChannels(), 2);
        if (c.exact)
        {
            ASSERT_EQ (loaded.getNumSamples(), 8000);
            const bool isMono = c.file.getFileName() == "d.aif";
            for (int i = 0; i < 8000; ++i)
            {
                ASSERT_EQ (loaded.getSample (0, i), samples.getSample (0, i)) << i;
                ASSERT_EQ (loaded.getSample (1, i), isMono ? samples.getSample (0, i) : samples.getSample (1, i)) << i;
            }
        }
        else
        {
            // The encoder adds its delay and padding: about the same length, and loud.
            EXPECT_NEAR (loaded.getNumSamples(), 8000, 3000);
            EXPECT_GT (loaded.getRMSLevel (0, 0, loaded.getNumSamples()), 0.2f);
        }
        EXPECT_FLOAT_EQ (clip.getProgress(), 1.0f);
    }
}

// Hostile files, one per row: nothing crashes, the loader ends with loading false, a notice
// names the file and the reason, and the previous clip, its path and its peaks stay.
TEST_F (AudioClipTest, HostileFilesKeepThePreviousClipAndSayWhy)
{
    ASSERT_TRUE (lameIsInstalled()) << "the MP3 fixtures need Debian's lame (apt-get install lame)";

    const auto truncated = [this] (const juce::String& name, const juce::File& whole)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (whole.loadFileAsData (bytes));
        bytes.setSize (bytes.getSize() / 2);
        return bytesFile (name, bytes);
    };
    const auto noise = stereoSine (44100, 3000.0, fileRate, 0.9f, false);

    struct Case
    {
        juce::File file;
        const char* reason;
    };
    const Case cases[] = {
        { truncated ("truncated.wav", audioFile ("whole.wav", noise, 16)), "ends before" },
        { truncated ("truncated.flac", audioFile ("whole.flac", noise, 24)), "ends before" },
        { truncated ("truncated.mp3", mp3File ("whole.mp3", noise)), "ends before" },
        { bytesFile ("empty.wav", {}), "not a WAV" },
        { bytesFile ("no-frames.wav", handMadeWav ({}, 0)), "no audio" },
        { bytesFile ("text.wav", juce::MemoryBlock ("just some words, not audio", 26)), "not a WAV" },
        { bytesFile ("text.mp3", juce::MemoryBlock ("just some words, not audio", 26)), "not a WAV" },
        { bytesFile ("huge-data.wav", handMadeWav ({ 2, 44100, 16, 0xFFFFFFFFu }, 1000)), "ends before" },
        { bytesFile ("no-channels.wav", handMadeWav ({ 0, 44100, 16, 4000 }, 1000)), "not a WAV" },
        { bytesFile ("many-channels.wav", handMadeWav ({ 65535, 44100, 16, 4000 }, 1000)), "channel count of" },
        { bytesFile ("rate-zero.wav", handMadeWav ({ 2, 0, 16 }, 1000)), "not a WAV" },
        { bytesFile ("rate-4ghz.wav", handMadeWav ({ 2, 4000000000u, 16 }, 1000)), "not a WAV" },
        { bytesFile ("rate-1ghz.wav", handMadeWav ({ 2, 1000000000u, 16 }, 1000)), "sample rate of 1000000000" },
    };

    const auto previousFile = audioFile ("previous.wav", stereoSine (20000, 440.0, fileRate), 24);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        AudioClip clip;
        clip.setSampleRate ((float) fileRate);
        ASSERT_TRUE (clip.loadFile (previousFile, true));
        clip.buildPeakTable (512.0f);
        const auto previous = clip.copyBuffer();
        const auto level = clip.getPeakLevel (4096, 512, -1);
        ASSERT_GT (level, 0.0f);

        ASSERT_TRUE (loadAndWait (clip, c.file));
        EXPECT_FALSE (clip.loading.load());
        EXPECT_TRUE (pumpUntil ([&] { return getLastDisplayWindowText().contains (c.file.getFileName()); }));
        EXPECT_TRUE (getLastDisplayWindowText().contains (c.reason)) << getLastDisplayWindowText();

        EXPECT_EQ (clip.getPath(), previousFile.getFullPathName());
        EXPECT_TRUE (sameSamples (clip.copyBuffer(), previous));
        EXPECT_EQ (clip.getPeakStep(), 512.0f);
        EXPECT_EQ (clip.getPeakLevel (4096, 512, -1), level);
    }
}

// The round trip: 3000 samples written as WAV (32-bit), AIFF and FLAC (24-bit) read back
// equal, whatever the case of the extension; any other extension is written as FLAC under
// a ".flac" name, and a rewrite replaces the old file.
TEST_F (AudioClipTest, WrittenClipsReadBackEqual)
{
    const auto samples = stereoSine (3000, 1000.0, fileRate);
    AudioClip clip;
    clip.setSampleRate ((float) fileRate);
    ASSERT_TRUE (clip.loadFile (audioFile ("source.wav", samples, 32), true));

    struct Case
    {
        const char* name;
        const char* written;
        const char* format;
        unsigned int bits;
    };
    const Case cases[] = {
        { "take.wav", "take.wav", "WAV file", 32 },
        { "TAKE2.WAV", "TAKE2.WAV", "WAV file", 32 },
        { "take.aif", "take.aif", "AIFF file", 24 },
        { "take.AIFF", "take.AIFF", "AIFF file", 24 },
        { "take.flac", "take.flac", "FLAC file", 24 },
        { "take.ogg", "take.flac", "FLAC file", 24 },
        { "sub/take", "sub/take.flac", "FLAC file", 24 },
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = folder.getChildFile (c.name);
        const auto written = folder.getChildFile (c.written);
        for (int pass = 0; pass < 2; ++pass) // the second replaces the first
            ASSERT_TRUE (clip.writeToFile (target));
        EXPECT_EQ (clip.getPath(), written.getFullPathName());

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (written));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), juce::String (c.format));
        EXPECT_EQ (reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->lengthInSamples, 3000);
        EXPECT_EQ (reader->sampleRate, fileRate);

        AudioClip back;
        back.setSampleRate ((float) fileRate);
        ASSERT_TRUE (back.loadFile (written, true));
        EXPECT_TRUE (sameSamples (back.copyBuffer(), samples));
    }
    // Nothing but the written files is left behind.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*.tmp*").size(), 0);
}

// A file at another rate is converted through the reader: 44100 samples at 44.1 kHz into a
// 48 kHz clip give ceil (48000 x 44100 / 44100) = 48000 samples, and 1 kHz stays 1 kHz.
TEST_F (AudioClipTest, RateConversionKeepsPitchAndDuration)
{
    const auto file = audioFile ("tone.flac", stereoSine (44100, 1000.0, fileRate), 24);
    AudioClip clip;
    clip.setSampleRate (48000.0f);
    ASSERT_TRUE (clip.loadFile (file, true));
    const auto loaded = clip.copyBuffer();
    ASSERT_EQ (loaded.getNumSamples(), 48000);

    constexpr int order = 14;
    const auto spectrum = amplitudeSpectrum (loaded.getReadPointer (0) + 10000, order);
    const auto width = binWidth (48000.0, order);
    EXPECT_NEAR (peakBin (spectrum) * width, 1000.0, width);
    // The level passes: a sine of amplitude 0.5 has an RMS of 0.5 / sqrt 2.
    EXPECT_NEAR (loaded.getRMSLevel (0, 10000, 30000), 0.5f / std::sqrt (2.0f), 0.005f);
}

// A change of rate while a file is still being read reads that file at the new rate: a host
// that activates straight after restoring a project must not lose the clip being loaded.
TEST_F (AudioClipTest, RateChangeDuringALoadReadsTheFileAtTheNewRate)
{
    constexpr int seconds = 30;
    const auto file = audioFile ("long.flac", stereoSine (seconds * 44100, 1000.0, fileRate), 24);
    AudioClip clip;
    clip.setSampleRate ((float) fileRate);
    ASSERT_TRUE (clip.loadFile (file, false));
    ASSERT_TRUE (clip.isThreadRunning()) << "the load ended before the change of rate";
    clip.convertToRate (88200.0f);
    ASSERT_TRUE (pumpUntil ([&] { return ! clip.loading.load() && ! clip.isThreadRunning(); }, slowWorkLimitMs));
    EXPECT_EQ (clip.getPath(), file.getFullPathName());
    EXPECT_EQ (clip.getNumSamples(), seconds * 88200);
}

// Ends are ramped over 10 ms only where the end sample is not 0, and only on a clip of at
// least 20 ms (882 samples at 44.1 kHz).
TEST_F (AudioClipTest, DeclickOnlyWhereAnEndClicks)
{
    constexpr int n = 441;
    struct Case
    {
        const char* what;
        int length;
        bool zeroFirst, zeroLast;
        bool rampIn, rampOut;
    };
    const Case cases[] = {
        { "both ends loud", 2000, false, false, true, true },
        { "both ends silent", 2000, true, true, false, false },
        { "only the end loud", 2000, true, false, false, true },
        { "exactly 20 ms", 882, false, false, true, true },
        { "shorter than 20 ms", 881, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> samples (2, c.length);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (samples.getWritePointer (ch), 0.5f, c.length);
        if (c.zeroFirst)
            samples.clear (0, 1);
        if (c.zeroLast)
            samples.clear (c.length - 1, 1);

        AudioClip clip;
        clip.setSampleRate ((float) fileRate);
        ASSERT_TRUE (clip.loadFile (audioFile ("edge.wav", samples, 32), true));
        const auto loaded = clip.copyBuffer();

        // A ramp from 0 to 1 over n samples gives sample i the gain i / n (summed in floats).
        constexpr float tolerance = 1.0e-5f;
        EXPECT_NEAR (loaded.getSample (0, 1), c.rampIn ? 0.5f / n : samples.getSample (0, 1), tolerance);
        EXPECT_NEAR (loaded.getSample (1, n / 2), c.rampIn ? 0.5f * (n / 2) / n : 0.5f, tolerance);
        EXPECT_NEAR (loaded.getSample (0, c.length - n), c.rampOut ? 0.5f : samples.getSample (0, c.length - n), tolerance);
        EXPECT_NEAR (loaded.getSample (0, c.length - 2), c.rampOut ? 0.5f * 2.0f / n : 0.5f, tolerance);
    }
}

// The peak table only gets finer: 512, then drawing at 256 rebuilds at 256, then 1024 keeps
// 256. Levels are RMS per step; -1 averages the channels; outside the clip reads 0.
TEST_F (AudioClipTest, PeakTableOnlyRefines)
{
    // Left 0.5, right 0.25, the end samples 0 so no ramp.
    juce::AudioBuffer<float> samples (2, 10000);
    juce::FloatVectorOperations::fill (samples.getWritePointer (0), 0.5f, 10000);
    juce::FloatVectorOperations::fill (samples.getWritePointer (1), 0.25f, 10000);
    samples.clear (0, 1);
    samples.clear (9999, 1);

    AudioClip clip;
    clip.setSampleRate ((float) fileRate);
    EXPECT_EQ (clip.getPeakLevel (0, 512, 0), 0.0f) << "no clip";
    ASSERT_TRUE (clip.loadFile (audioFile ("level.wav", samples, 32), true));

    struct Step
    {
        int samplesPerPixel;
        float tableStep;
    };
    for (const auto& s : { Step { 512, 512.0f }, Step { 256, 256.0f }, Step { 1024, 256.0f } })
    {
        SCOPED_TRACE (s.samplesPerPixel);
        // Columns away from the ends: m = spp / step + 3 entries, each RMS / m.
        EXPECT_NEAR (clip.getPeakLevel (4096, s.samplesPerPixel, 0), 0.5f, 1.0e-5f);
        EXPECT_NEAR (clip.getPeakLevel (4096, s.samplesPerPixel, 1), 0.25f, 1.0e-5f);
        EXPECT_NEAR (clip.getPeakLevel (4096, s.samplesPerPixel, -1), 0.375f, 1.0e-5f);
        EXPECT_EQ (clip.getPeakStep(), s.tableStep);
    }
    EXPECT_EQ (clip.getPeakLevel (10001, 256, 0), 0.0f);
    EXPECT_EQ (clip.getPeakLevel (-1, 256, 0), 0.0f);

    // A fresh clip's first update uses steps of 512.
    AudioClip other;
    other.setSampleRate ((float) fileRate);
    ASSERT_TRUE (other.loadFile (folder.getChildFile ("level.wav"), true));
    other.updatePeaks (0, 10000);
    EXPECT_EQ (other.getPeakStep(), 512.0f);
    EXPECT_NEAR (other.getPeakLevel (4096, 512, 0), 0.5f, 1.0e-5f);
}

// The state names the clip's file as "path" and "fileToLoad"; "path" wins on load, stored
// backslashes become this platform's separator, a missing file falls back to the child
// "AudioClip"'s path and else clears the clip; an empty text keeps the clip.
TEST_F (AudioClipTest, StateNamesTheFileAndPathWins)
{
    const auto a = audioFile ("a.wav", stereoSine (3000, 500.0, fileRate), 24);
    const auto b = audioFile ("b.wav", stereoSine (4000, 500.0, fileRate), 24);

    AudioClip clip;
    juce::ValueTree empty ("samplePlayer");
    clip.saveState (empty);
    EXPECT_EQ (empty["path"].toString(), "");
    EXPECT_FALSE (empty.hasProperty ("fileToLoad"));

    ASSERT_TRUE (clip.loadFile (a, true));
    juce::ValueTree saved ("samplePlayer");
    clip.saveState (saved);
    EXPECT_EQ (saved["path"].toString(), a.getFullPathName());
    EXPECT_EQ (saved["fileToLoad"].toString(), a.getFullPathName());

    const auto loadedPath = [&] (juce::ValueTree tree)
    {
        AudioClip target;
        EXPECT_TRUE (target.loadFile (b, true));
        target.loadState (tree);
        EXPECT_TRUE (pumpUntil ([&] { return ! target.isThreadRunning(); }));
        return std::make_pair (target.getPath(), target.getNumSamples());
    };

    juce::ValueTree both ("samplePlayer");
    both.setProperty ("fileToLoad", b.getFullPathName(), nullptr);
    both.setProperty ("path", a.getFullPathName().replace ("/", "\\"), nullptr);
    EXPECT_EQ (loadedPath (both), std::make_pair (a.getFullPathName(), 3000));

    juce::ValueTree fallback ("samplePlayer");
    fallback.setProperty ("path", folder.getChildFile ("gone.wav").getFullPathName(), nullptr);
    juce::ValueTree child ("AudioClip");
    child.setProperty ("path", a.getFullPathName(), nullptr);
    fallback.appendChild (child, nullptr);
    EXPECT_EQ (loadedPath (fallback), std::make_pair (a.getFullPathName(), 3000));

    juce::ValueTree missing ("samplePlayer");
    missing.setProperty ("path", folder.getChildFile ("gone.wav").getFullPathName(), nullptr);
    EXPECT_EQ (loadedPath (missing), std::make_pair (juce::String(), 0));

    juce::ValueTree blank ("samplePlayer");
    blank.setProperty ("path", "", nullptr);
    EXPECT_EQ (loadedPath (blank), std::make_pair (b.getFullPathName(), 4000));
}

// Loading the loaded file does nothing; a missing file clears the clip; a relative path is
// not taken.
TEST_F (AudioClipTest, LoadedMissingAndRelativeFiles)
{
    const auto a = audioFile ("a.wav", stereoSine (3000, 500.0, fileRate), 24);
    AudioClip clip;
    ASSERT_TRUE (clip.loadFile (a, true));
    clip.buildPeakTable (256.0f);

    EXPECT_TRUE (clip.loadFile (a, false));
    EXPECT_FALSE (clip.isThreadRunning());
    EXPECT_FALSE (clip.loading.load());
    EXPECT_EQ (clip.getPeakStep(), 256.0f);

    EXPECT_FALSE (clip.loadPath ("a.wav"));
    EXPECT_EQ (clip.getPath(), a.getFullPathName());

    EXPECT_FALSE (clip.loadFile (folder.getChildFile ("gone.wav"), false));
    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_EQ (clip.getPath(), "");
    EXPECT_EQ (clip.getPeakStep(), 0.0f);
    EXPECT_FALSE (clip.loading.load());
}

// The store's "_p.mp3" preview goes only when its own clip has loaded from the media cache;
// a user's file of that name elsewhere, and the preview of a clip that failed, stay.
TEST_F (AudioClipTest, OnlyTheLoadedClipsCachedPreviewIsDeleted)
{
    const auto cache = SharedConstants::mediaCacheFolder().getChildFile ("7").getChildFile ("pack");
    ASSERT_TRUE (cache.createDirectory());
    const auto samples = stereoSine (3000, 500.0, fileRate);

    struct Case
    {
        juce::File clipFile;
        bool loads, previewGoes;
    };
    const Case cases[] = {
        { cache.getChildFile ("drum.wav"), true, true },
        { folder.getChildFile ("drum.wav"), true, false },
        { cache.getChildFile ("broken.wav"), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clipFile.getFullPathName());
        if (c.loads)
            ASSERT_TRUE (writeAudio (c.clipFile, samples, fileRate, 24));
        else
            ASSERT_TRUE (c.clipFile.replaceWithText ("not audio"));
        const auto preview = c.clipFile.getSiblingFile (c.clipFile.getFileNameWithoutExtension() + "_p.mp3");
        ASSERT_TRUE (preview.replaceWithText ("preview"));
        const auto other = c.clipFile.getSiblingFile ("other_p.mp3");
        ASSERT_TRUE (other.replaceWithText ("another clip's preview"));

        AudioClip clip;
        EXPECT_EQ (clip.loadFile (c.clipFile, true), c.loads);
        EXPECT_EQ (preview.existsAsFile(), ! c.previewGoes);
        EXPECT_TRUE (other.existsAsFile());
    }
    cache.deleteRecursively();
}
