/*
 * Drives the spectrum engine from outside and checks its transform size, its sample queue, the
 * display points it returns and its threading. Most tests take an engine that has been prepared,
 * push sine, noise or silence through it block by block, then read the number of queued samples or
 * a curve. Preparing picks a transform size from the rate, so a test that needs another size sets
 * it afterwards. Size changes reach listeners as messages, which arrive only once the message loop
 * is pumped. The last test compares whole curves with recorded ones, so its noise must come out
 * the same on each run.
 */
#include "core/shared/SharedConstants.h"
#include "dsp/filters/FFTProcessor.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

namespace
{
constexpr double engineRate = 44100.0;

// JUCE delivers change messages asynchronously, so the count moves only while messages are pumped.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// The caller keeps phaseIndex and each call advances it by n, so consecutive blocks join into one
// unbroken sine. Starting again at 0 for each block would put a jump at the seams and spread
// energy over other bins. Both channels carry the same samples.
juce::AudioBuffer<float> sineBlock (int n, double hz, double sampleRate, float amplitude, int& phaseIndex)
{
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i, ++phaseIndex)
    {
        const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * phaseIndex / sampleRate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return buffer;
}

// Prepared through the hook alone, so the shared rate stays what other tests left.
std::unique_ptr<FFTProcessor> preparedEngine (double sampleRate = engineRate, int block = 512)
{
    auto engine = std::make_unique<FFTProcessor>();
    engine->prepare (sampleRate, block);
    return engine;
}

// Takes the buffer by value, so the engine works on a copy and the caller's block stays as it was.
// A test that looks at the processed audio has to call process itself.
void feed (FFTProcessor& engine, juce::AudioBuffer<float> buffer)
{
    juce::MidiBuffer midi;
    engine.process (buffer, midi);
}

// Point j sits at the fraction j / numPoints of the mel axis, so point 0 is at 20 Hz and 20 kHz
// would be point numPoints, one past the last.
float axisHz (int j, int numPoints)
{
    return SharedConstants::convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) j / (float) numPoints);
}
} // namespace

TEST (FFTProcessor, IsTheFactorysEffectTwelve)
{
    // The unique_ptr owns the effect; the cast pointer below only looks at it. The assertion on
    // the cast has to stop the test before a null pointer is used.
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (12));
    auto* engine = dynamic_cast<FFTProcessor*> (effect.get());
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->getName(), "FFT Processor");
    EXPECT_EQ (engine->getPluginDescription().uniqueId, 12);
    EXPECT_FALSE (engine->loadDefaultPresetOnPrepare);
    // The engine has not been prepared here, so this is the size it starts with.
    EXPECT_EQ (engine->getFftSize(), 2048);
    EXPECT_EQ (engine->getEnabledParam().getRealValue(), 1.0f);
    EXPECT_EQ (engine->createPanel(), nullptr);
}

TEST (FFTProcessor, SizesRoundUpToPowersOfTwoAndOnlyChangesAreAnnounced)
{
    struct Case
    {
        int requested, expected;
    };
    // A power of two stays as it is and anything above it goes to the next: 4000 fits in 4096,
    // while 4410 does not and becomes 8192.
    const Case cases[] = { { 1, 1 }, { 2048, 2048 }, { 3000, 4096 }, { 4000, 4096 }, { 4410, 8192 } };

    FFTProcessor engine;
    ChangeCounter counter;
    engine.addChangeListener (&counter);
    for (const auto& c : cases)
    {
        engine.setFftSize (c.requested);
        EXPECT_EQ (engine.getFftSize(), c.expected) << c.requested;
    }
    pumpMessages (20);
    // JUCE may merge several pending change messages into one callback, so the number of sizes set
    // does not give the count; only a lower bound of one holds.
    const int announced = counter.count;
    EXPECT_GE (announced, 1);

    // 8000 rounds up to 8192, the size 4410 has already set, so nothing changes.
    engine.setFftSize (8000);
    pumpMessages (20);
    EXPECT_EQ (counter.count, announced) << "the current size again sends nothing";
    // The counter is declared after the engine and so destroyed before it; it must not stay
    // registered.
    engine.removeChangeListener (&counter);

    // 50, 100 and 250 ms at 44.1 kHz: 2205, 4410 and 11025 samples.
    engine.setRateAndBufferSizeDetails (engineRate, 512);
    engine.prepareToPlay (engineRate, 512);
    // Here requested is a length in milliseconds. The sample counts above round up to 4096, 8192
    // and 16384.
    for (const Case c : { Case { 50, 4096 }, Case { 100, 8192 }, Case { 250, 16384 } })
    {
        engine.setFftLengthMs ((float) c.requested);
        EXPECT_EQ (engine.getFftSize(), c.expected) << c.requested << " ms";
    }
}

