#include "ui/shell/AP_Editor.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"

namespace
{
constexpr int defaultPanelWidth = 640;
constexpr int defaultPanelHeight = 360;
} // namespace

AP_Editor::AP_Editor (juce::Component* panelToOwn, InternalPlugin* processorToUse)
    : juce::AudioProcessorEditor (processorToUse)
    , processor (processorToUse)
    , sharedData (MySharedData::getInstance())
    , panel (panelToOwn)
{
    processor->startUsageSessionOnce();

    title.setText (processor->getName(), juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);

    int width = defaultPanelWidth, height = defaultPanelHeight;
    if (panel != nullptr)
    {
        addAndMakeVisible (*panel);
        if (! panel->getBounds().isEmpty())
        {
            width = panel->getWidth();
            height = panel->getHeight();
        }
    }

    setSize (width, height + topBarHeight);
}

AP_Editor::~AP_Editor()
{
    // The panel may point into the processor; it goes first.
    panel.reset();
}

void AP_Editor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    if (! sharedData->editorPainted.load())
        sharedData->editorPainted.exchange (true);
    if (! sharedData->graphPaintingAllowed.load())
        sharedData->graphPaintingAllowed.exchange (true);
}

void AP_Editor::parentHierarchyChanged()
{
    sharedData->graphPaintingAllowed.exchange (false);
}

void AP_Editor::resized()
{
    auto area = getLocalBounds();
    title.setBounds (area.removeFromTop (topBarHeight).reduced (8, 0));
    if (panel != nullptr)
        panel->setBounds (area);
}
