#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/FFTProcessor.h"
#include "dsp/filters/FFT_History.h"

#include <atomic>
#include <memory>

/** The visualiser: an analyser slot that leaves its audio as it is and feeds an embedded
    spectrum engine (bar recording on) and the engine's frame history, which its panel draws.

    Nothing runs while the shared sample rate is 0. The history's "Frame Allocator" thread is
    started from the message thread once audio has flowed, never from the audio thread, and a
    size change of the engine only restarts it when it was running.

    Threads: process runs on the audio thread; a message-thread timer starts the history.
*/
class AudioVisualAP : public InternalPlugin,
                      private juce::Timer
{
public:
    static constexpr int typeId = 21;
    static constexpr int spectrumSize = 4000;

    AudioVisualAP();
    ~AudioVisualAP() override;

    const juce::String getName() const override { return "AudioVisual"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;

    FFTProcessor& getEngine() noexcept { return engine; }
    FFT_History& getHistory() noexcept { return *history; }

private:
    void timerCallback() override;

    FFTProcessor engine;
    // Destroyed before the engine it listens to.
    std::unique_ptr<FFT_History> history;
    std::atomic<bool> audioFlowed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualAP)
};
