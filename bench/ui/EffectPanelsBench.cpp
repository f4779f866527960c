#include "core/chain/BuiltInEffectList.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/shell/UiFactories.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
constexpr double panelBenchRate = 44100.0;
constexpr int panelBenchBlock = 512;

// Along a playing transport, so that the histories and sequencers move as they do on stage.
struct PanelBenchHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        return info;
    }
    double ppq = 0.0;
};

// One full paint of a built-in effect's panel, made by the effect factory from its type id, at
// the size the panel gives itself; a block of a changing tone goes through the effect before
// each frame (not timed), so its meters and scopes have something new to show.
void EffectPanelPaint (benchmark::State& state)
{
    registerUiFactories();
    const auto shared = MySharedData::getInstance();
    shared->setHostSampleRate ((float) panelBenchRate);
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect ((int) state.range (0)));
    if (effect == nullptr)
    {
        state.SkipWithError ("the factory makes no effect of this id");
        return;
    }
    effect->setRateAndBufferSizeDetails (panelBenchRate, panelBenchBlock);
    effect->prepareToPlay (panelBenchRate, panelBenchBlock);
    std::unique_ptr<juce::Component> panel (effect->createPanel());
    if (panel == nullptr || panel->getWidth() <= 0 || panel->getHeight() <= 0)
    {
        state.SkipWithError ("no panel at a size");
        return;
    }
    juce::Image frame (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    juce::AudioBuffer<float> buffer (2, panelBenchBlock);
    juce::MidiBuffer midi;
    PanelBenchHead head;
    int index = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        head.ppq += (double) panelBenchBlock * 2.0 / panelBenchRate;
        shared->getTransport().copyFromHost (&head);
        for (int i = 0; i < panelBenchBlock; ++i, ++index)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.4f * std::sin (0.03f * (float) index) * (1.0f + 0.5f * std::sin (0.0003f * (float) index)));
        effect->processBlock (buffer, midi);
        state.ResumeTiming();
        juce::Graphics g (frame);
        panel->paintEntireComponent (g, true);
    }
    state.counters["width"] = panel->getWidth();
    state.counters["height"] = panel->getHeight();
    panel.reset();
    effect.reset();
}

// Every effect the factory builds, listed or not, under its list name (a listed id the factory
// does not build has no panel to measure).
const bool effectPanelsRegistered = []
{
    const auto add = [] (const BuiltInEffectList::Entry& entry)
    {
        std::string name = "EffectPanelPaint/";
        for (const char* c = entry.listName; *c != 0; ++c)
            name += *c == ' ' ? '_' : *c;
        benchmark::RegisterBenchmark (name.c_str(), EffectPanelPaint)->Arg (entry.typeId)->Unit (benchmark::kMicrosecond);
    };
    for (const auto& entry : BuiltInEffectList::getEntries())
        if (BuiltInEffectList::isMadeByFactory (entry.typeId))
            add (entry);
    for (const auto& entry : BuiltInEffectList::getUnlistedEntries())
        add (entry);
    return true;
}();
} // namespace
