/*
 * Edits one parameter by mouse, menu or typed text, and follows the changes it undergoes from
 * elsewhere. mouseDown sorts the press: resets, menus and toggles finish at once and set
 * pressDone, while a drag opens a gesture that setValueFromMouse fills and endOpenGesture closes.
 * Change messages are gathered by the async updater into syncWithParameter. Values set without a
 * message are picked up by displayTick, which compares them with the last shown state and repaints
 * on a difference. Menus answer asynchronously, so their callbacks check that the slider still
 * exists.
 */
#include "ui/widgets/BW_Slider.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "ui/shell/AP_Layout.h"
#include "ui/widgets/CustomMenuItem.h"
#include "ui/widgets/ParameterMenu.h"
#include "ui/widgets/ShowingTimer.h"
#include "ui/widgets/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int valueMenuMaxItems = 32;
constexpr int choiceMenuKind = 1, beatMenuKind = 2, integerMenuKind = 3;
constexpr float fineDragDivisor = 10.0f;

} // namespace

BW_Slider::BW_Slider (MidiParam* p)
    : label (this, p != nullptr ? p->getName() : juce::String())
{
    if (p != nullptr)
        setName (p->getName());
    setRepaintsOnMouseActivity (true);
    setComponentEffect (nullptr);
    setOpaque (false);
    setWantsKeyboardFocus (true);
    label.setJustificationType (juce::Justification::centred);
    label.setWantsKeyboardFocus (false);
    addAndMakeVisible (label);
    label.addListener (this);
    setParameter (p, false);

    if (isReadyToPaint())
    {
        if (auto* bound = param.get(); bound != nullptr && bound->getValueObject() != nullptr)
        {
            // A slider under construction has no layout above it, so collectModColours replaces
            // this with -1, and the first tick sees a new count and collects again.
            linkCount = bound->getValueObject()->getLinkCount();
            collectModColours();
            if (linkSource != nullptr || followParamName)
                setDisplayName (bound->getName());
        }
    }
    tickWhileShowing (*this, *this);
}

BW_Slider::~BW_Slider()
{
    // A press's gesture must not outlive the control: an open gesture blocks the host's automation.
    endOpenGesture();
    // The viewer may have been closed already; its safe pointer is then null and the delete does
    // nothing.
    delete viewer.getComponent();
    if (auto* p = param.get())
        p->removeChangeListener (this);
    label.listenTo (nullptr);
    label.removeListener (this);
    cancelPendingUpdate();
}

//==============================================================================
void BW_Slider::setParameter (MidiParam* p, bool takeName)
{
    if (p != param.get())
    {
        // Must run before param changes: endOpenGesture ends the gesture on whatever param refers
        // to.
        endOpenGesture();
        if (auto* old = param.get())
            old->removeChangeListener (this);
        param = p;
        if (p != nullptr)
        {
            p->addChangeListener (this);
            p->updateMasterLink();
            syncWithParameter();
            // Without a value object the name is cleared, and refreshNameLabel then falls back to
            // the parameter's own name.
            if (const auto vo = p->getValueObject())
                setEnabled (vo->isActiveFlagSet());
            else
                setName ({});
        }
    }

    if (auto* bound = param.get())
    {
        if (takeName)
            setName (bound->getName());
    }
    else
    {
        setName ("-");
    }
    refreshNameLabel();
}

void BW_Slider::setDisplayName (const juce::String& name)
{
    if (getName() != name)
    {
        setName (name);
        refreshNameLabel();
    }
}

void BW_Slider::refreshNameLabel()
{
    auto* p = param.get();
    auto text = getName();
    if (text.isEmpty() && p != nullptr)
        text = p->getName();

    const bool showingValue = label.isTimerRunning();
    label.listenTo (p);
    if (showingValue)
    {
        // Keep the value on show; the name comes back with the label's timer.
        const auto shown = label.getText();
        label.setName (text);
        label.setText (shown, juce::dontSendNotification);
    }
    else
    {
        label.setName (text);
    }
    if (showLabel)
        label.setVisible (true);
    copyColoursToLabel();
}

void BW_Slider::syncWithParameter()
{
    auto* p = param.get();
    if (p != nullptr && p->getValueObject() != nullptr)
    {
        if (isReadyToPaint())
            collectModColours();
        if (linkSource != nullptr || followParamName)
            setDisplayName (p->getName());
    }
    repaint();
}

