#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/shared/SharedConstants.h"
#include "dsp/filters/LockFreeQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

/** The stereo widener: the input folded to mono and resynthesised twice through a short-time
    Fourier transform (Hann frames of N = max (512, next power of two of the block), hop N/4),
    the left copy unchanged, the right with the phase of every bin inside [Min Freq, Max Freq]
    offset by this instance's random table times "Width", plus a slow wobble.

    Every hop takes exactly N/4 samples from an input fifo, so any block length gives the same
    output, N samples late; prepare reports that latency. An embedder that blends the widened
    signal with its input turns on setMixesDelayedDry: "Mix" then blends with the input
    delayed by the same N samples, so the blend does not comb-filter.

    Threads: process and the display pushes run on the audio thread; the band guard runs on
    the thread that changes the parameter.
*/
class StereoizerProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 54;
    static constexpr int phaseTableSize = 4096;
    static constexpr float bandGuard = 0.1f;

    StereoizerProcessor();
    ~StereoizerProcessor() override;

    const juce::String getName() const override { return "Stereoizer"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    /** No state of its own: the restored band is put back in order. */
    void loadExtraState (juce::ValueTree tree) override;

    /** Before prepare: blend by "Mix" with the input delayed by the latency. */
    void setMixesDelayedDry (bool shouldMix) noexcept { mixesDelayedDry = shouldMix; }
    int getFrameSize() const noexcept { return frameSize; }
    LockFreeQueue::Ptr getLeftDisplayQueue() const noexcept { return leftQueue; }
    LockFreeQueue::Ptr getRightDisplayQueue() const noexcept { return rightQueue; }

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam width { "Width", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam minFreq { "Min Freq", SharedConstants::spectrumRange() };
    MidiParam maxFreq { "Max Freq", SharedConstants::spectrumRange() };

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    void guardBand (int parameterIndex, float newValue);
    void runHop (float widthNow, float lowest, float highest);
    void pushDisplay (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    std::vector<float> phaseTable;
    float drift = 0.0f;
    int frameSize = 512, hop = 128;
    double rate = 44100.0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    std::vector<float> inputFrame;
    int hopFill = 0;
    std::vector<float> analysis, leftSpectrum, rightSpectrum;
    juce::AudioBuffer<float> accumulator { 2, 512 };
    int accumulatorStart = 0;
    juce::AudioBuffer<float> ready { 2, 128 };
    juce::AudioBuffer<float> dryLine { 2, 512 };
    int dryPos = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp { 1.0f };
    bool mixesDelayedDry = false;
    bool guarding = false;
    LockFreeQueue::Ptr leftQueue, rightQueue;
    int displayPhase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoizerProcessor)
};
