/*
 * Turns a click on a parameter into adding, resetting, removing or reviving a modulator's link.
 * toggleModLink resolves the parameter to its link target, looks for an existing link by value
 * object, and lets the result and the modifier keys choose the branch. Adding and removing also
 * move the value object's link count and the target's ring colour. The component helpers find the
 * slider and the plugin instance that a component belongs to.
 */
#include "ui/modulation/ModLinkToggle.h"

#include "core/processor/InternalPlugin.h"
#include "ui/widgets/BW_Slider.h"

MidiParam* resolveLinkTarget (MidiParam* parameter)
{
    if (parameter == nullptr)
        return nullptr;
    parameter->updateMasterLink();
    if (auto* master = parameter->getMasterParam())
        return master;
    return parameter;
}

int findModLinkTo (const AutoMod& modulator, const ParameterValueObject* valueObject)
{
    // Without this test a link whose parameter has no value object would match null.
    if (valueObject == nullptr)
        return -1;
    const auto links = modulator.getLinks();
    for (int i = 0; i < links.size(); ++i)
        if (auto* p = links.getReference (i).target.get(); p != nullptr && p->getValueObject().get() == valueObject)
            return i;
    return -1;
}

void toggleModLink (MidiParam* parameter, AutoMod::Ptr modulator, juce::ModifierKeys mods)
{
    auto* target = resolveLinkTarget (parameter);
    if (target == nullptr || modulator == nullptr)
        return;

    const auto vo = target->getValueObject();
    const auto index = findModLinkTo (*modulator, vo.get());
    const bool toggles = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();

    const auto countUp = [&]
    {
        if (vo != nullptr)
            vo->setLinkCount (vo->getLinkCount() + 1);
        target->setRingColour (modulator->colour);
    };

    if (index < 0)
    {
        modulator->addLink (target, 0.5f);
        countUp();
        target->sendChangeMessage();
        return;
    }

    // A plain click on an existing link writes the depth alone; the link was there before, so the
    // count stays.
    if (! toggles)
    {
        modulator->setLinkDepth (index, 0.5f);
        return;
    }

    if (modulator->getLink (index).depth != 0.0f)
    {
        modulator->removeLink (index);
        if (vo != nullptr)
        {
            // The count stops at zero, and the ring turns white only there: going from 2 to 1
            // keeps the colour.
            if (vo->getLinkCount() > 0)
                vo->setLinkCount (vo->getLinkCount() - 1);
            if (vo->getLinkCount() == 0)
                target->setRingColour (juce::Colours::white);
        }
    }
    else
    {
        modulator->setLinkDepth (index, 0.5f);
        countUp();
    }
    target->sendChangeMessage();
}

void toggleModLink (MidiParam* parameter, AutoMod::Ptr modulator)
{
    toggleModLink (parameter, std::move (modulator), juce::ModifierKeys::getCurrentModifiersRealtime());
}

BW_Slider* findSliderAt (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* slider = dynamic_cast<BW_Slider*> (c))
            return slider;
    return nullptr;
}

bool isInEditorOf (const juce::Component& component, const InternalPlugin* processor, const juce::Component* origin)
{
    // Inside a plugin editor its processor decides. A component outside one, such as in a window
    // of its own, has to share its top-level component with the origin.
    if (auto* editor = component.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return processor != nullptr && editor->getAudioProcessor() == processor;
    return origin != nullptr && component.getTopLevelComponent() == origin->getTopLevelComponent();
}
