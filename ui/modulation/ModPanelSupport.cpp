/*
 * Gives the modulation panels their common button set-up, title drawing and collapse handling. The
 * functions keep no state of their own and work on the component passed in. showCollapsed also
 * starts the new layout, from the panel up to the row around it.
 */
#include "ui/modulation/ModPanelSupport.h"

#include "parameters/ProgramLook.h"
#include "ui/modulation/ModRow.h"

namespace ModPanelSupport
{
void setUpCollapseButton (juce::TextButton& button)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void setLinkImages (juce::DrawableButton& button)
{
    constexpr int linkIcon = 90;
    juce::Path path;
    // Without a default look the path stays empty and the button shows no icon.
    if (auto* look = ProgramLook::findDefault())
        path = look->getIconPath (linkIcon);
    juce::DrawablePath normal, on;
    normal.setPath (path);
    normal.setFill (juce::Colours::transparentBlack);
    normal.setStrokeFill (juce::Colours::grey);
    normal.setStrokeType (juce::PathStrokeType (2.3f));
    on.setPath (path);
    on.setFill (juce::Colours::transparentBlack);
    on.setStrokeFill (juce::Colours::white);
    on.setStrokeType (juce::PathStrokeType (2.5f));
    // The button makes its own copies of the images, so these locals may go.
    button.setImages (&normal, nullptr, nullptr, nullptr, &on);
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
}

juce::Font titleFont()
{
    return juce::Font (12.0f, juce::Font::italic).withExtraKerningFactor (0.075f);
}

void drawCollapsedTitle (juce::Graphics& g, juce::Component& panel, const juce::String& title)
{
    const auto w = (float) panel.getWidth(), h = (float) panel.getHeight();
    g.setColour (panel.findColour (10020));
    g.fillRoundedRectangle (panel.getLocalBounds().toFloat(), 3.0f);
    g.setColour (panel.findColour (10006).withAlpha (0.6f));
    g.setFont (titleFont());
    // Puts the transform back on return, so later drawing by the caller is not turned.
    const juce::Graphics::ScopedSaveState save (g);
    // Turns the text a quarter anticlockwise, to read upwards. In a panel 20 by 200 the pivot is
    // (10, 190), and the text box at (0, 180), 200 wide and 20 high, lands exactly on the panel.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, w / 2.0f, h - w / 2.0f));
    g.drawText (title, juce::Rectangle<float> (0.0f, h - w, h, w), juce::Justification::centred, false);
}

bool hasModifier (juce::ModifierKeys mods)
{
    // The same three keys decide between reset and toggle in toggleModLink.
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
}
void showCollapsed (juce::Component& panel, juce::TextButton& button, bool collapsed, const juce::String& arrow)
{
    // Set without a notice, so the button's own click handling does not run again.
    button.setToggleState (collapsed, juce::dontSendNotification);
    button.setButtonText (arrow);
    // The layout is asked for directly, since the new state alone changes no bounds. A panel
    // outside a row lays out just itself.
    panel.resized();
    if (auto* row = panel.findParentComponentOfClass<ModRow>())
        row->resized();
}
} // namespace ModPanelSupport
