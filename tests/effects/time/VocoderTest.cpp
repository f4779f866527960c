#include "effects/time/Vocoder.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/SignalMeasure.h"
#include "support/GoldenOutput.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace tamberlo::test;

namespace
{
// Sixty-four sines of random frequency between 40 Hz and 16 kHz and random phase, other ones
// in each channel: a broad signal that leaves the top bin of every frame empty, which the
// resynthesis does not carry.
std::function<float (int, int)> bandLimitedNoise (unsigned seed)
{
    struct Partial
    {
        double step, phase;
    };
    auto partials = std::make_shared<std::vector<Partial>>();
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> hz (40.0, 16000.0), phase (0.0, juce::MathConstants<double>::twoPi);
    for (int k = 0; k < 128; ++k)
        partials->push_back ({ juce::MathConstants<double>::twoPi * hz (random) / effectRate, phase (random) });
    return [partials] (int i, int ch)
    {
        double sum = 0.0;
        for (size_t k = (size_t) ch * 64; k < (size_t) (ch + 1) * 64; ++k)
            sum += std::sin ((*partials)[k].step * i + (*partials)[k].phase);
        return (float) (sum / 16.0);
    };
}

std::function<float (int, int)> vocoderSine (double hz)
{
    return [hz] (int i, int)
    { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / effectRate); };
}

// The peak of the spectrum of 2^15 samples, refined between bins by a parabola through the
// log magnitudes of the peak bin and its neighbours.
double peakFrequency (const std::vector<float>& signal, size_t from)
{
    constexpr int order = 15;
    const auto spectrum = amplitudeSpectrum (signal.data() + from, order);
    const int k = peakBin (spectrum, 2);
    const auto a = std::log (spectrum[(size_t) k - 1]), b = std::log (spectrum[(size_t) k]), c = std::log (spectrum[(size_t) k + 1]);
    const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) k + offset) * binWidth (effectRate, order);
}

// Energy of the difference between the output and the input delayed by latency, relative to
// the input's, in dB, from sample `from` on.
double residualDb (const std::vector<float>& in, const std::vector<float>& out, int latency, size_t from)
{
    double error = 0.0, level = 0.0;
    for (size_t i = from; i < out.size(); ++i)
    {
        const auto expected = in[i - (size_t) latency];
        error += std::pow ((double) out[i] - expected, 2.0);
        level += (double) expected * expected;
    }
    return 10.0 * std::log10 (juce::jmax (error, 1.0e-30) / level);
}
} // namespace

// The frame follows the block with a floor of 512, and the reported latency is the frame
// less one sample.
TEST (Vocoder, FrameSizeAndLatencyFollowTheBlock)
{
    const std::pair<int, int> cases[] { { 32, 512 }, { 100, 512 }, { 441, 512 }, { 512, 512 }, { 513, 1024 }, { 2048, 2048 }, { 4096, 4096 } };
    for (const auto& [block, frame] : cases)
    {
        SCOPED_TRACE ("block " + juce::String (block));
        Vocoder vocoder;
        prepareEffect (vocoder, block);
        EXPECT_EQ (vocoder.getFrameSize(), frame);
        EXPECT_EQ (vocoder.getEngine().getFftSize(), frame);
        EXPECT_EQ (vocoder.getLatencySamples(), frame - 1);
    }
}

// Pitch 0 gives back the input exactly the reported latency late, the residual more than
// 60 dB down, whatever the block lengths: no sample is dropped or repeated and none of the
// blocks is short.
TEST (Vocoder, PitchZeroReturnsTheInputAfterTheLatencyAtAnyBlockSize)
{
    std::mt19937 sizes (5);
    std::vector<int> randomSizes;
    for (int i = 0; i < 300; ++i)
        randomSizes.push_back (std::uniform_int_distribution<int> (1, 700) (sizes));

    const std::vector<std::pair<int, std::vector<int>>> cases {
        { 32, { 32 } }, { 100, { 100 } }, { 441, { 441 } }, { 512, { 512 } }, { 2048, { 2048 } }, { 700, randomSizes }
    };
    for (const auto& [prepared, blocks] : cases)
    {
        SCOPED_TRACE ("prepared for " + juce::String (prepared) + ", first block " + juce::String (blocks.front()));
        auto vocoder = makeTimeEffect<Vocoder>();
        ASSERT_NE (vocoder, nullptr);
        prepareEffect (*vocoder, prepared);
        const int latency = vocoder->getLatencySamples();

        // Past the processor core's 50 ms fade-in after prepare.
        const size_t settled = (size_t) latency + 4096;
        const auto r = runStereoBlocks (*vocoder, 60000, blocks, bandLimitedNoise (9));
        EXPECT_LT (residualDb (r.inLeft, r.left, latency, settled), -60.0);
        EXPECT_LT (residualDb (r.inRight, r.right, latency, settled), -60.0);
    }
}