InternalPlugin* BW_Slider::findLayoutProcessor() const
{
    auto* layout = findParentComponentOfClass<AP_Layout>();
    return layout != nullptr ? layout->getProcessor() : nullptr;
}

void BW_Slider::collectModColours()
{
    modColours.clearQuick();
    auto* p = param.get();
    auto* processor = findLayoutProcessor();
    if (p == nullptr || processor == nullptr)
    {
        linkCount = -1;
        return;
    }

    ModLinkViewer::forEachLinkTo (*processor, p->getValueObject().get(), [this] (AutoMod& mod, const ModLink&)
                                  { modColours.addIfNotAlreadyThere (mod.colour); });
}

void BW_Slider::setDefaultRealValue (double x)
{
    if (auto* p = param.get())
    {
        // A real value becomes a fraction of the full range: with -80 to 0, a default of -20 is
        // stored as 0.75. An empty range is skipped, since it would divide by zero.
        const auto max = p->getMaxRange();
        if (max.end > max.start)
            p->setDefault ((float) ((x - max.start) / (max.end - max.start)), true);
    }
}

void BW_Slider::hideLabel()
{
    showLabel = false;
    label.setVisible (false);
}

// True for a whole-number parameter whose current range is exactly 0 to 1; mouse handling and
// shape both rely on it, so a range change can turn a slider into a switch.
bool BW_Slider::isToggle() const
{
    auto* p = param.get();
    if (p == nullptr)
        return false;
    const auto vo = p->getValueObject();
    const auto range = p->getCurrentRange();
    return vo != nullptr && vo->isInteger() && range.start == 0.0f && range.end == 1.0f;
}

// The toggle test comes first and beats the style. Within the rotary style the proportions decide:
// 100 by 50 is a bar, 50 by 120 a vertical bar and 60 by 50 a knob, while forceRotary makes all
// three knobs.
BW_Slider::Shape BW_Slider::getShape() const
{
    const auto w = getWidth(), h = getHeight();
    if (isToggle())
        return Shape::toggle;
    if (sliderStyle != juce::Slider::RotaryHorizontalVerticalDrag)
        return Shape::fader;
    if (! forceRotary && w >= 2 * h)
        return Shape::bar;
    if (! forceRotary && h > 2 * w)
        return Shape::verticalBar;
    return Shape::knob;
}

//==============================================================================
bool BW_Slider::acceptsMouse() const
{
    auto* p = param.get();
    return p != nullptr && p->getValueObject() != nullptr && p->isActive() && isEnabled();
}

// May be called from several ends of the same press, such as mouseUp after a loss of focus. The
// flag is cleared first, so endGesture is sent once per drag.
void BW_Slider::endOpenGesture()
{
    if (! gestureOpen)
        return;
    gestureOpen = false;
    if (auto* p = param.get())
        p->endGesture();
}

void BW_Slider::mouseEnter (const juce::MouseEvent&)
{
    if (param.get() != nullptr && label.isVisible())
        label.showValueFor (NameAndValueLabel::valueOnHoverMs);
}

void BW_Slider::mouseDown (const juce::MouseEvent& e)
{
    pressDone = false;
    if (! acceptsMouse())
        return;
    auto* p = param.get();

    sharedData->setLastTouchedParam (p);

    if (sharedData->isLinkMode())
    {
        pressedInLinkMode = true;
        return;
    }

    // No return follows: the press goes on through the tests below, and a drag with Ctrl held is a
    // fine one.
    if (e.mods.isCtrlDown())
        openModLinkViewer();

    if (e.mods.isAltDown())
    {
        // The default in one gesture, and the press is over: no drag or release may move it.
        p->beginGesture();
        p->setValueNormalised (p->getDefaultValue(), true);
        p->endGesture();
        pressDone = true;
        repaint();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        auto menu = buildParameterMenu (p, sharedData->isDeveloperAccount());
        if (linkSource != nullptr && linkSource->getNumParams() > 0)
            menu.addSubMenu ("Parameter", buildLinkMenu (p), true, StyleSheet::getDefaultIcon (89));
        juce::Component::SafePointer<BW_Slider> self (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int result)
                            {
                                if (auto* slider = self.getComponent())
                                    handleMenuResult (result, slider); });
        // No gesture was opened, so the drag and release of this press must do nothing.
        pressDone = true;
        return;
    }

    if (p->isMidiLearning())
    {
        p->startMidiLearn(); // the notice again, the value stays
        pressDone = true;
        return;
    }

    if (isToggle())
    {
        p->setValueNormalised (p->getValue() <= 0.0f ? 1.0f : 0.0f, true);
        pressDone = true;
        return;
    }

    p->beginGesture();
    gestureOpen = true;
    // Needed before the first setValueFromMouse: knob drags and fine drags are measured from this
    // value, not from the last one set.
    dragStartValue = p->getValue();
    setValueFromMouse (e);
}

