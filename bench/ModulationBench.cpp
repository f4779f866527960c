#include "core/instrument/TamberloProcessor.h"

#include "BenchSupport.h"

namespace
{
// A modulator without its own signal work, so the figure is the block machinery's cost:
// processing calls, per-block and per-sample link application, commit and latching.
class FlatMod : public AutoMod
{
public:
    FlatMod() { kind = AutoMod::lfo; }

    void process (ModState* state) override
    {
        state->ensureOutputLength (state->numSamples);
        std::fill (state->output.begin(), state->output.begin() + state->numSamples, 0.25f);
        pushDisplayValue (state);
    }
};

class ModulatedMaster : public TamberloProcessor
{
public:
    ModulatedMaster()
    {
        setAsMasterProcessor (true);
        registerParameters();
    }

    void addModulator (AutoMod* mod)
    {
        {
            const juce::ScopedLock sl (modsLock);
            mods.add (mod);
            AutoMod::syncStates (modStates, mods);
        }
        pendingListCopies.fetch_or (1);
    }
};

// The master's block with 8 modulators, each linked to 2 of 16 parameters (half of them
// flagged for per-sample modulation). "realtime" is seconds of audio per second of CPU.
void masterBlockWithModulators (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    const int blockSize = (int) state.range (0);

    juce::OwnedArray<MidiParam> targets;
    for (int i = 0; i < 16; ++i)
    {
        targets.add (new MidiParam ("Target " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        targets.getLast()->modulationOffsetEnabled = (i % 2) == 0;
    }

    auto master = std::make_unique<ModulatedMaster>();
    for (int m = 0; m < 8; ++m)
    {
        auto* mod = new FlatMod();
        mod->addLink (targets[2 * m], 0.5f);
        mod->addLink (targets[2 * m + 1], 0.5f);
        master->addModulator (mod);
    }

    tamberlo::bench::runBlocks (state, *master, sampleRate, blockSize);
    master.reset();
}
} // namespace

BENCHMARK (masterBlockWithModulators)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
