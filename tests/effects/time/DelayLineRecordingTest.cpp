/*
 * Feeds seeded noise through the chorus, vibrato, flanger and delay effects and through the grain
 * ring, block by block, and compares the interleaved output with stored recordings. A table row
 * gives an effect's factory, its starting settings and a function that moves them; one loop turns
 * a row into samples, once with settings held and once with them moving. The grain ring has its
 * own loop, as it is driven directly and not as a plugin. Fixed seeds make the runs repeatable, so
 * an added, dropped or reordered random draw changes the output and no longer matches the
 * recording.
 */
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/GrainDelayBuffer.h"
#include "effects/time/LfoTestSupport.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int recordBlock = 512;
// A steady run gives 24 * 512 = 12288 frames. A moving run has six short blocks (1, 5, 9, 13, 17
// and 21), so it gives 18 * 512 + 6 * 97 = 9798.
constexpr int recordBlocks = 24;
// Moving runs change their settings every few blocks and mix in short blocks, so a path that
// keeps a block's values past its end, or assumes the prepared length, shows.
constexpr int moveEvery = 3;
constexpr int shortBlock = 97;

struct RecordingCase
{
    // Also the stem of the recording's name: "chorus" gives "chorus_steady" and "chorus_moving".
    const char* name;
    std::function<std::unique_ptr<InternalPlugin>()> make;
    // Applied in both runs, before the effect is prepared; a moving run starts from these settings
    // too.
    std::function<void (InternalPlugin&)> steady;
    // Called in moving runs only. It draws from the generator it is given, so the order of its
    // calls is part of the recording.
    std::function<void (InternalPlugin&, juce::Random&)> move;
};

// nextFloat is below 1, so a draw runs from low up to, but in principle not including, high. Each
// call uses one draw.
float between (juce::Random& random, float low, float high) { return low + (high - low) * random.nextFloat(); }

// The effect's two-channel output on stereo noise, interleaved.
std::vector<float> record (InternalPlugin& effect, const RecordingCase& c, bool moving)
{
    // Two generators keep signal and settings apart: a new draw in a move function leaves the
    // noise as it was. Both are local, so every run starts from the same seeds.
    juce::Random noise (11), settings (23);
    juce::AudioBuffer<float> buffer (2, recordBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < recordBlocks; ++b)
    {
        // Moves come before blocks 2, 5, 8 and so on up to 23. Blocks 5 and 17 are also short, so
        // there a settings change and a length change meet.
        if (moving && b % moveEvery == moveEvery - 1)
            c.move (effect, settings);
        const int n = moving && b % 4 == 1 ? shortBlock : recordBlock;
        // The last argument lets the buffer shrink to 97 and grow back without a new allocation.
        // Old contents are not kept, which is fine because the loop below writes every sample.
        buffer.setSize (2, n, false, false, true);
        // Noise within ±0.5, one whole channel after the other. Swapping the loops would hand the
        // same draws to other samples.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.5f * (noise.nextFloat() * 2.0f - 1.0f));
        midi.clear();
        effect.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out.push_back (buffer.getSample (ch, i));
    }
    return out;
}

// The result is dereferenced at once, so the index must be one the effect has.
MidiParam& at (InternalPlugin& effect, int index) { return *effect.getParamIfExists (index); }

// The delay's tap parameters: nine a tap after Wet and Dry.
MidiParam& tapParam (InternalPlugin& effect, int tap, int what) { return at (effect, 3 + 9 * tap + what); }

template <typename Effect>
Effect& as (InternalPlugin& effect)
{
    // A cast to a reference throws std::bad_cast when the effect is of another type, so a wrong
    // table row fails at once.
    return dynamic_cast<Effect&> (effect);
}

template <typename Effect>
void useHz (Effect& effect, float hz)
{
    // The move functions set the rate without touching quantisation, so they rely on the steady
    // function having come through here first.
    effect.freqAlias.setBeatQuantisation (0);
    effect.freqAlias.setRealValue (hz);
}