void BW_Slider::mouseDrag (const juce::MouseEvent& e)
{
    if (pressDone || ! acceptsMouse() || sharedData->isLinkMode() || pressedInLinkMode || isToggle())
        return;
    setValueFromMouse (e);
}

void BW_Slider::setValueFromMouse (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    const auto pos = e.position;
    float v;
    // Faders and bars take the pointer's place as the value, with the top as 1: at y 25 of 100 a
    // vertical one gets 0.75.
    if (sliderStyle == juce::Slider::LinearVertical)
        v = (h - pos.y) / h;
    else if (w >= 2.0f * h && ! forceRotary)
        v = pos.x / w;
    else if (h >= 2.0f * w && ! forceRotary)
        v = (h - pos.y) / h;
    else
    {
        // A knob adds the whole distance from the press, right and up being positive: 10 right and
        // 20 up count as 30 pixels. Distances are not summed from event to event, so rounding
        // cannot build up.
        const auto offset = e.getOffsetFromDragStart();
        v = dragStartValue + (float) (offset.x - offset.y) / dragPixelsForRange;
    }

    v = juce::jlimit (0.0f, 1.0f, v);
    if (invertDrag)
        v = 1.0f - v;
    // A tenth of the way from the start value: a press at 0.5 dragged to 0.9 gives 0.54. It
    // follows the clamp, so pixels beyond the edge add nothing.
    if (e.mods.isAltDown() || e.mods.isShiftDown() || e.mods.isCtrlDown())
        v = dragStartValue + (v - dragStartValue) / fineDragDivisor;

    p->setValueNormalised (v, true);
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void BW_Slider::mouseUp (const juce::MouseEvent& e)
{
    if (sharedData->isLinkMode())
        return;
    if (pressedInLinkMode)
    {
        pressedInLinkMode = false;
        return;
    }
    // Such a press has no gesture open: the reset closed its own, and the others began none.
    if (pressDone)
    {
        pressDone = false;
        return;
    }
    // A parameter or slider switched off during the drag still has its gesture to close.
    if (! acceptsMouse())
    {
        endOpenGesture();
        return;
    }

    // A plain click, without a drag or modifier key, offers the values; JUCE's mouse-up event
    // still carries the button that was released.
    if (valueMenuMode && e.mods.isLeftButtonDown() && ! e.mouseWasDraggedSinceMouseDown()
        && ! (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown()))
        showValueMenu();

    // The menu answers later, so this closes the press's gesture before a choice is applied.
    endOpenGesture();
    // Only a slider on screen has a pointer to give back.
    if (e.mouseWasDraggedSinceMouseDown() && getPeer() != nullptr)
        juce::Desktop::setMousePosition (e.getMouseDownScreenPosition());
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Fills the menu and reports in kind how its results are to be read. The tests run in order:
// choices, beat steps, then whole numbers. A kind of 0 means there is nothing to offer, and
// showValueMenu opens no menu.
juce::PopupMenu BW_Slider::buildValueMenu (int& kind) const
{
    juce::PopupMenu menu;
    kind = 0;
    auto* p = param.get();
    if (p == nullptr)
        return menu;
    const auto vo = p->getValueObject();
    if (vo == nullptr)
        return menu;

    if (p->hasChoices())
    {
        const auto& choices = p->getChoices();
        const int n = choices.size();
        // For i from 1 to n the integer division yields i - 1: with 4 choices, 3/4, 6/4, 9/4 and
        // 12/4 give 0, 1, 2 and 3. handleChoiceMenuResult uses the same formula and must stay in
        // step.
        for (int i = 1; i <= n; ++i)
            menu.addItem (i, choices[juce::jlimit (0, n - 1, (n - 1) * i / n)]);
        kind = choiceMenuKind;
    }
    else if (p->isQuantised() && vo->isBeatQuantised())
    {
        const auto range = vo->getRangeMode (ParameterValueObject::beatMode).maxRange;
        const auto current = (double) p->getRealValue();
        double last = std::numeric_limits<double>::quiet_NaN();
        int items = 0;
        // Walks the range in steps of 1/256 and lists a quantised value when it differs from the
        // one before, up to 32 items. The extra 1/512 is half a step, so x can still reach the end
        // of the range.
        for (double x = range.start; x <= range.end + 1.0 / 512.0 && items < valueMenuMaxItems; x += 1.0 / 256.0)
        {
            const auto q = ParameterValueObject::quantiseBeat (x, vo->getBeatQuantisation());
            if (! std::isnan (last) && std::abs (q - last) <= 1.0e-5)
                continue;
            last = q;
            ++items;
            menu.addItem (ParameterMenu::valueItemId (q), formatBeatFraction (q), true, std::abs (q - current) < 1.0e-5);
        }
        kind = beatMenuKind;
    }
    else if (! p->isQuantised() && vo->isInteger())
    {
        const auto max = p->getMaxRange();
        if (max.end - max.start <= 24.0f)
        {
            const int low = (int) max.start, high = (int) max.end;
            const int current = (int) p->getRealValue();
            // Highest value on top, but ids count from the lowest: in a range of -2 to 2, the
            // value 2 has id 5 and -2 has id 1.
            for (int i = high; i >= low; --i)
                menu.addItem (i - low + 1, juce::String (i), true, i == current);
            kind = integerMenuKind;
        }
    }
    return menu;
}

void BW_Slider::showValueMenu()
{
    int kind = 0;
    auto menu = buildValueMenu (kind);
    if (kind == 0)
        return;

    juce::Component::SafePointer<BW_Slider> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self, kind] (int result)
                        {
                            auto* slider = self.getComponent();
                            if (slider == nullptr || result <= 0)
                                return;
                            if (kind == choiceMenuKind)
                                slider->handleChoiceMenuResult (result);
                            else if (kind == integerMenuKind)
                                slider->handleIntegerMenuResult (result);
                            else
                                handleMenuResult (result, slider); });
}

