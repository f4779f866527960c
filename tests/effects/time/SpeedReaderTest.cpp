#include "effects/time/SpeedReader.h"
#include "effects/time/StereoSpeedReader.h"
#include "support/GoldenOutput.h"
#include "support/SignalMeasure.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
constexpr double tableRate = 44100.0;
constexpr int fftOrder = 13;
constexpr int readLength = 1 << fftOrder;

std::vector<float> sineTable (double hz, int length)
{
    std::vector<float> table ((size_t) length);
    for (int i = 0; i < length; ++i)
        table[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / tableRate);
    return table;
}

juce::AudioBuffer<float> asBuffer (const std::vector<float>& table)
{
    juce::AudioBuffer<float> buffer (2, (int) table.size());
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, table.data(), (int) table.size());
    return buffer;
}

enum class Reader
{
    mono,
    stereo
};

// Reads n samples at one speed from the start with a fresh reader of the given kind.
std::vector<float> readAt (Reader kind, const std::vector<float>& table, float start, float speed, int n, bool antiAlias = true)
{
    std::vector<float> out ((size_t) n, 0.0f);
    if (kind == Reader::mono)
    {
        SpeedReader reader;
        reader.setAntiAliasing (antiAlias);
        reader.readWithSpeed (out.data(), table.data(), (int) table.size(), start, n, speed, false);
        return out;
    }

    StereoSpeedReader reader;
    reader.setAntiAliasing (antiAlias);
    reader.prepare (tableRate, n);
    const auto source = asBuffer (table);
    juce::AudioBuffer<float> destination (2, n);
    destination.clear();
    const std::vector<float> speeds ((size_t) n, speed);
    reader.process (source, destination, speeds.data(), n, start);
    std::copy (destination.getReadPointer (0), destination.getReadPointer (0) + n, out.begin());
    return out;
}

const char* nameOf (Reader kind) { return kind == Reader::mono ? "SpeedReader" : "StereoSpeedReader"; }
} // namespace

// Reading a 1 kHz table at 1.5 times its speed makes a 1.5 kHz tone, forwards and backwards;
// backwards it is the forward read of the reversed table.
TEST (SpeedReaders, SpeedMovesTheToneAndBackwardsReversesIt)
{
    const int tableLength = readLength * 2;
    const auto table = sineTable (1000.0, tableLength);
    const std::vector<float> reversed (table.rbegin(), table.rend());
    const auto span = 1.5f * (float) readLength;
    const auto width = tamberlo::test::binWidth (tableRate, fftOrder);

    for (const auto kind : { Reader::mono, Reader::stereo })
    {
        SCOPED_TRACE (nameOf (kind));
        for (const float speed : { 1.5f, -1.5f })
        {
            SCOPED_TRACE (speed);
            const float start = speed > 0 ? 100.0f : 100.0f + span;
            const auto out = readAt (kind, table, start, speed, readLength);
            const auto spectrum = tamberlo::test::amplitudeSpectrum (out.data(), fftOrder);
            const auto peakHz = tamberlo::test::peakBin (spectrum) * width;
            EXPECT_NEAR (peakHz, 1500.0, width);
            EXPECT_GT (spectrum[(size_t) tamberlo::test::peakBin (spectrum)], 0.45f) << "the tone passes the low-pass";

            if (speed < 0)
            {
                // Sample start of the table is sample (length - 1 - start) of the reversed one.
                const auto reference = readAt (kind, reversed, (float) tableLength - 1.0f - start, -speed, readLength);
                EXPECT_GT (tamberlo::test::correlation (out, reference), 0.99);
            }
        }
    }
}

