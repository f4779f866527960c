/*
 * Shows links as columns of controls and keeps them in step with changes made elsewhere. Both
 * constructors run setUp, which registers the viewer, builds the controls from collectEntries and
 * starts the timer. Each tick first checks whether the viewer has to go, then compares fresh
 * entries with the stored ones and rebuilds when the links differ. The controls remember a
 * modulator and a value object instead of a link index, and look the index up when they act.
 * Deletion comes from the timer or from a posted or delayed call, and such calls hold the viewer
 * weakly.
 */
#include "ui/modulation/ModLinkViewer.h"

#include "core/processor/InternalPlugin.h"
#include "parameters/ProgramLook.h"
#include "ui/modulation/ModLinkToggle.h"
#include "ui/modulation/ModPanelBackground.h"
#include "ui/widgets/BW_Slider.h"

namespace
{
// A function static, made at first use. setUp adds each viewer and the destructor takes it out, so
// the plain pointers in it stay valid.
juce::Array<ModLinkViewer*>& openViewers()
{
    static juce::Array<ModLinkViewer*> viewers;
    return viewers;
}

// A column in the parameter-centric view: a control 25 pixels wide and a gap of 3.
constexpr int viewerPitch = 28;
constexpr int closeGrowPixels = 7;
constexpr int closeFadeMs = 333;
// Longer than the fade by 17 ms, so the window is gone from sight before it is deleted.
constexpr int closeDeleteMs = 350;

void lowerLinkCount (ParameterValueObject* vo)
{
    if (vo != nullptr && vo->getLinkCount() > 0)
        vo->setLinkCount (vo->getLinkCount() - 1);
}
} // namespace

ModLinkViewer::ModLinkViewer (InternalPlugin& p, MidiParam& parameter, juce::Component* opener)
    : processor (&p)
    , param (&parameter)
    , openedFrom (opener)
    , hadOpener (opener != nullptr)
{
    setUp();
}

ModLinkViewer::ModLinkViewer (InternalPlugin& p, AutoMod::Ptr modulatorToShow, juce::Component* opener)
    : processor (&p)
    , modulator (std::move (modulatorToShow))
    , openedFrom (opener)
    , hadOpener (opener != nullptr)
{
    setUp();
}

