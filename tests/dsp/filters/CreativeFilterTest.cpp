#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/CreativeFilter.h"
#include "support/GoldenOutput.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

struct Holder
{
    explicit Holder (double sampleRate = rate, int blockSize = block)
    {
        filter.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    }

    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> audio (buffer);
        filter.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    juce::AudioBuffer<float> runConstant (float left, float right, int n = block)
    {
        juce::AudioBuffer<float> buffer (2, n);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, n);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, n);
        run (buffer);
        return buffer;
    }

    void changeType (int type)
    {
        filter.setType (type);
        ASSERT_TRUE (filter.prepareTypeChange (type));
    }

    CreativeFilter filter;
};

/** The gain in dB at hz of both channels' filter, a sine through it in blocks for 50 ms and
    measured over the 50 ms after: longer than any fade or glide of a change. */
double blockToneGainDb (CreativeFilter& filter, double hz, double sampleRate)
{
    const int n = (int) (0.05 * sampleRate);
    std::vector<float> in, out;
    juce::AudioBuffer<float> buffer (2, block);
    for (int done = 0; done < 2 * n; done += block)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.01f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (done + i) / sampleRate));
        if (done >= n)
            in.insert (in.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        juce::dsp::AudioBlock<float> audio (buffer);
        filter.process (juce::dsp::ProcessContextReplacing<float> (audio));
        if (done >= n)
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    const auto gain = std::abs (toneAmplitude (out.data(), (int) out.size(), hz, sampleRate, n))
                      / std::abs (toneAmplitude (in.data(), (int) in.size(), hz, sampleRate, n));
    return 20.0 * std::log10 (gain);
}

/** A ladder low-pass at 1 kHz, the model a change is to bring in. */
void setUpLadderChange (CreativeFilter& filter)
{
    filter.setFilterMode (FilterMode::lowPass);
    filter.setCutoff (1000.0f);
}

/** The same ladder prepared at the rate first and changed to after: its gain at 1 kHz as it
    plays and as its display draws it. */
std::pair<double, double> referenceLadderDb (double sampleRate)
{
    Holder reference (sampleRate);
    setUpLadderChange (reference.filter);
    reference.changeType (FilterType::ladder);
    const auto played = blockToneGainDb (reference.filter, 1000.0, sampleRate);
    return { played, juce::Decibels::gainToDecibels (reference.filter.getMagnitudeForFrequency (1000.0f, (float) sampleRate)) };
}
} // namespace

TEST (CreativeFilter, StartsWithTheDefaultModelAndFadesOverTenMilliseconds)
{
    CreativeFilter fresh;
    EXPECT_EQ (fresh.getActiveType(), 13);
    EXPECT_EQ (fresh.getFilterMode(), 7);
    EXPECT_EQ (fresh.getFadePosition(), 1.0f);
    EXPECT_EQ (fresh.getSampleRate(), 44100.0);

    struct Case
    {
        double sampleRate;
        int fadeFrames;
    };
    // 1 / (0.01 x rate) per frame.
    for (const Case c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 96000.0, 960 } })
    {
        Holder h (c.sampleRate);
        h.filter.reset();
        EXPECT_EQ (h.filter.getFadeLengthFrames(), c.fadeFrames) << c.sampleRate;
    }
}

TEST (CreativeFilter, SetTypeAloneChangesNothingAudible)
{
    Holder h;
    h.filter.setType (99);
    EXPECT_EQ (h.filter.getActiveType(), 13);
    h.filter.setType (11);
    EXPECT_EQ (h.filter.getPendingType(), 11);
    h.runConstant (0.5f, 0.5f);
    EXPECT_EQ (h.filter.getFadePosition(), 1.0f);
    EXPECT_EQ (h.filter.getCurrentType(), 13);
    EXPECT_EQ (dynamic_cast<LinearSVF*> (h.filter.getChannelModel (0)) != nullptr, true);
}

TEST (CreativeFilter, TypeChangeFadesWithOneWeightForBothChannelsInsideOneBlock)
{
    Holder h;
    h.filter.setFilterMode (FilterMode::lowPass);
    h.runConstant (0.0f, 0.0f);

    h.changeType (1);
    EXPECT_EQ (h.filter.getActiveType(), 1) << "the pending type shows while the flag is up";
    EXPECT_FALSE (h.filter.prepareTypeChange (2)) << "no second change while the first waits";

    juce::AudioBuffer<float> buffer (2, block);
    WhiteNoise noise;
    for (int i = 0; i < block; ++i)
    {
        const float x = noise() * 0.5f;
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    h.run (buffer);

    EXPECT_EQ (h.filter.getCurrentType(), 1);
    EXPECT_EQ (h.filter.getFadePosition(), 1.0f) << "441 frames end inside a 512-frame block";
    EXPECT_FALSE (h.filter.hasOutgoingModels());
    for (int i = 0; i < block; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));

    h.filter.releaseRetiredModels();
}