// A 20 kHz table read at 1.5 would be a 30 kHz tone: everything that comes out is an alias
// or image. The low-pass must take it down further than plain interpolation does.
TEST (SpeedReaders, AntiAliasingLowersTheAliasOfATooHighTone)
{
    const auto table = sineTable (20000.0, readLength * 2);
    const auto largestDb = [] (const std::vector<float>& out)
    {
        // Past the readers' start-up transient.
        const auto spectrum = tamberlo::test::amplitudeSpectrum (out.data() + 256, fftOrder - 1);
        return tamberlo::test::toDb (spectrum[(size_t) tamberlo::test::peakBin (spectrum)]);
    };

    juce::LagrangeInterpolator lagrange;
    std::vector<float> lagrangeOut ((size_t) readLength);
    lagrange.process (1.5, table.data(), lagrangeOut.data(), readLength);
    const auto lagrangeDb = largestDb (lagrangeOut);

    for (const auto kind : { Reader::mono, Reader::stereo })
    {
        SCOPED_TRACE (nameOf (kind));
        const auto onDb = largestDb (readAt (kind, table, 0.0f, 1.5f, readLength, true));
        const auto offDb = largestDb (readAt (kind, table, 0.0f, 1.5f, readLength, false));
        std::printf ("[ alias ] %s at 1.5, 20 kHz tone: largest alias %.1f dB below it with anti-aliasing, "
                     "%.1f dB without, juce::LagrangeInterpolator %.1f dB\n",
                     nameOf (kind), -onDb, -offDb, -lagrangeDb);
        EXPECT_LT (onDb, offDb - 3.0f);
    }
}

// With the switch off both readers are plain linear interpolators, in both directions and
// across changing speeds.
TEST (SpeedReaders, WithoutAntiAliasingTheyInterpolateLinearly)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f), speed (-2.5f, 2.5f);
    std::vector<float> table (512);
    for (auto& v : table)
        v = noise (random);
    std::vector<float> speeds (200);
    for (auto& s : speeds)
        s = speed (random);

    const auto lerpAt = [&] (double p)
    {
        const auto l = (int) std::floor (p);
        const auto w = (float) (p - l);
        return table[(size_t) l] * (1.0f - w) + table[(size_t) l + 1] * w;
    };

    const float start = 256.3f;
    SpeedReader mono;
    mono.setAntiAliasing (false);
    std::vector<float> monoOut (speeds.size());
    const auto moved = mono.readWithSpeeds (monoOut.data(), table.data(), (int) table.size(), start, speeds.data(), (int) speeds.size(), false);

    StereoSpeedReader stereo;
    stereo.setAntiAliasing (false);
    stereo.prepare (tableRate, 256);
    const auto source = asBuffer (table);
    juce::AudioBuffer<float> stereoOut (2, (int) speeds.size());
    stereoOut.clear();
    const auto end = stereo.process (source, stereoOut, speeds.data(), (int) speeds.size(), start);

    double p = start;
    for (size_t i = 0; i < speeds.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (monoOut[i], lerpAt (p), 1.0e-5f);
        EXPECT_NEAR (stereoOut.getSample (0, (int) i), lerpAt (p), 1.0e-5f);
        EXPECT_NEAR (stereoOut.getSample (1, (int) i), lerpAt (p), 1.0e-5f);
        p += speeds[i];
    }
    const auto sum = std::accumulate (speeds.begin(), speeds.end(), 0.0);
    EXPECT_NEAR (moved, sum, 1.0e-9);
    EXPECT_NEAR (end, start + sum, 1.0e-3);
}

// Speed 0 holds the value at the start and moves nothing; an empty speed list writes nothing.
TEST (SpeedReaders, StandingStillHoldsTheStartValue)
{
    const auto table = sineTable (1000.0, 1000);
    const float startValue = table[100];

    for (const bool antiAlias : { false, true })
    {
        SCOPED_TRACE (antiAlias);
        SpeedReader reader;
        reader.setAntiAliasing (antiAlias);
        std::vector<float> out (400, 7.0f);
        EXPECT_EQ (reader.readWithSpeed (out.data(), table.data(), 1000, 100.0f, 400, 0.0f, false), 0.0);
        // With the switch on the lowest cut-off settles onto the held value.
        EXPECT_NEAR (out.back(), startValue, 1.0e-4f);
        if (! antiAlias)
            for (const auto v : out)
                ASSERT_EQ (v, startValue);

        out[0] = 7.0f;
        EXPECT_EQ (reader.readWithSpeeds (out.data(), table.data(), 1000, 100.0f, nullptr, 0, false), 0.0);
        EXPECT_EQ (out[0], 7.0f);
    }

    StereoSpeedReader stereo;
    stereo.prepare (tableRate, 16);
    juce::AudioBuffer<float> destination (2, 16);
    destination.clear();
    EXPECT_EQ (stereo.process (asBuffer (table), destination, nullptr, 0, 12.5f), 12.5f);
    EXPECT_EQ (destination.getMagnitude (0, 16), 0.0f);
}

