#pragma once

#include "parameters/AutoMod.h"
#include "ui/modulation/ModSlider.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/ColorShiftingComponent.h"

class BW_Slider;
class InternalPlugin;

/** A small temporary window that shows and edits links, in one of two views: every
    modulator linked to one parameter (parameter-centric), or every parameter one modulator is
    linked to (modulator-centric). Each link has a depth slider and an unlink button; the add
    button offers a menu of further modulators or parameters.

    It belongs to nobody on the desktop, so it deletes itself: when it loses the focus or gets
    Escape, when the mouse has stayed outside it for 30 ticks after entering it, when the
    component it was opened from, its parameter or its processor goes, and at shut-down. It
    holds the processor weakly. Links are found by value object whenever a control acts, so a
    link edited elsewhere meanwhile is never mistaken for another. Message thread only.
*/
class ModLinkViewer : public ColorShiftingComponent,
                      private juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    ModLinkViewer (InternalPlugin& processor, MidiParam& param, juce::Component* openedFrom);
    /** The modulator-centric view. */
    ModLinkViewer (InternalPlugin& processor, AutoMod::Ptr modulator, juce::Component* openedFrom);
    ~ModLinkViewer() override;

    /** Opens a parameter-centric viewer on the desktop as a temporary window: centred under
        `anchor` 2 pixels below it, or with its top-left corner at the anchor's position. */
    static ModLinkViewer* open (InternalPlugin& processor, MidiParam& param, juce::Component* openedFrom,
                                juce::Rectangle<int> anchor, bool centredBelow);
    /** Opens a modulator-centric viewer with its top-left corner at the anchor's position. */
    static ModLinkViewer* openForModulator (InternalPlugin& processor, AutoMod::Ptr modulator, juce::Component* openedFrom,
                                            juce::Rectangle<int> anchor);

    /** Every link of the processor's three modulator lists to the value object, inactive ones
        too, list by list. */
    static void forEachLinkTo (const InternalPlugin& processor, const ParameterValueObject* valueObject,
                               const std::function<void (AutoMod&, const ModLink&)>& visit);

    /** The viewers alive now, oldest first. */
    static const juce::Array<ModLinkViewer*>& getOpenViewers();

    struct Row
    {
        juce::String name;
        juce::Colour colour;
        float depth = 0.0f;
    };

    /** Reads the links again and rebuilds the controls when the set of links changed (not
        merely a depth, which the sliders show); true when the rows changed. */
    bool refresh();
    const juce::Array<Row>& getRows() const noexcept { return rows; }
    MidiParam* getParameter() const { return param.get(); }
    AutoMod* getModulator() const { return modulator.get(); }

    int getNumDepthSliders() const noexcept { return depthSliders.size(); }
    ModSlider* getDepthSlider (int index) const { return depthSliders[index]; }
    juce::TextButton* getUnlinkButton (int index) const { return unlinkButtons[index]; }
    BW_Slider* getParamSlider (int index) const { return paramSliders[index]; }
    BW_DrawableButton& getAddButton() noexcept { return addButton; }
    const juce::Label& getTitle() const noexcept { return title; }

    /** What the add menu offers, in item order (ids from 1): modulators in the
        parameter-centric view, parameters in the other. */
    juce::Array<AutoMod*> getAddableModulators() const;
    juce::Array<MidiParam*> getAddableParameters() const;
    /** The add menu's choice: toggles the link to the item of that id, then rebuilds. */
    void chooseAddItem (int id);
    void showAddMenu();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override;
    /** One 100 ms tick (public so tests can run it without waiting). */
    void timerCallback() override;

    static constexpr int closeAfterTicksOutside = 30;
    static constexpr int tickMs = 100;

private:
    struct Entry
    {
        AutoMod::Ptr modulator;
        juce::WeakReference<MidiParam> target;
        float depth = 0.0f;
    };
    void setUp();
    juce::Array<Entry> collectEntries() const;
    void rebuild();
    void build();
    void rebuildSoon();
    bool shouldClose() const;
    void closeSoon();
    void fadeOutAndClose();
    void showOnDesktop (juce::Point<int> topLeft);
    juce::TextButton* makeUnlinkButton();
    bool isParamCentric() const noexcept { return modulator == nullptr; }

    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> param;
    AutoMod::Ptr modulator;
    juce::Component::SafePointer<juce::Component> openedFrom;
    bool hadOpener;
    juce::Array<Entry> entries;
    juce::Array<Row> rows;

    juce::OwnedArray<ModSlider> depthSliders;
    juce::OwnedArray<BW_DrawableButton> kindIcons;
    juce::OwnedArray<juce::TextButton> unlinkButtons;
    juce::OwnedArray<BW_Slider> paramSliders;
    BW_DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::Label title;
    juce::ComponentDragger dragger;
    bool closing = false, entered = false;
    int outsideTicks = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModLinkViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};