TEST (FFTProcessor, PrepareSizesTheTransformFromTheRate)
{
    struct Case
    {
        double sampleRate;
        int expected;
    };
    // The expected sizes are those a length of 100 ms gives: 4410 and 4800 samples round up to
    // 8192, 9600 to 16384 and 19200 to 32768.
    for (const Case c : { Case { 44100.0, 8192 }, Case { 48000.0, 8192 }, Case { 96000.0, 16384 }, Case { 192000.0, 32768 } })
    {
        auto engine = preparedEngine (c.sampleRate);
        EXPECT_EQ (engine->getFftSize(), c.expected) << c.sampleRate;
        EXPECT_EQ (engine->getPreparedRate(), c.sampleRate);
    }

    // At 48 kHz the queues hold 2 N - 1 = 16383 at most.
    auto engine = preparedEngine (48000.0, 8192);
    int phase = 0;
    // Four blocks offer 32768 samples, about twice what the queue can hold, so the count has to
    // stop at its limit.
    for (int b = 0; b < 4; ++b)
        feed (*engine, sineBlock (8192, 440.0, 48000.0, 0.5f, phase));
    EXPECT_EQ (engine->getNumSamplesReady(), 16383);
}

TEST (FFTProcessor, QueuesAtMostOneLessThanTheTransformPerBlock)
{
    struct Case
    {
        int blockSize, queued;
    };
    // A block shorter than the transform is queued whole. One of exactly 2048 samples already
    // loses one, as does the longer one, which leaves 2047 in both cases.
    for (const Case c : { Case { 4096, 2047 }, Case { 256, 256 }, Case { 2048, 2047 } })
    {
        auto engine = preparedEngine (engineRate, 4096);
        // Must follow the preparation, which sets 8192 at this rate.
        engine->setFftSize (2048);
        int phase = 0;
        feed (*engine, sineBlock (c.blockSize, 440.0, engineRate, 0.5f, phase));
        EXPECT_EQ (engine->getNumSamplesReady(), c.queued) << c.blockSize;
    }
}

TEST (FFTProcessor, SwitchedOffItQueuesNothingAndPassesAudioUnchanged)
{
    auto engine = preparedEngine();
    engine->getEnabledParam().setRealValue (0.0f);
    int phase = 0;
    auto block = sineBlock (512, 440.0, engineRate, 0.5f, phase);
    const auto copy = block;
    feed (*engine, block);
    EXPECT_EQ (engine->getNumSamplesReady(), 0);
    // A push time of 0 means that no block has been pushed yet.
    EXPECT_EQ (engine->getLastPushTime(), 0u);

    engine->getEnabledParam().setRealValue (1.0f);
    juce::MidiBuffer midi;
    // Called directly, not through feed: feed would process a copy, and the comparison below would
    // hold whatever the engine did to the audio.
    engine->process (block, midi);
    EXPECT_GT (engine->getNumSamplesReady(), 0);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (block.getSample (0, i), copy.getSample (0, i));
}

TEST (FFTProcessor, RecomputesOnlyWhenMoreThanAnEighthOfNWaits)
{
    auto engine = preparedEngine();
    // An eighth of 2048 is 256, so 256 waiting samples are the last count that must not trigger a
    // new transform.
    engine->setFftSize (2048);
    constexpr int points = 64;
    const std::vector<float> silence (points, -10.0f);

    int phase = 0;
    feed (*engine, sineBlock (256, 1000.0, engineRate, 0.5f, phase));
    // Points that were never computed read 0. Computed ones differ from that even for silence,
    // which reads -10 in log scale, so 0 tells the two states apart.
    const float* first = engine->getSpectrum (points, true);
    EXPECT_EQ (first[points / 2], 0.0f) << "256 waiting is not enough: the old points";

    feed (*engine, sineBlock (1, 1000.0, engineRate, 0.5f, phase));
    const float* fresh = engine->getSpectrum (points, true);
    EXPECT_NE (fresh[points / 2], 0.0f) << "the 257th sample brings fresh points";
}