// Past the table's end the position goes round with wrap and sticks to the last sample
// without it (table[i] = i, so the output is the position).
TEST (SpeedReaders, WrapGoesRoundAndClampSticks)
{
    std::vector<float> table (100);
    std::iota (table.begin(), table.end(), 0.0f);

    struct Case
    {
        bool wrap;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { false, { 97.5f, 98.5f, 99.0f, 99.0f, 99.0f } },
        { true, { 97.5f, 98.5f, 49.5f, 0.5f, 1.5f } }, // 99.5 lies between 99 and 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wrap);
        SpeedReader reader;
        reader.setAntiAliasing (false);
        std::vector<float> out (5);
        EXPECT_EQ (reader.readWithSpeed (out.data(), table.data(), 100, 97.5f, 5, 1.0f, c.wrap), 5.0);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR (out[i], c.expected[i], 1.0e-5f) << i;
    }
}

// The low-pass is designed again only when the speed moves by more than the smaller of 5 %
// of the mean of the two speeds and 0.01; its cut-off is 0.5 / x above 1 and 0.5 x below,
// between 0.025 and 0.45 of the rate.
TEST (SpeedReaders, MonoDesignThresholdsAndCutoffs)
{
    struct Step
    {
        float first, second;
        bool redesigns;
    };
    const Step steps[] = {
        { 1.0f, 1.004f, false }, // 0.004 < min (0.05 x 1.002, 0.01)
        { 1.0f, 1.011f, true },
        { 0.1f, 0.104f, false }, // 0.004 < 0.05 x 0.102 = 0.0051
        { 0.1f, 0.106f, true },  // 0.006 > 0.05 x 0.103
        { 4.0f, 4.009f, false }, // 0.01 caps 5 % of 4
        { 4.0f, 4.02f, true },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.first) + " then " + juce::String (s.second));
        SpeedReader reader;
        reader.setSpeed (s.first);
        reader.setSpeed (s.second);
        EXPECT_FLOAT_EQ ((float) reader.getDesignSpeed(), s.redesigns ? s.second : s.first);
    }

    struct Cutoff
    {
        float speed, cutoff;
    };
    const Cutoff cutoffs[] = {
        { 0.00005f, 0.025f }, // standing still: the lowest cut-off
        { 0.04f, 0.025f },    // 0.02 clamped up
        { 0.5f, 0.25f },
        { 1.0f, 0.45f }, // 0.5 clamped down
        { 2.0f, 0.25f },
        { 16.0f, 0.03125f },
        { 20000.0f, 0.025f }, // designed as 10000
    };
    for (const auto& c : cutoffs)
    {
        SCOPED_TRACE (c.speed);
        SpeedReader reader;
        reader.setSpeed (c.speed);
        EXPECT_FLOAT_EQ (reader.getCutoff(), c.cutoff);
    }

    SpeedReader off;
    off.setAntiAliasing (false);
    off.setSpeed (2.0f);
    EXPECT_EQ (off.getDesignSpeed(), 0.0) << "nothing is designed with the switch off";
}

