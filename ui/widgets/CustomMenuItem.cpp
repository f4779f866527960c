/*
 * Draws one popup menu row from its own copy of an icon and a text. The menu gets a fixed size
 * from getIdealSize, and paint lays the mouse highlight, the selected tint and then the content
 * over each other, with a layout that depends on whether the text or the icon is empty.
 */
#include "ui/widgets/CustomMenuItem.h"

namespace
{
constexpr int menuRowHighlightId = 10002;
constexpr int menuRowTextId = 10006;
constexpr float rowFontHeight = 12.0f;
constexpr float rowKerning = 0.075f;
constexpr float selectedHueShift = 0.15f;
} // namespace

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& source, const juce::String& itemText, bool isSelected)
    : text (itemText)
    , selected (isSelected)
{
    // Path and fills are copied, so paint does not need the source drawable; its stroke thickness
    // is replaced by 1.
    icon.setPath (source.getPath());
    icon.setFill (source.getFill());
    icon.setStrokeFill (source.getStrokeFill());
    icon.setStrokeThickness (1.0f);
}

void CustomMenuItem::getIdealSize (int& w, int& h)
{
    w = idealWidth;
    h = idealHeight;
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> row (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    const auto highlight = findColour (menuRowHighlightId);

    if (isItemHighlighted() || isMouseOver())
    {
        g.setColour (highlight.withAlpha (0.5f));
        g.fillRect (row);
    }
    if (selected)
    {
        // Half transparent like the highlight, so a selected row under the mouse shows both
        // colours mixed.
        g.setColour (highlight.withRotatedHue (selectedHueShift).withAlpha (0.5f));
        g.fillRect (row);
    }

    g.setFont (juce::Font (rowFontHeight).withExtraKerningFactor (rowKerning));
    g.setColour (findColour (menuRowTextId));

    if (text.isEmpty())
    {
        icon.drawWithin (g, { 10.0f, 3.0f, juce::jmax (w - 20.0f, 0.0f), juce::jmax (h - 6.0f, 0.0f) },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    else if (icon.getPath().getLength() == 0.0f)
    {
        g.drawText (text, juce::Rectangle<float> (4.0f, 4.0f, w - 8.0f, h - 8.0f), juce::Justification::centredLeft, true);
    }
    else
    {
        // At height 25 the icon gets a box 21 wide and 17 high, and the text starts at x = 29. The
        // jmax calls keep very low rows from giving negative sizes.
        icon.drawWithin (g, { 2.0f, 4.0f, juce::jmax (h - 4.0f, 0.0f), juce::jmax (h - 8.0f, 0.0f) }, juce::RectanglePlacement::centred, 1.0f);
        g.drawText (text, juce::Rectangle<float> (h + 4.0f, 0.0f, w - h - 4.0f, h), juce::Justification::centredLeft, true);
    }
}
