#include "ui/modulation/ModLinkViewer.h"

#include "core/processor/InternalPlugin.h"

namespace
{
juce::Array<ModLinkViewer*>& openViewers()
{
    static juce::Array<ModLinkViewer*> viewers;
    return viewers;
}

constexpr int viewerTitleHeight = 20;
} // namespace

ModLinkViewer::ModLinkViewer (InternalPlugin& p, MidiParam& parameter, juce::Component* opener)
    : processor (&p)
    , param (&parameter)
    , openedFrom (opener)
    , hadOpener (opener != nullptr)
{
    openViewers().add (this);
    setWantsKeyboardFocus (true);
    refresh();
    setSize (width, viewerTitleHeight + juce::jmax (1, rows.size()) * rowHeight + 4);
    startTimer (100);
}

ModLinkViewer::ModLinkViewer (InternalPlugin& p, AutoMod::Ptr modulatorToShow, juce::Component* opener)
    : processor (&p)
    , modulator (std::move (modulatorToShow))
    , openedFrom (opener)
    , hadOpener (opener != nullptr)
{
    openViewers().add (this);
    setWantsKeyboardFocus (true);
    refresh();
    setSize (width, viewerTitleHeight + juce::jmax (1, rows.size()) * rowHeight + 4);
    startTimer (100);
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
    grabKeyboardFocus();
}

ModLinkViewer::~ModLinkViewer()
{
    openViewers().removeFirstMatchingValue (this);
}

ModLinkViewer* ModLinkViewer::open (InternalPlugin& p, MidiParam& parameter, juce::Component* opener, juce::Rectangle<int> anchor, bool centredBelow)
{
    auto* viewer = new ModLinkViewer (p, parameter, opener);
    if (centredBelow)
        viewer->setTopLeftPosition (anchor.getCentreX() - viewer->getWidth() / 2, anchor.getBottom() + 2);
    else
        viewer->setTopLeftPosition (anchor.getPosition());
    viewer->setVisible (true);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    viewer->grabKeyboardFocus();
    return viewer;
}

void ModLinkViewer::forEachLinkTo (const InternalPlugin& processor, const ParameterValueObject* valueObject,
                                   const std::function<void (AutoMod&, const ModLink&)>& visit)
{
    if (valueObject == nullptr)
        return;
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

bool ModLinkViewer::refresh()
{
    juce::Array<Row> found;
    auto* owner = processor.get();
    auto* target = param.get();
    if (owner != nullptr && modulator != nullptr)
    {
        for (const auto& link : modulator->getLinks())
            if (auto* linked = link.target.get(); linked != nullptr && link.isActive())
                found.add ({ linked->getName (256), modulator->colour, link.depth });
    }
    else if (owner != nullptr && target != nullptr)
    {
        forEachLinkTo (*owner, target->getValueObject().get(), [&found] (AutoMod& mod, const ModLink& link)
                       {
                           if (link.isActive())
                               found.add ({ mod.name.isNotEmpty() ? mod.name : AutoMod::getKindName (mod.getType()), mod.colour, link.depth }); });
    }

    const bool changed = found.size() != rows.size()
                         || ! std::equal (found.begin(), found.end(), rows.begin(), [] (const Row& a, const Row& b)
                                          { return a.name == b.name && a.colour == b.colour && a.depth == b.depth; });
    rows = std::move (found);
    return changed;
}

void ModLinkViewer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034));
    g.setColour (findColour (10020));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (findColour (10006));
    g.setFont (12.0f);
    const auto* target = param.get();
    const auto title = modulator != nullptr ? modulator->getDisplayName() : target != nullptr ? target->getName() : juce::String ("-");
    g.drawFittedText (title, 4, 2, getWidth() - 8, viewerTitleHeight - 4, juce::Justification::centredLeft, 1);

    if (rows.isEmpty())
    {
        g.setColour (findColour (10006).withMultipliedAlpha (0.5f));
        g.drawFittedText ("no modulators linked", 4, viewerTitleHeight, getWidth() - 8, rowHeight, juce::Justification::centredLeft, 1);
        return;
    }

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows.getReference (i);
        juce::Rectangle<int> area (4, viewerTitleHeight + i * rowHeight, getWidth() - 8, rowHeight);
        g.setColour (row.colour.withAlpha (0.9f));
        g.fillEllipse (area.withWidth (8).withSizeKeepingCentre (8, 8).toFloat());
        g.setColour (findColour (10006));
        g.drawFittedText (row.name, area.withTrimmedLeft (12).withTrimmedRight (50), juce::Justification::centredLeft, 1);
        g.drawFittedText (juce::String (row.depth, 2), area.removeFromRight (48), juce::Justification::centredRight, 1);
    }
}

bool ModLinkViewer::shouldClose() const
{
    return processor.get() == nullptr || (modulator == nullptr && param.get() == nullptr) || (hadOpener && openedFrom == nullptr);
}

void ModLinkViewer::timerCallback()
{
    if (shouldClose())
    {
        delete this;
        return;
    }
    if (refresh())
    {
        setSize (width, viewerTitleHeight + juce::jmax (1, rows.size()) * rowHeight + 4);
        repaint();
    }
}

void ModLinkViewer::closeSoon()
{
    juce::Component::SafePointer<ModLinkViewer> self (this);
    juce::MessageManager::callAsync ([self]
                                     { delete self.getComponent(); });
}

void ModLinkViewer::focusLost (FocusChangeType)
{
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
