#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class ObjectWithParamArray;

/** What the parameter-bound controls share: the list whose parameters the control can be
    re-pointed to from its menu, and the name it goes by. Message thread only.
*/
class ParamLinkableComponent
{
public:
    virtual ~ParamLinkableComponent() = default;

    /** The link source's parameters as a menu (ids 30000 + index, the selected one ticked);
        empty without a link source. */
    juce::PopupMenu buildLinkMenu (MidiParam* selected) const;

    /** Makes `param` follow the link source's parameter of a link-menu id, sharing its value
        object (and its name, unless `param`'s own begins with "Mod"). Entries no longer in
        the list are not made up: false then, and nothing changes. */
    bool followLinkSource (MidiParam& param, int menuId) const;

    ObjectWithParamArray* linkSource = nullptr;
    juce::String linkName { "noname" };
};
