/*
 * Stacks a text over a button and ties the panel's visibility to the text, so an empty reason
 * hides both; a click goes on to the owner's callback.
 */
#include "ui/store/ServiceProblemNote.h"

namespace
{
constexpr int buttonWidth = 100;
constexpr int buttonHeight = 24;
} // namespace

ServiceProblemNote::ServiceProblemNote()
{
    reason.setJustificationType (juce::Justification::centredTop);
    reason.setFont (juce::Font (14.0f));
    reason.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (reason);
    retry.onClick = [this]
    {
        // Read at click time, so the callback may be set or swapped after construction.
        if (onRetry)
            onRetry();
    };
    addAndMakeVisible (retry);
    setVisible (false);
    setSize (300, defaultHeight);
}

void ServiceProblemNote::setProblem (const juce::String& problem)
{
    reason.setText (problem, juce::dontSendNotification);
    setVisible (problem.isNotEmpty());
}

void ServiceProblemNote::resized()
{
    auto area = getLocalBounds();
    retry.setBounds (area.removeFromBottom (buttonHeight).withSizeKeepingCentre (buttonWidth, buttonHeight));
    reason.setBounds (area);
}