void ModLinkViewer::setUp()
{
    // The constructor must have set the modulator by now: isParamCentric goes by it, and with it
    // the title font and the whole build.
    openViewers().add (this);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    title.setFont (juce::Font (11.0f, isParamCentric() ? juce::Font::italic : juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    // Clicks pass through the title to the viewer, so the window can be dragged by it.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    if (auto* look = ProgramLook::findDefault())
    {
        juce::DrawablePath icon;
        icon.setPath (look->getIconPath (61));
        icon.setFill (juce::Colours::white);
        addButton.setImages (&icon, nullptr, nullptr, nullptr, &icon);
    }
    addButton.setTooltip ("Add\nAdd another mod to this chain");
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    addButton.onClick = [this]
    { showAddMenu(); };
    addAndMakeVisible (addButton);

    build();
    startTimer (tickMs);
}

ModLinkViewer::~ModLinkViewer()
{
    openViewers().removeFirstMatchingValue (this);
}

ModLinkViewer* ModLinkViewer::open (InternalPlugin& p, MidiParam& parameter, juce::Component* opener, juce::Rectangle<int> anchor,
                                    bool centredBelow)
{
    auto* viewer = new ModLinkViewer (p, parameter, opener);
    // The width is already known, since the build in the constructor ends in resized, which sets
    // the least size. A viewer without links is 80 wide, so under an anchor centred at 200 it
    // starts at 160.
    const auto topLeft = centredBelow ? juce::Point<int> (anchor.getCentreX() - viewer->getWidth() / 2, anchor.getBottom() + 2)
                                      : anchor.getPosition();
    viewer->showOnDesktop (topLeft);
    return viewer;
}

ModLinkViewer* ModLinkViewer::openForModulator (InternalPlugin& p, AutoMod::Ptr mod, juce::Component* opener,
                                                juce::Rectangle<int> anchor)
{
    auto* viewer = new ModLinkViewer (p, std::move (mod), opener);
    viewer->showOnDesktop (anchor.getPosition());
    return viewer;
}

void ModLinkViewer::showOnDesktop (juce::Point<int> topLeft)
{
    setTopLeftPosition (topLeft);
    setVisible (true);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // Only a component that is showing can take the focus, so this comes after the window is made.
    // Losing the focus later is one of the ways the viewer closes.
    grabKeyboardFocus();
}

void ModLinkViewer::forEachLinkTo (const InternalPlugin& processor, const ParameterValueObject* valueObject,
                                   const std::function<void (AutoMod&, const ModLink&)>& visit)
{
    // A null value object would otherwise match the links of parameters that have none.
    if (valueObject == nullptr)
        return;
    // A link whose parameter has died is skipped, and a modulator with two links to the value
    // object is visited twice; collectEntries takes just the first of them.
    for (const auto& list : { processor.getModulators(), processor.getMetaModulators(), processor.getMidiModulators() })
        for (auto* mod : list)
            for (const auto& link : mod->getLinks())
                if (auto* linked = link.target.get(); linked != nullptr && linked->getValueObject().get() == valueObject)
                    visit (*mod, link);
}

const juce::Array<ModLinkViewer*>& ModLinkViewer::getOpenViewers()
{
    return openViewers();
}

//==============================================================================
juce::Array<ModLinkViewer::Entry> ModLinkViewer::collectEntries() const
{
    juce::Array<Entry> found;
    auto* owner = processor.get();
    if (owner == nullptr)
        return found;

    if (! isParamCentric())
    {
        // Links to dead parameters are left out, so build can count on a live target in the
        // entries it has just collected.
        for (const auto& link : modulator->getLinks())
            if (auto* linked = link.target.get())
                found.add ({ modulator, linked, link.depth });
        return found;
    }

    // The entries carry the resolved target and not the parameter passed in, so a slider that has
    // to add a link again adds it to the master.
    auto* target = resolveLinkTarget (param.get());
    if (target == nullptr)
        return found;
    const auto vo = target->getValueObject();
    for (const auto& list : { owner->getModulators(), owner->getMetaModulators(), owner->getMidiModulators() })
        for (auto* mod : list)
            if (mod != nullptr && mod->getType() != AutoMod::none)
                if (const auto index = findModLinkTo (*mod, vo.get()); index >= 0)
                    found.add ({ mod, target, mod->getLink (index).depth });
    return found;
}

juce::TextButton* ModLinkViewer::makeUnlinkButton()
{
    // The array owns the button; the pointer handed back is good until the next rebuild clears the
    // array.
    auto* button = unlinkButtons.add (new juce::TextButton ("X"));
    button->setName ("remove");
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button->setClickingTogglesState (false);
    button->setTooltip ("Unlink this mod from this parameter");
    addAndMakeVisible (button);
    return button;
}

void ModLinkViewer::build()
{
    // Controls are appended in entry order, so one index means the same link in rows, sliders and
    // buttons. The control arrays must be empty on entry, which rebuild sees to.
    entries = collectEntries();
    rows.clearQuick();
    title.setText ("MODS", juce::dontSendNotification);

    for (const auto& entry : entries)
    {
        auto mod = entry.modulator;
        juce::WeakReference<MidiParam> target = entry.target;
        const auto vo = target != nullptr ? target->getValueObject() : nullptr;
        rows.add ({ isParamCentric() ? mod->getDisplayName() : target->getName (256), mod->colour, entry.depth });

        if (! isParamCentric())
            addAndMakeVisible (paramSliders.add (new BW_Slider (target.get())));

        auto* depth = depthSliders.add (new ModSlider (mod));
        // A depth of 0.5 shows as 50, and the callback divides by 100 again. The notice is
        // asynchronous, so it can reach the callback that is assigned after this line.
        depth->setValue (entry.depth * 100.0, juce::sendNotificationAsync);
        // The link is looked up by value object on every change: one removed or added
        // elsewhere meanwhile is never mistaken for another.
        depth->onValueChange = [this, depth, mod, target, vo]
        {
            const auto value = (float) depth->getValue() / 100.0f;
            const auto index = findModLinkTo (*mod, vo.get());
            if (index >= 0)
                mod->setLinkDepth (index, value);
            else if (isParamCentric() && target != nullptr)
            {
                // The link was removed elsewhere and the next tick has not yet taken its slider
                // away: moving the slider makes the link again at this depth and counts it.
                mod->addLink (target.get(), value);
                if (vo != nullptr)
                    vo->setLinkCount (vo->getLinkCount() + 1);
            }
            // A modulator-centric slider whose link went elsewhere changes nothing.
        };
        addAndMakeVisible (depth);

        if (isParamCentric())
        {
            auto* icon = kindIcons.add (new BW_DrawableButton ("icon", juce::DrawableButton::ImageFitted));
            juce::DrawablePath drawable;
            drawable.setPath (mod->getIconPath());
            drawable.setFill (mod->colour.withAlpha (0.1f));
            drawable.setStrokeFill (mod->colour);
            drawable.setStrokeType (juce::PathStrokeType (1.0f));
            icon->setImages (&drawable);
            icon->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            addAndMakeVisible (icon);
        }

        makeUnlinkButton()->onClick = [this, mod, vo]
        {
            const auto index = findModLinkTo (*mod, vo.get());
            // The count is lowered only along with a link that was really found, so a click on one
            // already gone leaves it alone.
            if (index >= 0)
            {
                lowerLinkCount (vo.get());
                mod->removeLink (index);
            }
            rebuildSoon();
        };
    }
    // Called directly because new children alone do not change the size, and without a change of
    // size JUCE asks for no layout.
    resized();
    repaint();
}

void ModLinkViewer::rebuild()
{
    // This destroys the controls, so a callback of one of them has to go through rebuildSoon
    // instead. When the parameter has died nothing is built again, and the next tick closes the
    // viewer.
    depthSliders.clear();
    kindIcons.clear();
    unlinkButtons.clear();
    paramSliders.clear();
    if (isParamCentric() ? param != nullptr : modulator != nullptr)
        build();
}

void ModLinkViewer::rebuildSoon()
{
    // A button may not delete itself from its own click.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ModLinkViewer> (this)]
                                     {
                                         if (auto* viewer = weak.get())
                                             viewer->rebuild(); });
}

bool ModLinkViewer::refresh()
{
    const auto found = collectEntries();
    // The sizes are compared first because this form of std::equal reads as many items from the
    // second array as the first one holds. The order counts too: the same links in another order
    // lead to a rebuild.
    const bool sameLinks = found.size() == entries.size()
                           && std::equal (found.begin(), found.end(), entries.begin(), [] (const Entry& a, const Entry& b)
                                          { return a.modulator == b.modulator && a.target == b.target; });
    // Also false when the links differ, so the result returned at the end covers both kinds of
    // change.
    const bool sameDepths = sameLinks
                            && std::equal (found.begin(), found.end(), entries.begin(), [] (const Entry& a, const Entry& b)
                                           { return a.depth == b.depth; });
    if (! sameLinks)
        rebuild();
    else if (! sameDepths)
    {
        // A mere change of depth, say 0.5 to 0.3, keeps the controls, so a slider is not destroyed
        // in the middle of a drag.
        entries = found;
        for (int i = 0; i < rows.size(); ++i)
            rows.getReference (i).depth = found.getReference (i).depth;
    }
    return ! sameDepths;
}

//==============================================================================
juce::Array<AutoMod*> ModLinkViewer::getAddableModulators() const
{
    // Stays empty in the modulator-centric view, where there is no parameter to resolve.
    juce::Array<AutoMod*> result;
    auto* owner = processor.get();
    auto* target = resolveLinkTarget (param.get());
    if (owner == nullptr || target == nullptr)
        return result;
    const auto vo = target->getValueObject();
    const bool audioRate = vo != nullptr && vo->isAudioRate();
    const auto regular = owner->getModulators();
    // An audio-rate modulator is offered only to an audio-rate value object. The two lists added
    // below do not go through that test.
    for (auto* mod : regular)
        if (mod->getType() != AutoMod::none && (mod->getType() != AutoMod::audioRate || audioRate))
            result.add (mod);
    for (const auto& list : { owner->getMetaModulators(), owner->getMidiModulators() })
        for (auto* mod : list)
            if (mod->getType() != AutoMod::none)
                result.add (mod);
    return result;
}

juce::Array<MidiParam*> ModLinkViewer::getAddableParameters() const
{
    juce::Array<MidiParam*> result;
    auto* owner = processor.get();
    if (owner == nullptr || modulator == nullptr)
        return result;
    // Missing parameters are skipped, so a place in the result is not a parameter index: if only 0
    // and 2 exist, they get the menu ids 1 and 2.
    for (int i = 0; i < owner->getNumParams(); ++i)
        if (auto* p = owner->getParamIfExists (i))
        {
            const auto vo = p->getValueObject();
            if (modulator->getType() == AutoMod::audioRate && (vo == nullptr || ! vo->isAudioRate()))
                continue;
            result.add (p);
        }
    return result;
}

void ModLinkViewer::chooseAddItem (int id)
{
    // A menu dismissed without a choice reports 0.
    if (id <= 0)
        return;
    if (isParamCentric())
    {
        const auto mods = getAddableModulators();
        // Ids start at 1, so id 3 takes item 2, and an id past the end gives null and does
        // nothing. The modifier keys held at this moment count: choosing a linked item resets its
        // depth to 0.5, while with shift a link of non-zero depth is removed.
        if (auto* mod = mods[id - 1])
            toggleModLink (resolveLinkTarget (param.get()), mod);
    }
    else
    {
        const auto params = getAddableParameters();
        if (auto* p = params[id - 1])
            toggleModLink (resolveLinkTarget (p), modulator);
    }
    rebuild();
}

void ModLinkViewer::showAddMenu()
{
    // With the ticks stopped, time spent over the menu does not count as time outside the viewer.
    // mouseEnter starts them again.
    stopTimer();
    juce::PopupMenu menu;
    int id = 1;
    if (isParamCentric())
    {
        auto* target = resolveLinkTarget (param.get());
        const auto vo = target != nullptr ? target->getValueObject() : nullptr;
        // The ids must follow the order of the getter, because chooseAddItem finds the item by its
        // position. Items already linked are ticked.
        for (auto* mod : getAddableModulators())
            menu.addItem (id++, mod->getDisplayName(), true, findModLinkTo (*mod, vo.get()) >= 0);
    }
    else
    {
        auto* owner = processor.get();
        for (auto* p : getAddableParameters())
        {
            auto name = p->getName (256);
            // An unnamed parameter is shown by its index in the processor, which can differ from
            // its place in the menu.
            if (name.isEmpty() && owner != nullptr)
                name = "Param " + juce::String (owner->indexOfParam (p));
            menu.addItem (id++, name, true, findModLinkTo (*modulator, p->getValueObject().get()) >= 0);
        }
    }
    if (menu.getNumItems() == 0)
        return;
    menu.showMenuAsync (juce::PopupMenu::Options(), [weak = juce::WeakReference<ModLinkViewer> (this)] (int chosen)
                        {
                            if (auto* viewer = weak.get())
                                viewer->chooseAddItem (chosen); });
}

//==============================================================================
void ModLinkViewer::paint (juce::Graphics& g)
{
    drawModPanelBackground (g, *this, findColour (10001));
}

void ModLinkViewer::resized()
{
    const auto n = depthSliders.size(), m = paramSliders.size();
    // One column more than the controls need leaves room for the add button. Three modulators on a
    // parameter give a count of 4, a least width of 4 * 28 + 30 = 142 and a least height of 56 +
    // 122 = 178.
    const auto count = isParamCentric() ? n + 1 : n + m + 1;
    const auto extra = isParamCentric() ? 56 : 34;
    const auto minWidth = juce::jmax (80, count * viewerPitch + 30), minHeight = extra + 122;
    if (getWidth() < minWidth)
        setSize (minWidth, minHeight); // comes back here
    else if (getHeight() < minHeight)
        setSize (getWidth(), minHeight);
    // Past this test the slider height e is at least 122 - 32 = 90.
    if (getWidth() < minWidth || getHeight() < minHeight)
        return;

    title.setBounds (0, 2, getWidth(), 22);
    const auto e = getHeight() - extra - 32;
    auto x = 10;
    if (isParamCentric())
    {
        // Relies on build having made an icon and an unlink button for each depth slider. At the
        // least height the sliders end at 122, the icons start at 124 and the buttons at 146.
        for (int j = 0; j < n; ++j)
        {
            const auto jx = 10 + viewerPitch * j;
            depthSliders[j]->setBounds (jx, 32, 25, e);
            kindIcons[j]->setBounds (jx, e + 34, 25, 20);
            unlinkButtons[j]->setBounds (jx, e + 56, 25, 20);
        }
        x = 10 + viewerPitch * n;
    }
    else
    {
        for (int j = 0; j < juce::jmin (n, m); ++j)
        {
            // A link takes 42 pixels here: 14 for the parameter's slider, 25 for the depth and a
            // gap of 3.
            paramSliders[j]->setBounds (x, 32, 14, e);
            depthSliders[j]->setBounds (x + 14, 32, 25, e);
            unlinkButtons[j]->setBounds (x, e + 34, 42, 20);
            x += 42;
        }
    }
    // A count of 1 means no links, and the add button then sits alone in the middle.
    if (count > 1)
        addButton.setBounds (x + 2, e / 2 + 18, 28, 28);
    else
        addButton.setBounds (getLocalBounds().withSizeKeepingCentre (28, 28));
}

void ModLinkViewer::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ModLinkViewer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModLinkViewer::mouseEnter (const juce::MouseEvent&)
{
    // Arms the closing count: a viewer the mouse has never entered is not closed for being left.
    entered = true;
    startTimer (tickMs);
}

bool ModLinkViewer::shouldClose() const
{
    // The safe pointer is null both for an opener that died and for a viewer opened without one;
    // hadOpener tells them apart.
    return processor.get() == nullptr || (isParamCentric() && param.get() == nullptr) || (hadOpener && openedFrom == nullptr);
}

void ModLinkViewer::timerCallback()
{
    if (shouldClose())
    {
        // No member may be touched after this, hence the return straight after it.
        delete this;
        return;
    }
    refresh();

    // The closing flag keeps later ticks from starting the fade a second time.
    if (! entered || closing)
        return;
    const bool inside = getScreenBounds().contains (juce::Desktop::getMousePosition()) || isMouseOver (true);
    if (inside)
    {
        outsideTicks = 0;
        return;
    }
    // The 31st tick in a row outside, after about 3.1 seconds, starts the fade; a single tick
    // inside sets the count back to zero.
    if (++outsideTicks > closeAfterTicksOutside)
        fadeOutAndClose();
}

void ModLinkViewer::fadeOutAndClose()
{
    closing = true;
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds().expanded (closeGrowPixels), 0.0f, closeFadeMs, false,
                                                                 1.0, 0.5);
    // The viewer itself is animated, without a proxy, so it has to live through the fade. Escape
    // or a lost focus may delete it sooner; the weak reference is then null and the delete does
    // nothing.
    juce::Timer::callAfterDelay (closeDeleteMs, [weak = juce::WeakReference<ModLinkViewer> (this)]
                                 { delete weak.get(); });
}

void ModLinkViewer::closeSoon()
{
    // Posted because the callers are the viewer's own focus and key callbacks, which must return
    // before it is deleted. Several posts do no harm, as the later ones find null.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ModLinkViewer> (this)]
                                     { delete weak.get(); });
}

void ModLinkViewer::focusLost (FocusChangeType)
{
    // Focus that moves to one of the viewer's own children still counts as held, so using a slider
    // does not close the window.
    if (isOnDesktop() && ! hasKeyboardFocus (true))
        closeSoon();
}

bool ModLinkViewer::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeSoon();
        return true;
    }
    return false;
}
