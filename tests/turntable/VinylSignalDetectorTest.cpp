#include "turntable/VinylSignalDetector.h"

#include "VinylSignalSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double detectorRate = 44100.0;
constexpr int detectorBlock = 441;

struct DetectorRun
{
    explicit DetectorRun (int type, float gateDb = -50.0f)
    {
        detector.prepare (detectorRate, detectorBlock);
        detector.setType (type);
        detector.setGate (gateDb);
    }

    /** Runs the detector over the seconds with the signal and keeps every measurement with
        its sample index from the start of the run. */
    void run (double seconds, const std::function<void (float* left, float* right, int numSamples)>& signal)
    {
        const auto blocks = (int) std::ceil (seconds * detectorRate / detectorBlock);
        for (int b = 0; b < blocks; ++b)
        {
            signal (left.data(), right.data(), detectorBlock);
            detector.process (left.data(), right.data(), detectorBlock);
            for (const auto& e : detector.getEvents())
                events.push_back ({ e.sampleIndex + (float) position, e.speed, e.level });
            position += detectorBlock;
        }
    }

    std::vector<VinylSignalDetector::SpeedEvent> eventsFrom (double seconds) const
    {
        std::vector<VinylSignalDetector::SpeedEvent> later;
        for (const auto& e : events)
            if (e.sampleIndex >= (float) (seconds * detectorRate))
                later.push_back (e);
        return later;
    }

    VinylSignalDetector detector;
    std::vector<float> left = std::vector<float> (detectorBlock), right = std::vector<float> (detectorBlock);
    std::vector<VinylSignalDetector::SpeedEvent> events;
    int position = 0;
};

void silentChannels (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}
} // namespace

TEST (VinylSignalDetector, SilenceLetsTheSpeedFallByAFortiethEveryTenthOfASecond)
{
    DetectorRun run (1);
    ControlTone tone { detectorRate, 1200.0 };
    run.run (0.5, [&] (float* l, float* r, int n) { tone.render (l, r, n, 1.0); });
    ASSERT_EQ (run.detector.getSpeed(), 1.0f);
    const auto stopped = run.position;
    run.run (30.0, silentChannels);

    // The band filters ring for a few milliseconds after the tone (a slow crossing or two and
    // a few under the gate); from then on only decay steps, 4411 samples apart (the count
    // reaches a tenth of the rate, the next sample steps), until the speed stops at 0.
    const auto decay = run.eventsFrom ((stopped + detectorRate * 0.2) / detectorRate);
    ASSERT_GT (decay.size(), 150u);
    for (size_t k = 1; k < decay.size(); ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (decay[k].sampleIndex - decay[k - 1].sampleIndex, 4411.0f);
        if (decay[k].speed != 0.0f)
            ASSERT_EQ (decay[k].speed, decay[k - 1].speed * 0.975f);
        else
            EXPECT_LT (decay[k - 1].speed * 0.975f, 0.001f) << "stops only below a thousandth";
    }
    EXPECT_EQ (decay.back().speed, 0.0f);
    EXPECT_EQ (run.detector.getOutput()[detectorBlock - 1], 0.0f);
}

TEST (VinylSignalDetector, ToneBelowTheGateLosesATenthPerCountedCrossing)
{
    // Gate -30 dB; the tone's deviation at a left crossing is about its amplitude / sqrt 2,
    // -43 dB here. Crossings alternate between arming and cutting by 10 %.
    DetectorRun run (1, -30.0f);
    ControlTone tone { detectorRate, 1200.0, 0.01f };
    run.run (0.1, [&] (float* l, float* r, int n) { tone.render (l, r, n, 1.0); });

    ASSERT_GT (run.events.size(), 40u) << "one cut every second period of the tone";
    auto expected = 1.0f;
    for (size_t k = 0; k < run.events.size(); ++k)
    {
        expected *= 0.9f;
        ASSERT_EQ (run.events[k].speed, expected) << k;
    }
    for (size_t k = 1; k < run.events.size(); ++k)
        EXPECT_NEAR (run.events[k].sampleIndex - run.events[k - 1].sampleIndex, 2.0 * detectorRate / 1200.0, 1.0);
}

