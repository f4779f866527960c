#include "ui/shell/DynamicControl.h"

#include "core/chain/EffectsHost.h"

namespace DynamicControlLook
{
constexpr int topColourId = 10020;
constexpr int bottomColourId = 10000;
constexpr int textColourId = 10008;
constexpr float cornerSize = 4.0f;
constexpr float fontHeight = 12.0f;
constexpr float quarterTurn = -1.57f;
constexpr int narrowWidth = 20;

void drawRotatedName (juce::Graphics& g, const juce::String& text, int h)
{
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (quarterTurn, 10.0f, (float) (h - 10)));
    g.drawText (text, juce::Rectangle<int> (2, h - 20, h - 20, 20), juce::Justification::centred, true);
}
} // namespace DynamicControlLook

DynamicControl::DynamicControl (const juce::String& name)
    : referencer (new EffectsReferencer())
{
    constrainer.setSizeLimits (200, 100, 500, 300);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setInterceptsMouseClicks (true, false);
    resizer.setWantsKeyboardFocus (false);
    setShift (-0.05f, 1.05f);
    setUpCommon (name);
}

DynamicControl::DynamicControl (const juce::String& name, EffectsHost* host)
    : referencer (new EffectsReferencer (host))
{
    constrainer.setSizeLimits (200, 120, 600, 400);
    constrainer.setMinimumOnscreenAmounts (100, 100, 100, 100);
    setInterceptsMouseClicks (true, true);
    setShift (-0.05f, 1.01f);
    setUpCommon (name);
}

void DynamicControl::setUpCommon (const juce::String& name)
{
    setName (name);
    setComponentID (name);
    addMouseListener (this, true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    addAndMakeVisible (resizer);
    setSize (400, 100);
}

DynamicControl::~DynamicControl()
{
    masterReference.clear();
    removeKeyListener (this);
    removeMouseListener (this);
}

juce::ChangeBroadcaster* DynamicControl::getTarget() const
{
    return getHost();
}

EffectsHost* DynamicControl::getHost() const
{
    return referencer != nullptr ? referencer->getHost() : nullptr;
}

void DynamicControl::requestDeletion()
{
    // The owner deletes the row; never from inside the row's own key or mouse callback.
    juce::MessageManager::callAsync ([row = juce::WeakReference<DynamicControl> (this)]
                                     {
                                         if (auto* r = row.get())
                                             if (auto handler = r->onDeleteRequested)
                                                 handler (*r); });
}

juce::String DynamicControl::getTooltip()
{
    return "Dynamic Control\n select a control to view";
}

bool DynamicControl::isDeleteKey (const juce::KeyPress& key)
{
    return key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey;
}

bool DynamicControl::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (originatingComponent == this && isDeleteKey (key))
        requestDeletion();
    return false;
}

void DynamicControl::mouseDown (const juce::MouseEvent&)
{
    if (auto* host = getHost())
        host->controlsChanged();
    repaint();
}

void DynamicControl::layOutFrame()
{
    const auto w = getWidth(), h = getHeight();
    const bool bigEnough = w >= minimumRememberedSize && h >= minimumRememberedSize;
    if (bigEnough)
    {
        rememberedWidth = w;
        rememberedHeight = h;
    }
    resizer.setVisible (bigEnough);
    resizer.setBounds (w - resizerSize, h - resizerSize, resizerSize, resizerSize);
    if (cornerButton != nullptr)
        cornerButton->setBounds (2, 2, 16, 16);
}

void DynamicControl::resized()
{
    layOutFrame();
    repaint();
}

void DynamicControl::paint (juce::Graphics& g)
{
    using namespace DynamicControlLook;
    shiftColoursFromParent();

    const auto w = getWidth(), h = getHeight();
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setGradientFill (juce::ColourGradient::vertical (findColour (topColourId), 0.0f, findColour (bottomColourId), (float) h));
    g.fillRoundedRectangle (area, cornerSize);
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, cornerSize, 1.0f, false);

    g.setColour (findColour (textColourId));
    if (w > narrowWidth)
    {
        g.setFont (juce::Font (fontHeight, juce::Font::italic));
        g.drawText (getName(), 20, 4, 100, 15, juce::Justification::centredLeft, true);
        if (getTarget() != nullptr)
        {
            g.setFont (juce::Font (fontHeight));
            drawRotatedName (g, referencer->getHostName(), h);
        }
        return;
    }

    auto text = getName();
    if (text.isEmpty())
        text = referencer->name.toString();
    g.setFont (juce::Font (fontHeight));
    if (h > narrowWidth)
        drawRotatedName (g, text, h);
    else
        g.drawText (text, 0, 0, w, 20, juce::Justification::centred, true);
}