const RecordingCase recordingCases[] = {
    { "delay",
      [] { return std::unique_ptr<InternalPlugin> (makeTimeEffect<DelayProcessor>()); },
      [] (InternalPlugin& e)
      {
          // Offsets within a tap: 0 gain, 1 feedback, 2 time, 3 offset, 4 pan, 5 to 8 the filter's
          // settings.
          for (int t = 0; t < DelayProcessor::numTaps; ++t)
          {
              tapParam (e, t, 0).setRealValue (0.0f);
              tapParam (e, t, 1).setRealValue (50.0f);
              // Times are fractions of a measure. At 120 bpm in 4/4 these are 125 ms and 62.5 ms,
              // about 5512 and 2756 samples at 44100 Hz, so repeats fall within the 12288 frames.
              tapParam (e, t, 2).setRealValue (t == 0 ? 0.0625f : 0.03125f);
              tapParam (e, t, 4).setRealValue (t == 0 ? -40.0f : 60.0f);
          }
      },
      [] (InternalPlugin& e, juce::Random& r)
      {
          at (e, 1).setRealValue (between (r, -20.0f, 0.0f));
          at (e, 2).setRealValue (between (r, -30.0f, 0.0f));
          for (int t = 0; t < DelayProcessor::numTaps; ++t)
          {
              tapParam (e, t, 0).setRealValue (between (r, -20.0f, 0.0f));
              tapParam (e, t, 1).setRealValue (between (r, 0.0f, 90.0f));
              tapParam (e, t, 2).setRealValue (between (r, 0.015625f, 0.1f));
              tapParam (e, t, 3).setRealValue (between (r, 0.0f, 0.05f));
              tapParam (e, t, 4).setRealValue (between (r, -100.0f, 100.0f));
              // The filter settings are drawn as normalised values, because their real ranges
              // depend on the tap's filter model.
              for (int k = 5; k < 9; ++k)
                  tapParam (e, t, k).setValueNormalised (r.nextFloat(), false);
          }
      } },
    { "chorus",
      [] { return std::unique_ptr<InternalPlugin> (makeTimeEffect<ChorusProcessor>()); },
      [] (InternalPlugin& e)
      {
          auto& c = as<ChorusProcessor> (e);
          useHz (c, 2.0f);
          c.delay.setRealValue (25.0f);
          c.depthAlias.setRealValue (50.0f);
      },
      [] (InternalPlugin& e, juce::Random& r)
      {
          auto& c = as<ChorusProcessor> (e);
          c.freqAlias.setRealValue (between (r, 0.1f, 10.0f));
          c.delay.setRealValue (between (r, 10.0f, 40.0f));
          c.depthAlias.setRealValue (between (r, 0.0f, 100.0f));
          c.mixAlias.setRealValue (between (r, 0.0f, 100.0f));
          c.stereo.setRealValue (r.nextBool() ? 1.0f : 0.0f);
      } },
    { "vibrato",
      [] { return std::unique_ptr<InternalPlugin> (makeTimeEffect<VibratoProcessor>()); },
      [] (InternalPlugin& e)
      {
          auto& v = as<VibratoProcessor> (e);
          useHz (v, 2.0f);
          v.delay.setRealValue (25.0f);
          v.depth.setRealValue (50.0f);
      },
      [] (InternalPlugin& e, juce::Random& r)
      {
          auto& v = as<VibratoProcessor> (e);
          v.freqAlias.setRealValue (between (r, 0.1f, 10.0f));
          v.delay.setRealValue (between (r, 10.0f, 40.0f));
          v.depth.setRealValue (between (r, 0.0f, 100.0f));
          v.mixAlias.setRealValue (between (r, 0.0f, 100.0f));
          v.warpAlias.setValueNormalised (r.nextFloat(), false);
      } },
    { "flanger",
      [] { return std::unique_ptr<InternalPlugin> (makeTimeEffect<FlangerProcessor>()); },
      [] (InternalPlugin& e)
      {
          auto& f = as<FlangerProcessor> (e);
          useHz (f, 0.5f);
          f.feedback.setRealValue (50.0f);
      },
      [] (InternalPlugin& e, juce::Random& r)
      {
          auto& f = as<FlangerProcessor> (e);
          f.freqAlias.setRealValue (between (r, 0.1f, 4.0f));
          f.depth.setRealValue (between (r, 0.1f, 20.0f));
          f.feedback.setRealValue (between (r, 0.0f, 50.0f));
          f.spread.setRealValue (between (r, 0.0f, 200.0f));
          f.mixAlias.setRealValue (between (r, 0.0f, 100.0f));
      } },
};
} // namespace

