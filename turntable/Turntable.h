#pragma once

#include "core/processor/InternalPlugin.h"

#include <vector>

class SamplePlayer;

/** One deck: a platter whose speed plays its sample players like a record.

    Each block the deck works out one platter speed per sample, either from a block of scratch
    rates handed over by the instrument (setScratchCurve) or from the platter's own speed ramp,
    and renders its players at those speeds. Its parameter list keeps the indexes the
    instrument addresses: 8 is "freqTarget" (shown as "Scratch"), 42 is "Friction".
*/
class Turntable : public InternalPlugin
{
public:
    static constexpr int freqTargetIndex = 8;
    static constexpr int frictionIndex = 42;

    Turntable();
    ~Turntable() override;

    const juce::String getName() const override { return "Turntable"; }

    /** The deck's number in its manager, 0-based. */
    void setIndex (int newIndex) noexcept { index = newIndex; }
    int getIndex() const noexcept { return index; }

    /** Gives the deck its players; the first becomes the current one (message thread). */
    void setSamplePlayers (const juce::Array<SamplePlayer*>& players);
    SamplePlayer* getCurrentPlayer() const noexcept { return currentPlayer; }

    /** Copies one block of scratch rates, which replace the platter speed for the next block.
        Audio thread; rates beyond the prepared block size are dropped. */
    void setScratchCurve (const float* rates, int numRates) noexcept;
    void setScratchCurve (const juce::Array<float>& rates) noexcept { setScratchCurve (rates.getRawDataPointer(), rates.size()); }

    /** The platter's speed ramp: current speed, target speed, steps left. */
    struct PlatterRamp
    {
        float current = 1.0f, target = 1.0f, increment = 0.0f;
        int stepsLeft = 0;

        float next() noexcept;
    };

    /** Holds the platter at a speed with no ramp (audio thread). */
    void setPlatterSpeed (float speed) noexcept;
    /** Ramps the platter to a speed over a number of samples (audio thread). */
    void rampPlatterTo (float speed, int numSteps) noexcept;
    const PlatterRamp& getPlatterRamp() const noexcept { return platter; }

    /** The speeds of the block being rendered (or last rendered); numSamples at most the
        prepared size. Null before prepare. */
    const float* getSpeeds (int numSamples) const noexcept;
    float getSpeedAt (int sampleIndex) const noexcept;
    /** How many blocks of scratch rates the deck has been handed. */
    int getScratchBlockCount() const noexcept { return scratchBlocks.load (std::memory_order_relaxed); }

    /** Held by a hand, the mouse or a controller: the players stop following the host. */
    bool isTouched() const noexcept { return touched.load (std::memory_order_relaxed); }
    void setTouched (bool isTouched) noexcept { touched.store (isTouched, std::memory_order_relaxed); }

    MidiParam& getFreqTargetParam() noexcept { return freqTarget; }
    MidiParam& getFrictionParam() noexcept { return friction; }

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override { return nullptr; }

    /** The deck's own channel strips; its controls travel in the instrument's session. */
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** The learned mappings of the deck's controls, in the given settings child. */
    void saveMidiMap (juce::ValueTree tree);
    void loadMidiMap (juce::ValueTree tree);

private:
    MidiParam freqTarget { "freqTarget", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam friction { "Friction", juce::NormalisableRange<float> (0.0f, 1.0f) };

    juce::Array<SamplePlayer*> samplePlayers;
    SamplePlayer* currentPlayer = nullptr;
    int index = 0;

    PlatterRamp platter;
    std::vector<float> scratchRates, speeds;
    juce::AudioBuffer<float> playerBlock, mix;
    int scratchCount = 0;
    int speedCount = 0;
    std::atomic<int> scratchBlocks { 0 };
    std::atomic<bool> touched { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Turntable)
};
