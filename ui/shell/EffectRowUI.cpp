#include "ui/shell/EffectRowUI.h"

#include "core/chain/BuiltInEffectList.h"
#include "core/chain/EffectsHost.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/store/PresetBrowserLayout.h"
#include "ui/store/PresetSavePanel.h"
#include "ui/widgets/BW_Button.h"

namespace EffectRowUILayout
{
constexpr float panelWindowScale = 1.25f;
constexpr int maximumRememberedWidth = 450;
// Whole: a name too long for its knob is drawn smaller or left to the tooltip, never cut.
constexpr int sliderNameLength = 64;

juce::Array<EffectRowUI*>& openRows()
{
    static juce::Array<EffectRowUI*> rows;
    return rows;
}

void setUpButton (BW_DrawableButton& b, const juce::String& text, const juce::String& tooltip, int icon, int iconOn,
                  int edges)
{
    b.setButtonText (text);
    b.setTooltip (tooltip);
    b.setIcons (icon, -1, -1, -1, iconOn, -1, -1, -1);
    b.setConnectedEdges (edges);
    b.setWantsKeyboardFocus (false);
}

void openSettingsPanel (const juce::String& title, juce::Component* content, InternalPlugin* processor)
{
    new Screen (new SettingsWindow (title, content, panelWindowScale, processor));
}
} // namespace EffectRowUILayout

EffectRowUI::EffectRowUI (PluginReferencer::Ptr slotToUse)
    : PluginRow ("Effect", std::move (slotToUse))
    , meter (nullptr, "name")
    , presets (slot.get())
{
    using namespace EffectRowUILayout;
    constexpr int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop
                             | juce::Button::ConnectedOnBottom;

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setOpaque (false);
    setFocusContainerType (FocusContainerType::focusContainer);
    if (slot != nullptr)
        if (const auto index = slot->getHostIndex(); index >= 0)
            setComponentID ("Effect" + juce::String (index));
    rememberedWidth = 250;

    setUpButton (loadButton, "load", "Load\nLoad a sample, or manage the library", 64, 24, allEdges);
    loadButton.setClickingTogglesState (false);
    setUpButton (viewButton, "viewUI", "View Plugin\nView the UI", 40, -1, allEdges);
    viewButton.setAlwaysOnTop (true);
    setUpButton (saveButton, "save", "save preset", 20, -1, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    setUpButton (browseButton, "browse presets", "browse presets", 78, -1,
                 juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    for (auto* b : { &loadButton, &viewButton, &saveButton, &browseButton })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    meter.setLayoutMode (0);
    meter.setWantsKeyboardFocus (false);
    addAndMakeVisible (meter);
    addAndMakeVisible (presets);

    addEnableButton();
    setVisible (true);
    refreshRow();
}

EffectRowUI::~EffectRowUI()
{
    EffectRowUILayout::openRows().removeAllInstancesOf (this);
    for (auto* b : { &loadButton, &viewButton, &saveButton, &browseButton })
        b->removeListener (this);
    meter.setSource (nullptr);
    if (panel != nullptr)
        removeChildComponent (panel.get());
    panel.reset();
}

const juce::Array<EffectRowUI*>& EffectRowUI::getOpenRows() noexcept
{
    return EffectRowUILayout::openRows();
}

void EffectRowUI::addEnableButton()
{
    auto* param = slot != nullptr ? &slot->getEffect()->getEnabledParam() : nullptr;
    auto button = std::make_unique<BW_Button> (param);
    button->setName ("enable");
    button->setColour (juce::TextButton::buttonColourId, juce::Colour (goldenrod).withAlpha (0.0f));
    button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (goldenrod).withAlpha (0.75f));
    button->setAlwaysOnTop (true);
    addAndMakeVisible (*button);
    cornerButton = std::move (button);
}

//==============================================================================
void EffectRowUI::dropPanel()
{
    EffectRowUILayout::openRows().removeAllInstancesOf (this);
    if (panel != nullptr)
        removeChildComponent (panel.get());
    panel.reset();
    panelProcessor = nullptr;
}

void EffectRowUI::resetRowsFor (juce::AudioProcessor* processor)
{
    auto& rows = EffectRowUILayout::openRows();
    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows[i];
        if (row == nullptr)
            continue;

        if (processor != nullptr)
        {
            // The processor is about to go: the panel made for it goes first. The slot may
            // already hold its successor, which the next refresh shows.
            if (row->panelProcessor == processor)
            {
                row->dropPanel();
                row->triggerAsyncUpdate();
            }
        }
        else if (row->slot == nullptr || ! row->slot->hasEffect())
        {
            row->loadButton.setToggleState (false, juce::dontSendNotification);
            row->refreshRow();
        }
    }
}

void EffectRowUI::eject()
{
    if (slot != nullptr && slot->hasEffect())
        slot->unload();
    loadButton.setToggleState (false, juce::dontSendNotification);
    refreshRow();
}