TEST (CreativeFilter, StereoFadeWeightIsSharedFrameByFrame)
{
    // The same model type fading into itself makes outgoing and running outputs known: the
    // outgoing models start from the filter's past, the incoming from silence. With a left
    // channel of x and a right channel of 2x every output frame keeps the ratio 2 exactly only
    // when both sides use the same weight.
    Holder h;
    h.filter.setFilterMode (FilterMode::lowPass);
    h.filter.setDrive (0.0f); // no spread: both channels run equal models
    h.filter.reset();
    h.runConstant (0.25f, 0.5f);
    h.changeType (0);

    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < block; ++i)
    {
        const float x = 0.1f + 0.001f * (float) i;
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, 2.0f * x);
    }
    h.run (buffer);
    for (int i = 0; i < block; ++i)
        EXPECT_NEAR (buffer.getSample (1, i), 2.0f * buffer.getSample (0, i), 1.0e-5f) << i;
}

TEST (CreativeFilter, RepeatedTypeChangesKeepTheOutputFinite)
{
    Holder h (rate, 64);
    WhiteNoise noise;
    for (int type : { 0, 11, 9, 7, 8, 4, 5, 3, 1, 2, 6, 0 })
    {
        h.changeType (type);
        juce::AudioBuffer<float> buffer (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (ch, i, noise());
        h.run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "type " << type;
    }
    h.filter.releaseRetiredModels();
}

TEST (CreativeFilter, ResetSnapsTheSmoothers)
{
    Holder h;
    h.filter.setFilterMode (FilterMode::lowPass);
    h.filter.setCutoff (800.0f);
    h.filter.setOrder (48.0f);
    h.filter.reset();
    EXPECT_FALSE (h.filter.isSmoothing());

    // The first block already runs at 800 Hz and 48 dB: it matches a model set so directly.
    LinearSVF reference;
    reference.prepare ({ rate, block, 1 });
    reference.setFilterMode (FilterMode::lowPass);
    reference.resetControlCounter();
    reference.setParameters (800.0f, 0.707f, 1.0f, 48.0f);

    auto buffer = h.runConstant (1.0f, 0.0f);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), reference.processSample (1.0f), 1.0e-5f) << i;
}

TEST (CreativeFilter, LeftOnlySignalLeavesTheRightChannelSilent)
{
    Holder h;
    for (int b = 0; b < 4; ++b)
    {
        auto buffer = h.runConstant (0.7f, 0.0f);
        EXPECT_EQ (buffer.findMinMax (1, 0, block), juce::Range<float> (0.0f, 0.0f));
    }
}

TEST (CreativeFilter, ImpulseGivesABoundedFiniteResponseInBothPaths)
{
    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        Holder h;
        float peak = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            juce::AudioBuffer<float> buffer (mono ? 1 : 2, block);
            buffer.clear();
            if (b == 0)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, 0, 1.0f);
            if (mono)
                h.filter.processMono (buffer.getWritePointer (0), block);
            else
                h.run (buffer);
            for (int i = 0; i < block; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
                peak = std::max (peak, std::abs (buffer.getSample (0, i)));
            }
        }
        EXPECT_GT (peak, 0.0f);
        EXPECT_LE (peak, 2.0f);
    }
}

