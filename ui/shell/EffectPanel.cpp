#include "ui/shell/EffectPanel.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/store/PresetBrowserLayout.h"

namespace EffectPanelLook
{
const juce::Identifier dragActive { "dragActive" };
constexpr int backgroundColourId = 10001;
constexpr int bottomColourId = 10000;
constexpr int dropOutlineColourId = 10005;
constexpr float padRatioLow = 0.5f;
constexpr float padRatioHigh = 1.5f;
} // namespace EffectPanelLook

EffectPanel::EffectPanel (PluginReferencer::Ptr slotToUse)
    : slot (std::move (slotToUse))
    , selector (slot)
    , enableButton (slot != nullptr ? &slot->getEffect()->getEnabledParam() : nullptr)
    , pad (slot.get())
{
    setName ("Effects");
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    addMouseListener (this, true);

    addAndMakeVisible (selector);
    addAndMakeVisible (enableButton);
    addAndMakeVisible (pad);

    viewButton.setButtonText ("viewPlugin");
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setIcons (40, -1, -1, -1, -1, -1, -1, -1);
    viewButton.setAlwaysOnTop (true);
    viewButton.setWantsKeyboardFocus (false);
    viewButton.setTooltip ("View plugin controls and UI");
    browseButton.setIcons (78, -1, -1, -1, -1, -1, -1, -1);
    browseButton.setTooltip ("browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    for (auto* b : { &viewButton, &browseButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        addChildComponent (b);
    }
    viewButton.onClick = [this]
    {
        if (slot != nullptr)
            slot->openEditorWindow();
    };
    browseButton.onClick = [this]
    {
        if (auto* builtIn = slot != nullptr ? slot->getEffect()->getBuiltIn() : nullptr)
            new Screen (new SettingsWindow (builtIn->getName() + " Presets", new PresetBrowserLayout (builtIn), 1.0f, builtIn));
    };

    if (slot != nullptr)
        slot->addChangeListener (this);
    // The first layout is the slider list, which makes the sliders the pad layout uses.
    setSize (50, 200);
}