// The stereo design follows the block's speeds only when they move by 0.005 or more (and
// are at least 0.01), so 1.003 after 1 still reads on the slow path.
TEST (SpeedReaders, StereoDesignFollowsSpeedsThatMoveEnough)
{
    const auto source = asBuffer (sineTable (1000.0, 4000));
    struct Case
    {
        float speed, designed;
    };
    const Case cases[] = { { 1.003f, 1.0f }, { 1.006f, 1.006f }, { 0.005f, 1.0f }, { 2.0f, 2.0f }, { -2.0f, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.speed);
        StereoSpeedReader reader;
        reader.prepare (tableRate, 64);
        juce::AudioBuffer<float> destination (2, 64);
        destination.clear();
        const std::vector<float> speeds (64, c.speed);
        const auto end = reader.process (source, destination, speeds.data(), 64, 2000.0f);
        EXPECT_FLOAT_EQ (reader.getAntiAliasSpeed(), c.designed);
        EXPECT_NEAR (end, 2000.0f + 64.0f * c.speed, 1.0e-3f);
    }
}

// The stereo reader adds into what the destination holds and reads nothing outside the
// source: a position past either end adds nothing.
TEST (SpeedReaders, StereoAddsAndStaysInsideTheSource)
{
    const auto source = asBuffer (sineTable (1000.0, 100));
    for (const float speed : { 1.0f, -1.0f, 3.0f, -3.0f })
    {
        SCOPED_TRACE (speed);
        StereoSpeedReader reader;
        reader.setAntiAliasing (false);
        reader.prepare (tableRate, 64);
        juce::AudioBuffer<float> destination (2, 64);
        destination.clear();
        juce::FloatVectorOperations::fill (destination.getWritePointer (1), 0.25f, 64);
        const std::vector<float> speeds (64, speed);
        // Starting near the end the read runs off the source within the block.
        reader.process (source, destination, speeds.data(), 64, speed > 0 ? 98.5f : 1.5f);

        const int last = 63;
        EXPECT_EQ (destination.getSample (0, last), 0.0f);
        EXPECT_EQ (destination.getSample (1, last), 0.25f);
        EXPECT_NE (destination.getSample (0, 0), 0.0f);
        EXPECT_NEAR (destination.getSample (1, 0) - destination.getSample (0, 0), 0.25f, 1.0e-6f);
    }
}

// A read split into blocks of any size is the one long read: at constant speeds on both sides
// of the fast path and under a scratch through both directions. Speeds and the start are
// multiples of 1/256, so every position is exact as a float start and both reads meet the
// same arithmetic; a table shorter than the read makes it go round.
TEST (SpeedReaders, ABlockSplitReadIsTheLongRead)
{
    constexpr int tableLength = 20000;
    constexpr int total = 12288;
    constexpr double start = 100.25;
    std::vector<float> table ((size_t) tableLength);
    for (int i = 0; i < tableLength; ++i)
        table[(size_t) i] = (float) (0.5 * std::sin (0.031 * i) + 0.3 * std::sin (1.7 * i) + 0.2 * std::sin (2.9 * i));

    // A speed of 0 stands for a scratch: strokes from -3 to +3.4, slow and fast, both ways.
    const float roads[] = { 0.5f, 1.5f, 2.0f, 4.0f, 0.0f };
    const auto speedAt = [] (float road, int k)
    {
        if (road != 0.0f)
            return road;
        const auto stroke = 0.2 + 3.2 * std::sin (juce::MathConstants<double>::twoPi * k / 3000.0);
        return (float) (std::round (stroke * 256.0) / 256.0);
    };
    const std::vector<int> splits[] = { { 1 }, { 7 }, { 64 }, { 333 }, { 2048 }, { 1, 2048, 5, 700, 31, 1024 } };

    const auto read = [&] (float road, const std::vector<int>& sizes)
    {
        SpeedReader reader;
        std::vector<float> out ((size_t) total);
        std::vector<float> speeds ((size_t) total);
        for (int k = 0; k < total; ++k)
            speeds[(size_t) k] = speedAt (road, k);
        double position = start;
        for (int done = 0, b = 0; done < total; ++b)
        {
            const int count = juce::jmin (sizes[(size_t) b % sizes.size()], total - done);
            const auto moved = road != 0.0f
                                   ? reader.readWithSpeed (out.data() + done, table.data(), tableLength, (float) position, count, speeds[0], true)
                                   : reader.readWithSpeeds (out.data() + done, table.data(), tableLength, (float) position,
                                                            speeds.data() + done, count, true);
            position = std::fmod (position + moved, (double) tableLength);
            done += count;
        }
        return out;
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road != 0.0f ? juce::String (road) + " x" : juce::String ("a scratch"));
        const auto whole = read (road, { total });
        for (const auto& sizes : splits)
        {
            SCOPED_TRACE ("blocks of " + juce::String (sizes.front()) + (sizes.size() > 1 ? " and others" : ""));
            const auto split = read (road, sizes);
            float worst = 0.0f;
            int at = 0;
            for (int k = 0; k < total; ++k)
                if (std::abs (split[(size_t) k] - whole[(size_t) k]) > worst)
                {
                    worst = std::abs (split[(size_t) k] - whole[(size_t) k]);
                    at = k;
                }
            EXPECT_LT (worst, 1.0e-5f) << "at sample " << at;
        }
    }
}

