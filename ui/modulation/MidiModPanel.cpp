/*
 * Draws the MIDI panel's frame and title and handles its collapsing. Both the collapse button and
 * a press on the collapsed strip end in applyCollapsed(), which stores the state and lets
 * ModPanelSupport show it; paint() and resized() then branch on that state. The link button
 * depends on a selected modulator as well, and rebuild() leaves none selected.
 */
#include "ui/modulation/MidiModPanel.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/modulation/ModPanelSupport.h"

MidiModPanel::MidiModPanel (InternalPlugin* processorToShow)
    : processor (processorToShow)
{
    ModPanelSupport::setUpCollapseButton (collapseButton);
    collapseButton.onClick = [this]
    { applyCollapsed (collapseButton.getToggleState()); };
    addAndMakeVisible (collapseButton);

    ModPanelSupport::setLinkImages (linkButton);
    linkButton.setTooltip ("Link this MIDI mod to a slider or knob");
    linkButton.onClick = [this]
    {
        if (selected == nullptr)
            return;
        sharedData->setLinkMode (linkButton.getToggleState(), findColour (10006));
        sharedData->setSelectedModulator (selected.get());
        updateLinkButton();
    };
    addChildComponent (linkButton);
}

MidiModPanel::~MidiModPanel() = default;

void MidiModPanel::applyCollapsed (bool shouldBeCollapsed)
{
    // Stored before showCollapsed(), since layout and painting depend on it. The arrows are the
    // reverse of the meta panel's because this panel closes towards the right.
    collapsed = shouldBeCollapsed;
    ModPanelSupport::showCollapsed (*this, collapseButton, collapsed, collapsed ? "<<" : ">>");
}

void MidiModPanel::setCollapsed (bool shouldBeCollapsed)
{
    applyCollapsed (shouldBeCollapsed);
}

void MidiModPanel::rebuild()
{
    if (processor == nullptr)
        return;
    const auto list = processor->getMidiModulators();
    // Only the count is compared. listSize starts at -1, which no list can have, so the first call
    // with a processor goes through even for an empty list.
    if (list.size() == listSize)
        return;
    listSize = list.size();
    // No MIDI modulator carries a response curve yet: there is nothing to select or edit.
    selected = nullptr;
    resized();
}

void MidiModPanel::updateLinkButton()
{
    linkButton.setVisible (selected != nullptr && ! collapsed);
    if (selected != nullptr)
        linkButton.setToggleState (sharedData->isLinkMode() && sharedData->getSelectedModulator() == selected.get(),
                                   juce::dontSendNotification);
}

void MidiModPanel::handleGlobalMouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.eventComponent;
    // A press anywhere on the strip opens it, except on the collapse button, whose click handler
    // changes the state by itself.
    if (collapsed && pressed != nullptr && (pressed == this || isParentOf (pressed)) && pressed != &collapseButton)
        applyCollapsed (false);
}

void MidiModPanel::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    if (collapsed)
    {
        ModPanelSupport::drawCollapsedTitle (g, *this, "MIDI");
        return;
    }
    g.setColour (findColour (10020).withBrightness (0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (findColour (10006).withAlpha (0.6f));
    g.setFont (ModPanelSupport::titleFont());
    // The text box keeps 2 pixels free on each side, in a band of at most 20. A height of 60 gives
    // a 16-pixel box; a height of 3 would give -1, which the outer jmax turns into 0.
    g.drawText ("MIDI", 2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, juce::jmin (getHeight(), 20) - 4),
                juce::Justification::centred, true);
}

void MidiModPanel::resized()
{
    if (collapsed)
    {
        // Measured from the right edge, so the button stays on the side the panel closes to: at
        // the collapsed width of 20 it covers x = 2 to 18, and at the expanded width of 180 the
        // wider button below covers 161 to 178.
        collapseButton.setBounds (getWidth() - 18, 2, 16, 16);
        linkButton.setVisible (false);
        return;
    }
    collapseButton.setBounds (getWidth() - 19, 2, 17, 17);
    linkButton.setBounds (2, 2, 16, 16);
    updateLinkButton();
}