TEST (CreativeFilter, DisplayFollowsTheTargetsAtTheEndOfEachBlock)
{
    Holder h;
    h.filter.setFilterMode (FilterMode::lowPass);
    h.filter.setCutoff (1000.0f);
    h.filter.setResonance (0.707f);
    h.filter.setDrive (0.0f);
    h.filter.setOrder (12.0f);
    h.runConstant (0.0f, 0.0f);

    const float before = h.filter.getMagnitudeForFrequency (10000.0f, (float) rate);
    h.filter.setCutoff (4000.0f);
    EXPECT_FLOAT_EQ (h.filter.getMagnitudeForFrequency (10000.0f, (float) rate), before) << "not before a block";
    h.runConstant (0.0f, 0.0f);
    const float moved = h.filter.getMagnitudeForFrequency (10000.0f, (float) rate);
    EXPECT_GT (moved, before) << "the new target at once, while the audio still ramps";
    EXPECT_TRUE (h.filter.isSmoothing());

    h.filter.setCutoff (1000.0f);
    h.runConstant (0.0f, 0.0f);
    h.filter.setOrder (96.0f);
    h.runConstant (0.0f, 0.0f);
    const float steep = h.filter.getMagnitudeForFrequency (10000.0f, (float) rate);
    EXPECT_LT (steep, before / 10.0f);
    h.runConstant (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (h.filter.getMagnitudeForFrequency (10000.0f, (float) rate), steep);

    for (float hz = 20.0f; hz <= 10240.0f; hz *= 2.0f)
    {
        const auto m = h.filter.getMagnitudeForFrequency (hz, (float) rate);
        EXPECT_TRUE (std::isfinite (m) && m >= 0.0f && m <= 100.0f) << hz;
    }
}

TEST (CreativeFilter, BlockEndingInANonNumberIsSilenced)
{
    struct Case
    {
        int type, badIndex;
        bool silenced;
    };
    // The default model carries a non-number to the end of the block; "Analog" keeps its
    // states finite when one comes in, so its block can end finite after one.
    for (const Case c : { Case { FilterType::linear, block - 1, true }, Case { FilterType::linear, 10, true },
                          Case { FilterType::saturated, 10, false } })
    {
        SCOPED_TRACE (juce::String (c.type) + " at " + juce::String (c.badIndex));
        Holder h;
        h.filter.setFilterMode (FilterMode::lowPass);
        h.filter.setOrder (12.0f);
        h.changeType (c.type);
        h.runConstant (0.3f, 0.3f);
        h.runConstant (0.3f, 0.3f);

        juce::AudioBuffer<float> buffer (2, block);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.3f, block);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.3f, block);
        buffer.setSample (0, c.badIndex, std::numeric_limits<float>::quiet_NaN());
        h.run (buffer);
        if (c.silenced)
        {
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (buffer.findMinMax (ch, 0, block), juce::Range<float> (0.0f, 0.0f));
        }
        else
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_TRUE (std::isfinite (buffer.getSample (ch, block - 1)));
                EXPECT_NE (buffer.getSample (ch, block - 1), 0.0f);
            }
        }
        h.filter.releaseRetiredModels();
    }
}

// A non-number in the middle of noise: the solved models clear their states at it, so the
// noise comes out again right after it, on every path the holder runs them: a mono block, a
// stereo pair of blocks and, while the cutoff is fed per sample, sample by sample. At 24 dB the
// Oberheim's block runs its stages past the slope as one.
TEST (CreativeFilter, SolvedModelsResumeRightAfterANonNumber)
{
    enum class Path
    {
        monoBlock,
        monoPerSample,
        stereoBlock,
        stereoPerSample
    };
    struct Case
    {
        int type;
        float slope;
    };
    const Case cases[] = { { FilterType::oberheim, 24.0f }, { FilterType::oberheim, 96.0f }, { FilterType::ladder, 24.0f },
                           { FilterType::ladder, 48.0f }, { FilterType::modernLadder, 24.0f } };
    const std::pair<Path, const char*> paths[] = { { Path::monoBlock, "mono block" }, { Path::monoPerSample, "mono per sample" },
                                                   { Path::stereoBlock, "stereo block" }, { Path::stereoPerSample, "stereo per sample" } };
    constexpr int badIndex = 200, span = 64;
    const auto rms = [] (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / n);
    };

    for (const auto& c : cases)
        for (const auto& [path, pathName] : paths)
        {
            SCOPED_TRACE (juce::String (c.type) + " at " + juce::String (c.slope) + " dB, " + pathName);
            const bool stereo = path == Path::stereoBlock || path == Path::stereoPerSample;
            const bool perSample = path == Path::monoPerSample || path == Path::stereoPerSample;
            Holder h;
            h.filter.setFilterMode (FilterMode::lowPass);
            h.filter.setCutoff (1000.0f);
            h.filter.setResonance (2.0f);
            h.filter.setDrive (40.0f);
            h.filter.setOrder (c.slope);
            h.changeType (c.type);
            // Settles the smoothers on the values, so nothing glides unless it is fed.
            h.filter.prepare ({ rate, (juce::uint32) block, 2 });

            const std::vector<float> cutoff (block, 1000.0f);
            juce::Random random (61);
            juce::AudioBuffer<float> buffer (2, block);
            for (int b = 0; b < 4; ++b)
            {
                fillUniformNoise (buffer, random, 0.5f);
                if (b == 2)
                    buffer.setSample (0, badIndex, std::numeric_limits<float>::quiet_NaN());
                if (perSample)
                    h.filter.setModulationBuffers (cutoff.data(), nullptr, nullptr, nullptr, block);
                if (stereo)
                    h.run (buffer);
                else
                    h.filter.processMono (buffer.getWritePointer (0), block);
                if (b < 2)
                    continue;

                for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
                {
                    const float* out = buffer.getReadPointer (ch);
                    EXPECT_TRUE (std::all_of (out, out + block, [] (float y) { return std::isfinite (y); }))
                        << "block " << b << ", channel " << ch;
                    const double before = rms (out, badIndex);
                    EXPECT_GT (before, 0.01) << "block " << b << ", channel " << ch;
                    const int from = b == 2 ? badIndex + 1 : 0;
                    EXPECT_GT (rms (out + from, span), 0.2 * before) << "block " << b << ", channel " << ch;
                }
            }
            h.filter.releaseRetiredModels();
        }
}

