#pragma once

#include "ui/modulation/ModLinkViewer.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/DisplayTicker.h"
#include "ui/widgets/NameAndValueLabel.h"
#include "ui/widgets/ParamLinkableComponent.h"
#include "ui/widgets/PixelLayer.h"

#include <array>

class MidiParam;

/** The control of one parameter: a knob, a horizontal or vertical bar, a fader or a toggle by
    its style and shape. It holds the parameter weakly (a parameter that goes leaves an empty
    slider that ignores the mouse), shows its name and value through its label, draws its
    range, modulation and linked modulators, takes part in MIDI learn and link mode, and
    offers the parameter menu. Message thread only; the audio thread only writes the value
    object it reads.
*/
class BW_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public DisplayTicker::Client,
                  public juce::Label::Listener,
                  public juce::AsyncUpdater
{
public:
    explicit BW_Slider (MidiParam* param);
    ~BW_Slider() override;

    void setParameter (MidiParam* p, bool takeName);
    MidiParam* getParameter() const { return param.get(); }

    void setDisplayName (const juce::String& name);
    void refreshNameLabel();
    void syncWithParameter();
    void collectModColours();
    void setDefaultRealValue (double x);
    void hideLabel();

    /** Current range exactly 0..1 with the integer flag: a click flips it. */
    bool isToggle() const;
    /** Knob, bar, vertical bar, fader or toggle, as paint picks it. */
    enum class Shape
    {
        knob,
        bar,
        verticalBar,
        fader,
        toggle
    };
    Shape getShape() const;

    /** The context and value menus' handler. */
    static void handleMenuResult (int id, BW_Slider* slider);
    void handleChoiceMenuResult (int item);
    void handleIntegerMenuResult (int item);

    /** The value menu of valueMenuMode; empty when the parameter offers none. */
    juce::PopupMenu buildValueMenu (int& kind) const;

    /** Sets the real value from typed text (see editorHidden): digits, "." and "-" only; a
        ratio parameter takes 1 - 1/x; the result is clamped into the range. */
    void applyTypedValue (const juce::String& text);

    /** True while a knob keeps its picture in an image, blitted until anything it is drawn
        from changes: after a paint on whole pixels (an integer translation at scale 1), not
        after one under another transform, where a kept image would be resampled. */
    bool keepsKnobPicture() const noexcept;

    /** The viewer this slider opened, while it is open. */
    ModLinkViewer* getModLinkViewer() const { return viewer.getComponent(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void colourChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    /** The tooltip set, else the name shown, else the parameter's: a name too long for its
        label still reads. */
    juce::String getTooltip() override;
    void moved() override;
    bool displayTick() override;
    /** One display tick: repaints for modulation and outside value changes, follows the link
        count and keeps the modulation history and its fading trail; true when it repainted. */
    bool updateDisplayState();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void labelTextChanged (juce::Label*) override { }
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    static constexpr int historySize = 48;
    static constexpr float dragPixelsForRange = 300.0f;

    juce::Slider::SliderStyle sliderStyle = juce::Slider::RotaryHorizontalVerticalDrag;
    bool forceRotary = false;
    bool valueMenuMode = false;
    bool showLabel = true;
    bool followParamName = false;
    bool invertDrag = false;
    float glowLevel = 0.0f;
    juce::Colour glowColour { juce::Colours::transparentBlack };

    float knobAngle = 0.0f;
    std::array<float, historySize> modMaxHistory {}, modMinHistory {};
    int historyWriteIndex = 0;
    std::array<float, historySize> trailMax {}, trailMin {};
    int trailCount = 0;
    float trailAlpha = 0.0f;
    float dragStartValue = 0.0f;
    bool pressedInLinkMode = false;
    int linkCount = -1;
    juce::Array<juce::Colour> modColours;
    NameAndValueLabel label;
    juce::Colour dimmerColour, dimColour, mainColour;

private:
    void setValueFromMouse (const juce::MouseEvent&);
    void endOpenGesture();
    void copyColoursToLabel();
    void openModLinkViewer();
    void showValueMenu();
    bool acceptsMouse() const;
    InternalPlugin* findLayoutProcessor() const;

    void paintKnob (juce::Graphics&, MidiParam&, ParameterValueObject&);
    void paintBar (juce::Graphics&, MidiParam&, ParameterValueObject&, float length, float thickness);
    void paintFader (juce::Graphics&, MidiParam&, ParameterValueObject&);
    void paintToggle (juce::Graphics&, ParameterValueObject&);
    void paintLinkOverlay (juce::Graphics&, MidiParam&, ParameterValueObject&);
    void paintModDots (juce::Graphics&);

    juce::WeakReference<MidiParam> param;
    // The knob's picture on whole pixels.
    PixelLayer keptKnob;
    struct ValueArc
    {
        juce::Path path;
        float angle = -1.0f, x = 0.0f, y = 0.0f, size = 0.0f;
    } valueArc;
    // Set by a press that began a gesture, until the gesture is ended.
    bool gestureOpen = false;
    // An Alt-click or a toggle click is complete at the press: drag and release do nothing.
    bool pressDone = false;
    float lastShownValue = -1.0f, lastShownModulation = 0.0f;
    juce::Component::SafePointer<ModLinkViewer> viewer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BW_Slider)
};
