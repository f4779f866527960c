#pragma once

#include "parameters/MidiParam.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/ParamLinkableComponent.h"

#include <functional>
#include <memory>

/** The on/off control bound to one MidiParam, held weakly: a press toggles the parameter, or
    holds it at 1 while pressed in momentary mode, inside a change gesture. It draws the
    parameter's on or off icon (or its name) over the shaded button body, glows while the
    parameter waits for MIDI or is modulated, and a right click opens the learn menu.

    A press whose release never comes (the button hidden, removed or destroyed first) is
    released then, so no gesture stays open. Message thread only.
*/
class BW_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    explicit BW_Button (MidiParam* param);
    ~BW_Button() override;

    /** The bound parameter; without one, a new owned 0..1 parameter named "button". */
    MidiParam* getOrCreateParameter();
    MidiParam* getParameter() const { return param.get(); }

    /** Mode 0 toggles, 1 is momentary (1 while pressed). */
    void setButtonMode (int mode);
    /** 0 rounds the corners; any other value squares them (the property "square"). */
    void setSquare (int v);

    /** Glows green (no mapping yet) or orange while the parameter learns, blue-ish while it is modulated. */
    void syncGlow();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Called after a press has set the parameter (and by TriggerButton for its right part). */
    std::function<void()> onSelect;
    int square = 12;

    juce::GlowEffect glow;
    /** What syncGlow last gave the glow (radius 0: none). */
    float glowRadius = 0.0f;
    juce::Colour glowColour;

    static constexpr int learnedColourId = 10002;
    static constexpr int textColourId = 10006;
    static constexpr int bottomColourId = 10020;

protected:
    /** The press a mouseUp (or a hide) ends: set the momentary value back, end the gesture. */
    void releasePress();
    void bind (MidiParam* p);

    juce::WeakReference<MidiParam> param;

private:
    std::unique_ptr<MidiParam> ownedParam;
    // The parameter whose gesture the last press began, until its release.
    juce::WeakReference<MidiParam> pressedParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BW_Button)
};