TEST (CreativeFilter, DescribesThePendingTypeAndTheShelfSet)
{
    Holder h;
    EXPECT_EQ (h.filter.getParameterName (2), "Spread");
    h.filter.setType (1);
    ASSERT_TRUE (h.filter.prepareTypeChange (1));
    EXPECT_EQ (h.filter.getParameterName (2), "Drive");

    for (int mode : { 5, 6, 7, 11 })
    {
        h.filter.setFilterMode (mode);
        EXPECT_EQ (h.filter.getParameterName (1), "Boost") << mode;
    }
    h.filter.setFilterMode (8);
    EXPECT_EQ (h.filter.getFilterMode(), 8);
    EXPECT_EQ (CreativeFilter::getParameterInfoForType (2, 2, 1).defaultValue, 25.0f);
}

TEST (CreativeFilter, MonoFadeLongerThanItsScratchRunsInPieces)
{
    Holder h (rate, 8192);
    h.filter.setFilterMode (FilterMode::lowPass);
    h.changeType (0);

    std::vector<float> samples (8192, 0.25f);
    h.filter.processMono (samples.data(), (int) samples.size());
    EXPECT_EQ (h.filter.getFadePosition(), 1.0f);
    for (float s : samples)
        ASSERT_TRUE (std::isfinite (s));
    // Past the fade both pieces ran the new model: the settled low-pass passes the DC level.
    EXPECT_NEAR (samples.back(), 0.25f, 0.01f);
}

TEST (CreativeFilter, AcceptsAnySlopeTarget)
{
    Holder h;
    for (float slope : { 1.0f, 4.0f, 8.0f, 12.0f, 96.0f })
    {
        h.filter.setOrder (slope);
        auto buffer = h.runConstant (0.5f, -0.5f);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, block - 1))) << slope;
    }
}

TEST (CreativeFilter, AudioRateModulationDrivesTheModels)
{
    // A cutoff buffer at 100 Hz for the whole block darkens a bright square compared with the
    // unmodulated 10 kHz target.
    Holder plain, modulated;
    for (auto* h : { &plain, &modulated })
    {
        h->filter.setFilterMode (FilterMode::lowPass);
        h->filter.setCutoff (10000.0f);
        h->filter.setOrder (12.0f);
        h->filter.setDrive (0.0f);
        h->filter.reset();
    }
    std::vector<float> cutoff (block, 100.0f);

    double plainEnergy = 0.0, modulatedEnergy = 0.0;
    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> a (2, block), m (2, block);
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                a.setSample (ch, i, (i / 4) % 2 ? 0.5f : -0.5f);
                m.setSample (ch, i, (i / 4) % 2 ? 0.5f : -0.5f);
            }
        modulated.filter.setModulationBuffers (cutoff.data(), nullptr, nullptr, nullptr, block);
        plain.run (a);
        modulated.run (m);
        for (int i = 0; i < block; ++i)
        {
            plainEnergy += a.getSample (0, i) * a.getSample (0, i);
            modulatedEnergy += m.getSample (0, i) * m.getSample (0, i);
        }
    }
    EXPECT_LT (modulatedEnergy, 0.1 * plainEnergy);
}

