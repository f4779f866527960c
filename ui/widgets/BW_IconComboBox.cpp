/*
 * Shows one of a list of icons and lets a popup change the choice. addItem fills icons, ids and
 * names in step, so one index addresses all three. A click builds the menu and returns; choose
 * later turns its result into an index, and setSelectedId passes a changed index to select, which
 * notifies and repaints. mouseDown and paint test the index against the item count before using
 * it.
 */
#include "ui/widgets/BW_IconComboBox.h"

#include "ui/widgets/CustomMenuItem.h"

namespace
{
constexpr int iconBoxBackgroundId = 10034;
constexpr int iconBoxTextId = 10006;
constexpr int smallestPaintedSide = 10;

// A path copy of any drawable: a path's own shape and colours, else the drawable's outline.
std::unique_ptr<juce::DrawablePath> toDrawablePath (const juce::Drawable& icon)
{
    auto copy = std::make_unique<juce::DrawablePath>();
    if (auto* path = dynamic_cast<const juce::DrawablePath*> (&icon))
    {
        copy->setPath (path->getPath());
        copy->setFill (path->getFill());
        copy->setStrokeFill (path->getStrokeFill());
        copy->setStrokeType (path->getStrokeType());
    }
    else
    {
        copy->setPath (icon.getOutlineAsPath());
    }
    return copy;
}
} // namespace

void drawChoiceBackground (juce::Graphics& g, juce::Component& component)
{
    g.fillAll (component.findColour (iconBoxBackgroundId));
    juce::Rectangle<float> bounds;
    drawLightEdge (g, component, bounds, 0.0f, 1.0f, true);
}

BW_IconComboBox::BW_IconComboBox (const juce::String& name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

BW_IconComboBox::~BW_IconComboBox() = default;

void BW_IconComboBox::addItem (const juce::Drawable& icon, int id, const juce::String& name)
{
    icons.add (toDrawablePath (icon).release());
    // The icon is already in, so the first item added with -1 gets id 1.
    ids.add (id == -1 ? icons.size() : id);
    names.add (name);
}

void BW_IconComboBox::setSelectedId (int index)
{
    if (index != selectedIndex)
        select (index);
}

void BW_IconComboBox::select (int index)
{
    // Stored first, because onChange runs at once and may read it; change listeners hear later,
    // from the message loop.
    selectedIndex = index;
    if (onChange)
        onChange();
    sendChangeMessage();
    repaint();
}

void BW_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    if (icons.isEmpty() || ! juce::isPositiveAndBelow (selectedIndex, icons.size()))
        return;

    juce::PopupMenu menu;
    // Rows are numbered from 1 because a dismissed menu returns 0; choose subtracts the 1 again,
    // so result 3 selects index 2.
    for (int i = 0; i < icons.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (*icons[i], names[i], i == selectedIndex), nullptr, "title");

    // Rows are as tall as the box within 20 to 30 pixels: a box of 16 gives 20, one of 40 gives
    // 30.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (juce::jlimit (itemTitleMinHeight, itemTitleMaxHeight, getHeight()));

    // The box may be deleted while the menu is open, so the callback holds a SafePointer instead
    // of this.
    menu.showMenuAsync (options,
                        [safe = juce::Component::SafePointer<BW_IconComboBox> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->choose (result);
                        });
}

void BW_IconComboBox::choose (int result)
{
    if (result != 0)
        setSelectedId (result - 1);
}

void BW_IconComboBox::paint (juce::Graphics& g)
{
    shiftColoursFromParent();

    const auto w = getWidth();
    const auto h = getHeight();
    if (w < smallestPaintedSide || h < smallestPaintedSide)
        return;

    drawChoiceBackground (g, *this);

    if (icons.isEmpty() || h < 6 || ! juce::isPositiveAndBelow (selectedIndex, icons.size()))
        return;

    const auto& icon = *icons[selectedIndex];
    const auto& name = names[selectedIndex];
    const auto s = (float) juce::jmax (h - 8, 0);

    // The name needs more than two heights of width: a box 24 high shows it from 49 wide, after a
    // 16 pixel icon.
    if (name.isNotEmpty() && w > 2 * h)
    {
        if (icon.getPath().getBounds().getWidth() > 0.0f)
            icon.drawWithin (g, { 4.0f, 4.0f, s, s }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (findColour (iconBoxTextId));
        g.drawText (name, juce::Rectangle<int> (h, 0, w - h, h), juce::Justification::centredLeft, true);
    }
    else
    {
        icon.drawWithin (g, { 4.0f, 4.0f, (float) juce::jmax (w - 8, 0), s }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}
