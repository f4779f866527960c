#include "ui/shell/TamberloEditor.h"

#include "core/instrument/TamberloProcessor.h"

TamberloEditor::TamberloEditor (TamberloProcessor& processorToUse) : processor (processorToUse)
{
    setSize (960, 540);
}

void TamberloEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.brighter (0.1f));
    g.setColour (juce::Colours::white);
    g.setFont (24.0f);
    g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
}
