/*
 * Times two preset jobs on a minimal processor: rebuilding the name list over a folder of 1000
 * files, and loading one preset by name. BenchProcessor supplies sixteen knobs and empty audio
 * methods, so the time goes to the preset code behind InternalPlugin. Writing the files and
 * stopping the loader happen with the timer paused, and the message loop is pumped by hand between
 * loads.
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/SharedConstants.h"

#include <benchmark/benchmark.h>

namespace
{
class BenchProcessor : public InternalPlugin
{
public:
    BenchProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 16; ++i)
        {
            params.add (new MidiParam ("Knob " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            addParam (params.getLast());
        }
        registerParameters();
        loadDefaultPresetOnPrepare = false;
        setAsMasterProcessor (true);
    }
    // Shuts down in this body because params is still alive here; it is destroyed straight
    // afterwards, before the base class.
    ~BenchProcessor() override { shutDownProcessor(); }

    const juce::String getName() const override { return "Bench"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createPanel() override { return nullptr; }

private:
    juce::OwnedArray<MidiParam> params;
};

void waitForLoader (InternalPlugin& p)
{
    while (p.getLoader().isThreadRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

// Rebuilding the preset names over 1000 files, half of them to be renamed.
void presetNameRebuild (benchmark::State& state)
{
    BenchProcessor processor;
    const auto folder = SharedConstants::userPresetsFolder().getChildFile ("Bench").getChildFile ("Pack");
    folder.createDirectory();

    for (auto _ : state)
    {
        state.PauseTiming();
        // Written again before each rebuild, since a rebuild renames files. Even numbers give
        // names like preset_0.fx, odd ones like Preset 1.fx.
        for (int i = 0; i < 1000; ++i)
            folder.getChildFile ((i % 2 == 0 ? "preset_" : "Preset ") + juce::String (i) + ".fx").replaceWithText ("<Preset><asset/></Preset>");
        state.ResumeTiming();

        processor.getPresetSearcher().setMode (1);
        processor.getPresetSearcher().rebuildPresetNames();
        benchmark::DoNotOptimize (processor.getPresetNames().size());
    }
    SharedConstants::userPresetsFolder().deleteRecursively();
}

// One preset load from its file, up to the session handed to the loader.
void presetLoad (benchmark::State& state)
{
    BenchProcessor processor;
    processor.getPresetMeta().setProperty ("name", "Bench Preset", nullptr);
    processor.savePresetFile();

    for (auto _ : state)
    {
        processor.loadPresetFile ("Bench Preset", true);
        state.PauseTiming();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        // -1 waits without a timeout for the thread to end, so the next load starts with the
        // loader idle and the rest of this one's background work isn't timed.
        processor.getLoader().stopThread (-1);
        state.ResumeTiming();
    }
    waitForLoader (processor);
    SharedConstants::userPresetsFolder().deleteRecursively();
}
} // namespace

BENCHMARK (presetNameRebuild)->Unit (benchmark::kMillisecond);
BENCHMARK (presetLoad)->Unit (benchmark::kMicrosecond);
