/*
 * Keeps a row of preset names beside the processor that loads the presets. Each button reads its
 * name from the quick-launch list when made, and a click that fills or empties a slot changes only
 * the button's copy; the row's destructor writes the names back. The processor must therefore
 * outlive the row. In between, a processor change merely repaints the buttons, which compare their
 * name with the loaded preset's.
 */
#include "ui/shell/PresetQuickLaunch.h"

#include "core/processor/InternalPlugin.h"

namespace
{
constexpr juce::uint32 markColour = 0xffd3d3d3;
constexpr juce::uint32 clearHoverColour = 0xff8b0000;
} // namespace

PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* processorToUse, int slot)
    : processor (processorToUse)
    , presetIndex (slot)
{
    if (processor != nullptr)
    {
        processor->addListener (this);
        presetName = processor->getQuickLaunchName (slot);
    }
    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    if (processor != nullptr)
        processor->removeListener (this);
}

bool PresetQuickLaunch::PresetButton::isLoaded() const
{
    // An empty slot is not loaded even when the processor's loaded name is empty too.
    return processor != nullptr && presetName.isNotEmpty() && presetName == processor->getLoadedPresetName();
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    if (! isEmpty())
    {
        // In a button 120 wide, x from 96 on empties the slot and x up to 95 loads it.
        if (e.x > getWidth() - clearZone)
        {
            presetName.clear();
            presetIndex = -1;
            repaint();
        }
        else
        {
            processor->loadPresetFile (presetName, false);
        }
        return;
    }

    // With no preset loaded the name stays empty, and so does the slot; a name missing from the
    // list gives index -1.
    presetName = processor->getLoadedPresetName();
    presetIndex = processor->getPresetNames().indexOf (presetName);
    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    juce::Component::SafePointer<PresetButton> self (this);
    // The processor may call from another thread, so the repaint goes through the message loop; by
    // then the button may be gone and the pointer null.
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* button = self.getComponent())
                                             button->repaint(); });
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto filled = ! isEmpty();

    auto c = findColour (10020);
    if (isMouseOver (true))
    {
        c = c.withMultipliedBrightness (1.5f);
        if (filled)
            c = c.withMultipliedBrightness (1.2f);
    }
    const auto h = (float) getHeight();
    g.setColour (c);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) getWidth() - 4.0f, h - 4.0f, h / 4.0f);

    g.setColour (findColour (isLoaded() ? 10005 : 10006));
    g.drawText (filled ? presetName : juce::String (" - set - "), 10, 4, getWidth() - 39, getHeight() - 8,
                juce::Justification::centredLeft, true);

    g.setFont (juce::Font (15.0f));
    // The same limit as in mouseDown, so the mark turns red where a press would empty the slot.
    const auto overClear = filled && isMouseOver (true) && getMouseXYRelative().x > getWidth() - clearZone;
    g.setColour (juce::Colour (overClear ? clearHoverColour : markColour));
    g.drawText (filled ? "x" : "+", juce::Rectangle<float> ((float) getWidth() - 23.0f, h / 2.0f - 7.5f, 15.0f, 15.0f),
                juce::Justification::centred);

    drawLightSpot (g, *this);
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* processorToUse)
    : processor (processorToUse)
{
    for (int i = 0; i < numSlots; ++i)
        addAndMakeVisible (buttons.add (new PresetButton (processor, i)));
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    // Saved by position, hidden slots included, before the buttons go.
    if (processor != nullptr)
        for (int i = 0; i < buttons.size(); ++i)
            processor->setQuickLaunchName (i, buttons[i]->presetName);
    buttons.clear();
}

void PresetQuickLaunch::resized()
{
    // A width of 650 gives 6 slots of 107; 300 would give 3, is raised to 4 and makes them 73
    // wide.
    const auto n = juce::jlimit (minimumSlots, numSlots, getWidth() / slotStep);
    const auto x = (float) (getWidth() - 8) / (float) n;
    for (int j = 0; j < buttons.size(); ++j)
    {
        auto* button = buttons[j];
        button->setVisible (j < n);
        if (j < n)
            button->setBounds (juce::Rectangle<float> ((float) j * x + 4.0f, 4.0f, x, (float) getHeight() - 8.0f).toNearestInt());
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (10001));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (findColour (10020));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
}
