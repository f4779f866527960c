#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FlowFilterProcessor;

/** A stand-in for the filter effect's response graph: it asks the effect for its response
    curve before it draws and traces the stored levels. */
class FilterGraph : public juce::Component
{
public:
    explicit FilterGraph (FlowFilterProcessor& effect);

    void paint (juce::Graphics& g) override;

private:
    FlowFilterProcessor& effect;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