TEST (FFTProcessor, SinePeaksInThePointWhoseRangeHoldsIt)
{
    constexpr int points = 200;
    // Prepared at 48 kHz through the engine's own hook: its own rate maps the bins, whatever
    // rate the shared data holds.
    for (double sampleRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto engine = preparedEngine (sampleRate, 1024);
        int phase = 0;
        // Ten blocks make 10240 samples, more than the transform size of 8192 at both rates, so
        // the tone can fill a whole transform.
        for (int b = 0; b < 10; ++b)
            feed (*engine, sineBlock (1024, 1000.0, sampleRate, 1.0f, phase));

        const float* spectrum = engine->getSpectrum (points, false);
        int loudest = 0;
        for (int j = 1; j < points; ++j)
            if (spectrum[j] > spectrum[loudest])
                loudest = j;
        // The loudest point may be off by less than one neighbour. Bins of a 48 kHz engine mapped
        // with 44.1 kHz would put the tone near 919 Hz.
        EXPECT_LE (axisHz (loudest - 1, points), 1000.0f);
        EXPECT_GE (axisHz (loudest + 1, points), 1000.0f);
    }
    EXPECT_NEAR (axisHz (0, points), 20.0f, 0.01f);
    EXPECT_LT (axisHz (points - 1, points), 20000.0f);
}

TEST (FFTProcessor, SilenceReadsMinusTenAndEmptyLowPointsRepeatTheirNeighbour)
{
    auto engine = preparedEngine();
    constexpr int points = 512;
    // 2048 samples are more than an eighth of 8192, which is 1024, so the read below computes new
    // points.
    juce::AudioBuffer<float> silent (2, 2048);
    // A new AudioBuffer does not clear its memory.
    silent.clear();
    feed (*engine, silent);
    const float* spectrum = engine->getSpectrum (points, true);

    // Bin spacing 44100 / 8192 = 5.4 Hz: the lowest points, 20 Hz apart on the mel axis by
    // fractions of a hertz, hold no bin of their own.
    // Point 0 reads 0 with no bin of its own, and the empty points after it repeat that 0
    // until the first point whose range holds a bin; from there every point reads -10.
    int firstWithBin = 0;
    // The bound is tested first, so the loop cannot read past the last point if all of them are 0.
    while (firstWithBin < points && spectrum[firstWithBin] == 0.0f)
        ++firstWithBin;
    EXPECT_GT (firstWithBin, 0);
    EXPECT_LT (firstWithBin, points / 4);
    for (int j = firstWithBin; j < points; ++j)
        EXPECT_EQ (spectrum[j], -10.0f) << j;
}

TEST (FFTProcessor, DifferenceOfEqualInputAndOutputIsZero)
{
    auto engine = preparedEngine (engineRate, 2048);
    int phase = 0;
    const auto block = sineBlock (2048, 700.0, engineRate, 0.5f, phase);
    // The same block serves as input and output, so both curves agree at each point and only
    // rounding can remain.
    for (int b = 0; b < 2; ++b)
        engine->pushInputAndOutput (block, block);

    constexpr int points = 128;
    const float* difference = engine->getSpectrumDifference (points);
    for (int j = 0; j < points; ++j)
        EXPECT_NEAR (difference[j], 0.0f, 1.0e-4f) << j;
}

TEST (FFTProcessor, InverseTransformUndoesTheForwardOne)
{
    auto engine = preparedEngine();
    engine->setFftSize (1024);
    std::vector<float> samples (1024), back (1024);
    WhiteNoise noise;
    for (auto& s : samples)
        s = noise();

    std::vector<juce::dsp::Complex<float>> bins;
    engine->performForwardFft (samples.data(), bins, false);
    // The forward transform sizes the empty vector itself, to all N bins and not just the half up
    // to Nyquist.
    ASSERT_EQ (bins.size(), 1024u);
    // JUCE's inverse scales by 1 / N itself.
    engine->performInverseFft (back.data(), bins);
    // The odd step of 17 reaches even and odd positions alike, 61 samples from 0 to 1020.
    for (int i = 0; i < 1024; i += 17)
        EXPECT_NEAR (back[(size_t) i], samples[(size_t) i], 1.0e-4f);
}