EffectPanel::~EffectPanel()
{
    cancelPendingUpdate();
    removeMouseListener (this);
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

void EffectPanel::refreshControls()
{
    if (! isReadyToPaint())
        return;

    const bool loaded = slot != nullptr && slot->hasEffect();
    for (auto* s : paramSliders)
    {
        s->linkSource = loaded ? slot->getEffect() : nullptr;
        s->setEnabled (loaded);
        if (! loaded)
            s->setDisplayName ("-");
        s->syncWithParameter();
    }
    for (juce::Component* b : { static_cast<juce::Component*> (&enableButton), static_cast<juce::Component*> (&viewButton),
                                static_cast<juce::Component*> (&browseButton) })
        b->setEnabled (loaded);
    resized();
    repaint();
}

bool EffectPanel::inSliderListShape() const
{
    using namespace EffectPanelLook;
    const auto ratio = (float) getWidth() / (float) juce::jmax (1, getHeight());
    return ratio < padRatioLow || ratio > padRatioHigh;
}

void EffectPanel::resized()
{
    using namespace EffectPanelLook;
    if (slot == nullptr)
        return;
    const auto w = getWidth(), h = getHeight();

    if (h < 100)
    {
        layout = Layout::compact;
        selector.setBounds (2, 0, w - 4, 15);
        enableButton.setVisible (false);
        viewButton.setVisible (false);
        browseButton.setVisible (false);
        if (auto* first = paramSliders.getFirst())
            first->setBounds (0, selector.getBottom(), w, w);
        return;
    }

    const auto ratio = (float) w / (float) h;
    if (ratio > padRatioLow && ratio < padRatioHigh)
        layoutPad();
    else if (ratio < padRatioLow || ratio > padRatioHigh)
        layoutSliderList();
}

void EffectPanel::layoutPad()
{
    layout = Layout::pad;
    const auto w = getWidth(), h = getHeight();
    enableButton.setVisible (true);
    enableButton.setBounds (0, 0, 17, 17);
    selector.setBounds (21, 0, w / 2, 17);
    viewButton.setBounds (w - 17, 0, 17, 17);
    browseButton.setBounds (w - 34, 0, 17, 17);
    viewButton.setVisible (true);
    browseButton.setVisible (true);

    for (auto* s : paramSliders)
        s->setVisible (false);
    pad.bindToSlot (slot.get());
    pad.setVisible (true);
    pad.setBounds (19, 22, w - 23, h - 41);
    if (auto* s0 = paramSliders[0])
    {
        s0->setBounds (19, h - 15, w - 23, 15);
        s0->setVisible (true);
    }
    if (auto* s1 = paramSliders[1])
    {
        s1->setBounds (0, pad.getY(), 15, h - pad.getY() - 19);
        s1->setVisible (true);
    }
}

void EffectPanel::layoutSliderList()
{
    layout = Layout::sliderList;
    const auto w = getWidth(), h = getHeight();
    selector.setBounds (2, 4, w - 4, 15);

    const auto buttonWidth = (w - 8) / 3;
    const auto buttonHeight = selector.getWidth() / 4;
    const auto buttonY = selector.getBottom() + 2;
    enableButton.setBounds (4, buttonY, buttonWidth, buttonHeight);
    browseButton.setBounds (4 + buttonWidth, buttonY, buttonWidth, buttonHeight);
    viewButton.setBounds (4 + 2 * buttonWidth, buttonY, buttonWidth, buttonHeight);
    enableButton.setVisible (true);
    browseButton.setVisible (true);
    viewButton.setVisible (true);

    const auto top = enableButton.getBottom() + 4;
    const auto room = h - top;
    const auto target = juce::jlimit (20.0f, 45.0f, 0.75f * (float) w);
    const auto n = juce::jlimit (0, maximumListedSliders, (int) ((float) (room - 4) / (target + 4.0f)));

    // No room for one slider: none laid out (the row height would divide by zero).
    if (n >= 1)
    {
        const auto rowHeight = (room - 4 * n) / n;
        bool made = false;
        for (int k = 0; k < n; ++k)
        {
            auto* s = paramSliders[k];
            if (s == nullptr)
            {
                s = paramSliders.add (new BW_Slider (slot->getParamIfExists (k)));
                made = true;
            }
            addAndMakeVisible (s);
            s->setBounds (8, top + k * (rowHeight + 4), w - 16, rowHeight);
        }
        if (made)
            refreshControls();
    }
    for (int k = juce::jmax (0, n); k < paramSliders.size(); ++k)
        paramSliders.getUnchecked (k)->setVisible (false);
}

void EffectPanel::paint (juce::Graphics& g)
{
    using namespace EffectPanelLook;
    shiftColoursFromParent();
    if (inSliderListShape() && getHeight() > 100)
    {
        g.setGradientFill (juce::ColourGradient::vertical (findColour (backgroundColourId).withAlpha (0.7f), 0.0f,
                                                           findColour (bottomColourId), (float) getHeight()));
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);
        juce::Rectangle<float> edge;
        drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);
    }
}

void EffectPanel::paintOverChildren (juce::Graphics& g)
{
    using namespace EffectPanelLook;
    if ((bool) getProperties()[dragActive])
    {
        g.setColour (findColour (dropOutlineColourId));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 6.0f, 2.0f);
    }
}

bool EffectPanel::findDropped (const SourceDetails& details, juce::PluginDescription& result) const
{
    auto description = sharedData->getKnownPlugins().getTypeForIdentifierString (details.description.toString());
    if (description == nullptr)
        return false;
    result = *description;
    return true;
}

void EffectPanel::setDragActive (bool active)
{
    getProperties().set (EffectPanelLook::dragActive, active);
    repaint();
}

bool EffectPanel::isInterestedInDragSource (const SourceDetails& details)
{
    juce::PluginDescription found;
    return findDropped (details, found);
}

void EffectPanel::itemDragEnter (const SourceDetails&)
{
    setDragActive (true);
}

void EffectPanel::itemDragExit (const SourceDetails&)
{
    setDragActive (false);
}

void EffectPanel::itemDropped (const SourceDetails& details)
{
    juce::PluginDescription found;
    if (slot != nullptr && findDropped (details, found))
        slot->setDescription (found, true);
    setDragActive (false);
}