void BW_Slider::handleChoiceMenuResult (int i)
{
    auto* p = param.get();
    if (p == nullptr || ! p->hasChoices() || i < 1)
        return;
    const auto& choices = p->getChoices();
    const int n = choices.size();
    const auto index = juce::jlimit (0, n - 1, (n - 1) * i / n);

    if (choicesAreValues (choices))
    {
        // Choices that are values are read from their text: "off" is 0, "1/4" is 0.25, and "0.5"
        // is read as it stands. A "1/" without a positive divisor changes nothing.
        const auto text = choices[index].trim();
        float real;
        if (text.equalsIgnoreCase ("off"))
            real = 0.0f;
        else if (text.startsWith ("1/"))
        {
            const auto divisor = text.substring (2).getDoubleValue();
            if (divisor <= 0.0)
                return;
            real = (float) (1.0 / divisor);
        }
        else
            real = text.getFloatValue();
        p->beginGesture();
        p->setRealValue (real);
        p->endGesture();
    }
    else
    {
        // One choice has nowhere to go but its own place.
        const float position = n > 1 ? (float) (i - 1) / (float) (n - 1) : 0.0f;
        // Named choices are spread evenly over 0 to 1: the third of five is at 2/4, so 0.5.
        p->setValueNormalised (juce::jlimit (0.0f, 1.0f, position), true);
    }
    syncWithParameter();
}

void BW_Slider::handleIntegerMenuResult (int i)
{
    auto* p = param.get();
    if (p == nullptr || i <= 0)
        return;
    p->beginGesture();
    // Undoes the numbering of buildValueMenu: with a lowest value of -2, id 5 becomes 5 - 2 - 1 =
    // 2.
    p->setRealValue ((float) (i + (int) p->getMaxRange().start - 1));
    p->endGesture();
    syncWithParameter();
}

