/*
 * Shows one modulator as a slot: its editor when selected or pinned, otherwise a trace of its
 * recent output. setModulator() ties the slot to a modulator, creates the editor and listens for
 * changes, which return through changeListenerCallback() to refresh buttons and layout. Selection
 * and link mode live in sharedData, common to all slots and panels, so the slot asks for them each
 * time. Each slot owns a StyleSheet derived from its modulator's colour, and restyle() renews it
 * when the surrounding look changes. Linking runs from linkClicked() through the press watch to
 * handleGlobalMouseDown().
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/modulation/ModLinkToggle.h"
#include "ui/modulation/ModLinkViewer.h"
#include "ui/modulation/ModPanelBackground.h"
#include "ui/modulation/ModRow.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
constexpr int buttonSide = 17;
constexpr int fadeMs = 500;

// Null when there is no default program look or when its look is not a StyleSheet; callers then
// use fixed fallback values.
StyleSheet* defaultSheet()
{
    if (auto* look = ProgramLook::findDefault())
        return dynamic_cast<StyleSheet*> (&look->getLookAndFeel());
    return nullptr;
}

juce::Path iconPath (int index)
{
    if (auto* look = ProgramLook::findDefault())
        return look->getIconPath (index);
    return {};
}

// Draws the icon as an outline only, 0.2 thicker when toggled on. setImages() copies the
// drawables, so locals are enough here.
void setStrokedImages (juce::DrawableButton& button, int icon, float width, juce::Colour off, juce::Colour on)
{
    juce::DrawablePath normal, toggled;
    for (auto* d : { &normal, &toggled })
    {
        d->setPath (iconPath (icon));
        d->setFill (juce::Colours::transparentBlack);
    }
    normal.setStrokeFill (off);
    normal.setStrokeType (juce::PathStrokeType (width));
    toggled.setStrokeFill (on);
    toggled.setStrokeType (juce::PathStrokeType (width + 0.2f));
    button.setImages (&normal, nullptr, nullptr, nullptr, &toggled);
}

void clearButtonColours (juce::Button& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
}
} // namespace

// Keeps the modulator's hue and scales its saturation by the program's style settings. With the
// fallbacks s = 0.5 and c = 1, k is (0.2 + 0.4 * 0.8 / 0.65) * 1.2, about 0.83, so a saturation of
// 0.5 becomes about 0.42 at brightness 0.5. The limits 0.04 to 0.95 keep strong settings from
// giving a grey or a fully saturated seed.
juce::Colour ModRow::ModContainer::seedColourFor (juce::Colour modulatorColour)
{
    auto* sheet = defaultSheet();
    const auto v = sheet != nullptr ? sheet->findColour (10021).getBrightness() : 0.5f;
    const auto s = sheet != nullptr ? sheet->seedSaturation : 0.5f;
    const auto c = sheet != nullptr ? sheet->contrast : 1.0f;
    const auto k = (0.2f + (s - 0.1f) * 0.8f / 0.65f) * (0.75f + c * 0.45000005f);
    return juce::Colour::fromHSV (modulatorColour.getHue(), juce::jlimit (0.04f, 0.95f, modulatorColour.getSaturation() * k), v, 1.0f);
}

ModRow::ModContainer::ModContainer (AutoMod::Ptr modulatorToShow)
{
    const auto colour = modulatorToShow != nullptr ? modulatorToShow->colour : juce::Colours::grey;
    // Room for the history plus the four state values of hasNewFrame(), so that filling it for
    // each frame need not allocate.
    frameValues.reserve ((size_t) AutoMod::displayHistorySize + 4);
    look = std::make_unique<StyleSheet>();
    look->setSeedColour (colour, 1.0f);
    look->setColour (10034, look->findColour (10034).withAlpha (1.0f));
    // setLookAndFeel() calls lookAndFeelChanged() straight away; the flag makes that call return
    // without restyling.
    restyling = true;
    setLookAndFeel (look.get());
    restyling = false;

    setIconImages (colour);

    enableButton.setTooltip ("Enable/Disable Modulator");
    enableButton.setClickingTogglesState (true);
    enableButton.setColour (juce::TextButton::buttonOnColourId, colour.withAlpha (0.66f));
    enableButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    enableButton.setColour (10020, juce::Colours::transparentBlack);
    enableButton.onClick = [this]
    { enableClicked(); };

    {
        auto icon = look->getIcon (24);
        clearButton.setImages (icon.get());
    }
    clearButton.setTooltip ("Clear/Remove Modulator");
    clearButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    clearButton.setColour (10020, juce::Colours::transparentBlack);
    clearButton.setColour (juce::TextButton::buttonOnColourId, colour.darker (0.44f));
    clearButton.onClick = [this]
    { clearClicked(); };

    linkButton.setClickingTogglesState (true);
    clearButtonColours (linkButton);
    linkButton.setTooltip ("Link\nLink this mod to a slider or knob");
    linkButton.onClick = [this]
    { linkClicked(); };

    pinButton.setToggleState (true, juce::dontSendNotification);
    pinButton.setClickingTogglesState (true);
    pinButton.setTooltip ("Pin Modulator open");
    clearButtonColours (pinButton);
    pinButton.onClick = [this]
    { pinClicked(); };

    clearButtonColours (showLinksButton);
    showLinksButton.setTooltip ("Show Links\nView all parameters linked to this modulator");
    showLinksButton.onClick = [this]
    { showLinksClicked(); };

    // The buttons start as hidden children. The last two are then made visible, and the ones that
    // updateButtons() brings in on hover start at zero alpha.
    for (auto* b : { &enableButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
        addChildComponent (b);
    showLinksButton.setVisible (true);
    pinButton.setVisible (true);
    for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton })
        b->setAlpha (0.0f);

    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setColour (10021, colour);

    setModulator (modulatorToShow);
}

ModRow::ModContainer::~ModContainer()
{
    // Fades run in the desktop's shared animator, not in the slot, so they are ended before the
    // buttons are destroyed.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto* b : { &enableButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
        animator.cancelAnimation (b, false);
    // The modulator is reference counted and may outlive the slot, so it must not keep a pointer
    // to this listener.
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    // The editor paints with this slot's own look: it goes first, then the look.
    editor.reset();
    setLookAndFeel (nullptr);
}

// An enabled modulator of type none still counts as inactive, as it has nothing to run.
bool ModRow::ModContainer::isActive() const
{
    return modulator != nullptr && modulator->isEnabled() && modulator->getType() != AutoMod::none;
}

bool ModRow::ModContainer::isSelected() const
{
    return modulator != nullptr && sharedData->getSelectedModulator() == modulator.get();
}

// Gathers what the slot's picture depends on and reports whether it differs from the last one.
// Modulator address, selection, pin and active state come first, so a change in one of them counts
// even when the trace stands still. An open slot adds no history, so a moving signal alone gives
// it no new frame.
bool ModRow::ModContainer::hasNewFrame()
{
    const bool selected = isSelected(), pinned = isPinned(), active = isActive();
    frameValues.clear();
    frameValues.insert (frameValues.end(), { (double) (juce::pointer_sized_int) modulator.get(), selected ? 1.0 : 0.0, pinned ? 1.0 : 0.0, active ? 1.0 : 0.0 });
    // Only a closed, unselected, running slot draws the trace.
    if (modulator != nullptr && active && ! selected && ! pinned)
        for (const auto v : modulator->getDisplayHistory())
            frameValues.push_back ((double) v);
    return shown.changed (frameValues.data(), frameValues.size());
}

void ModRow::ModContainer::setIconImages (juce::Colour colour)
{
    const auto off = colour.withMultipliedBrightness (0.5f);
    setStrokedImages (enableButton, 0, 1.2f, off, colour);
    setStrokedImages (linkButton, 90, 2.3f, off, colour);
    setStrokedImages (pinButton, 69, 1.5f, off, colour);
    setStrokedImages (showLinksButton, 67, 1.5f, off, colour);
}

// Moves the slot to another modulator, or to none with null. The listener is taken off the old one
// before the pointer changes, as it could not be reached afterwards. Any old editor is deleted,
// and the slot owns the new one from createEditor().
void ModRow::ModContainer::setModulator (AutoMod::Ptr newModulator)
{
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    modulator = std::move (newModulator);
    if (modulator != nullptr)
        modulator->addChangeListener (this);

    if (editor != nullptr)
        removeChildComponent (editor.get());
    editor.reset();
    if (modulator != nullptr)
        editor.reset (modulator->createEditor());
    if (editor != nullptr)
        addAndMakeVisible (*editor);

    // No notification, which would run enableClicked() and write back to the modulator.
    enableButton.setToggleState (isActive(), juce::dontSendNotification);
    clearButton.setToggleState (modulator != nullptr && modulator->getType() != AutoMod::none, juce::dontSendNotification);
    resized();
    repaint();
}

// Recolours the slot's own look and tells the children. The guard is needed because the change
// message also reaches lookAndFeelChanged(), which calls this method again.
void ModRow::ModContainer::restyle (juce::Colour seed, float contrast)
{
    if (restyling)
        return;
    const juce::ScopedValueSetter<bool> guard (restyling, true);

    look->setSeedColour (seed, contrast);
    look->setColour (10034, look->findColour (10034).withAlpha (1.0f));
    // Light settings come from the program's look, so that slots differ in colour but are lit
    // alike.
    if (auto* sheet = defaultSheet())
    {
        look->lightColour = sheet->lightColour;
        look->lightIntensity = sheet->lightIntensity;
    }
    look->setColour (10036, look->lightColour);
    look->setColour (10037, juce::Colours::white.withAlpha (look->lightIntensity));
    setLookAndFeel (look.get());
    // JUCE ignores setLookAndFeel() when that look is already in place, so the children are told
    // explicitly.
    sendLookAndFeelChange();

    // The icons have their colours baked into the images, and a look change does not reach them.
    if (modulator != nullptr)
        setIconImages (modulator->colour);
}

void ModRow::ModContainer::lookAndFeelChanged()
{
    if (restyling || modulator == nullptr)
        return;
    auto* sheet = defaultSheet();
    restyle (seedColourFor (modulator->colour), sheet != nullptr ? sheet->contrast : 1.0f);
}

// Shows the buttons that fit the state while the mouse is over the slot or one of its children,
// and fades them out otherwise.
void ModRow::ModContainer::updateButtons()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    const std::array<juce::Component*, 5> buttons { &enableButton, &clearButton, &linkButton, &showLinksButton, &pinButton };
    const bool active = isActive();
    const bool fixed = modulator != nullptr && modulator->fixed;

    if (isMouseOver (true))
    {
        // A fade still running would go on changing what is set below.
        for (auto* b : buttons)
            animator.cancelAnimation (b, false);
        const bool sel = isSelected() || isPinned();
        enableButton.setVisible (sel);
        linkButton.setVisible (active && sel);
        showLinksButton.setVisible (active && sel);
        pinButton.setVisible (active && sel);
        // Link and clear occupy the same place, so their conditions exclude each other: link needs
        // an active modulator, clear an inactive one that is not fixed.
        clearButton.setVisible (! active && ! fixed && sel);
        clearButton.setToggleState (modulator != nullptr && modulator->getType() != AutoMod::none, juce::dontSendNotification);
        for (auto* b : buttons)
            b->setAlpha (1.0f);
        return;
    }

    animator.fadeOut (&enableButton, fadeMs);
    animator.fadeOut (&clearButton, fadeMs);
    // Another modulator may have been selected since the link button was pressed; its lit state
    // would then be stale.
    if (linkButton.getToggleState() && ! isSelected())
        linkButton.setToggleState (false, juce::dontSendNotification);
    // A lit link button stays while the mouse travels to the slider to be linked, showing which
    // slot is linking.
    if (! (linkButton.getToggleState() && active))
        animator.fadeOut (&linkButton, fadeMs);
    animator.fadeOut (&showLinksButton, fadeMs);
    animator.fadeOut (&pinButton, fadeMs);
}

void ModRow::ModContainer::enableClicked()
{
    // Nothing is sent when the state already matches. Otherwise the change message reaches this
    // slot too, later, through changeListenerCallback().
    if (modulator != nullptr && enableButton.getToggleState() != modulator->isEnabled())
    {
        modulator->setEnabled (enableButton.getToggleState());
        modulator->sendChangeMessage();
    }
    updateButtons();
    repaint();
}

void ModRow::ModContainer::clearClicked()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || row->getProcessor() == nullptr || modulator == nullptr || modulator->fixed)
        return;
    auto* processor = row->getProcessor();
    // Looked up at each click, since a position stored earlier could be wrong after another
    // modulator was added or removed.
    const auto index = processor->getModulators().indexOf (modulator.get());
    if (index < 0)
        return;

    // Clearing takes two steps: the first click empties a slot that has a type and keeps it in the
    // list, and a click on an empty slot removes it.
    if (modulator->getType() != AutoMod::none)
    {
        // Read before the type changes, so the answer still concerns the modulator that was
        // clicked.
        const bool wasSelected = isSelected();
        processor->setModulatorType (index, AutoMod::none);
        if (wasSelected)
            sharedData->setSelectedModulator (nullptr);
        row->rebuildRows();
    }
    else
    {
        processor->removeModulator (index);
    }
}

void ModRow::ModContainer::linkClicked()
{
    if (modulator == nullptr)
        return;
    sharedData->setLinkMode (linkButton.getToggleState(), modulator->colour);
    sharedData->setSelectedModulator (modulator.get());
    // The sliders to link are outside the slot, so presses are followed everywhere for as long as
    // link mode lasts.
    presses.watchEverywhere (sharedData->isLinkMode());
    updateButtons();
}

void ModRow::ModContainer::pinClicked()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr)
        return;
    // A selected slot stays open even when unpinned, so the selection is dropped too. The row is
    // then laid out again explicitly, as the slot's size may depend on it.
    if (! pinButton.getToggleState() && isSelected())
    {
        sharedData->clearSelectedModulatorQuietly();
        row->resized();
    }
}

void ModRow::ModContainer::showLinksClicked()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || row->getProcessor() == nullptr || modulator == nullptr)
        return;
    const auto mouse = juce::Desktop::getMousePosition();
    // The viewer gets an empty rectangle 10 pixels up and left of the mouse as its anchor.
    ModLinkViewer::openForModulator (*row->getProcessor(), modulator, this,
                                     juce::Rectangle<int> (mouse.x - 10, mouse.y - 10, 0, 0));
}

void ModRow::ModContainer::pressed (const juce::MouseEvent& e)
{
    // The press may lead to this slot being deleted, so the watch is adjusted only if the slot
    // survived.
    const juce::Component::SafePointer<ModContainer> self (this);
    handleGlobalMouseDown (e);
    if (self != nullptr)
        presses.watchEverywhere (sharedData->isLinkMode());
}

void ModRow::ModContainer::handleGlobalMouseDown (const juce::MouseEvent& e)
{
    // Only a press on the slot's own surface selects it; one on a button or on the editor has that
    // child as its event component.
    if (e.eventComponent == this && findParentComponentOfClass<ModRow>() != nullptr)
    {
        if (! isSelected())
            sharedData->setSelectedModulator (modulator.get());
        updateButtons();
    }

    // Several slots can hear the same press. Only the one whose modulator is selected may link, or
    // one press would make several links.
    if (! sharedData->isLinkMode() || modulator == nullptr || ! isSelected())
        return;
    auto* slider = dynamic_cast<BW_Slider*> (e.eventComponent);
    if (slider == nullptr)
        return;

    // Link mode is process-wide, but a link may only join this instance's own parameters.
    auto* row = findParentComponentOfClass<ModRow>();
    if (! isInEditorOf (*slider, row != nullptr ? row->getProcessor() : nullptr, this))
        return;

    toggleModLink (slider->getParameter(), modulator, e.mods);

    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    // Both the modifiers of the press and those held now are checked. Any of Shift, Ctrl or Alt
    // keeps link mode on for further sliders; with none of them, it ends after one link.
    if (! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()) && ! (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown()))
    {
        sharedData->setLinkMode (false, sharedData->getLinkColour());
        sharedData->setSelectedModulator (nullptr);
        // Unlike the other toggles, this one notifies: if the button was on, linkClicked() runs at
        // once, which narrows the watch to the slot and selects the modulator again.
        linkButton.setToggleState (false, juce::sendNotificationSync);
        sharedData->setLinkMode (false, sharedData->getLinkColour());
    }
    linkButton.repaint();
    updateButtons();
}

// Brings the slot in line after a change in the modulator, whoever made it. The toggle is set
// silently, or enableClicked() would answer the change with another one.
void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    enableButton.setToggleState (isActive(), juce::dontSendNotification);
    updateButtons();
    resized();
    repaint();
}

void ModRow::ModContainer::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At a width of 200, enable covers x = 3 to 20, pin 20 to 37, show links 163 to 180, and link
    // or clear 180 to 197.
    enableButton.setBounds (3, 3, buttonSide, buttonSide);
    pinButton.setBounds (enableButton.getRight(), 3, buttonSide, buttonSide);
    linkButton.setBounds (w - 20, 3, buttonSide, buttonSide);
    showLinksButton.setBounds (w - 37, 3, buttonSide, buttonSide);
    clearButton.setBounds (w - 20, 3, buttonSide, buttonSide);

    if (editor != nullptr)
    {
        if (isSelected() || isPinned())
        {
            editor->setVisible (true);
            editor->setAlpha (1.0f);
            editor->repaint();
        }
        else
        {
            // Hidden rather than deleted, so the slot can open again without a new editor.
            editor->setVisible (false);
        }
        editor->setBounds (4, 22, w - 8, h - 24);
    }
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (h < 15 || w < 40)
        return;
    shiftColoursFromParent();

    auto top = findColour (10020);
    top = isSelected() ? top.brighter (0.15f).withMultipliedSaturation (1.5f) : top.darker (0.1f).withMultipliedSaturation (0.7f);
    const bool active = isActive();
    if (! active)
        top = top.withMultipliedSaturation (0.6f).withMultipliedBrightness (0.6f);
    background.draw (g, *this, top);

    if (modulator == nullptr)
        return;

    g.setFont (juce::Font (12.0f, juce::Font::italic).withExtraKerningFactor (0.075f));
    g.setColour (findColour (10006).withAlpha (active ? 0.4f : 0.2f));
    g.drawText (modulator->getDisplayName().toUpperCase(), 0, 0, w, 20, juce::Justification::centred, true);

    if (isSelected() || isPinned() || ! active)
        return;

    const auto history = modulator->getDisplayHistory();
    juce::Path trace;
    // These two points draw nothing but stretch the path's bounds to -1 to 1, so a quiet signal
    // stays small instead of being scaled up to the full height.
    trace.startNewSubPath (0.0f, 1.0f);
    trace.startNewSubPath (0.0f, -1.0f);
    // Values are negated because y grows downwards on screen.
    trace.startNewSubPath (0.0f, -history[0]);
    for (size_t i = 1; i < history.size(); ++i)
        trace.lineTo ((float) i, -history[i]);
    const auto bounds = trace.getBounds();
    // A history of a single value has no width and cannot be scaled to fit.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        // Fits the trace into the lower half. With h = 60 it spans y = 24 to 46, so a value of
        // zero lies at 35.
        trace.applyTransform (trace.getTransformToScaleToFit (4.0f, (float) h / 2.0f - 6.0f, (float) w - 8.0f,
                                                              (float) h / 2.0f - 8.0f, false));
        g.setColour (modulator->colour);
        g.strokePath (trace, juce::PathStrokeType (1.33f));
    }
}
