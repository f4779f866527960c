#include "ui/widgets/StyleSheet.h"

#include <benchmark/benchmark.h>

namespace
{
// The theme editor reseeds the palette on every slider move: the palette, the standard colours
// and the rebuild of all 106 icons. Alternating seeds keep each call a real change.
void styleSheetSetSeedColour (benchmark::State& state)
{
    StyleSheet sheet;
    const juce::Colour seeds[] = { juce::Colour (0xff203040), juce::Colour (0xffe8eef4) };
    int i = 0;
    for (auto _ : state)
    {
        sheet.setSeedColour (seeds[i++ & 1], 1.0f);
        benchmark::DoNotOptimize (sheet.icons[86].getPath().getBounds());
    }
}
BENCHMARK (styleSheetSetSeedColour)->Unit (benchmark::kMicrosecond);

void styleSheetBuildIcons (benchmark::State& state)
{
    StyleSheet sheet;
    for (auto _ : state)
    {
        sheet.buildIcons();
        benchmark::DoNotOptimize (sheet.icons[0].getPath().getBounds());
    }
}
BENCHMARK (styleSheetBuildIcons)->Unit (benchmark::kMicrosecond);
} // namespace