void EffectRowUI::refreshRow()
{
    const bool loaded = slot != nullptr && slot->hasEffect();
    // A panel made for another processor is never shown for this one.
    if (panel != nullptr && panelProcessor != getSlotProcessor())
        dropPanel();

    if (! isReadyToPaint())
        return;

    meter.setSource (loaded ? slot->getEffect() : nullptr);
    if (! loaded)
    {
        dropPanel();
        setName ("Effect");
        if (emptyShape.has_value())
        {
            const auto [size, limits] = *emptyShape;
            emptyShape.reset();
            constrainer.setSizeLimits (limits.getX(), limits.getY(), limits.getWidth(), limits.getHeight());
            setSize (size.getWidth(), size.getHeight());
        }
    }
    presets.setVisible (loaded);
    saveButton.setVisible (loaded);
    browseButton.setVisible (loaded);
    loadButton.setToggleState (loaded, juce::dontSendNotification);
    resized();
}

//==============================================================================
juce::PopupMenu EffectRowUI::createPluginMenu()
{
    auto shared = MySharedData::getInstance();
    const auto method = EffectsHost::getPluginMenuSortMethod();

    juce::PopupMenu menu;
    juce::KnownPluginList::addToMenu (menu, BuiltInEffectList::getMenuTypes (shared->getKnownPlugins()),
                                      (juce::KnownPluginList::SortMethod) method);
    menu.addSeparator();
    menu.addCommandItem (&shared->getCommandManager(), MySharedData::managePluginsCommand, "Manage Plugins");

    juce::PopupMenu sortBy;
    const std::pair<juce::KnownPluginList::SortMethod, const char*> orders[] = {
        { juce::KnownPluginList::sortAlphabetically, "ABC" },
        { juce::KnownPluginList::sortByCategory, "Category" },
        { juce::KnownPluginList::sortByManufacturer, "Manufacturer" },
        { juce::KnownPluginList::sortByFileSystemLocation, "Folder" },
    };
    for (const auto& [order, text] : orders)
        sortBy.addItem (sortItemBase + (int) order, text, true, method == (int) order);
    menu.addSubMenu ("Sort By", sortBy);
    return menu;
}

void EffectRowUI::showPluginMenu (juce::Component& target, PluginReferencer::Ptr slotToLoad)
{
    createPluginMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                                      [from = juce::Component::SafePointer<juce::Component> (&target), slotToLoad] (int result)
                                      {
                                          if (from != nullptr)
                                              pluginMenuCallback (result, slotToLoad.get());
                                      });
}

void EffectRowUI::pluginMenuCallback (int result, PluginReferencer* slotToLoad)
{
    // 204 is run by the command manager itself.
    if (result == 0 || result == MySharedData::managePluginsCommand)
        return;
    if (result >= sortItemBase && result <= sortItemLast)
    {
        EffectsHost::setPluginMenuSortMethod (result - sortItemBase);
        return;
    }
    if (slotToLoad != nullptr)
        slotToLoad->setEffectFromMenu (result);
}

//==============================================================================
void EffectRowUI::buttonClicked (juce::Button* b)
{
    using namespace EffectRowUILayout;
    if (slot == nullptr)
        return;

    if (b == &loadButton)
    {
        if (slot->hasEffect())
            eject();
        else
            showPluginMenu (loadButton, slot);
    }
    else if (b == &viewButton)
    {
        slot->openEditorWindow();
    }
    else if (b == &saveButton)
    {
        if (auto* builtIn = slot->getEffect()->getBuiltIn())
        {
            openSettingsPanel ("Save Preset", new PresetSavePanel (builtIn), builtIn);
            resized();
        }
    }
    else if (b == &browseButton)
    {
        if (auto* builtIn = slot->getEffect()->getBuiltIn())
            openSettingsPanel (builtIn->getName() + " Presets", new PresetBrowserLayout (builtIn), builtIn);
    }
}

bool EffectRowUI::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // The row is ejected, never deleted, by the key.
    if (originatingComponent != this || ! isDeleteKey (key) || ! hasKeyboardFocus (false))
        return false;
    eject();
    return true;
}

juce::String EffectRowUI::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (panel.get()))
        if (const auto text = client->getTooltip(); text.isNotEmpty())
            return text;
    return "Effect Control\nAdd an effect here";
}

//==============================================================================
void EffectRowUI::hideSliders()
{
    for (auto* s : paramSliders)
        s->setVisible (false);
}

