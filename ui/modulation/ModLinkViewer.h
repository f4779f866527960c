#pragma once

#include "parameters/AutoMod.h"
#include "ui/widgets/ColorShiftingComponent.h"

class InternalPlugin;

/** A small temporary window listing the modulators of a processor linked to one parameter,
    with their depths. It belongs to nobody on the desktop, so it deletes itself: when it
    loses the focus or gets Escape, when the component it was opened from, its parameter or
    its processor goes, and at shut-down. Message thread only.
*/
class ModLinkViewer : public ColorShiftingComponent,
                      private juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    ModLinkViewer (InternalPlugin& processor, MidiParam& param, juce::Component* openedFrom);
    /** The modulator-centric view: every parameter the modulator is linked to. */
    ModLinkViewer (InternalPlugin& processor, AutoMod::Ptr modulator, juce::Component* openedFrom);
    ~ModLinkViewer() override;

    /** Opens a modulator-centric viewer with its top-left corner at the anchor's position. */
    static ModLinkViewer* openForModulator (InternalPlugin& processor, AutoMod::Ptr modulator, juce::Component* openedFrom,
                                            juce::Rectangle<int> anchor);

    /** Opens a viewer on the desktop as a temporary window: centred under `anchor` 2 pixels
        below it, or with its top-left corner at the anchor's position. */
    static ModLinkViewer* open (InternalPlugin& processor, MidiParam& param, juce::Component* openedFrom,
                                juce::Rectangle<int> anchor, bool centredBelow);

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

    /** Reads the links again; true when the rows changed. */
    bool refresh();
    const juce::Array<Row>& getRows() const noexcept { return rows; }
    MidiParam* getParameter() const { return param.get(); }
    AutoMod* getModulator() const { return modulator.get(); }

    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override;

    static constexpr int rowHeight = 18;
    static constexpr int width = 180;

private:
    void timerCallback() override;
    bool shouldClose() const;
    void closeSoon();
    void showOnDesktop (juce::Point<int> topLeft);

    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> param;
    AutoMod::Ptr modulator;
    juce::Component::SafePointer<juce::Component> openedFrom;
    bool hadOpener;
    juce::Array<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};
