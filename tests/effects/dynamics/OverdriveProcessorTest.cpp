#include "effects/dynamics/OverdriveProcessor.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;
using O = OverdriveProcessor;

namespace
{
void switchOn (O& o)
{
    o.getEnabledParam().setRealValue (1.0f);
}

// Energy of the spectrum away from DC and the harmonics of f below Nyquist, in dB below the
// fundamental: what folded back from above Nyquist (or never was a harmonic).
double foldedEnergyDb (const std::vector<float>& spectrum, double hz, double rate, int order)
{
    const double width = binWidth (rate, order);
    const auto nearHarmonic = [&] (int bin)
    {
        const double f = bin * width;
        if (f < 20.0)
            return true;
        const double k = std::round (f / hz);
        return k >= 1.0 && std::abs (f - k * hz) <= 4.0 * width;
    };
    double folded = 0.0, fundamental = 0.0;
    const int fundamentalBin = (int) std::round (hz / width);
    for (int b = fundamentalBin - 3; b <= fundamentalBin + 3; ++b)
        fundamental += (double) spectrum[(size_t) b] * spectrum[(size_t) b];
    for (int b = 0; b < (int) spectrum.size(); ++b)
        if (! nearHarmonic (b))
            folded += (double) spectrum[(size_t) b] * spectrum[(size_t) b];
    return 10.0 * std::log10 ((folded + 1.0e-30) / fundamental);
}
} // namespace

TEST (Overdrive, ParametersAliasTheirStages)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::createEffect (O::typeId));
    auto& o = dynamic_cast<O&> (*made);
    EXPECT_EQ (o.getName(), "Overdrive 5");
    ASSERT_EQ (o.getNumParameters(), (int) O::numParams);
    EXPECT_EQ (o.getEnabledParam().getRealValue(), 0.0f) << "a new distortion starts off";
    EXPECT_EQ (o.getInNode().getVolume().getRealValue(), 0.0f);
    EXPECT_EQ (o.getOutNode().getVolume().getRealValue(), 0.0f);

    auto* drive = o.getParamIfExists (O::driveIndex);
    EXPECT_EQ (drive->getParameterID(), "PreGain");
    EXPECT_EQ (drive->getName (64), "Drive");
    EXPECT_FLOAT_EQ (drive->getCurrentRange().start, -100.0f);
    EXPECT_FLOAT_EQ (drive->getCurrentRange().end, 24.0f);
    drive->setRealValue (6.0f);
    EXPECT_FLOAT_EQ (o.getInNode().getVolume().getRealValue(), 6.0f);

    auto* post = o.getParamIfExists (O::postGainIndex);
    EXPECT_EQ (post->getParameterID(), "Gain");
    EXPECT_EQ (post->getName (64), "Post Gain");
    post->setRealValue (3.0f);
    EXPECT_FLOAT_EQ (o.getOutNode().getVolume().getRealValue(), 3.0f);

    // 25 % sits in the middle of "Fatten"'s travel.
    o.getParamIfExists (O::fattenIndex)->setRealValue (25.0f);
    EXPECT_NEAR (o.getParamIfExists (O::fattenIndex)->getNormalisedValue(), 0.5f, 1.0e-4f);

    o.getParamIfExists (O::midHiIndex)->setRealValue (-9.0f);
    EXPECT_FLOAT_EQ (o.getCrossover().getParamIfExists (MultiBandEQProcessor::midHiIndex)->getRealValue(), -9.0f);
    EXPECT_EQ (o.getParamIfExists (O::midHiIndex)->getName(), "Mid-Hi");
    EXPECT_FLOAT_EQ (o.getParamIfExists (O::attackIndex)->getRealValue(), 15.0f);
    EXPECT_FLOAT_EQ (o.getParamIfExists (O::releaseIndex)->getRealValue(), 350.0f);
    o.getParamIfExists (O::thresholdIndex)->setRealValue (-30.0f);
    EXPECT_FLOAT_EQ (o.getCompressor().getParamIfExists (CompressorProcessor::thresholdIndex)->getRealValue(), -30.0f);
}

// (k + 1) x / (1 + k |x|) with k = 12: 0.5 -> 6.5 / 7; +-1 and 0 stay.
TEST (Overdrive, FattenKeepsFullScaleAndRaisesTheMiddle)
{
    const float k = 12.0f;
    EXPECT_NEAR (O::fatten (0.5f, k), 6.5f / 7.0f, 1.0e-6f);
    EXPECT_NEAR (O::fatten (0.5f, k), 0.9286f, 1.0e-4f);
    EXPECT_FLOAT_EQ (O::fatten (1.0f, k), 1.0f);
    EXPECT_FLOAT_EQ (O::fatten (-1.0f, k), -1.0f);
    EXPECT_FLOAT_EQ (O::fatten (0.0f, k), 0.0f);
}

