/*
 * Checks how wavetable grids are rendered, from formulas and from WAV files, and how the manager
 * queues, renders and publishes them on its thread. The rendering tests call the static render
 * functions directly and judge the rows by a separate DFT, by comparison with a computed sine, or
 * sample by sample. The threaded tests go through the manager instead: a request enters the queue,
 * the render thread works on it, and the finished grid replaces the default sine in lookups. Queue
 * lengths are read before the thread starts or once nothing is left to render, so they do not
 * depend on timing. Thread starts and change messages arrive through the message thread, so those
 * tests must pump it while they wait.
 */
#include "parameters/WavetableManager.h"
#include "support/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr int frameLength = WavetableGrid::defaultSamplesPerFrame;
constexpr int nyquist = frameLength / 2;

// Magnitudes of bins 0..nyquist of one row, by a direct DFT in double precision, so the
// measurement shares nothing with the renderer's FFT.
std::vector<double> spectrumOf (const float* row)
{
    // Built on the first call and shared by later ones; entry i is one step of i / N of a turn,
    // clockwise.
    static const auto twiddles = []
    {
        std::vector<std::complex<double>> t ((size_t) frameLength);
        for (int i = 0; i < frameLength; ++i)
            t[(size_t) i] = std::polar (1.0, -juce::MathConstants<double>::twoPi * i / frameLength);
        return t;
    }();

    std::vector<double> magnitudes ((size_t) nyquist + 1);
    for (int k = 0; k <= nyquist; ++k)
    {
        std::complex<double> sum;
        // The twiddle angle repeats every N steps, so k * j is reduced modulo N to index the
        // table: k = 3, j = 1000 gives 3000, which reads entry 952 when N is 2048.
        for (int j = 0; j < frameLength; ++j)
            sum += (double) row[j] * twiddles[(size_t) ((k * j) % frameLength)];
        magnitudes[(size_t) k] = std::abs (sum);
    }
    return magnitudes;
}

double toDb (double ratio)
{
    // The floor keeps a silent bin from giving log of 0; it reads as -600 dB instead.
    return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-30));
}

double peakOf (const std::vector<double>& spectrum)
{
    return *std::max_element (spectrum.begin(), spectrum.end());
}

WavetableGrid renderFormula (int waveType)
{
    // A failed render is recorded but does not end the test, and the grid is returned either way.
    // The empty callback means nothing asks the render to stop.
    WavetableGrid grid;
    EXPECT_TRUE (WavetableManager::renderAlgorithmic (waveType, grid, {}));
    return grid;
}

// Sample i must be sin (2 pi i / N) at unit gain, so a row with the right shape but another phase
// or level fails too.
bool isSineRow (const float* row, float tolerance)
{
    for (int i = 0; i < frameLength; ++i)
        if (std::abs (row[i] - (float) std::sin (juce::MathConstants<double>::twoPi * i / frameLength)) > tolerance)
            return false;
    return true;
}

juce::File writeWav (const juce::String& name, int numSamples, const std::function<float (int)>& sample)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // A file output stream appends to a file that exists, so a leftover from an earlier run has to
    // go first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, sample (i));

    juce::WavAudioFormat wav;
    // 32 bits makes JUCE store floats, which lets a test compare samples read back for exact
    // equality. The writer owns the stream and finishes the file when it goes out of scope on
    // return, before the caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 32, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

// Change listeners are called on the message thread, the one these tests pump, so a plain int is
// enough for the count.
struct PublishCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    int messages = 0;
};
} // namespace

TEST (WavetableManager, UnknownNamesGiveTheOneFrameSine)
{
    WavetableManager manager;
    const auto grid = manager.getGrid ("never requested");
    ASSERT_NE (grid, nullptr);
    EXPECT_TRUE (grid->ready);
    EXPECT_EQ (grid->numFrames, 1);
    EXPECT_EQ (grid->samplesPerFrame, frameLength);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
        EXPECT_TRUE (isSineRow (grid->getRow (level, 0), 1.0e-6f)) << "level " << level;
    EXPECT_EQ (grid, manager.getDefaultGrid());
    // The default sine only stands in: it does not count as the published grid of wave type 0,
    // though that is a sine as well.
    EXPECT_EQ (manager.findPublished (0), nullptr);
}

