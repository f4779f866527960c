#pragma once

#include "core/processor/InternalPlugin.h"
#include "effects/time/SpeedReader.h"
#include "effects/time/WaveGenProcessor.h"

#include <atomic>
#include <vector>

/** The common design of the vibrato and the chorus.

    The input goes into a circular delay line; an embedded LFO moves a read position behind
    the write position, and one SpeedReader per channel follows it at the per-sample speed
    this movement implies, so the delay changes without clicks. The depth in samples is
    "Depth" (normalised) x "Delay" and moves linearly across each block; the delay of a
    sample is depth x (1 - lfo). Subclasses build the parameters and mix the wet result
    (mixWet); both channels are read with the same speeds.

    Threads: process runs on the audio thread and runs the LFO from inside it; the buffers
    are sized in prepare.
*/
class ModulatedDelayEffect : public InternalPlugin
{
public:
    ~ModulatedDelayEffect() override;

    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    juce::AudioProcessorEditor* createEditor() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    WaveGenProcessor& getLfo() noexcept { return lfo; }
    /** The LFO's output of the last block, as the delay read it (channel 0). */
    const juce::AudioBuffer<float>& getLfoBlock() const noexcept { return lfoBlock; }
    int getLineLength() const noexcept { return shownLineLength.load (std::memory_order_relaxed); }
    /** Any thread: the line's write and read positions after the last block, in samples. */
    double getWritePosition() const noexcept { return shownWritePos.load (std::memory_order_relaxed); }
    double getReadPosition() const noexcept { return shownReadPos.load (std::memory_order_relaxed); }

protected:
    /** The palette seed of the effect's editor: its colour towards violet, darkened. */
    juce::Colour getEditorSeed() const;
    ModulatedDelayEffect (int typeId, double lineSecondsToUse, bool antiAliasReaders, juce::Colour effectColour);

    /** An alias of the LFO's "Freq": 0.1..10 Hz free, or a cycle of shortestCycle..2
        measures (skewed to centre) in the common beat grid, set to a quarter measure. */
    static void setUpRateAlias (MidiParam& alias, float shortestCycle, float centre);
    /** The "Delay" control: 10..40 ms, half-way. */
    static void setUpDelay (MidiParam& delay);

    /** The block from the wet result of its first n samples. */
    virtual void mixWet (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet, int numSamples) = 0;

    // Set by the subclass before it registers its parameters.
    MidiParam* depthParam = nullptr;
    MidiParam* delayParam = nullptr;

    WaveGenProcessor lfo;

private:
    void ensureBlockSize (int numSamples);
    void publishPositions() noexcept;

    const double lineSeconds;
    const juce::Colour colour;
    SpeedReader readers[2];
    float lastDepth = 0.0f;
    juce::AudioBuffer<float> work { 2, 512 };
    juce::AudioBuffer<float> line { 2, 2048 };
    juce::AudioBuffer<float> lfoBlock { 2, 512 };
    int lineLength = 2048;
    double writePos = 0.0, readPos = 0.0;
    // The positions for the editor, stored by the audio thread after each block.
    std::atomic<double> shownWritePos { 0.0 }, shownReadPos { 0.0 };
    std::atomic<int> shownLineLength { 2048 };
    std::vector<float> speeds;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatedDelayEffect)
};
