#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TamberloProcessor;

/** The instrument's main panel. */
class TamberloEditor : public juce::Component
{
public:
    explicit TamberloEditor (TamberloProcessor& processor);

    void paint (juce::Graphics&) override;

    /** The large editor of the current scratch curve (ui/shell/ScatchCurveEditor.h). */
    class ScatchCurveEditor;

private:
    TamberloProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberloEditor)
};