TEST (CreativeFilter, ThreadsTypeChangesPreparedWhileTheAudioThreadRuns)
{
    Holder h (rate, 256);
    h.filter.setFilterMode (FilterMode::lowPass);
    std::atomic<bool> done { false };
    std::atomic<int> unhealthy { 0 }, changes { 0 };

    // On a loaded machine the message thread may get no turn in a fixed run: the blocks go on
    // until it has changed the type a few times.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           WhiteNoise noise;
                           for (int b = 0; b < 2000 || (changes.load() < 4 && b < 1000000); ++b)
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < 256; ++i)
                                       buffer.setSample (ch, i, noise());
                               h.filter.setCutoff (300.0f + (float) (b % 50) * 100.0f);
                               h.run (buffer);
                               if (! std::isfinite (buffer.getSample (0, 255)))
                                   ++unhealthy;
                           }
                           done = true; });

    const int types[] = { 1, 2, 13, 0 };
    while (! done.load())
    {
        h.filter.setType (types[changes.load() % 4]);
        if (h.filter.prepareTypeChange (types[changes.load() % 4]))
            ++changes;
        h.filter.setOrder ((float) (12 + 12 * (changes.load() % 8)));
        const auto m = h.filter.getMagnitudeForFrequency (1000.0f, (float) rate);
        EXPECT_TRUE (std::isfinite (m));
        EXPECT_FALSE (h.filter.getParameterName (0).isEmpty());
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ (unhealthy.load(), 0);
    EXPECT_GE (changes.load(), 4);
}

// A change built at the rate of its time and not yet taken when a prepare brings another rate
// (a restore before a host's first prepare): the prepare takes it at once, with models and a
// display of its own rate, and no fade from the old models; a fade under way ends there too.
TEST (CreativeFilter, APrepareTakesAPendingChangeWithModelsOfItsRate)
{
    constexpr double newRate = 96000.0;
    const auto [expected, drawn] = referenceLadderDb (newRate);
    for (const bool fading : { false, true })
    {
        SCOPED_TRACE (fading ? "while a change fades in" : "before any block");
        Holder h;
        setUpLadderChange (h.filter);
        if (fading)
        {
            h.changeType (FilterType::sallenKey);
            h.runConstant (0.1f, 0.1f, 64);
            ASSERT_TRUE (h.filter.hasOutgoingModels());
        }
        h.changeType (FilterType::ladder);
        h.filter.prepare ({ newRate, (juce::uint32) block, 2 });

        EXPECT_FALSE (h.filter.typeChangePending.load());
        EXPECT_EQ (h.filter.getCurrentType(), FilterType::ladder);
        EXPECT_FALSE (h.filter.hasOutgoingModels());
        EXPECT_NEAR (juce::Decibels::gainToDecibels (h.filter.getMagnitudeForFrequency (1000.0f, (float) newRate)), drawn, 0.01)
            << "the display's model";
        h.runConstant (0.0f, 0.0f, 16);
        EXPECT_EQ (h.filter.getFadePosition(), 1.0f) << "no fade";
        EXPECT_NEAR (blockToneGainDb (h.filter, 1000.0, newRate), expected, 0.01);
    }
}

// The loader builds a change while the host prepares at a new rate on its own thread: in
// whichever order they meet, the change plays at the prepared rate.
TEST (CreativeFilter, ThreadsChangeBuiltBesideAPreparePlaysAtThePreparedRate)
{
    constexpr double newRate = 96000.0;
    const auto expected = referenceLadderDb (newRate).first;
    for (int round = 0; round < 40; ++round)
    {
        Holder h;
        setUpLadderChange (h.filter);
        std::atomic<bool> go { false };
        std::thread loader ([&]
                            {
                                while (! go.load())
                                    std::this_thread::yield();
                                h.filter.setType (FilterType::ladder);
                                h.filter.prepareTypeChange (FilterType::ladder); });
        go = true;
        h.filter.prepare ({ newRate, (juce::uint32) block, 2 });
        loader.join();
        ASSERT_NEAR (blockToneGainDb (h.filter, 1000.0, newRate), expected, 0.01) << "round " << round;
    }
}

TEST (CreativeFilter, SnappedTargetsApplyAtTheNextBlockWithoutARamp)
{
    Holder h;
    h.filter.setFilterMode (FilterMode::lowPass);
    h.filter.setCutoff (1000.0f);
    h.runConstant (0.0f, 0.0f);

    // Snapping may be asked from any thread; the audio thread does it at its next block.
    h.filter.setCutoff (4000.0f);
    h.filter.snapSmoothersToTargets();
    h.runConstant (0.0f, 0.0f, 16);
    EXPECT_FALSE (h.filter.isSmoothing());

    h.filter.setCutoff (8000.0f);
    h.runConstant (0.0f, 0.0f, 16);
    EXPECT_TRUE (h.filter.isSmoothing()) << "without a snap the change ramps";
}
