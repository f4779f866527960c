/*
 * Switches one row between a set of page buttons and the page made by the button pressed. The host
 * supplies the names and creates a page by index; setControl takes ownership of it, and
 * clearControl deletes it and brings the buttons back. Both end in resized, which lays out
 * whichever is current and may set the row's width, so it can run again from within itself. Change
 * messages only trigger an asynchronous resized.
 */
#include "ui/shell/ControlsContainer.h"

#include "core/chain/EffectsHost.h"

namespace ControlsContainerLayout
{
constexpr int baseColourId = 10020;
constexpr float hueStepPerPage = 0.02f;
constexpr int pageMargin = 25;
} // namespace ControlsContainerLayout

ControlsContainer::ControlsContainer (EffectsHost* host)
    : DynamicControl ("Controls", host)
{
    using namespace ControlsContainerLayout;
    setName ("Control");
    setShift (0.03f, 1.06f);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    loadButton.setIcons (loadIcon, -1, -1, -1, loadIcon, -1, -1, -1);
    loadButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                  | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    loadButton.addListener (this);
    loadButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (loadButton);
    loadButton.toFront (false);
    rememberedWidth = 120;

    const auto* colourSource = getParentComponent() != nullptr ? getParentComponent() : static_cast<juce::Component*> (this);
    const auto base = colourSource->findColour (baseColourId).withSaturation (0.2f);
    // Without a host there are no names, so the row has no page buttons.
    const auto names = host != nullptr ? host->getControlNames() : juce::StringArray();
    for (int i = 0; i < names.size(); ++i)
    {
        auto* b = pageButtons.add (new juce::TextButton (names[i]));
        b->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        b->setWantsKeyboardFocus (false);
        // Each page's hue is 0.02 further on than the last, so the sixth button is shifted by 0.1.
        const auto on = base.withRotatedHue (hueStepPerPage * (float) i);
        b->setColour (juce::TextButton::buttonOnColourId, on);
        b->setColour (juce::TextButton::buttonColourId, on.withMultipliedBrightness (0.8f));
        b->addListener (this);
        addAndMakeVisible (b);
    }

    referencer->addChangeListener (this);
    setSize (120, 150);
}

ControlsContainer::~ControlsContainer()
{
    // Drops a layout already queued, so handleAsyncUpdate cannot reach a row that is being
    // destroyed.
    cancelPendingUpdate();
    referencer->removeChangeListener (this);
    for (auto* b : pageButtons)
        b->removeListener (this);
    loadButton.removeListener (this);
}

void ControlsContainer::buttonClicked (juce::Button* b)
{
    // Despite its name, this button closes the page shown.
    if (b == &loadButton)
    {
        clearControl();
        resized();
        return;
    }

    // The buttons were added in the order of the host's names, so a button's position is the index
    // the host expects.
    const auto index = pageButtons.indexOf (static_cast<juce::TextButton*> (b));
    if (index < 0)
        return;
    if (auto* host = getHost())
        setControl (host->createControl (index));
}

void ControlsContainer::setControl (juce::Component* newPage)
{
    if (newPage == nullptr)
        return;

    setComponentID (newPage->getName());
    setName (newPage->getName());
    newPage->setFocusContainerType (FocusContainerType::focusContainer);
    newPage->setWantsKeyboardFocus (true);

    // The old page leaves the component tree before reset deletes it.
    if (page != nullptr)
        removeChildComponent (page.get());
    page.reset (newPage);
    addAndMakeVisible (newPage);
    loadButton.toFront (false);

    setSize (newPage->getWidth() + ControlsContainerLayout::pageMargin, getHeight());
    // setSize does nothing when the size is unchanged, so the new page is laid out explicitly.
    resized();
}

void ControlsContainer::clearControl()
{
    if (page != nullptr)
        removeChildComponent (page.get());
    page.reset();
    setName ("Control");
    resized();
    repaint();
}

bool ControlsContainer::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Delete pressed in a child, such as a text field on the page, is left alone.
    if (originatingComponent != this || ! isDeleteKey (key))
        return false;

    if (page != nullptr)
        clearControl();
    else
        requestDeletion();
    return true;
}

// The page's own tooltip wins; with no page, or an empty text, the row's is used.
juce::String ControlsContainer::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (page.get()))
        if (const auto text = client->getTooltip(); text.isNotEmpty())
            return text;
    return DynamicControl::getTooltip();
}

void ControlsContainer::mouseDown (const juce::MouseEvent&)
{
    if (auto* host = getHost())
        host->controlsChanged();
}

void ControlsContainer::resized()
{
    DynamicControl::resized();
    const auto w = getWidth(), h = getHeight();

    if (page != nullptr)
    {
        loadButton.setBounds (w - 17, 2, 15, 15);
        page->setBounds (20, 20, w - 30, h - 25);
        for (auto* b : pageButtons)
            b->setVisible (false);
        // This holds only for a page that keeps itself wider than it was asked to be: in a row of
        // 100 it is given 70, and if it stays at 90 the row grows to 110. Asking for 110 again
        // changes nothing, which ends the recursion.
        if (w > 50 && w < page->getWidth() + ControlsContainerLayout::pageMargin)
            setSize (page->getWidth() + 20, h);
        return;
    }

    loadButton.setBounds (0, 0, 0, 0);
    layOutPageButtons();
}

// Fills columns from top to bottom. With a height of 100 and 8 buttons, e is raised from 12 to 20,
// 76 / 20 gives 3 per column, and e then becomes 25 to use up the height. The three columns end at
// 230, so the row becomes 250 wide.
void ControlsContainer::layOutPageButtons()
{
    const auto w = getWidth(), h = getHeight();
    const auto n = pageButtons.size();
    if (n < 1)
        return;

    auto e = juce::jlimit (20, 25, h / n);
    const auto perColumn = (h - 24) / e;
    // A row too low for one button lays out nothing rather than dividing by zero.
    if (perColumn < 1)
    {
        for (auto* b : pageButtons)
            b->setVisible (false);
        return;
    }
    e = (h - 24) / perColumn;

    for (int i = 0; i < n; ++i)
    {
        auto* b = pageButtons.getUnchecked (i);
        b->setBounds (buttonWidth * (i / perColumn) + 20, (i % perColumn) * e + 20, buttonWidth, e);
        b->setVisible (w >= 51);
    }

    // The width follows from the height and the number of buttons alone, so the nested resized
    // arrives at the same value and stops. A row narrower than 26 keeps its width, with its
    // buttons hidden.
    if (w >= 26)
        setSize (pageButtons.getLast()->getRight() + 20, h);
}
