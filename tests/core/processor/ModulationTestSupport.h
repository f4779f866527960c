#pragma once

#include "core/processor/InternalPlugin.h"
#include "parameters/MetaMod.h"
#include "support/TestProcessor.h"

#include <atomic>
#include <thread>

namespace tamberlo::test
{
// A modulator with a known output: start + step * i for sample i of each block. It records
// what the processor handed it.
class RampMod : public AutoMod
{
public:
    explicit RampMod (float startValue = 1.0f, float stepPerSample = 0.0f, int kindToUse = AutoMod::lfo)
        : start (startValue), step (stepPerSample)
    {
        kind = kindToUse;
    }

    void process (ModState* state) override
    {
        processCalls.fetch_add (1);
        lastSampleRate.store (state->sampleRate);
        lastNumSamples.store (state->numSamples);
        lastInputLevel.store (state->inputLevel);

        state->ensureOutputLength (state->numSamples);
        const float s = start.load(), d = step.load();
        for (int i = 0; i < state->numSamples; ++i)
            state->output[(size_t) i] = s + d * (float) i;
        pushDisplayValue (state);
    }

    // Stands in for the audio-rate modulator: adds its constant start value into its targets.
    void processAudioRate (juce::AudioBuffer<float>& buffer, double, double) override
    {
        audioRateCalls.fetch_add (1);
        const LinkReader links (*this);
        for (const auto& link : links)
            if (auto* p = link.isActive() ? link.target.get() : nullptr)
                if (auto* in = p->getValueObject()->getAudioRateInput())
                    for (int i = 0; i < juce::jmin (buffer.getNumSamples(), ParameterValueObject::audioRateBufferSize); ++i)
                        in[i] += link.depth * start.load();
    }

    std::atomic<float> start, step;
    std::atomic<int> processCalls { 0 }, audioRateCalls { 0 };
    std::atomic<double> lastSampleRate { 0.0 };
    std::atomic<int> lastNumSamples { 0 };
    std::atomic<float> lastInputLevel { -1.0f };
};

// A processor with its own unit-range parameters whose modulator lists tests fill directly.
class ModProcessor : public TestProcessor
{
public:
    explicit ModProcessor (int numOwnParams, bool inSlot = true)
        : TestProcessor (numOwnParams, "ModTest")
    {
        hostedInSlot = inSlot;
        loadDefaultPresetOnPrepare = false;
    }

    void loadSettings() override {}

    // The list operations themselves, keeping the test's own modulator type.
    template <typename ModType>
    ModType* addMod (ModType* mod)
    {
        addModulator (AutoMod::Ptr (mod));
        return mod;
    }

    MetaMod* addMetaMod() { return dynamic_cast<MetaMod*> (addMetaModulator().get()); }

    AutoMod* getMod (int index) const
    {
        const juce::ScopedLock sl (modsLock);
        return mods[index].get();
    }

    int getNumMods() const
    {
        const juce::ScopedLock sl (modsLock);
        return mods.size();
    }

    juce::CriticalSection& getModsLock() noexcept { return modsLock; }
    int getPendingListCopies() const noexcept { return pendingListCopies.load(); }
    void clearPendingListCopies() noexcept { pendingListCopies.store (0); }
    void setPendingListCopies (int bits) noexcept { pendingListCopies.fetch_or (bits); }
    void appendWithoutMarking (AutoMod* mod)
    {
        const juce::ScopedLock sl (modsLock);
        mods.add (mod);
        AutoMod::syncStates (modStates, mods);
    }

    void setInstrument (bool b) noexcept { isInstrument = b; }
};

// Holds a lock on a thread of its own for as long as it lives, as an editor would while the
// audio thread runs blocks.
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
        : holder ([this, &lock]
                  {
                      const juce::ScopedLock sl (lock);
                      locked.signal();
                      release.wait (10000);
                  })
    {
        locked.wait (10000);
    }

    ~LockHeldElsewhere()
    {
        release.signal();
        holder.join();
    }

private:
    juce::WaitableEvent locked, release;
    std::thread holder;
};

inline void runBlocks (InternalPlugin& p, int count, int numSamples, float level = 0.0f)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;
    for (int block = 0; block < count; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, numSamples);
        p.processBlock (buffer, midi);
    }
}
} // namespace tamberlo::test
