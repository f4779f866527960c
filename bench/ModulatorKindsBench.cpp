/*
 * Times the modulators at 48 kHz: the envelope and the audio follower beside JUCE's equivalents,
 * the step sequencer and the curve on their own. The envelope and the follower are driven directly
 * on noise made before the loop. The sequencer and the curve run through runConsumerBlocks, which
 * attaches one ModState, has the modulator process it block after block and detaches it again.
 * Settings, links and curve points must be in place before the loop starts, so that it times
 * processing alone.
 */
#include "parameters/ADSRMod.h"
#include "parameters/AudioMod.h"
#include "parameters/CurveMod.h"
#include "parameters/SeqMod.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double sampleRate = 48000.0;

// Processes one consumer state's blocks for as long as the benchmark asks.
void runConsumerBlocks (benchmark::State& state, AutoMod& mod, int blockSize)
{
    // This pointer keeps the state alive until the function returns, so the reference below stays
    // valid through the loop and the removal.
    AutoMod::ModState::Ptr held (new AutoMod::ModState());
    auto& modState = *held;
    mod.addState (held.get());
    // The modulator gets its rate and block length from the state, so both are set before the
    // first process call.
    modState.sampleRate = sampleRate;
    modState.numSamples = blockSize;

    for (auto _ : state)
    {
        mod.process (&modState);
        benchmark::DoNotOptimize (modState.output.data());
    }
    // The state belongs to this run only, so it is detached from the modulator before the last
    // local pointer to it goes.
    mod.removeState (&modState);
    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
}

juce::AudioBuffer<float> noiseBlock (int channels, int blockSize)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::Random random (3);
    // The samples lie in [-1, 1): a draw of 0.25 gives -0.5. The fixed seed above makes each call
    // with the same size return the same noise.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// The plain envelope on a stereo block, with stage lengths that keep it moving through its
// stages; beside it JUCE's envelope with the same times. "realtime" is seconds of audio per
// second of CPU.
void adsrApplyToBuffer (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ADSRMod::Ptr env (new ADSRMod());
    env->attackParam.setRealValue (50.0f);
    env->decayParam.setRealValue (100.0f);
    env->sustainParam.setRealValue (50.0f);
    env->releaseParam.setRealValue (200.0f);
    env->attackSlopeParam.setValueNormalised (0.3f, false);
    env->setSampleRate ((int) sampleRate);
    const auto source = noiseBlock (2, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    int block = 0;
    for (auto _ : state)
    {
        // A cycle is 64 blocks, with the note held for the first 32. At 512 samples a block lasts
        // about 10.7 ms, so each half lasts about 341 ms: enough for the 150 ms of attack and
        // decay, and then for the 200 ms release.
        if (block % 64 == 0)
            env->noteOn (true);
        else if (block % 64 == 32)
            env->noteOff (true);
        ++block;
        // The envelope scales the buffer in place, so the source is restored for each block;
        // otherwise the gains would pile up and the signal would fade away.
        buffer.makeCopyOf (source, true);
        env->applyToBuffer (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
}

void juceAdsrApplyEnvelopeToBuffer (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ADSR env;
    // The rate has to come first, because setParameters computes the per-sample steps from it.
    env.setSampleRate (sampleRate);
    // JUCE takes seconds and a sustain level of 0 to 1, so these are the 50, 100 and 200 ms and
    // the 50 % of the other envelope.
    env.setParameters ({ 0.05f, 0.1f, 0.5f, 0.2f });
    const auto source = noiseBlock (2, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    int block = 0;
    for (auto _ : state)
    {
        // The same note pattern as in adsrApplyToBuffer, so that both envelopes spend equal time
        // in each stage.
        if (block % 64 == 0)
            env.noteOn();
        else if (block % 64 == 32)
            env.noteOff();
        ++block;
        buffer.makeCopyOf (source, true);
        env.applyEnvelopeToBuffer (buffer, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
}

// The audio-rate follower with a 2 ms rise and fall feeding one target, against JUCE's
// ballistics filter with the same times on the same channel.
void audioModProcessAudioRate (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    AudioMod::Ptr mod (new AudioMod());
    mod->setSources (AudioMod::defaultSources());
    mod->speedParam.setRealValue (2.0f);
    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    // The target is switched to audio rate and given a buffer of one block before it is linked,
    // and the loop reads the result from there.
    target.getValueObject()->setAudioRate (true);
    target.getValueObject()->prepareAudioRateBuffer (blockSize);
    mod->addLink (&target, 1.0f);
    auto buffer = noiseBlock (2, blockSize);

    for (auto _ : state)
    {
        mod->processAudioRate (buffer, sampleRate, 120.0);
        benchmark::DoNotOptimize (target.getValueObject()->getAudioRateInput());
    }
    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
}

void juceBallisticsFilter (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::BallisticsFilter<float> filter;
    // Times are in milliseconds. They may be set before prepare, which recomputes both
    // coefficients for the given rate.
    filter.setAttackTime (2.0f);
    filter.setReleaseTime (2.0f);
    filter.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    const auto source = noiseBlock (1, blockSize);
    juce::AudioBuffer<float> buffer (1, blockSize);

    for (auto _ : state)
    {
        // The filter replaces its input, so each pass starts from a new copy of the noise.
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
}

// One consumer block of a free-running 16-step sequencer with drawn steps, and of a looping
// curve modulator with eight points (neither has a JUCE peer).
void seqModBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    SeqMod::Ptr seq (new SeqMod());
    seq->syncParam.setRealValue (0.0f);
    // The position runs from 0 to 15/16; dividing by 16.0 keeps it from being cut to 0 as an
    // integer. The values repeat as -0.5, 0 and 0.5, so neighbouring steps always differ.
    for (int step = 0; step < 16; ++step)
        seq->setStepValue (step / 16.0, (step % 3) * 0.5f - 0.5f);
    runConsumerBlocks (state, *seq, blockSize);
}

void curveModBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    CurveMod::Ptr mod (new CurveMod());
    mod->syncParam.setRealValue (0.0f);
    mod->loopModeParam.setRealValue (1.0f);
    {
        // The lock covers both the clearing and the refilling, so another holder of it cannot see
        // a half-built list. The braces release it before the path is rebuilt.
        const Curve::PointArray::ScopedLockType lock (mod->curve.points.getLock());
        mod->curve.points.clear();
        for (int i = 0; i < 8; ++i)
        {
            auto* p = new CurvePoint();
            // Dividing by 7 puts the first of the eight points at 0 and the last at exactly 1.
            p->x = (float) i / 7.0f;
            p->y = (i % 2 == 0) ? 0.1f : 0.9f;
            // Points 0, 3 and 6 are linear and the other five quadratic, so both kinds of segment
            // are in the measurement.
            p->curveType = i % 3 == 0 ? CurvePoint::linear : CurvePoint::quadratic;
            mod->curve.points.add (p);
        }
    }
    // The path is derived from the points, so it has to be rebuilt after they change and before
    // the first block.
    mod->curve.rebuildPath (0.0f, 1.0f);
    runConsumerBlocks (state, *mod, blockSize);
}
} // namespace

// The first four form two pairs of modulator and JUCE peer; the last two have no peer to compare
// with.
BENCHMARK (adsrApplyToBuffer)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceAdsrApplyEnvelopeToBuffer)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (audioModProcessAudioRate)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceBallisticsFilter)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (seqModBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (curveModBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