TEST (WavetableManagerThreads, ARequestIsQueuedOnceRenderedOnceAndAnnounced)
{
    WavetableManager manager;
    PublishCounter counter;
    manager.addChangeListener (&counter);

    manager.requestAlgorithmic (2);
    manager.requestAlgorithmic (2);
    EXPECT_EQ (manager.getNumQueued(), 1) << "a duplicate request is dropped";

    manager.startThread();
    // Waits for both, since the grid can be found before its change message has been delivered.
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return manager.findPublished (2) != nullptr && counter.messages > 0; },
                                            tamberlo::test::slowWorkLimitMs));
    const auto grid = manager.getGrid ("ALG_2");
    EXPECT_NE (grid, manager.getDefaultGrid());
    EXPECT_TRUE (grid->ready);
    EXPECT_EQ (grid->numFrames, WavetableManager::algorithmicFrames);
    EXPECT_EQ (manager.findPublished (2)->get(), grid.get());

    manager.requestAlgorithmic (2);
    EXPECT_EQ (manager.getNumQueued(), 0) << "a rendered name is not queued again";
    // Gives a second change message, had the repeated request caused one, the chance to arrive
    // before the count is checked.
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    EXPECT_EQ (counter.messages, 1);
    EXPECT_EQ (manager.getGrid ("ALG_2"), grid);

    // The counter is declared after the manager and so destroyed before it; left registered, it
    // would leave the manager a dangling listener.
    manager.removeChangeListener (&counter);
}

TEST (WavetableManagerThreads, StartsOnceThroughTheMessageThreadAndStopsCooperatively)
{
    WavetableManager manager;
    manager.startWhenSafe();
    manager.startWhenSafe();
    EXPECT_FALSE (manager.isThreadRunning()) << "the start waits for the message thread";
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return manager.isThreadRunning(); },
                                            tamberlo::test::slowWorkLimitMs));

    // A stop while a grid renders lets the render notice and leaves that grid unpublished.
    manager.requestAlgorithmic (3);
    manager.stopRendering();
    EXPECT_FALSE (manager.isThreadRunning());

    manager.startWhenSafe();
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return manager.isThreadRunning(); },
                                            tamberlo::test::slowWorkLimitMs));
    manager.requestAlgorithmic (3);
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return manager.findPublished (3) != nullptr; },
                                            tamberlo::test::slowWorkLimitMs));
    // findPublished gives a pointer to the shared pointer, hence two dereferences. The reference
    // owns nothing and relies on the manager keeping the grid.
    const auto& grid = **manager.findPublished (3);
    EXPECT_NE (grid.getRow (WavetableGrid::numLevels - 1, WavetableManager::algorithmicFrames - 1)[frameLength / 4], 0.0f)
        << "the published grid is whole";
}

TEST (WavetableManager, ARenderStoppedEarlyReportsIt)
{
    WavetableGrid grid;
    int checks = 0;
    // The callback first answers true on its 71st call, so a total of exactly 71 also shows that
    // the render stops at the first true and does not ask again.
    EXPECT_FALSE (WavetableManager::renderAlgorithmic (4, grid, [&]
                                                       { return ++checks > 70; }));
    EXPECT_EQ (checks, 71) << "asked before every frame and every level pass";
}

// Level k keeps harmonics up to F = 1024 / 2^k unchanged and nothing from F + G on, with
// G = F / 2 held within 4..64; measured on the skew extremes and the centre of each shape.
TEST (WavetableGrid, LevelsKeepTheirBandAndNothingAboveIt)
{
    for (const int waveType : { 1, 2, 3, 4 })
    {
        const auto grid = renderFormula (waveType);
        for (const int frame : { 0, 32, 64 })
        {
            const auto base = spectrumOf (grid.getRow (0, frame));
            // Both limits are measured from level 0 of the same frame, so the loudness of a shape
            // does not affect them.
            const auto reference = peakOf (base);

            for (int level = 1; level < WavetableGrid::numLevels; ++level)
            {
                SCOPED_TRACE ("type " + juce::String (waveType) + ", frame " + juce::String (frame) + ", level " + juce::String (level));
                const int keep = nyquist >> level;
                // Level 1 keeps 512 harmonics and fades over 64, so silence is required from 576;
                // level 5 keeps 32, fades over 16 and is silent from 48; level 10 keeps 1, and the
                // lower limit of 4 puts silence at 5.
                const int fade = juce::jlimit (4, 64, keep / 2);
                const auto band = spectrumOf (grid.getRow (level, frame));

                double worstKept = 0.0, loudestCut = -400.0;
                // Harmonics more than 90 dB below the peak are skipped: a ratio of two near-zero
                // bins would measure rounding noise, not the filter.
                for (int m = 1; m <= keep; ++m)
                    if (toDb (base[(size_t) m] / reference) > -90.0)
                        worstKept = juce::jmax (worstKept, std::abs (toDb (band[(size_t) m] / base[(size_t) m])));
                // Bins between keep and keep + fade are in neither loop, as the fade may leave
                // them at any strength.
                for (int m = keep + fade; m <= nyquist; ++m)
                    loudestCut = juce::jmax (loudestCut, toDb (band[(size_t) m] / reference));

                EXPECT_LT (worstKept, 0.01) << "dB off level 0 within the band";
                EXPECT_LT (loudestCut, -100.0) << "dB above the band";
            }
        }
    }
}

