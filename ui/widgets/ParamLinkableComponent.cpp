/*
 * Offers the link source's parameters as a menu and points a control's parameter at the chosen
 * one.
 */
#include "ui/widgets/ParamLinkableComponent.h"

#include "parameters/ObjectWithParamArray.h"

juce::PopupMenu ParamLinkableComponent::buildLinkMenu (MidiParam* selected) const
{
    if (linkSource == nullptr)
        return {};
    return ObjectWithParamArray::buildParamMenu (linkSource, selected);
}

bool ParamLinkableComponent::followLinkSource (MidiParam& param, int menuId) const
{
    // Ids below the first parameter id are not links; subtracting that id gives the list index.
    if (linkSource == nullptr || menuId < ObjectWithParamArray::paramMenuFirstId)
        return false;

    // getParam would grow the list with placeholders for a stale id.
    auto* target = linkSource->getParamIfExists (menuId - ObjectWithParamArray::paramMenuFirstId);
    if (target == nullptr || target == &param)
        return false;

    param.copyFrom (target, ! param.getName().startsWith ("Mod"));
    return true;
}
