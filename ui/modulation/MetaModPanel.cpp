/*
 * Builds one knob per MetaMod of the processor and links the selected one's modulator to other
 * sliders. rebuild() fills knobs and metaMods in step, so one index, selectedIndex included,
 * addresses both. A link starts in linkClicked(), which writes the mode and the modulator to
 * sharedData and widens the press watch. Later presses come through pressed() to
 * handleGlobalMouseDown(), which either selects a knob or hands over to linkTo(). Other panels
 * share sharedData, so updateLinkButton() derives the button's state from it instead of keeping a
 * copy.
 */
#include "ui/modulation/MetaModPanel.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "parameters/MetaMod.h"
#include "ui/modulation/ModLinkToggle.h"
#include "ui/modulation/ModPanelSupport.h"

MetaModPanel::MetaModPanel (InternalPlugin* processorToShow)
    : processor (processorToShow)
{
    ModPanelSupport::setUpCollapseButton (collapseButton);
    collapseButton.onClick = [this]
    { applyCollapsed (collapseButton.getToggleState()); };
    addAndMakeVisible (collapseButton);

    ModPanelSupport::setLinkImages (linkButton);
    linkButton.setTooltip ("Link this meta knob to a slider or knob");
    linkButton.onClick = [this]
    { linkClicked(); };
    addChildComponent (linkButton);
}

MetaModPanel::~MetaModPanel() = default;

void MetaModPanel::applyCollapsed (bool shouldBeCollapsed)
{
    // Written before showCollapsed(), because resized() and paint() choose their layout from this
    // field.
    collapsed = shouldBeCollapsed;
    ModPanelSupport::showCollapsed (*this, collapseButton, collapsed, collapsed ? ">>" : "<<");
}

void MetaModPanel::setCollapsed (bool shouldBeCollapsed)
{
    applyCollapsed (shouldBeCollapsed);
}

// Compares by address and position: a list of equal length with one modulator swapped, or the same
// ones in another order, counts as different. The false for a null processor also stops rebuild()
// before it uses the pointer.
bool MetaModPanel::needsRebuild() const
{
    if (processor == nullptr)
        return false;
    const auto list = processor->getMetaModulators();
    if (list.size() != metaMods.size())
        return true;
    for (int i = 0; i < list.size(); ++i)
        if (list[i].get() != metaMods[i].get())
            return true;
    return false;
}

void MetaModPanel::rebuild()
{
    if (! needsRebuild())
        return;

    // The knobs work on the modulators' parameters, so they are deleted while metaMods still holds
    // its references.
    knobs.clear();
    metaMods.clear();
    const auto list = processor->getMetaModulators();
    for (int i = 0; i < list.size(); ++i)
    {
        auto* meta = dynamic_cast<MetaMod*> (list[i].get());
        if (meta == nullptr)
            continue;
        metaMods.add (meta);
        auto* knob = knobs.add (new BW_Slider (&meta->getMetaParam()));
        knob->forceRotary = true;
        knob->setDisplayName ("Meta " + juce::String (i + 1));
        addAndMakeVisible (knob);
    }
    // The selection is a position, not a modulator: index 1 stays selected while at least two
    // knobs remain, whatever modulator is now there.
    if (! juce::isPositiveAndBelow (selectedIndex, metaMods.size()))
        selectedIndex = -1;
    resized();
}

void MetaModPanel::updateLinkButton()
{
    if (! juce::isPositiveAndBelow (selectedIndex, metaMods.size()))
    {
        linkButton.setVisible (false);
        return;
    }
    linkButton.setVisible (! collapsed);
    // Lit while link mode is on for this very modulator, so it goes out when another one has been
    // selected. It sends no notification, which would run linkClicked().
    linkButton.setToggleState (sharedData->isLinkMode() && sharedData->getSelectedModulator() == metaMods[selectedIndex].get(),
                               juce::dontSendNotification);
}

void MetaModPanel::linkClicked()
{
    if (! juce::isPositiveAndBelow (selectedIndex, metaMods.size()))
        return;
    sharedData->setLinkMode (linkButton.getToggleState(), findColour (10006));
    sharedData->setSelectedModulator (metaMods[selectedIndex].get());
    // Target sliders lie outside this panel, so its own presses are not enough while link mode is
    // on.
    presses.watchEverywhere (sharedData->isLinkMode());
    updateLinkButton();
}

void MetaModPanel::pressed (const juce::MouseEvent& e)
{
    // Handling the press may delete this panel, so its members are read afterwards only if it
    // still exists. The watch is then set again, as the press may have ended link mode.
    const juce::Component::SafePointer<MetaModPanel> self (this);
    handleGlobalMouseDown (e);
    if (self != nullptr)
        presses.watchEverywhere (sharedData->isLinkMode());
}

