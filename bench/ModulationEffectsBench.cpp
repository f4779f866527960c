/*
 * Times the chorus, vibrato and LFO processors at 48 kHz beside JUCE building blocks that sweep at
 * the same 2 Hz. The project's own processors run through the shared runBlocks, while the JUCE
 * loops are written out here. Those loops work in place on one stereo buffer, and the ones with an
 * input refill it with noise first, so the refill counts in their time. Objects and buffers are
 * set up before the loop, and the rate passed to reportRealtime afterwards must be the one they
 * were prepared with.
 */
#include "effects/time/ChorusProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/WaveGenProcessor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double modulationBenchRate = 48000.0;
constexpr float sweepHz = 2.0f;

juce::dsp::ProcessSpec stereoSpec (int blockSize)
{
    // The last field is the channel count, which has to match the two-channel buffers of the
    // loops.
    return { modulationBenchRate, (juce::uint32) blockSize, 2 };
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    // nextFloat() lies in [0, 1), so the samples lie in [-0.25, 0.25): a draw of 0.75 gives 0.125.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

// The chorus's or the vibrato's block (Delay 25 ms, Depth 50 %, 2 Hz) through its block road.
template <typename Effect>
void modulatedDelayBlock (benchmark::State& state)
{
    Effect effect;
    effect.freqAlias.setBeatQuantisation (0);
    effect.freqAlias.setRealValue (sweepHz);
    tamberlo::bench::runBlocks (state, effect, modulationBenchRate, (int) state.range (0));
}

// JUCE's chorus at the setting of the chorus's benchmark.
void setUpChorus (juce::dsp::Chorus<float>& chorus, int blockSize, float mix)
{
    // The mix is the wet share. At 0.5 the chorus blends dry and wet itself; at 1 it returns the
    // wet signal alone, for a caller that filters it before mixing.
    chorus.prepare (stereoSpec (blockSize));
    chorus.setRate (sweepHz);
    chorus.setDepth (0.5f);
    chorus.setCentreDelay (25.0f);
    chorus.setMix (mix);
}

// JUCE's chorus at a similar setting.
void juceChorusBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Chorus<float> chorus;
    setUpChorus (chorus, blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    // The fixed seed repeats the same noise sequence in each run, so figures are compared on equal
    // input.
    juce::Random random (1);

    for (auto _ : state)
    {
        fillNoise (buffer, random);
        juce::dsp::AudioBlock<float> block (buffer);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, modulationBenchRate);
}

// The same chorus with the work the chorus's readers do beside it: the wet signal through two
// cascaded low-passes a channel (the readers' guard against aliasing and images, at the cut-off
// they hold near normal speed), mixed back onto the dry block.
void juceChorusWithLowPassesBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Chorus<float> chorus;
    setUpChorus (chorus, blockSize, 1.0f);
    juce::dsp::StateVariableTPTFilter<float> lowPasses[2];
    for (auto& f : lowPasses)
    {
        f.prepare (stereoSpec (blockSize));
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        // This is 21600 Hz, and the filter needs a cut-off below half the sample rate, here 24000
        // Hz. The literal repeats modulationBenchRate, so the two have to change together.
        f.setCutoffFrequency (0.45f * 48000.0f);
    }
    juce::AudioBuffer<float> buffer (2, blockSize), wet (2, blockSize);
    juce::Random random (1);

    for (auto _ : state)
    {
        fillNoise (buffer, random);
        // The chorus overwrites its block, so it gets a copy and the dry signal stays in buffer
        // for the mix. The sizes already match, so the copy allocates nothing inside the timed
        // loop.
        wet.makeCopyOf (buffer, true);
        juce::dsp::AudioBlock<float> block (wet);
        const juce::dsp::ProcessContextReplacing<float> context (block);
        chorus.process (context);
        // Both filters replace the same block, so the second one filters the output of the first.
        for (auto& f : lowPasses)
            f.process (context);
        for (int ch = 0; ch < 2; ++ch)
        {
            buffer.applyGain (ch, 0, blockSize, 0.7f);
            buffer.addFrom (ch, 0, wet, ch, 0, blockSize, 0.7f);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, modulationBenchRate);
}

// The nearest JUCE build of a vibrato: a third-order Lagrange delay line whose delay a JUCE
// oscillator sweeps sample by sample over the same range.
void juceSweptDelayBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    // 25 ms at 48 kHz is 1200 samples.
    const auto centre = (float) (0.025 * modulationBenchRate);
    // The line holds up to one second, far above the longest delay the sweep asks for.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line ((int) modulationBenchRate);
    line.prepare (stereoSpec (blockSize));
    juce::dsp::Oscillator<float> sweep ([] (float x)
                                        { return std::sin (x); },
                                        128);
    // One channel is enough, because the oscillator is advanced once per frame and its value
    // serves both channels.
    sweep.prepare ({ modulationBenchRate, (juce::uint32) blockSize, 1 });
    // Forcing the frequency sets it at once; otherwise the oscillator would glide to it from its
    // default.
    sweep.setFrequency (sweepHz, true);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);

    for (auto _ : state)
    {
        fillNoise (buffer, random);
        for (int i = 0; i < blockSize; ++i)
        {
            // The oscillator adds its input to its output, so 0 yields the bare sine. A sine of -1
            // to 1 gives factors of 0.5 to 1.5, which is 600 to 1800 samples or 12.5 to 37.5 ms.
            // The delay is set before the channel loop so that both channels read at the same
            // distance.
            line.setDelay (centre * (1.0f + 0.5f * sweep.processSample (0.0f)));
            for (int ch = 0; ch < 2; ++ch)
            {
                // Each channel needs one push and one pop per frame to keep its write and read
                // positions in step. The input sample is read here before the next line overwrites
                // it.
                line.pushSample (ch, buffer.getSample (ch, i));
                buffer.setSample (ch, i, line.popSample (ch));
            }
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, modulationBenchRate);
}

// The LFO processor's block (sine, 2 Hz, tear off) through its block road.
void lfoProcessorBlock (benchmark::State& state)
{
    WaveGenProcessor lfo;
    // The range goes in before the value, so that 2 is set on the scale of 0.1 to 10.
    lfo.freqParam.setRange (0.1f, 10.0f);
    lfo.freqParam.setUnits ("Hz");
    lfo.freqParam.setRealValue (sweepHz);
    tamberlo::bench::runBlocks (state, lfo, modulationBenchRate, (int) state.range (0));
}

// JUCE's lookup-table oscillator filling two channels of the same block.
void juceOscillatorStereoBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Oscillator<float> oscillator ([] (float x)
                                             { return std::sin (x); },
                                             128);
    oscillator.prepare ({ modulationBenchRate, (juce::uint32) blockSize, 1 });
    oscillator.setFrequency (sweepHz, true);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // One call per frame, copied to both channels: a call for each channel would advance
            // the phase twice per frame and double the frequency.
            const auto v = oscillator.processSample (0.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, modulationBenchRate);
}
} // namespace

// Each project processor is registered right before its JUCE counterparts, so their results appear
// next to each other. The Arg value is what state.range (0) returns, here the block size.
BENCHMARK_TEMPLATE (modulatedDelayBlock, ChorusProcessor)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceChorusBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceChorusWithLowPassesBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (modulatedDelayBlock, VibratoProcessor)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceSweptDelayBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (lfoProcessorBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceOscillatorStereoBlock)->Arg (512)->Unit (benchmark::kMicrosecond);