void EffectRowUI::resized()
{
    auto* processor = getSlotProcessor();
    auto w = getWidth(), h = getHeight();

    if (processor == nullptr)
    {
        hideSliders();
        viewButton.setVisible (false);
    }
    else
    {
        if (const auto index = slot->getHostIndex(); index >= 0)
            setComponentID ("Effect" + juce::String (index));
        setName (slot->getEffectName());
        if (w > 50)
        {
            if (w > 140)
            {
                // Centred while the group ends before "view" and "load"; a narrower row moves it
                // left and narrows the box, so that no preset button covers "load".
                constexpr int group = 2 * 17, viewAndLoad = 32, corner = 20, boxWidth = 100;
                const auto end = juce::jmin (w / 2 - boxWidth / 2 + boxWidth + group, w - viewAndLoad);
                const auto box = juce::jlimit (0, boxWidth, end - group - corner);
                presets.setBounds (end - group - box, 3, box, 17);
                saveButton.setBounds (presets.getRight(), 3, 17, 17);
                browseButton.setBounds (saveButton.getRight(), 3, 17, 17);
            }
            if (slot->isNative())
                layOutBuiltIn (*processor);
            else
                layOutHostedGrid (*processor);
            w = getWidth();
            h = getHeight();
        }
    }

    const bool loaded = processor != nullptr;
    if (w <= 50)
    {
        viewButton.setVisible (false);
        loadButton.setVisible (false);
    }
    else if (loaded)
    {
        loadButton.setVisible (true);
        loadButton.setBounds (w - 17, 2, 15, 15);
        viewButton.setVisible (true);
        viewButton.setBounds (loadButton.getX() - 15, 2, 15, 15);
    }
    else
    {
        loadButton.setVisible (true);
        loadButton.setBounds (w / 2 - 15, h / 2 - 17, 30, 30);
        viewButton.setVisible (false);
    }
    presets.setVisible (loaded);
    saveButton.setVisible (loaded);
    browseButton.setVisible (loaded);

    layOutFrame();
    meter.setBounds (w - 15, h - 50, 10, 40);
    repaint();
}

void EffectRowUI::layOutBuiltIn (juce::AudioPluginInstance& processor)
{
    using namespace EffectRowUILayout;
    hideSliders();

    if (panel != nullptr && panelProcessor != &processor)
        dropPanel();

    if (panel == nullptr)
    {
        auto* builtIn = dynamic_cast<InternalPlugin*> (&processor);
        panel.reset (builtIn != nullptr ? builtIn->createPanel() : nullptr);
        if (panel == nullptr)
            return;
        panelProcessor = &processor;
        openRows().addIfNotAlreadyThere (this);
        panel->setFocusContainerType (FocusContainerType::focusContainer);
        panel->setWantsKeyboardFocus (true);

        const auto pw = panel->getWidth(), ph = panel->getHeight();
        if (! emptyShape.has_value())
            emptyShape.emplace (getBounds().withZeroOrigin(),
                                juce::Rectangle<int> (constrainer.getMinimumWidth(), constrainer.getMinimumHeight(),
                                                      constrainer.getMaximumWidth(), constrainer.getMaximumHeight()));
        constrainer.setSizeLimits ((int) (0.7 * pw), (int) (0.7 * ph), 2 * pw, 2 * pw);
        rememberedWidth = juce::jmin (pw + 20, maximumRememberedWidth);
        addAndMakeVisible (*panel);
        panel->setTopLeftPosition (20, 22);
        // The nested layout of the new size does the rest; this one then repeats it.
        setSize (rememberedWidth, ph + 20);
    }

    panel->setTopLeftPosition (20, 22);
    if (getWidth() > 20)
        panel->setSize (getWidth() - 40, getHeight() - 30);
}

void EffectRowUI::layOutHostedGrid (juce::AudioPluginInstance& processor)
{
    using namespace EffectRowUILayout;
    const auto w = getWidth(), h = getHeight();
    const auto hh = h / 2;
    const auto& params = processor.getParameters();
    const auto n = params.size();

    // Too low a row for one slider lays out none (the cell size would be zero or less).
    const auto perRow = (n > 0 && hh > 25) ? juce::jmin (n / 2 + 1, (w - 30) / (hh - 25)) : 0;
    if (perRow < 1)
    {
        hideSliders();
        return;
    }

    const auto shown = juce::jmin (n, 2 * perRow);
    auto* effect = slot->getEffect();
    for (int i = 0; i < shown; ++i)
    {
        auto* proxy = effect->getParamIfExists (i);
        auto* s = i < paramSliders.size() ? paramSliders.getUnchecked (i) : paramSliders.add (new BW_Slider (proxy));
        if (s->getParameter() != proxy)
            s->setParameter (proxy, false);
        s->setDisplayName (params[i]->getName (sliderNameLength));
        const auto c = i % perRow, r = i / perRow;
        addAndMakeVisible (s);
        s->setBounds (5 * (c / 4 + 5) + c * (hh - 25), (hh - 15) * r + 35, hh - 30, hh - 40);
    }
    for (int i = shown; i < paramSliders.size(); ++i)
        paramSliders.getUnchecked (i)->setVisible (false);
}
