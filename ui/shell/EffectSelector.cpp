/*
 * Shows the name of the effect in a slot and opens the plug-in menu on a click. A change message
 * from the slot only triggers an async update that repaints; paint then reads the name afresh, so
 * no copy of it is kept here. A null slot shows a dash and ignores clicks.
 */
#include "ui/shell/EffectSelector.h"

#include "ui/shell/EffectRowUI.h"

EffectSelector::EffectSelector (PluginReferencer::Ptr slotToUse)
    : slot (std::move (slotToUse))
{
    if (slot != nullptr)
        slot->addChangeListener (this);
}

EffectSelector::~EffectSelector()
{
    cancelPendingUpdate();
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

juce::String EffectSelector::getShownText() const
{
    if (slot == nullptr)
        return " - ";
    if (! slot->hasEffect())
        return "<load>";
    return slot->getEffectName();
}

void EffectSelector::mouseDown (const juce::MouseEvent&)
{
    if (slot != nullptr)
        EffectRowUI::showPluginMenu (*this, slot);
}

void EffectSelector::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto w = getWidth(), h = getHeight();
    g.setColour (findColour (10000));
    if (w >= 3 && h >= 3)
        g.fillRect (1, 1, w - 2, h - 2);
    else
        g.fillAll();

    const auto text = findColour (10006);
    g.setColour (text);
    g.setFont (juce::Font (12.0f).withExtraKerningFactor (0.075f));
    g.drawFittedText (getShownText(), 3, 2, w - h, h - 4, juce::Justification::centredLeft, 1, 0.5f);

    // The arrow sits in a square at the right end: at 100 by 20 it spans x 86 to 94, clear of the
    // text area, which ends at 83.
    const auto m = (float) juce::jmin (w, h), left = (float) w - m;
    juce::Path arrow;
    arrow.addTriangle (left + 0.5f * m, 0.65f * m, left + 0.7f * m, 0.45f * m, left + 0.3f * m, 0.45f * m);
    g.setColour (text.withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}