void BW_Slider::handleMenuResult (int id, BW_Slider* slider)
{
    if (id <= 0 || slider == nullptr)
        return;
    auto* p = slider->getParameter();
    if (p == nullptr)
        return;

    if (id >= ParameterMenu::valueFirstId)
    {
        // Every value id: a value of one measure or more has an id of 400000 and up.
        p->beginGesture();
        p->setRealValue ((float) ParameterMenu::valueOfItemId (id));
        p->endGesture();
        slider->syncWithParameter();
        return;
    }

    if (id >= ParameterMenu::linkFirstId && id <= ParameterMenu::linkLastId)
    {
        if (slider->followLinkSource (*p, id))
            slider->syncWithParameter();
        return;
    }

    switch (id)
    {
        case ParameterMenu::modsId:
            slider->openModLinkViewer();
            return;
        case ParameterMenu::debugToggleId:
            if (const auto vo = p->getValueObject())
                vo->setDebug (! vo->isDebug());
            return;
        default:
            break;
    }

    if (ParameterMenu::applySharedAction (id, *p))
    {
        if (id != MidiLearner::addMidiTriggerId && id != MidiLearner::clearTriggersId && id != MidiLearner::addKeyboardTriggerId)
            slider->syncWithParameter();
    }
}

void BW_Slider::openModLinkViewer()
{
    auto* p = param.get();
    auto* processor = findLayoutProcessor();
    if (p == nullptr || processor == nullptr)
        return;
    delete viewer.getComponent();
    viewer = ModLinkViewer::open (*processor, *p, this, getScreenBounds(), true);
}

void BW_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = param.get();
    if (p == nullptr || ! label.isVisible() || ! isEnabled())
        return;
    // The label may be showing the name, so the real value is put in before the editor opens on
    // it.
    label.setText (juce::String (p->getRealValue()), juce::dontSendNotification);
    label.showEditor();
}

void BW_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    applyTypedValue (editor.getText());
}

void BW_Slider::applyTypedValue (const juce::String& typed)
{
    auto* p = param.get();
    const auto text = typed.trim();
    // Digits, points and minus signs are accepted, with at least one digit: "-12.5" passes, while
    // "12 dB", "1e5" and "-" leave the value alone.
    if (p == nullptr || text.isEmpty() || ! text.containsOnly ("0123456789.-") || ! text.containsAnyOf ("0123456789"))
        return;

    auto x = text.getDoubleValue();
    if (! std::isfinite (x))
        return;
    // This parameter holds 1 - 1/ratio: a typed 4 becomes 0.75, and 2 becomes 0.5.
    if (p->valueFormat == ":1")
        x = x <= 1.0 ? 0.0 : 1.0 - 1.0 / x; // ratios below 1:1 are not ratios
    const auto range = p->getNormalisableRange();
    const auto real = juce::jlimit ((double) range.start, (double) range.end, x);
    if (! std::isfinite (real))
        return;

    p->beginGesture();
    p->setRealValue ((float) real);
    p->endGesture();
    repaint();
}

//==============================================================================
void BW_Slider::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    // A child has its own visible flag, and a label put away by hideLabel must stay hidden.
    label.setVisible (shouldBeVisible && showLabel);
}

void BW_Slider::visibilityChanged()
{
    if (! isOnScreen (*this))
        endOpenGesture();
    tickWhileShowing (*this, *this);
}

void BW_Slider::parentHierarchyChanged()
{
    if (! isOnScreen (*this))
        endOpenGesture();
    tickWhileShowing (*this, *this);
}

void BW_Slider::copyColoursToLabel()
{
    for (int id : { (int) juce::Label::textColourId, 10006, 10005, 10034 })
        if (isColourSpecified (id) && label.findColour (id) != findColour (id))
            label.setColour (id, findColour (id)); // a change repaints the label, and with it this slider
}

void BW_Slider::colourChanged()
{
    copyColoursToLabel();
}

void BW_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    repaint();
}

void BW_Slider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void BW_Slider::focusLost (FocusChangeType)
{
    endOpenGesture();
}