TEST (FFTProcessor, ThreadsAudioPushesWhileAReaderDrawsAndResizes)
{
    auto engine = preparedEngine (engineRate, 512);
    std::atomic<bool> done { false };
    std::atomic<int> spectra { 0 };

    // On a loaded machine the reader may get no turn in a fixed run: the blocks go on until it
    // has drawn a few spectra.
    std::thread audio ([&]
                       {
                           int phase = 0;
                           juce::MidiBuffer midi;
                           auto block = sineBlock (512, 1000.0, engineRate, 0.5f, phase);
                           // Runs at least 3000 blocks, then goes on only while fewer than five
                           // spectra are drawn. The cap of 1000000 ends the thread even if the
                           // reader never draws.
                           for (int b = 0; b < 3000 || (spectra.load() < 5 && b < 1000000); ++b)
                               engine->process (block, midi);
                           done.store (true); });

    int resizes = 0;
    while (! done.load())
    {
        // A quarter of the size is above the eighth that triggers a transform, so these reads
        // compute while the audio thread pushes. Only this thread changes the size.
        if (engine->getNumSamplesReady() > engine->getFftSize() / 4)
        {
            const float* points = engine->getSpectrum (256, true);
            EXPECT_TRUE (std::isfinite (points[100]));
            ++spectra;
        }
        // Counts turns of the loop, not size changes: turn 50 sets 4096, turn 100 sets 2048, turn
        // 150 sets 4096 again.
        if (++resizes % 50 == 0)
            engine->setFftSize (resizes % 100 == 0 ? 2048 : 4096);
        std::this_thread::yield();
    }
    // The thread uses locals of this test by reference, so it must end before they go; destroying
    // a joinable std::thread would also terminate the program.
    audio.join();
    EXPECT_GT (spectra.load(), 0);
    // Delivers the messages the size changes posted while the engine still exists.
    pumpMessages (20);
}

// Display points of noise read as the panels read them: at N 8192 and 512 points in log
// scale, held; and with the size, the number of points, the scale and the difference curve
// changing between reads. Against the points recorded before the mapping was made cheaper.
TEST (FFTProcessor, SpectraMatchTheRecording)
{
    struct Read
    {
        int size, points;
        bool logScale, difference;
    };
    const Read steady[] { { 8192, 512, true, false } };
    // Each entry has another size than the one before it, also when the list starts over, so each
    // step really resizes the engine.
    const Read moving[] { { 8192, 512, false, false }, { 2048, 128, true, false }, { 4096, 700, true, true },
                          { 8192, 300, false, false }, { 1024, 512, true, true }, { 16384, 64, true, false } };
    for (const bool isMoving : { false, true })
    {
        SCOPED_TRACE (isMoving ? "moving" : "steady");
        auto engine = preparedEngine (48000.0, 1024);
        // The fixed seed makes the noise repeat from run to run. Both buffers are filled for each
        // block, even when only the input is fed, so the sequence does not depend on the kind of
        // read.
        juce::Random random (47);
        juce::AudioBuffer<float> input (2, 1024), output (2, 1024);
        std::vector<float> points;
        for (int step = 0; step < 12; ++step)
        {
            // Twelve steps go through the six moving reads twice, so each is also reached from the
            // size that ends the list.
            const auto& read = isMoving ? moving[(size_t) step % std::size (moving)] : steady[0];
            engine->setFftSize (read.size);
            // One block more than the size needs: 9 blocks or 9216 samples for 8192, 2 blocks for
            // 1024.
            for (int b = 0; b < read.size / 1024 + 1; ++b)
            {
                fillUniformNoise (input, random, 0.5f);
                fillUniformNoise (output, random, 0.25f);
                if (read.difference)
                    engine->pushInputAndOutput (input, output);
                else
                    feed (*engine, input);
            }
            const float* p = read.difference ? engine->getSpectrumDifference (read.points)
                                             : engine->getSpectrum (read.points, read.logScale);
            // The points are copied before the next read can write over them. The steady pass
            // gathers 12 x 512 = 6144 values, the moving one 2 x 2216 = 4432.
            points.insert (points.end(), p, p + read.points);
        }
        expectMatchesGolden (isMoving ? "spectrum_moving" : "spectrum_steady", points);
    }
}