TEST (VinylSignalDetector, CrossingsCloserThanFiveSamplesKeepTheLastSpeed)
{
    struct Case
    {
        int period;
        float expected; // 0: the speed measured before the crossings came close
    };
    // A crossing every 6 samples measures 44100 / 6 / 1200 = 6.125; every 4 samples they are
    // too close and the speed of the last crossing of the slow tone stays.
    const Case cases[] = { { 4, 0.0f }, { 6, 6.125f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.period);
        DetectorRun run (1);
        run.detector.setBandFiltering (false);
        ControlTone tone { detectorRate, 1200.0 };
        run.run (0.3, [&] (float* l, float* r, int n) { tone.render (l, r, n, 1.0); });
        ASSERT_EQ (run.detector.getSpeed(), 1.0f);

        const auto switched = run.position;
        int k = 0;
        run.run (0.05, [&] (float* l, float* r, int n)
                 {
                     for (int i = 0; i < n; ++i, ++k)
                     {
                         const auto phase = juce::MathConstants<double>::twoPi * k / c.period + 0.7;
                         l[i] = 0.5f * (float) std::sin (phase);
                         r[i] = 0.5f * (float) std::cos (phase);
                     } });
        // After the level windows have forgotten the old tone.
        const auto later = run.eventsFrom ((switched + 200) / detectorRate);
        ASSERT_GT (later.size(), 100u);
        const auto expected = c.expected != 0.0f ? c.expected : run.eventsFrom (switched / detectorRate).front().speed;
        if (c.expected == 0.0f)
            EXPECT_NEAR (expected, 1.0f, 0.05f) << "what the slow tone's last period measured";
        for (const auto& e : later)
            ASSERT_NEAR (e.speed, expected, 1.0e-5f) << e.sampleIndex;
    }
}

TEST (VinylSignalDetector, SharpnessNarrowsTheBandAroundTheReference)
{
    // A 4800 Hz tone on a 1200 Hz record: the widest band (low-pass at 8 x 1200 Hz) passes
    // it and measures 4; the narrowest (both filters at 1200 Hz, about -23 dB at 4800 Hz)
    // puts it under the -40 dB gate, and every counted crossing cuts the speed.
    struct Case
    {
        float sharpness;
        bool measured;
    };
    for (const auto& c : { Case { 0.0f, true }, Case { 1.0f, false } })
    {
        SCOPED_TRACE (c.sharpness);
        DetectorRun run (1, -40.0f);
        run.detector.setSharpness (c.sharpness);
        run.detector.updateBandFilters();
        ControlTone tone { detectorRate, 1200.0, 0.05f };
        run.run (0.3, [&] (float* l, float* r, int n) { tone.render (l, r, n, 4.0); });
        if (c.measured)
            EXPECT_NEAR (run.detector.getOutput()[detectorBlock - 1], 4.0f, 0.02f);
        else
            EXPECT_LT (run.detector.getSpeed(), 0.01f);
    }
}

TEST (VinylSignalDetector, MeasurementsRampOverFiveMilliseconds)
{
    // Without the output low-pass the output walks linearly to each new measurement in
    // floor(44100 x 0.005) = 220 samples; a repeated equal measurement starts no new ramp.
    VinylSignalDetector detector;
    constexpr int longBlock = 8192;
    detector.prepare (detectorRate, longBlock);
    detector.setType (1);
    detector.setGate (-50.0f);
    detector.setOutputFiltering (false);
    std::vector<float> left (longBlock), right (longBlock);
    ControlTone tone { detectorRate, 1200.0 };
    tone.render (left.data(), right.data(), longBlock, 1.0);
    detector.process (left.data(), right.data(), longBlock);

    const auto& events = detector.getEvents();
    ASSERT_GT (events.size(), 100u);
    // The last target change: every later measurement snapped to exactly 1.
    size_t last = 0;
    for (size_t k = 1; k < events.size(); ++k)
        if (events[k].speed != events[k - 1].speed)
            last = k;
    ASSERT_EQ (events[last].speed, 1.0f);
    const auto start = (int) events[last].sampleIndex;
    ASSERT_LT (start + 300, longBlock);

    const auto* out = detector.getOutput();
    const auto from = out[start - 1];
    const auto step = (1.0f - from) / 220.0f;
    for (int k = 0; k < 219; ++k)
        ASSERT_NEAR (out[start + k], from + step * (float) (k + 1), 1.0e-5f) << k;
    for (int i = start + 219; i < longBlock; ++i)
        ASSERT_EQ (out[i], 1.0f) << i;
}
