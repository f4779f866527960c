#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class BW_Slider;
class MidiParam;

/** The font, no higher than the given one and at least 8 px, in which a line of text fits the
    width whole (a little horizontal squeezing allowed); none when no height does. */
std::optional<juce::Font> fontForWholeLine (juce::Font font, const juce::String& text, float width);

/** The part of a component (in its own coordinates) that its parents leave on show, up to the
    nearest viewport: a text drawn beyond it would be cut by a parent's edge. */
juce::Rectangle<int> shownArea (const juce::Component& c);

/** A length in measures as a note fraction: "1/8 t", "1/4 dot", "1/16", or the number. */
juce::String formatBeatFraction (double x);

/** The program's text of a parameter's value: choices, ratios, note fractions, kilo and milli
    scaling, note names and magnitude-dependent decimals, followed by the units. */
juce::String formatParameterValue (const MidiParam& param);

/** True when every choice text reads as a value ("off", "1/n" or a number), not a name. */
bool choicesAreValues (const juce::StringArray& choices);

/** The label of a slider: its parameter's name, and for a moment after a change or on hover
    the value text; it also carries the editor for typing a value. Message thread only.
*/
class NameAndValueLabel : public juce::Label,
                          public juce::Timer,
                          public juce::ChangeListener
{
public:
    NameAndValueLabel (BW_Slider* owner, const juce::String& name);
    ~NameAndValueLabel() override;

    /** Listens to this parameter's change broadcasts (and no longer to the one before). */
    void listenTo (MidiParam* param);
    MidiParam* getListenedParameter() const { return listened.get(); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void setName (const juce::String& newName) override;
    const juce::String& getShownName() const noexcept { return paramName; }

    /** The value text of the owner's parameter; remembers the value as the one shown. */
    juce::String getValueText();
    /** Shows the value text now and the name again after the given time. */
    void showValueFor (int milliseconds);

    void paint (juce::Graphics&) override;

    static constexpr int valueAfterChangeMs = 1000;
    static constexpr int valueOnHoverMs = 500;

private:
    void paintMenuMode (juce::Graphics&, juce::Colour textColour);

    BW_Slider* owner;
    juce::String paramName;
    float lastValue = -1.0f;
    juce::WeakReference<MidiParam> listened;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