void MetaModPanel::handleGlobalMouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.eventComponent;
    if (pressed == nullptr)
        return;
    const bool inside = pressed == this || isParentOf (pressed);

    if (collapsed)
    {
        // The collapse button is left out because its own click already changes the state;
        // expanding on the press too would give one click two effects.
        if (inside && pressed != &collapseButton)
            applyCollapsed (false);
        return;
    }

    // A press on a knob selects it. With link mode off its modulator becomes the shared selection;
    // with link mode on for that same modulator only the display is refreshed, so it is not linked
    // to itself. If another modulator is being linked, the loop ends and linkTo() treats this knob
    // as a possible target.
    for (int i = 0; i < knobs.size(); ++i)
        if (pressed == knobs[i] || knobs[i]->isParentOf (pressed))
        {
            selectedIndex = i;
            if (! sharedData->isLinkMode() || sharedData->getSelectedModulator() == metaMods[i].get())
            {
                if (! sharedData->isLinkMode())
                    sharedData->setSelectedModulator (metaMods[i].get());
                updateLinkButton();
                repaint();
                return;
            }
            break;
        }

    linkTo (pressed, e.mods);
}

void MetaModPanel::linkTo (juce::Component* pressed, juce::ModifierKeys mods)
{
    if (! sharedData->isLinkMode())
        return;
    auto* selected = sharedData->getSelectedModulator();
    // Link mode may belong to a modulator of another panel, which then makes the link itself.
    if (selected == nullptr || ! metaMods.contains (selected))
        return;
    auto* slider = findSliderAt (pressed);
    if (slider == nullptr || ! isInEditorOf (*slider, processor, this))
        return;

    toggleModLink (slider->getParameter(), selected, mods);
    // A modifier held at the press or right now keeps link mode on, so several sliders can be
    // linked in a row. Without one, link mode ends after this link.
    if (! ModPanelSupport::hasModifier (mods) && ! ModPanelSupport::hasModifier (juce::ModifierKeys::getCurrentModifiersRealtime()))
    {
        sharedData->setLinkMode (false, sharedData->getLinkColour());
        sharedData->setSelectedModulator (nullptr);
        linkButton.setToggleState (false, juce::dontSendNotification);
    }
    updateLinkButton();
}

void MetaModPanel::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    if (collapsed)
    {
        ModPanelSupport::drawCollapsedTitle (g, *this, "META");
        return;
    }
    g.setColour (findColour (10020));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    // With nothing selected the index is -1, for which OwnedArray returns null, so no highlight is
    // drawn.
    if (auto* knob = knobs[selectedIndex]; knob != nullptr && knob->isVisible())
    {
        g.setColour (findColour (10006).withAlpha (0.15f));
        g.fillRoundedRectangle (knob->getBounds().expanded (2).toFloat(), 3.0f);
    }
    g.setColour (findColour (10006).withAlpha (0.6f));
    g.setFont (ModPanelSupport::titleFont());
    g.drawText ("META", 0, 4, getWidth(), juce::jmin (getHeight(), 14), juce::Justification::centred, true);
}

void MetaModPanel::resized()
{
    collapseButton.setBounds (2, 2, 16, 16);
    if (collapsed)
    {
        for (auto* k : knobs)
            k->setVisible (false);
        linkButton.setVisible (false);
        return;
    }
    linkButton.setBounds (getWidth() - 18, 2, 16, 16);

    // Knobs fill two columns below a title band of up to 22 pixels. At 120 by 100 with 4 knobs: h8
    // is 92, top 26 and e 70, giving 2 rows of g = 35 and columns of c = 56. The side s is 35 - 8
    // = 27, raised to 30, so knob 3 sits at x = 4 + 56 + 13 = 73 and y = 26 + 35 + 2 = 63.
    const auto h8 = juce::jmax (0, getHeight() - 8), w8 = juce::jmax (0, getWidth() - 8);
    const auto top = 4 + juce::jmin (h8, 22);
    const auto e = h8 - juce::jmin (h8, 22);
    const auto f = w8;
    const auto n = knobs.size();
    if (n > 0)
    {
        const auto g = e / ((n + 1) / 2);
        const auto c = f / 2;
        const auto s = juce::jlimit (30, 50, juce::jmin (g, c) - 8);
        for (int j = 0; j < n; ++j)
        {
            knobs[j]->setBounds (4 + (j % 2) * c + (c - s) / 2, top + (j / 2) * g + (g - s) / 2, s, s);
            knobs[j]->setVisible (true);
        }
    }
    updateLinkButton();
}
