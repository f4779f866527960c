#pragma once

#include "parameters/AutoMod.h"

#include <memory>

/** The audio-rate modulator (kind 8): turns the processor's input or sidechain into a
    per-sample control signal and adds it, scaled by each link's depth, straight into the
    targets' audio-rate buffers.

    It has no per-consumer processing: the processor calls processAudioRate once per block.
    The follower (log mapping, rectifying, skew, step hold and rise/fall smoothing) runs in one
    pass over the block.

    Threads: processAudioRate runs on the audio thread and owns the follower state and output.
    The source list is replaced on the message thread under a short lock that the audio thread
    only try-locks: while it is busy the block keeps the previous block's choice.
*/
class AudioMod : public AutoMod
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioMod>;

    struct Source
    {
        juce::String identifier, displayName;
        int firstChannel = 0;
        bool skip = false;
        /** Absent: the processor's block buffer. */
        std::shared_ptr<juce::AudioBuffer<float>> buffer;
    };

    /** What a processor offers: its input from channel 0 and its sidechain from channel 2. */
    static juce::Array<Source> defaultSources();

    AudioMod();
    ~AudioMod() override;

    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    void beginAudioRateBlock() override { displayReady.store (false); }
    bool isSelectedSourceSkipped() const override;
    void processAudioRate (juce::AudioBuffer<float>& buffer, double sampleRate, double bpm) override;
    bool hasFreshAudioRateDisplay() const override { return displayReady.load(); }
    void clearAudioRateDisplay() override;

    /** Replaces the source list and clamps the selected index to it (message thread). */
    void setSources (const juce::Array<Source>& newSources);
    juce::Array<Source> getSources() const;
    void setSourceIndex (int index);
    int getSourceIndex() const noexcept { return sourceIndex.load(); }

    /** The last block's control signal. */
    const float* getOutput() const noexcept { return output.data(); }

    static constexpr int outputSize = 8192;

    MidiParam depthParam { "Depth", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam skewParam { "Skew", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam shapeParam { "Shape", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam speedParam { "Speed", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam stepParam { "Step", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam logModeParam { "none", juce::NormalisableRange<float> (0.0f, 1.0f) };

    // Display values for the editor.
    std::atomic<float> inputPeak { 0.0f }, outputMin { 0.0f }, outputMax { 0.0f };
    std::atomic<bool> displayReady { false };

private:
    /** The selected entry: its channel and buffer (null for the block buffer). */
    struct Selection
    {
        int channel = 0;
        juce::AudioBuffer<float>* buffer = nullptr;
        bool skip = false;
    };
    Selection select (const juce::AudioBuffer<float>& block) const noexcept;
    /** The caller holds sourceLock. */
    void clampSourceIndex (int index);

    ModState::Ptr ownState;

    std::atomic<int> sourceIndex { 0 };
    juce::Array<Source> sources;
    mutable juce::SpinLock sourceLock;
    mutable Selection lastSelection;

    float smoothedValue = 0.0f, holdCounter = 0.0f, heldValue = 0.0f;
    std::array<float, outputSize> output {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};
