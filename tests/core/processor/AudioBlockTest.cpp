/*
 * Checks what InternalPlugin does around a subclass's own processing: oversampling for a master,
 * the fade in from dry, channel copying, the ramp to dry when disabled, and counting held notes. A
 * small recording subclass stands in for a real processor; it notes the rate and block length it
 * is given and scales the buffer by a fixed gain. With gain 0 the output shows just the dry share,
 * with gain 1 it shows whether the signal passes unchanged. Each test prepares the processor first
 * and runs enough blocks for the start-up fade to end before it judges the steady signal.
 */
#include "core/processor/InternalPlugin.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Records what the block hands to the subclass and applies a fixed gain as its "processing".
class RecordingProcessor : public InternalPlugin
{
public:
    RecordingProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        registerParameters();
    }

    // Called here, not left to the base class, because virtual calls made from a base destructor
    // no longer reach this class's overrides.
    ~RecordingProcessor() override { shutDownProcessor(); }

    const juce::String getName() const override { return "Recording"; }
    void prepare (double sampleRate, int blockSize) override
    {
        preparedRate = sampleRate;
        preparedBlock = blockSize;
    }
    // Notes the length before scaling, so a test can see the oversampled block size: 512 for a
    // 256-sample host block at twice the rate.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        lastProcessedLength = buffer.getNumSamples();
        buffer.applyGain (processGain);
    }
    juce::Component* createPanel() override { return nullptr; }

    // Gives 0 when there is no oversampler, so a test that needs the latency asserts that it is
    // above 0.
    double getOversamplerLatency() const { return oversampler != nullptr ? (double) oversampler->getLatencyInSamples() : 0.0; }

    double preparedRate = 0.0;
    int preparedBlock = 0;
    int lastProcessedLength = 0;
    // Silence by default: whatever is then heard at the output comes from the dry path. Tests of a
    // signal passing through set it to 1.
    float processGain = 0.0f;
};

// The least-squares fit of one sine to a window holding a whole number of its periods.
struct SineFit
{
    // The fitted sine is amplitude * sin (w i + phase), with i counted from the window's first
    // sample; residualRms is the RMS of what the sine leaves unexplained.
    double amplitude = 0.0, phase = 0.0, residualRms = 0.0;
};

// Projects the samples on a sine and a cosine. The two are orthogonal, with a mean square of one
// half, only over whole periods, so the window must hold a whole number of them: 4410 samples at
// 44.1 kHz hold 100 periods of 1000 Hz.
SineFit fitSine (const float* samples, int length, double frequency, double rate)
{
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    double s = 0.0, c = 0.0;
    for (int i = 0; i < length; ++i)
    {
        s += samples[i] * std::sin (w * i);
        c += samples[i] * std::cos (w * i);
    }
    // For samples 0.5 sin (w i) and length 4410, s is 1102.5 and c is 0, so a = 0.5 and b = 0:
    // amplitude 0.5, phase 0.
    const double a = 2.0 * s / length, b = 2.0 * c / length;

    double residual = 0.0;
    for (int i = 0; i < length; ++i)
        residual += juce::square (samples[i] - a * std::sin (w * i) - b * std::cos (w * i));

    return { std::hypot (a, b), std::atan2 (b, a), std::sqrt (residual / length) };
}

double rmsOf (const float* samples, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / length);
}

void fill (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}
} // namespace