// Two channels read as a pair are each the read a lone reader makes on the same table, in
// blocks, at steady and moving speeds (turns, the fast path's edge, the table's ends), with
// the readers in step and thrown out of step by reads of their own before: one read only by
// the second, and reads by both that end at the pair's start, at speeds too close to redesign.
TEST (SpeedReaders, APairReadIsTwoLoneReads)
{
    constexpr int blockSize = 96;
    constexpr int blocks = 10;
    constexpr int tableLength = 4096;
    juce::Random noise (29);
    juce::AudioBuffer<float> source (2, tableLength);
    tamberlo::test::fillUniformNoise (source, noise);

    std::vector<float> sweep ((size_t) (blockSize * blocks));
    for (size_t i = 0; i < sweep.size(); ++i)
        sweep[i] = 1.1f + 3.0f * (float) std::sin (0.013 * (double) i);

    struct Case
    {
        const char* name;
        float speed; // 0: the sweep
        bool antiAlias;
        double start;
        float primeLeft, primeRight; // the speeds of the reads before, 0 for none
    };
    const Case cases[] = {
        { "fast", 4.0f, true, 100.25, 0.0f, 0.0f },
        { "just above the edge", 1.37f, true, 10.5, 0.0f, 0.0f },
        { "slow", 0.6f, true, 300.0, 0.0f, 0.0f },
        { "backwards", -2.5f, true, 3000.75, 0.0f, 0.0f },
        { "plain", 3.0f, false, 50.0, 0.0f, 0.0f },
        { "a sweep", 0.0f, true, 1500.5, 0.0f, 0.0f },
        { "a sweep without filters", 0.0f, false, 1500.5, 0.0f, 0.0f },
        { "into the end", 4.0f, true, tableLength - 1000.0, 0.0f, 0.0f },
        { "the second read before", 4.0f, true, 100.25, 0.0f, 0.8f },
        { "a sweep after the second read before", 0.0f, true, 1500.5, 0.0f, 0.8f },
        { "both read before at other designs", 4.0f, true, 2128.0, 4.0f, 4.005f },
        { "a sweep after both read at other designs", 0.0f, true, 2128.0, 4.0f, 4.005f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpeedReader left, right, loneLeft, loneRight;
        for (auto* r : { &left, &right, &loneLeft, &loneRight })
            r->setAntiAliasing (c.antiAlias);
        // 32 samples from 2000 end at 2128 at either speed close to 4.
        std::vector<float> scrap (32);
        for (auto* r : { &left, &loneLeft })
            if (c.primeLeft != 0.0f)
                r->readWithSpeed (scrap.data(), source.getReadPointer (0), tableLength, 2000.0, 32, c.primeLeft, false);
        for (auto* r : { &right, &loneRight })
            if (c.primeRight != 0.0f)
                r->readWithSpeed (scrap.data(), source.getReadPointer (1), tableLength, 2000.0, 32, c.primeRight, false);

        std::vector<float> speeds (sweep.size(), c.speed);
        if (c.speed == 0.0f)
            speeds = sweep;

        double pairPosition = c.start, lonePosition = c.start;
        std::vector<float> outs[4];
        for (auto& o : outs)
            o.resize ((size_t) blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            SCOPED_TRACE ("block " + juce::String (b));
            const auto* h = speeds.data() + b * blockSize;
            pairPosition += SpeedReader::readPairWithSpeeds (left, right, outs[0].data(), outs[1].data(), source.getReadPointer (0),
                                                             source.getReadPointer (1), tableLength, pairPosition, h, blockSize, false);
            loneRight.readWithSpeeds (outs[3].data(), source.getReadPointer (1), tableLength, lonePosition, h, blockSize, false);
            lonePosition += loneLeft.readWithSpeeds (outs[2].data(), source.getReadPointer (0), tableLength, lonePosition, h, blockSize, false);
            ASSERT_EQ (pairPosition, lonePosition);
            for (int k = 0; k < blockSize; ++k)
            {
                ASSERT_EQ (outs[0][(size_t) k], outs[2][(size_t) k]) << "left at " << k;
                ASSERT_EQ (outs[1][(size_t) k], outs[3][(size_t) k]) << "right at " << k;
            }
        }
    }
}

// Both readers on a noise table in blocks, at steady speeds (slow, still, exact, fast, backwards;
// anti-aliasing on and off) and at a speed that sweeps across zero and the fast path's edge
// every sample, against the recording.
TEST (SpeedReaders, OutputMatchesTheRecording)
{
    constexpr int blockSize = 128;
    constexpr int blocks = 8;
    juce::Random noise (53);
    juce::AudioBuffer<float> source (2, 8192);
    tamberlo::test::fillUniformNoise (source, noise);
    const float steadySpeeds[] = { 0.5f, 0.0f, 1.0f, 1.37f, 4.0f, -2.5f };

    std::vector<float> sweep ((size_t) (blockSize * blocks));
    for (size_t i = 0; i < sweep.size(); ++i)
        sweep[i] = 1.2f + 3.5f * (float) std::sin (0.011 * (double) i) + 0.2f * (float) std::sin (0.3 * (double) i);

    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        std::vector<float> mono, stereo;
        for (const bool antiAlias : { true, false })
        {
            for (size_t c = 0; c < (moving ? 1 : std::size (steadySpeeds)); ++c)
            {
                std::vector<float> speeds (sweep.size(), steadySpeeds[c]);
                if (moving)
                    speeds = sweep;
                // The mono reader wraps round channel 0; the stereo one starts mid-table.
                SpeedReader reader;
                reader.setAntiAliasing (antiAlias);
                double position = 6000.0;
                std::vector<float> out ((size_t) blockSize);
                for (int b = 0; b < blocks; ++b)
                {
                    const auto* h = speeds.data() + b * blockSize;
                    position += moving ? reader.readWithSpeeds (out.data(), source.getReadPointer (0), source.getNumSamples(), position, h, blockSize, true)
                                       : reader.readWithSpeed (out.data(), source.getReadPointer (0), source.getNumSamples(), position, blockSize, h[0], true);
                    position = std::fmod (position + source.getNumSamples(), (double) source.getNumSamples());
                    mono.insert (mono.end(), out.begin(), out.end());
                }

                StereoSpeedReader pair;
                pair.setAntiAliasing (antiAlias);
                pair.prepare (tableRate, blockSize);
                float start = 3000.25f;
                juce::AudioBuffer<float> destination (2, blockSize);
                for (int b = 0; b < blocks; ++b)
                {
                    destination.clear();
                    start = pair.process (source, destination, speeds.data() + b * blockSize, blockSize, start);
                    for (int i = 0; i < blockSize; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            stereo.push_back (destination.getSample (ch, i));
                }
            }
        }
        tamberlo::test::expectMatchesGolden (moving ? "speed_reader_moving" : "speed_reader_steady", mono);
        tamberlo::test::expectMatchesGolden (moving ? "stereo_speed_reader_moving" : "stereo_speed_reader_steady", stereo);
    }
}