// Each delay-line effect sounds as recorded, on noise, with its settings held and with its
// settings moving every few blocks.
TEST (DelayLineRecording, EffectsMatchTheirRecordings)
{
    FakeTransport transport;
    for (const auto& c : recordingCases)
        for (const bool moving : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (moving ? " moving" : " steady"));
            // A new effect for each run, so nothing left in a delay line by the steady run is
            // heard in the moving one.
            auto effect = c.make();
            ASSERT_NE (effect, nullptr);
            // The embedded LFOs read a sine grid that another thread publishes.
            ASSERT_TRUE (waitForWaveGrid (WaveGenerator::sine));
            // No wall clock in the recording: a slow build must not count as a pause.
            effect->setNonRealtime (true);
            c.steady (*effect);
            prepareEffect (*effect, recordBlock);
            expectMatchesGolden (juce::String (c.name) + (moving ? "_moving" : "_steady"), record (*effect, c, moving));
        }
}

// The grain ring over a live block: a grain a block, steady or with its start, gain, rate and
// the live gain's dip all moving.
TEST (DelayLineRecording, GrainBufferMatchesItsRecording)
{
    // A walk of 882 source frames stays inside these 8192: steady starts lie below 6000 at rate 1,
    // and moving starts between 2000 and 5000 reach at most 5000 + 2 * 882 = 6764 or fall to 2000
    // - 1.5 * 882 = 677.
    juce::AudioBuffer<float> source (2, 8192);
    // Shared by both passes: the moving pass goes on where the steady one stopped. Its recording
    // therefore depends on the steady pass running first.
    juce::Random noise (5);
    fillUniformNoise (source, noise, 0.5f);
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        GrainDelayBuffer grains;
        grains.setMaxLength (882);
        // Unlike the noise, this generator starts afresh in each pass.
        juce::Random settings (31);
        juce::AudioBuffer<float> block (2, recordBlock);
        std::vector<float> out;
        double start = 0.0;
        for (int b = 0; b < recordBlocks; ++b)
        {
            const int n = moving && b % 4 == 1 ? shortBlock : recordBlock;
            block.setSize (2, n, false, false, true);
            fillUniformNoise (block, noise, 0.25f);
            const auto rate = moving ? between (settings, -1.5f, 2.0f) : 1.0f;
            grains.addGrain (moving ? 2000.0 + 3000.0 * settings.nextFloat() : start, source,
                             moving ? between (settings, 0.1f, 1.0f) : 0.7f, rate);
            // Moving, the dip comes every fourth block: its ramp ends and the level rests between.
            if (! moving || b % 4 == 0)
                grains.setGainDb (moving ? between (settings, -110.0f, 0.0f) : -60.0f);
            grains.process (block);
            // Steady starts step through the source and wrap: 0, 997, up to 5982, then 6979 - 6000
            // = 979.
            start = std::fmod (start + 997.0, 6000.0);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back (block.getSample (ch, i));
        }
        expectMatchesGolden (moving ? "grain_buffer_moving" : "grain_buffer_steady", out);
    }
}