void BW_Slider::resized()
{
    const int w = getWidth(), h = getHeight();
    if (sliderStyle == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        const float ratio = (float) w / (float) juce::jmax (1, h);
        // Under a knob the name gets a strip of 12 pixels: 40 by 60 puts it at y 40, 50 by 56 at y
        // 44. A value menu or an unsuitable size lets the label cover the whole slider, with its
        // text at the bottom.
        if (! valueMenuMode && (forceRotary || (h > 34 && ratio > 0.5f && ratio < 2.0f)))
            label.setBounds (0, juce::jmin (w, h - 12), w, 12);
        else
            label.setBounds (getLocalBounds());
        label.setJustificationType (juce::Justification::centredBottom);
    }
    else
    {
        label.setBounds (0, 0, w, 15);
    }
    colourChanged();
}

juce::String BW_Slider::getTooltip()
{
    const auto set = juce::SettableTooltipClient::getTooltip();
    if (set.isNotEmpty())
        return set;
    if (getName().isNotEmpty())
        return getName();
    auto* p = param.get();
    return p != nullptr ? p->getName() : juce::String();
}

void BW_Slider::moved()
{
    colourChanged();
    repaint();
}

bool BW_Slider::displayTick()
{
    // Ticking stops here and is taken up again by visibilityChanged or parentHierarchyChanged.
    if (! isInShownWindow (*this))
    {
        setTicking (false);
        return false;
    }
    // While the window cannot be seen the recorded state is left alone, so what changed meanwhile
    // still counts as new afterwards.
    return isWindowViewable (*this) && updateDisplayState();
}

bool BW_Slider::updateDisplayState()
{
    auto* p = param.get();
    if (p == nullptr)
        return false;
    const auto vo = p->getValueObject();
    if (vo == nullptr)
        return false;

    bool moved = false;

    // Hosts and the audio thread set values without a change message. What is shown is
    // recorded here, not in paint: a slider too small to draw, or clipped away, would repaint
    // on every tick.
    const auto value = p->getValue(), modulation = p->getDisplayModulation();
    if (value != lastShownValue || modulation != lastShownModulation)
    {
        lastShownValue = value;
        lastShownModulation = modulation;
        repaint();
        moved = true;
    }

    if (vo->getLinkCount() != linkCount)
    {
        // Stored after collecting, which marks -1 without a layout: that must not read as a
        // new count on every tick.
        collectModColours();
        linkCount = vo->getLinkCount();
        repaint();
        moved = true;
    }

    // While modulation is at work, each tick writes one high and low into a ring and drops the old
    // trail. The first tick without modulation copies the ring into the trail, which then fades.
    const auto high = vo->getBlockModulationMax(), low = vo->getBlockModulationMin();
    if (std::abs (high) > 1.0e-6f || std::abs (low) > 1.0e-6f)
    {
        modMaxHistory[(size_t) (historyWriteIndex % historySize)] = high;
        modMinHistory[(size_t) (historyWriteIndex % historySize)] = low;
        ++historyWriteIndex;
        trailCount = 0;
        trailAlpha = 0.0f;
        repaint();
        moved = true;
    }
    else if (historyWriteIndex > 0)
    {
        const int n = juce::jmin (historyWriteIndex, historySize);
        for (int i = 0; i < n; ++i)
        {
            // Unrolls the ring from the oldest entry: with a history of 4 and 6 writes, slots 2,
            // 3, 0 and 1 are read.
            const auto slot = (size_t) ((historyWriteIndex - n + i) % historySize);
            trailMax[(size_t) i] = modMaxHistory[slot];
            trailMin[(size_t) i] = modMinHistory[slot];
        }
        trailCount = n;
        trailAlpha = 1.0f;
        // An index of 0 keeps this branch from running again until new modulation has been
        // recorded.
        historyWriteIndex = 0;
        repaint();
        moved = true;
    }

    if (trailCount > 0)
    {
        // Falls by a tenth on each tick, beginning with the one that copied the trail, and passes
        // 0.001 on the 66th.
        trailAlpha *= 0.9f;
        if (trailAlpha < 0.001f)
            trailCount = 0;
        repaint();
        moved = true;
    }
    return moved;
}

void BW_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several changes in a row end in one syncWithParameter, on a later turn of the message loop.
    triggerAsyncUpdate();
}

void BW_Slider::handleAsyncUpdate()
{
    syncWithParameter();
}
