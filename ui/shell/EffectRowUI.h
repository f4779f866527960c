#pragma once

#include "ui/shell/PluginRow.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/PresetsComboBox.h"

#include <memory>
#include <optional>

class MySharedData;

/** The rack row of one effect slot: loads an effect from the plug-in menu or ejects it,
    opens its editor window, saves and browses presets, shows the slot's level meter and
    either the built-in effect's own panel or a grid of sliders for a hosted plug-in.

    A row remembers which processor its panel was made for: before a slot deletes a
    processor, resetRowsFor drops the panels made for it, and a refresh rebuilds a panel that
    belongs to another processor. Delete on the focused row ejects the effect; the row stays.
    Message thread only.
*/
class EffectRowUI : public PluginRow,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener
{
public:
    explicit EffectRowUI (PluginReferencer::Ptr slot);
    ~EffectRowUI() override;

    /** Every open row whose panel was made for the processor drops that panel at once and
        refreshes later; for null, every open row of an empty slot is refreshed now. Called
        before a slot deletes a processor. */
    static void resetRowsFor (juce::AudioProcessor* processor);

    /** Known plug-ins in the process-wide order, "Manage Plugins" and the "Sort By" submenu. */
    static juce::PopupMenu createPluginMenu();
    /** Shows the plug-in menu for the target; the result goes to pluginMenuCallback, unless
        the target went while the menu was open. */
    static void showPluginMenu (juce::Component& target, PluginReferencer::Ptr slot);
    static void pluginMenuCallback (int result, PluginReferencer* slot);

    /** The rows that show a built-in's panel now. */
    static const juce::Array<EffectRowUI*>& getOpenRows() noexcept;

    void refreshRow() override;
    void addEnableButton();

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override { }
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    juce::String getTooltip() override;
    void mouseDown (const juce::MouseEvent& e) override { DynamicControl::mouseDown (e); }
    void resized() override;

    juce::Component* getPanel() const noexcept { return panel.get(); }
    juce::AudioProcessor* getPanelProcessor() const noexcept { return panelProcessor; }
    /** Unloads the slot's effect and shows the empty row. */
    void eject();

    static constexpr int sortItemBase = 1000;
    static constexpr int sortItemLast = 1100;
    static constexpr juce::uint32 goldenrod = 0xffdaa520;

    std::unique_ptr<juce::Component> panel;
    AudioLevelIndicator meter;
    PresetsComboBox presets;
    BW_DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    BW_DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
    BW_DrawableButton saveButton { "save", juce::DrawableButton::ImageFitted };
    BW_DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<BW_Slider> paramSliders;

private:
    void dropPanel();
    void layOutBuiltIn (juce::AudioPluginInstance& processor);
    void layOutHostedGrid (juce::AudioPluginInstance& processor);
    void hideSliders();

    juce::AudioProcessor* panelProcessor = nullptr;
    // The row's size and limits before a panel set them: an emptied row goes back to them, so
    // its load button is not left far down a row as tall as the panel was.
    std::optional<std::pair<juce::Rectangle<int>, juce::Rectangle<int>>> emptyShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRowUI)
};
