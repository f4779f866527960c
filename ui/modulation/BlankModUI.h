#pragma once

#include "parameters/AutoMod.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The editor of an empty modulator slot: six buttons, one per modulator kind, that turn the
    slot's modulator into one of that kind through the enclosing modulator row's processor. */
class BlankModUI : public ColorShiftingComponent
{
public:
    explicit BlankModUI (AutoMod::Ptr modulatorToEdit);
    ~BlankModUI() override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

    /** One kind button: its label over the kind's icon. */
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& text, std::unique_ptr<juce::Drawable> iconToShow, int kindToSet);
        void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

        const int kind;

    private:
        std::unique_ptr<juce::Drawable> icon;
    };

    struct KindChoice
    {
        const char* text;
        int icon;
        int kind;
    };
    static constexpr std::array<KindChoice, 6> choices { { { "adsr", 84, AutoMod::adsr },
                                                           { "lfo", 87, AutoMod::lfo },
                                                           { "Audio", 59, AutoMod::audioRate },
                                                           { "env fol", 93, AutoMod::envelopeFollower },
                                                           { "Seq", 92, AutoMod::sequencer },
                                                           { "Curve", 93, AutoMod::curve } } };

    ModTypeSelector* getButton (int index) const { return buttons[index]; }
    /** What a kind button's click does: the row's processor changes the modulator's kind. */
    void chooseKind (int kind);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AutoMod::Ptr modulator;
    juce::OwnedArray<ModTypeSelector> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
