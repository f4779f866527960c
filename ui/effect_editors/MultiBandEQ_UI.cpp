/*
 * Binds four sliders to the equaliser's parameters and a scope to its analyser, then lays the
 * scope over a row of equal slider columns.
 */
#include "ui/effect_editors/MultiBandEQ_UI.h"

#include "effects/dynamics/MultiBandEQProcessor.h"

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor& e)
    : hiSlider (e.getParamIfExists (MultiBandEQProcessor::hiIndex))
    , midSlider (e.getParamIfExists (MultiBandEQProcessor::midIndex))
    , midHiSlider (e.getParamIfExists (MultiBandEQProcessor::midHiIndex))
    , lowSlider (e.getParamIfExists (MultiBandEQProcessor::lowIndex))
    , scope (&e.getAnalyser())
    , eq (&e)
{
    setName ("MultiBand EQ");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    for (auto* c : { (juce::Component*) &hiSlider, (juce::Component*) &midSlider, (juce::Component*) &midHiSlider, (juce::Component*) &lowSlider, (juce::Component*) &scope })
        addAndMakeVisible (c);
    // Comes last because setSize calls resized at once, which places the children.
    setSize (fullWidth, fullHeight);
}

MultiBandEQ_UI::~MultiBandEQ_UI() = default;

void MultiBandEQ_UI::resized()
{
    const float h = (float) getHeight();
    scope.setBounds (0, 0, getWidth(), (int) (0.55f * h));
    // At the full height of 250 the scope takes 137 px and the sliders start at 141.
    const int top = (int) (0.55f * h + 4.0f);
    // Whole pixels: 450 / 4 gives 112, which leaves 2 px free at the right.
    const int q = getWidth() / 4;
    int x = 0;
    for (auto* slider : { &lowSlider, &midSlider, &midHiSlider, &hiSlider })
    {
        slider->setBounds (x, top, q, getHeight() - top);
        x += q;
    }
}
