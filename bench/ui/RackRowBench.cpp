#include "core/chain/EffectsHost.h"
#include "core/processor/InternalPlugin.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "ui/shell/EffectRowUI.h"
#include "ui/shell/UiFactories.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int rowBenchWidth = 400, rowBenchHeight = 200;

// The rack row of a built-in effect (the graphic equaliser with its own panel) at 400 x 200:
// argument 0 paints one frame of the row with its panel, argument 1 lays it out afresh at
// alternating sizes. Goal: a frame under 4 ms, a layout under 0.5 ms.
void BuiltInRackRow (benchmark::State& state)
{
    registerUiFactories();
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    slot->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (GraphicEQProcessor::typeId)));
    if (! slot->hasEffect())
    {
        state.SkipWithError ("the graphic equaliser could not be made");
        return;
    }

    EffectRowUI row (slot);
    row.setSize (rowBenchWidth, rowBenchHeight);
    if (row.getPanel() == nullptr)
    {
        state.SkipWithError ("no panel: the UI is not registered");
        return;
    }

    juce::Image image (juce::Image::ARGB, rowBenchWidth, rowBenchHeight, true);
    bool wide = false;
    for (auto _ : state)
    {
        if (state.range (0) == 1)
        {
            wide = ! wide;
            row.setSize (wide ? rowBenchWidth + 20 : rowBenchWidth, rowBenchHeight);
            benchmark::DoNotOptimize (row.getPanel());
        }
        else
        {
            juce::Graphics g (image);
            row.paintEntireComponent (g, true);
        }
    }
}
BENCHMARK (BuiltInRackRow)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