TEST (AudioBlock, MasterOversamplesBelow96k)
{
    struct Case
    {
        double rate;
        double expectedRate;
        int expectedBlockFactor;
    };
    // 96 kHz itself is in the table to pin the boundary: it already runs without oversampling.
    const Case cases[] = { { 44100.0, 88200.0, 2 }, { 48000.0, 96000.0, 2 }, { 96000.0, 96000.0, 1 }, { 192000.0, 192000.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        RecordingProcessor master;
        master.setAsMasterProcessor (true);
        master.prepareToPlay (c.rate, 256);
        EXPECT_DOUBLE_EQ (master.preparedRate, c.expectedRate);
        EXPECT_EQ (master.preparedBlock, 256 * c.expectedBlockFactor);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        fill (buffer, 0.1f);
        master.processBlock (buffer, midi);
        EXPECT_EQ (master.lastProcessedLength, 256 * c.expectedBlockFactor);
    }

    // Nested processors run at the host's rate.
    RecordingProcessor nested;
    nested.prepareToPlay (44100.0, 256);
    EXPECT_DOUBLE_EQ (nested.preparedRate, 44100.0);
}

TEST (AudioBlock, OversampledMasterPassesASineAtItsFrequencyAndLevel)
{
    // At 44.1 kHz the master works at 88.2 kHz: upsampling, a unity process, downsampling.
    // What comes out is the input sine, delayed by the filters, at its own frequency and level.
    constexpr double rate = 44100.0;
    constexpr float amplitude[] = { 0.5f, 0.125f }; // left, right
    constexpr int settleSamples = 13230; // 300 ms: bypass fade, node ramps and filter start-up
    constexpr int window = 4410;         // 100 ms: whole periods of every frequency below

    for (const int blockSize : { 32, 441, 512, 2048 })
    {
        for (const double frequency : { 100.0, 1000.0, 10000.0 })
        {
            SCOPED_TRACE (juce::String (frequency) + " Hz in blocks of " + juce::String (blockSize));
            RecordingProcessor master;
            master.processGain = 1.0f;
            master.setAsMasterProcessor (true);
            master.prepareToPlay (rate, blockSize);
            ASSERT_EQ (master.getOversamplingFactor(), 2);
            const double latency = master.getOversamplerLatency();
            ASSERT_GT (latency, 0.0);

            // The latency is rounded up so that the window starts on a whole sample after both the
            // settling time and the filter delay.
            const int start = settleSamples + (int) std::ceil (latency);
            const int total = start + window;
            const double w = juce::MathConstants<double>::twoPi * frequency / rate;
            std::vector<float> output[2] = { std::vector<float> ((size_t) total), std::vector<float> ((size_t) total) };

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (int done = 0; done < total; done += blockSize)
            {
                const int length = juce::jmin (blockSize, total - done);
                // Shrinks the buffer for a shorter last block without reallocating; the old
                // content is not kept because the loop below writes every sample.
                buffer.setSize (2, length, false, false, true);
                // The phase comes from the position in the whole signal, so the sine runs on
                // across block edges without a jump.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        buffer.setSample (ch, i, amplitude[ch] * (float) std::sin (w * (done + i)));
                master.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    std::copy_n (buffer.getReadPointer (ch), length, output[ch].begin() + done);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                SCOPED_TRACE (ch == 0 ? "left" : "right");
                const float* measured = output[ch].data() + start;
                const auto fit = fitSine (measured, window, frequency, rate);
                const double inputRms = amplitude[ch] / std::sqrt (2.0);
                // The plain RMS also contains noise and harmonics, while the fit isolates the test
                // frequency; checking both shows that the level is right and that it sits at that
                // frequency.
                EXPECT_NEAR (juce::Decibels::gainToDecibels (rmsOf (measured, window) / inputRms), 0.0, 0.1) << "level";
                EXPECT_NEAR (juce::Decibels::gainToDecibels (fit.amplitude / amplitude[ch]), 0.0, 0.1) << "level at the frequency";
                EXPECT_LT (fit.residualRms, fit.amplitude * 1.0e-4) << "nothing but the frequency (80 dB down)";

                // Delayed by d samples, the window's phase is w (start - d); below the filters'
                // corner d is the latency the oversampler reports.
                if (frequency <= 1000.0)
                {
                    const double inputPhase = std::remainder (w * start, juce::MathConstants<double>::twoPi);
                    // A phase gives the lag only up to whole periods. At 1000 Hz the result lies
                    // within 22.05 samples either way; at 10000 Hz it would be only 2.205, too
                    // little to tell longer delays apart.
                    const double lag = std::remainder (inputPhase - fit.phase, juce::MathConstants<double>::twoPi) / w;
                    EXPECT_NEAR (lag, latency, 0.05) << "delayed by the oversampler's latency";
                }
            }
            tamberlo::test::pumpMessages (5);
        }
    }
}

TEST (AudioBlock, BypassFadeCrossFadesFromDryOverFiftyMilliseconds)
{
    // A processor whose processing silences: the output shows the fade from dry to processed.
    RecordingProcessor p;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480; // 10 ms
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> blockStarts;
    for (int block = 0; block < 7; ++block)
    {
        fill (buffer, 1.0f);
        p.processBlock (buffer, midi);
        // The input is 1 and the processing yields 0, so the first sample of block n is the dry
        // share at n x 10 ms. A ramp even in decibels from -100 to 0 dB gains 20 dB a block, which
        // gives the -80 dB expected below; one even in gain would already be down to 0.8 dry.
        blockStarts.push_back (buffer.getSample (0, 0));
    }

    EXPECT_FLOAT_EQ (blockStarts[0], 1.0f) << "starts fully dry";
    // At 10 ms into the 50 ms ramp the processed gain is -80 dB: the dry share is 1 - 1e-4.
    EXPECT_NEAR (blockStarts[1], 1.0f - juce::Decibels::decibelsToGain (-80.0f), 1e-5f);
    EXPECT_NEAR (blockStarts[5], 0.0f, 1e-6f) << "after 50 ms only the processed signal is left";
    EXPECT_FLOAT_EQ (p.getBypassFadeDb(), 0.0f);
}

TEST (AudioBlock, FourHostChannelsReceiveWorkChannelsZeroOneZeroOne)
{
    RecordingProcessor p;
    p.processGain = 1.0f;
    p.prepareToPlay (96000.0, 64);

    juce::AudioBuffer<float> buffer (4, 64);
    juce::MidiBuffer midi;
    // 200 blocks of 64 samples last 133 ms at 96 kHz, well past the 50 ms fade.
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 4; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), (float) (ch + 1), 64);
        p.processBlock (buffer, midi);
    }
    EXPECT_FLOAT_EQ (buffer.getSample (2, 10), buffer.getSample (0, 10));
    EXPECT_FLOAT_EQ (buffer.getSample (3, 10), buffer.getSample (1, 10));
    // Without this check, four equal channels would pass the two comparisons above.
    EXPECT_NE (buffer.getSample (0, 10), buffer.getSample (1, 10));
}