// A 1 kHz sine moves its spectral peak by the interval: +12 to 2 kHz, -12 to 500 Hz, +7 to
// 1000 x 2^(7/12) = 1498.3 Hz, each within 0.5 %, at the smallest frame and at a large one.
TEST (Vocoder, ShiftMovesTheSpectralPeakByTheInterval)
{
    struct Case
    {
        float semitones;
        double expectedHz;
    };
    const Case cases[] { { 12.0f, 2000.0 }, { -12.0f, 500.0 }, { 7.0f, 1000.0 * std::pow (2.0, 7.0 / 12.0) } };
    for (const int block : { 512, 2048 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.semitones) + " semitones, block " + juce::String (block));
            Vocoder vocoder;
            vocoder.pitchShift.setRealValue (c.semitones);
            prepareEffect (vocoder, block);
            const auto r = runStereoBlocks (vocoder, 50000, { block }, vocoderSine (1000.0));
            const auto hz = peakFrequency (r.left, 12000);
            EXPECT_NEAR (hz, c.expectedHz, 0.005 * c.expectedHz);
            EXPECT_NEAR (peakFrequency (r.right, 12000), hz, 1.0e-6 * hz);
        }
}

// "Pitch Shift 2" and "Mix" are stored but change nothing that is heard.
TEST (Vocoder, SecondPitchAndMixChangeNothing)
{
    std::vector<float> reference;
    for (const bool changed : { false, true })
    {
        Vocoder vocoder;
        vocoder.pitchShift.setRealValue (5.0f);
        if (changed)
        {
            vocoder.pitchShift2.setRealValue (-17.0f);
            vocoder.mixAlias.setRealValue (20.0f);
        }
        prepareEffect (vocoder, 256);
        const auto r = runStereoBlocks (vocoder, 20000, { 256 }, stereoNoise (3));
        if (! changed)
            reference = r.left;
        else
            EXPECT_EQ (r.left, reference);
    }
}

// Its parameters in order, ranges and defaults: the shared Mix, then the two intervals,
// which start at 0 semitones with their default in the middle of the range.
TEST (Vocoder, ParametersInOrder)
{
    Vocoder vocoder;
    ASSERT_EQ (vocoder.getNumParams(), 3);
    const juce::StringArray names { "Mix", "Pitch Shift", "Pitch Shift 2" };
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (vocoder.getParam (i)->getName (100), names[i]) << i;
    EXPECT_EQ (vocoder.mixAlias.getValueObject(), vocoder.getMixParam().getValueObject());
    for (auto* p : { &vocoder.pitchShift, &vocoder.pitchShift2 })
    {
        EXPECT_EQ (p->getRealValue(), 0.0f);
        EXPECT_EQ (p->getUnits(), "semis");
        EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.5f);
        EXPECT_EQ (p->getCurrentRange().start, -24.0f);
        EXPECT_EQ (p->getCurrentRange().end, 24.0f);
    }
}

// A one-channel block is processed as one channel: the left channel alone, as it would be
// in a stereo block.
TEST (Vocoder, MonoBlockProcessesOneChannel)
{
    Vocoder stereo, mono;
    for (auto* v : { &stereo, &mono })
    {
        v->pitchShift.setRealValue (-5.0f);
        prepareEffect (*v, 441);
    }
    WhiteNoise noise;
    juce::AudioBuffer<float> two (2, 441), one (1, 441);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < 441; ++i)
        {
            const auto v = noise();
            two.setSample (0, i, v);
            two.setSample (1, i, noise());
            one.setSample (0, i, v);
        }
        stereo.processBlock (two, midi);
        mono.processBlock (one, midi);
        ASSERT_EQ (one.getNumChannels(), 1);
        for (int i = 0; i < 441; ++i)
            ASSERT_EQ (one.getSample (0, i), two.getSample (0, i)) << b << ", " << i;
    }
}