TEST (WavetableGrid, SineCentreFrameIsPureAndSquareHasNoDC)
{
    const auto sine = renderFormula (0);
    const auto spectrum = spectrumOf (sine.getRow (0, 32));
    // A unit sine puts N / 2 into its bin.
    EXPECT_NEAR (toDb (spectrum[1] / (frameLength / 2)), 0.0, 0.01);
    for (int m = 2; m <= nyquist; ++m)
        ASSERT_LT (toDb (spectrum[(size_t) m] / spectrum[1]), -100.0) << "harmonic " << m;

    const auto square = renderFormula (4);
    for (int frame = 0; frame < WavetableManager::algorithmicFrames; ++frame)
    {
        // The mean of a row is its bin 0 divided by N, so a plain sum finds the DC of each frame
        // without a DFT.
        double sum = 0.0;
        const auto* row = square.getRow (0, frame);
        for (int i = 0; i < frameLength; ++i)
            sum += row[i];
        ASSERT_NEAR (sum / frameLength, 0.0, 1.0e-5) << "frame " << frame;
    }
}

TEST (WavetableGrid, FileGridsCutWholeFrames)
{
    // The period of 100 does not divide the frame length, so frames start at different points:
    // frame 0 at -1, frame 1 at sample 2048, which is -0.04. A frame cut at the wrong offset would
    // therefore show.
    const auto ramp = [] (int i)
    { return (float) ((i % 100) / 50.0 - 1.0); };
    struct Case
    {
        const char* name;
        int samples;
        int frames;
    };
    // 5000 samples hold two frames of 2048 and the last 904 are dropped; a million would hold 488,
    // but the count stops at 256.
    const Case cases[] = { { "5000 samples", 5000, 2 }, { "one short of a frame", 2047, 1 }, { "a million samples", 1000000, 256 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeWav ("wavetable-" + juce::String (c.samples) + ".wav", c.samples, ramp);
        WavetableGrid grid;
        EXPECT_TRUE (WavetableManager::renderFromFile (file, grid, {}));
        // An assertion rather than an expectation, because the row reads below index by this frame
        // count.
        ASSERT_EQ (grid.numFrames, c.frames);
        ASSERT_EQ ((int) grid.data.size(), WavetableGrid::numLevels * c.frames * frameLength);

        if (c.samples < frameLength)
        {
            EXPECT_TRUE (isSineRow (grid.getRow (0, 0), 1.0e-6f)) << "too short: the sine grid";
            continue;
        }

        // Level 0 is the file itself; level k keeps harmonics up to 1024 / 2^k, no DC, no Nyquist.
        const int lastFrame = c.frames - 1;
        const auto* level0 = grid.getRow (0, lastFrame);
        for (int i = 0; i < frameLength; ++i)
            ASSERT_EQ (level0[i], ramp (lastFrame * frameLength + i));

        for (const int level : { 1, 5, 10 })
        {
            const auto spectrum = spectrumOf (grid.getRow (level, lastFrame));
            const auto reference = peakOf (spectrumOf (level0));
            EXPECT_LT (toDb (spectrum[0] / reference), -100.0) << "level " << level << " DC";
            // No fade is allowed for here, unlike the formula grids: level 5 must be silent from
            // bin 33 and level 10 from bin 2.
            for (int m = (nyquist >> level) + 1; m <= nyquist; ++m)
                ASSERT_LT (toDb (spectrum[(size_t) m] / reference), -100.0) << "level " << level << " bin " << m;
        }
        file.deleteFile();
    }

    WavetableGrid missing;
    // A file that cannot be read still returns true, because the sine grid is a finished result;
    // false is what a stopped render reports.
    EXPECT_TRUE (WavetableManager::renderFromFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no such file.wav"), missing, {}));
    EXPECT_EQ (missing.numFrames, 1);
    EXPECT_TRUE (isSineRow (missing.getRow (0, 0), 1.0e-6f));
}

TEST (WavetableManagerThreads, FileRequestsUseTheQueue)
{
    const auto file = writeWav ("wavetable-queued.wav", 5000, [] (int i)
                                { return std::sin ((float) i * 0.01f); });
    WavetableManager manager;
    manager.requestFile ("clip", file);
    manager.requestFile ("clip", file);
    EXPECT_EQ (manager.getNumQueued(), 1);
    manager.startThread();
    // Until the clip is published its name gives the default grid, so a different pointer is the
    // sign that it is ready.
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return manager.getGrid ("clip") != manager.getDefaultGrid(); },
                                            tamberlo::test::slowWorkLimitMs));
    EXPECT_EQ (manager.getGrid ("clip")->numFrames, 2);
    EXPECT_TRUE (manager.getGrid ("clip")->ready);
    // The render thread is stopped before the file is deleted, so it cannot still be reading it.
    manager.stopRendering();
    file.deleteFile();
}