TEST (AudioBlock, MasterStaysBitIdenticalThroughTheUnityPath)
{
    // Mix 100 %, enabled, fade settled: the block at 96 kHz (no oversampling) passes the
    // processed signal through untouched apart from the limiter above 0 dB.
    RecordingProcessor master;
    master.processGain = 1.0f;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (96000.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    for (int block = 0; block < 100; ++block)
    {
        // The sine restarts at phase 0 in each block, so the last block can be compared with the
        // formula directly. Its peak of 0.25 stays well below the limiter's 0 dB.
        for (int i = 0; i < 128; ++i)
        {
            buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.1f));
            buffer.setSample (1, i, -0.25f * std::sin ((float) i * 0.1f));
        }
        master.processBlock (buffer, midi);
    }
    for (int i = 0; i < 128; ++i)
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), 0.25f * std::sin ((float) i * 0.1f)) << i;
    tamberlo::test::pumpPostedCalls();
}

TEST (AudioBlock, DisabledProcessorRampsToDryWithinFiveMilliseconds)
{
    RecordingProcessor p;
    p.usesMixStage = true;
    p.processGain = 0.0f;
    constexpr double rate = 44100.0;
    p.prepareToPlay (rate, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // 6400 samples are 145 ms, so the start-up fade is over and the later change can come only
    // from disabling.
    for (int block = 0; block < 100; ++block)
    {
        fill (buffer, 1.0f);
        p.processBlock (buffer, midi);
    }
    ASSERT_NEAR (buffer.getSample (0, 63), 0.0f, 1e-6f) << "fully processed (silence) first";

    p.getEnabledParam().setRealValue (0.0f);
    const int rampSamples = (int) std::floor (rate * 0.005);
    int processed = 0;
    // 5 ms are 220.5 samples, floored to 220. The loop runs until at least 284 samples have
    // passed, which takes five blocks or 320 samples, so the last sample lies beyond the ramp.
    while (processed < rampSamples + 64)
    {
        fill (buffer, 1.0f);
        p.processBlock (buffer, midi);
        processed += 64;
    }
    EXPECT_FLOAT_EQ (buffer.getSample (0, 63), 1.0f) << "dry after the 5 ms ramp";
}

TEST (AudioBlock, NoteOnWithZeroVelocityCountsAsNoteOff)
{
    RecordingProcessor p;
    p.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Notes 60 and 62 go down, then 60 arrives again with velocity 0, which MIDI defines as a
    // release: one note stays held.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 1);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 2);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.getHeldNoteCount(), 1);
}
