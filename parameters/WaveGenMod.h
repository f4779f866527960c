#pragma once

#include "parameters/AutoMod.h"
#include "parameters/WaveGenerator.h"

#include <atomic>
#include <memory>

/** The LFO modulator (kind 1): a WaveGenerator played at "Freq", in Hz or, in the
    parameter's beat mode, as a cycle of that many measures.

    Each consumer state keeps its own phase; with "Sync" on the phase follows the host's
    quarter-note position instead. A bipolar LFO at "Amp" 100 swings between -0.5 and 0.5, a
    unipolar one between 0 and 1. The phase runs in double precision within a block, so the
    rate holds over long runs; it is stored in the state between blocks.

    Threads: process runs on the audio thread and only stores single values into the
    oscillator (volume, skew, phase offset and target, display phase); its grid is looked up
    without a lock. Loading and saving run on the message thread or a loader.
*/
class WaveGenMod : public AutoMod
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveGenMod>;

    WaveGenMod();
    ~WaveGenMod() override;

    void process (ModState* state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    /** The oscillator's rate from "Freq" at a sample rate; nothing happens at a rate of 0. */
    void updateOscillatorRate (double sampleRate);
    /** "Freq" in Hz, converted from measures at the transport's tempo in beat mode. */
    double getRateInHz() const;
    /** "Phase" in radians: degrees, or a part of a cycle in beat mode. */
    double getPhaseOffsetRadians() const;

    const std::shared_ptr<WaveGenerator>& getOscillator() const noexcept { return oscillator; }

    MidiParam freqParam { "Freq", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam ampParam { "Amp", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam offsetParam { "Offset", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam phaseParam { "Phase", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam skewParam { "Skew", juce::NormalisableRange<float> (0.0f, 1.0f) };

private:
    /** A parameter's value and whether it is in beat mode, from one look at its store. */
    struct Reading
    {
        double value = 0.0;
        bool beat = false;
    };
    static Reading readingOf (const ParameterValueObject* store) noexcept;
    double rateInHzOf (Reading freq) const;
    static double phaseOffsetOf (Reading phase) noexcept;
    void setOscillatorRate (double rateHz, double sampleRate);
    double getStartPhase (const ModState& state, double rateHz, bool synced) const;

    std::shared_ptr<WaveGenerator> oscillator;
    // The rate of the last state processed, for the oscillator's rate after a load.
    std::atomic<double> lastSampleRate { 0.0 };
    // process reads these every block (the audio thread's alone): no reference is taken
    // while a parameter keeps its store.
    MidiParam::StoreReader freqStore { freqParam }, ampStore { ampParam }, phaseStore { phaseParam },
        skewStore { skewParam }, syncStore { syncParam }, rangeStore { rangeParam };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
