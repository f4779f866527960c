#pragma once

#include "core/chain/PluginReferencer.h"
#include "ui/shell/EffectSelector.h"
#include "ui/shell/XY_EffectPad.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_Slider.h"

/** The compact panel of one effect slot in a quick-control rack: the effect chooser, the
    enable button, editor-window and preset buttons, and the effect's first parameters as a
    pad (a squarish panel) or as a list of sliders (a tall or wide one). A known plug-in
    dropped on it loads into the slot. Message thread only.
*/
class EffectPanel : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater,
                    public juce::DragAndDropTarget
{
public:
    explicit EffectPanel (PluginReferencer::Ptr slot);
    ~EffectPanel() override;

    void refreshControls();

    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshControls(); }
    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The layout resized chose last. */
    enum class Layout
    {
        none,
        compact,
        pad,
        sliderList
    };
    Layout getLayout() const noexcept { return layout; }

    PluginReferencer::Ptr slot;
    EffectSelector selector;
    juce::OwnedArray<BW_Slider> paramSliders;
    BW_Button enableButton;
    BW_DrawableButton viewButton { "viewPlugin", juce::DrawableButton::ImageFitted };
    BW_DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    XY_EffectPad pad;

    static constexpr int maximumListedSliders = 4;

private:
    void layoutPad();
    void layoutSliderList();
    bool findDropped (const SourceDetails&, juce::PluginDescription& result) const;
    void setDragActive (bool active);
    bool inSliderListShape() const;

    Layout layout = Layout::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