// Switched off, a block leaves exactly as it came (once the processor's own start-up fade,
// which blends two equal copies, has run).
TEST (Overdrive, ANewInstancePassesBitExact)
{
    O o;
    prepareEffect (o);
    int position = 0;
    runSignal (o, sine (100.0, 0.5f), (int) dynamicsRate / 4, position);
    juce::AudioBuffer<float> buffer (2, dynamicsBlock);
    WhiteNoise noise (4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < dynamicsBlock; ++i)
            buffer.setSample (ch, i, noise());
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        o.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < dynamicsBlock; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "block " << block << ", channel " << ch << ", sample " << i;
    }
}

// "Dist B" alone turns a full-scale sine into the sine plus its second harmonic at the same
// amplitude (2x^2 = 1 + cos 2t); the high-pass takes the offset of 1 away. The compressor
// that follows changes both by the same gain.
TEST (Overdrive, SecondHarmonicArrivesAtTheSineAmplitudeWithoutOffset)
{
    O o;
    switchOn (o);
    o.getParamIfExists (O::distBIndex)->setRealValue (100.0f);
    o.getParamIfExists (O::thresholdIndex)->setRealValue (0.0f);
    prepareEffect (o);

    constexpr double hz = 750.0;
    int position = 0;
    std::vector<std::vector<float>> out;
    const int settle = (int) dynamicsRate, measured = 9600;
    runSignal (o, sine (hz, 1.0f, dynamicsRate), settle + measured, position, &out);
    const auto* x = out[0].data() + settle;
    const auto first = std::abs (toneAmplitude (x, measured, hz, dynamicsRate, settle));
    const auto second = std::abs (toneAmplitude (x, measured, 2.0 * hz, dynamicsRate, settle));
    EXPECT_NEAR (second / first, 1.0, 0.05);

    double mean = 0.0;
    for (int i = 0; i < measured; ++i)
        mean += x[i];
    EXPECT_LT (std::abs (mean / measured), 0.01 * first);
}

// With "Fatten" at 0 the shapers used to take the driven signal as it was: "Dist E" at
// +24 dB of drive reached about 1.6e7. Their input is held to +-1 now.
TEST (Overdrive, DrivenShapersStayBounded)
{
    for (int stage = 0; stage < O::numStages; ++stage)
    {
        SCOPED_TRACE (stage);
        O o;
        switchOn (o);
        o.getParamIfExists (O::driveIndex)->setRealValue (24.0f);
        o.getParamIfExists (O::distBIndex + stage)->setRealValue (100.0f);
        prepareEffect (o);
        int position = 0;
        std::vector<std::vector<float>> out;
        runSignal (o, sine (440.0, 1.0f, dynamicsRate), (int) dynamicsRate / 2, position, &out);
        // At most the driven signal (x 15.85) plus one unit of the shape, before the compressor.
        EXPECT_LT (peakOf (out[0]), 20.0f);
        for (float v : out[0])
            ASSERT_TRUE (std::isfinite (v));
    }
}

// Channel 0 of a one-channel block is processed; there is nothing else to write.
TEST (Overdrive, OneChannelBlockIsProcessedOnChannelZero)
{
    O o;
    switchOn (o);
    o.getParamIfExists (O::distCIndex)->setRealValue (100.0f);
    prepareEffect (o);
    int position = 0;
    std::vector<std::vector<float>> out;
    runSignal (o, sine (750.0, 1.0f, dynamicsRate), (int) dynamicsRate / 2, position, &out, 1);
    ASSERT_EQ (out.size(), 1u);
    const int from = (int) dynamicsRate / 4;
    const auto third = std::abs (toneAmplitude (out[0].data() + from, 9600, 2250.0, dynamicsRate, from));
    EXPECT_GT (third, 0.1);
}

// The crossover's own state (its split points, no parameters of the distortion) comes back
// from the saved extra state; the compressor's child is saved beside it.
TEST (Overdrive, SavedStateBringsTheCrossoverBack)
{
    O o;
    o.getCrossover().getParamIfExists (MultiBandEQProcessor::freqLoIndex)->setRealValue (500.0f);
    juce::ValueTree saved ("extra");
    o.saveExtraState (saved);
    EXPECT_TRUE (saved.getChildWithName (o.getCompressor().getStateIdentifier()).isValid());
    EXPECT_TRUE (saved.getChildWithName (o.getCrossover().getStateIdentifier()).isValid());

    O restored;
    restored.loadExtraState (saved);
    auto* freqLo = restored.getCrossover().getParamIfExists (MultiBandEQProcessor::freqLoIndex);
    EXPECT_TRUE (pumpUntil ([&]
                            { return std::abs (freqLo->getRealValue() - 500.0f) < 0.5f; }));
    EXPECT_FLOAT_EQ (restored.getParamIfExists (O::driveIndex)->getCurrentRange().end, 24.0f);
}

