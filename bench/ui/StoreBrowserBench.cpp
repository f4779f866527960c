/*
 * Times painting of the preset browser as a whole, and of a single pack tile and a single preset
 * row. Each benchmark builds the same filled browser, then passes one component of it to a shared
 * paint loop, so the filling is not timed. Packs and presets go in as value trees first; the
 * refresh then turns them into column items, which artwork can be attached to.
 */
#include "core/chain/GainProcessor.h"
#include "core/processor/InternalPlugin.h"
#include "online/API_Adaptor.h"
#include "ui/store/PresetBrowserLayout.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int packCount = 25, rowCount = 200;

// Dividing by 25 spreads the hues over the packs, seed 5 giving 0.2; the divisor has to follow
// packCount if that changes.
juce::Image artwork (int seed)
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (image);
    g.setGradientFill ({ juce::Colour::fromHSV ((float) seed / 25.0f, 0.7f, 0.8f, 1.0f), 0, 0, juce::Colours::black, 256, 256, false });
    g.fillAll();
    return image;
}

// A browser with 25 packs (each with artwork) and 200 rows of the selected pack, no web.
struct Browser
{
    Browser()
    {
        // Nothing here may reach a real host.
        API_Adaptor::setServiceAddress ("http://127.0.0.1:9/API/");
        // Made after the address is set, so that whatever the panel requests while it is built
        // already goes there.
        panel = std::make_unique<PresetBrowserLayout> (processor.get());
        panel->setSize (PresetBrowserLayout::defaultWidth, PresetBrowserLayout::defaultHeight);
        auto& browser = panel->browser;
        // The first button changes silently and the second notifies at once, so the handler runs
        // with both already off.
        browser.onlineButton.setToggleState (false, juce::dontSendNotification);
        browser.localButton.setToggleState (false, juce::sendNotificationSync);
        for (int i = 0; i < packCount; ++i)
            browser.addPack (juce::ValueTree ("pack").setProperty ("name", "Pack " + juce::String (i), nullptr).setProperty ("id", 100 + i, nullptr));
        // The quoted tag contains a comma: a plain split at commas would give four parts where
        // three tags are meant.
        for (int i = 0; i < rowCount; ++i)
            browser.addPreset ("Pack 0", juce::ValueTree ("object").setProperty ("name", "Preset " + juce::String (i), nullptr).setProperty ("id", 1000 + i, nullptr).setProperty ("tags", "warm,\"lo, fi\",bass", nullptr), false);
        auto& cols = browser.columns;
        auto& column = cols.packColumn;
        column.limit = packCount;
        cols.refreshFromResults();
        for (int i = 0; i < column.items.size(); ++i)
            column.items[i]->image = artwork (i);
        // All the presets were added to Pack 0, so this counts on that pack being the first item.
        cols.presetColumn.setItems (column.items[0]->pack.getChildWithName ("presets"));
        cols.resized();
    }

    // Declared before the panel, so it exists when the panel is made from its pointer and is
    // destroyed after it.
    std::unique_ptr<InternalPlugin> processor { InternalPlugin::createEffect (GainProcessor::typeId) };
    std::unique_ptr<PresetBrowserLayout> panel;
};

// The lower limit of 1 keeps the image valid, and pixel 0,0 readable, even for a component without
// a size.
void paintEach (benchmark::State& state, juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}

// One frame of the whole panel: tiles with artwork, 200 rows (the viewport paints those in view).
void StoreBrowserFrame (benchmark::State& state)
{
    Browser b;
    paintEach (state, *b.panel);
}

void StorePackTile (benchmark::State& state)
{
    Browser b;
    paintEach (state, *b.panel->browser.columns.packColumn.items[0]);
}

void StorePresetRow (benchmark::State& state)
{
    Browser b;
    paintEach (state, *b.panel->browser.columns.presetColumn.items[0]);
}
} // namespace

BENCHMARK (StoreBrowserFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (StorePackTile)->Unit (benchmark::kMicrosecond);
BENCHMARK (StorePresetRow)->Unit (benchmark::kMicrosecond);
