#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/FFTProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

/** The phase-vocoder pitch shifter: each channel through a short-time Fourier transform of
    N = max (512, next power of two of the block) with a hop of N / 4; every bin's true
    frequency comes from its phase advance, bin k moves to floor (k r + 0.5) with r =
    2^("Pitch Shift" / 12), phases are re-accumulated and the frames overlap-added back.

    The output starts a fixed N - 1 samples behind the input (reported as the latency): the
    hops then always stay ahead of what a block reads, so no block is short of samples
    whatever its length. "Mix" and "Pitch Shift 2" are kept for stored sessions and not read.

    Threads: process runs on the audio thread; parameter changes reach the panel as change
    messages sent from the message thread.
*/
class Vocoder : public InternalPlugin,
                private juce::Timer
{
public:
    static constexpr int typeId = 31;
    static constexpr int ringSize = 32768;
    static constexpr int minFrameSize = 512;
    /** Keeps a frame and a block's worth of hops inside the rings. */
    static constexpr int maxFrameSize = 16384;
    static constexpr int osamp = 4;

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;

    /** N for a block size. */
    static int frameSizeFor (int blockSize) noexcept;
    int getFrameSize() const noexcept { return frameSize; }
    FFTProcessor& getEngine() noexcept { return engine; }
    /** Hops run since the last prepare (audio thread's count; read it between blocks). */
    juce::int64 getHopCount() const noexcept { return hopCount; }

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam pitchShift { "Pitch Shift", juce::NormalisableRange<float> (-24.0f, 24.0f) };
    MidiParam pitchShift2 { "Pitch Shift 2", juce::NormalisableRange<float> (-24.0f, 24.0f) };

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    using Complex = juce::dsp::Complex<float>;

    struct Channel
    {
        void resize (int n);

        std::vector<float> analysisFrame, outputFrame;
        std::vector<Complex> spectrum;
        std::vector<float> magnitude, phase, lastPhase, trueFrequency;
        std::vector<float> synthMagnitude, synthFrequency, synthPhase;
        std::vector<Complex> outputSpectrum;
        std::vector<float> accumulator;
    };

    void timerCallback() override;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int count, int channels, bool silent, float ratio);
    void runHop (Channel& channel, int channelIndex, float ratio);
    void shiftSpectrum (Channel& channel, float ratio);
    /** The first half of the output spectrum from polar forms, the rest as its mirror. */
    void writeBins (Channel& channel, const float* magnitude, const float* angle);

    FFTProcessor engine;
    int frameSize = 0, hop = 0;
    juce::AudioBuffer<float> inputRing { 2, ringSize }, outputRing { 2, ringSize };
    int inputWrite = 0, inputRead = 0, pending = 0;
    int outputWrite = 0, outputRead = 0, available = 0;
    juce::int64 hopCount = 0;
    Channel channels[2];
    std::vector<float> window;

    std::atomic<bool> changePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