TEST (Overdrive, StableOverParameterExtremes)
{
    for (const float extreme : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (extreme);
        O o;
        for (int i = 0; i < o.getNumParameters(); ++i)
            o.getParamIfExists (i)->setValueNormalised (extreme, false);
        switchOn (o);
        prepareEffect (o);
        expectStableOverNoiseThenSilence (o);
    }
}

// A 5 kHz full-scale sine through all four shapers: whatever lands between its harmonics
// folded back from above Nyquist. Printed beside 4x oversampled tanh (the same JUCE
// oversampler, one shaper), the reference for a well-behaved oversampled distortion.
TEST (Overdrive, AliasingOfAFiveKilohertzSineStaysFarBelowTheTone)
{
    constexpr double rate = 44100.0, hz = 5000.0;
    constexpr int order = 14;
    O o;
    switchOn (o);
    for (int s = 0; s < O::numStages; ++s)
        o.getParamIfExists (O::distBIndex + s)->setRealValue (100.0f);
    o.getParamIfExists (O::thresholdIndex)->setRealValue (0.0f);
    prepareEffect (o, rate, 512);
    int position = 0;
    std::vector<std::vector<float>> out;
    const int settle = (int) rate;
    runSignal (o, sine (hz, 1.0f, rate), settle + (1 << order), position, &out, 2, 512);
    const auto ours = foldedEnergyDb (amplitudeSpectrum (out[0].data() + settle, order), hz, rate, order);

    juce::dsp::Oversampling<float> reference (1, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (512);
    std::vector<float> tanhOut;
    juce::AudioBuffer<float> block (1, 512);
    for (int done = 0; done < settle + (1 << order); done += 512)
    {
        for (int i = 0; i < 512; ++i)
            block.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (done + i) / rate));
        juce::dsp::AudioBlock<float> b (block);
        auto up = reference.processSamplesUp (b);
        for (size_t i = 0; i < up.getNumSamples(); ++i)
            up.setSample (0, (int) i, std::tanh (up.getSample (0, (int) i)));
        reference.processSamplesDown (b);
        tanhOut.insert (tanhOut.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }
    const auto theirs = foldedEnergyDb (amplitudeSpectrum (tanhOut.data() + settle, order), hz, rate, order);
    std::printf ("folded energy below the 5 kHz tone: distortion %.1f dB, oversampled tanh %.1f dB\n", ours, theirs);
    EXPECT_LT (ours, -40.0);
}

TEST (Overdrive, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (O::typeId), "Overdrive 5"));
    auto* o = dynamic_cast<O*> (chain.getSlotProcessor (0));
    ASSERT_NE (o, nullptr);
    switchOn (*o);
    o->getParamIfExists (O::thresholdIndex)->setRealValue (0.0f);
    o->getParamIfExists (O::postGainIndex)->setRealValue (6.0206f);
    // DC is taken away by the high-pass, whatever the gains.
    const auto out = runChain (chain, 400, 0.5f, 2, dynamicsBlock);
    EXPECT_LT (std::abs (out.getSample (0, dynamicsBlock - 1)), 0.01f);
}

// Noise through every stage, with "Fatten" and the four shapers held and changing every few
// blocks (each shaper also off for a while), against the output recorded before the shapers
// took their polynomial once a block.
TEST (Overdrive, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        OverdriveProcessor o;
        o.getEnabledParam().setRealValue (1.0f);
        prepareEffect (o);
        for (int i = O::fattenIndex; i <= O::distEIndex; ++i)
            setReal (o, i, 20.0f + 10.0f * (float) (i - O::fattenIndex));
        juce::Random random (37);
        juce::AudioBuffer<float> block (2, dynamicsBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving && b % 5 == 0)
                for (int i = O::fattenIndex; i <= O::distEIndex; ++i)
                    setReal (o, i, (b / 5 + i) % 4 == 0 ? 0.0f : 100.0f * random.nextFloat());
            fillUniformNoise (block, random, 0.8f);
            o.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + dynamicsBlock);
        }
        expectMatchesGolden (moving ? "overdrive_moving" : "overdrive_steady", out);
    }
}