// A block longer than the one prepared for is processed whole, as the same samples in
// prepared-size blocks would be.
TEST (Vocoder, LongerBlockThanPreparedLosesNothing)
{
    std::vector<float> reference;
    for (const int block : { 512, 20000 })
    {
        Vocoder vocoder;
        vocoder.pitchShift.setRealValue (3.0f);
        prepareEffect (vocoder, 512);
        const auto r = runStereoBlocks (vocoder, 60000, { block }, stereoNoise (21));
        if (block == 512)
            reference = r.left;
        else
        {
            ASSERT_EQ (r.left.size(), reference.size());
            float worst = 0.0f;
            // After the processor core's fade-in, which the block lengths stretch differently.
            for (size_t i = 20000; i < reference.size(); ++i)
                worst = juce::jmax (worst, std::abs (r.left[i] - reference[i]));
            EXPECT_LT (worst, 1.0e-6f);
        }
    }
}

// "Pitch Shift" at both extremes: noise, then silence, give finite samples, no subnormals,
// and the tail dies away to silence.
TEST (Vocoder, StableAtTheIntervalExtremes)
{
    for (const float semitones : { -24.0f, 24.0f })
        for (const int block : { 32, 2048 })
        {
            SCOPED_TRACE (juce::String (semitones) + " semitones, block " + juce::String (block));
            Vocoder vocoder;
            vocoder.pitchShift.setRealValue (semitones);
            prepareEffect (vocoder, block);
            auto noise = stereoNoise (17);
            const auto r = runStereoBlocks (vocoder, 3 * 44100, { block }, [&] (int i, int ch)
                                            { return i < 44100 ? 2.0f * noise (i, ch) : 0.0f; });
            int unhealthy = 0;
            for (size_t i = 0; i < r.left.size(); ++i)
                unhealthy += isHealthySample (r.left[i]) && isHealthySample (r.right[i]) ? 0 : 1;
            EXPECT_EQ (unhealthy, 0);
            EXPECT_EQ (r.left.back(), 0.0f);
        }
}

// A parameter change tells the panel once the shared rate is known, and is silent before.
TEST (Vocoder, ParameterChangeSendsAChangeMessageOnlyWithASampleRate)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
    auto shared = MySharedData::getInstance();
    const auto deviceRate = shared->getDeviceSetup().sampleRate;
    for (const float rate : { 0.0f, 44100.0f })
    {
        SCOPED_TRACE (rate);
        // Without a host rate the device set-up's counts.
        shared->setHostSampleRate (rate);
        shared->getDeviceSetup().sampleRate = rate;
        Vocoder vocoder;
        Counter counter;
        vocoder.addChangeListener (&counter);
        vocoder.getParameters()[1]->setValueNotifyingHost (0.75f);
        EXPECT_TRUE (pumpPostedCalls()); // on the message thread the change is sent at once
        if (rate == 0.0f)
            EXPECT_EQ (counter.count, 0);
        else
            EXPECT_GT (counter.count, 0);
        vocoder.removeChangeListener (&counter);
    }
    shared->setHostSampleRate (0.0f);
    shared->getDeviceSetup().sampleRate = deviceRate;
}

// Noise through a fifth up at the smallest frame, and through an interval that moves every
// two blocks (through no shift too) at a frame of 1024, against the output recorded before
// the bins' polar forms were worked out more cheaply. Every second sample of both channels
// past the first two blocks is kept.
TEST (Vocoder, OutputMatchesTheRecording)
{
    const float intervals[] { 7.0f, 0.0f, -12.0f, 3.5f, 0.0004f, 19.0f, -7.25f, 12.0f };
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        const int block = moving ? 1024 : 512;
        Vocoder vocoder;
        vocoder.pitchShift.setRealValue (7.0f);
        prepareEffect (vocoder, block);
        auto noise = stereoNoise (41);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 26; ++b)
        {
            if (moving && b % 2 == 0)
                vocoder.pitchShift.setRealValue (intervals[(size_t) (b / 2) % std::size (intervals)]);
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, noise (i, ch));
            vocoder.processBlock (buffer, midi);
            for (int i = 0; b >= 2 && i < block; i += moving ? 4 : 2)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back (buffer.getSample (ch, i));
        }
        expectMatchesGolden (moving ? "vocoder_moving" : "vocoder_steady", out);
    }
}
