#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/ConvolutionProcessor.h"

#include <atomic>

/** The impulse-response echo ("Hollowmark", id 39): the input through the convolution
    player, a pre-delay of up to 200 ms, the crossover equaliser and the compressor ("Push"),
    then mixed with the dry input by "Mix". "Out" is the volume of the effect's own "out" node,
    which the block road applies once after process.

    Its impulse responses are clips of the web service's "Hollowmark" category: a restored
    preset brings its impulse through the preset's asset (else through "convFile"), and an
    explicit preset save or share first uploads the accepted impulse file and takes the answer
    as the preset's asset.

    Threads: prepare and process on the audio thread, the embedded processors inline, no lock.
    Impulse files are read by the player's loader on the calling thread.
*/
class HollowmarkProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 39;
    static constexpr double ringSeconds = 0.5;
    static constexpr float maxPreDelayMs = 200.0f;
    /** The preset whose impulse a new echo starts with. */
    static constexpr const char* defaultImpulsePreset = "Hollow Room";

    enum ParamIndex
    {
        mixIndex,
        pushIndex,
        preDelayIndex,
        hiIndex,
        midHiIndex,
        midIndex,
        loIndex,
        outIndex,
        numParams
    };

    HollowmarkProcessor();
    ~HollowmarkProcessor() override;

    const juce::String getName() const override { return "Hollowmark"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void beforePresetSave (bool share) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** The panel's choice: loads an existing file into the player. */
    void setImpulseFile (const juce::String& path);

    ConvolutionProcessor& getPlayer() noexcept { return player; }

    /** Set where feedback is detected (nothing in the echo sets it yet); the panel shows it
        and clears it on a click. Any thread. */
    bool isFeedbackDetected() const noexcept { return feedbackDetected.load (std::memory_order_relaxed); }
    void setFeedbackDetected (bool detected) noexcept { feedbackDetected.store (detected, std::memory_order_relaxed); }
    CompressorProcessor& getPush() noexcept { return push; }
    MultiBandEQProcessor& getEqualiser() noexcept { return equaliser; }

private:
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n);
    void runPreDelay (int n) noexcept;

    MultiBandEQProcessor equaliser;
    CompressorProcessor push;
    ConvolutionProcessor player;
    juce::AudioBuffer<float> work;
    juce::AudioBuffer<float> ring;
    int writePosition = 0;
    std::atomic<bool> feedbackDetected { false };
    juce::MidiBuffer nestedMidi;

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam pushAlias;
    MidiParam preDelay { "PreDelay", juce::NormalisableRange<float> (0.0f, maxPreDelayMs) };
    MidiParam hiAlias, midHiAlias, midAlias, loAlias;
    MidiParam outAlias;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HollowmarkProcessor)
};
