#include "ui/shell/AP_Layout.h"

AP_Layout::AP_Layout (juce::Component* contentToOwn, InternalPlugin* processorToShow)
    : processor (processorToShow)
    , content (contentToOwn)
{
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        setSize (juce::jmax (1, content->getWidth()), juce::jmax (1, content->getHeight()));
    }
}

AP_Layout::~AP_Layout() = default;

void AP_Layout::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}
