#pragma once

#include "core/chain/PluginReferencer.h"
#include "ui/effect_editors/XY_Graph.h"

/** The two-parameter pad of an effect panel: a drag moves the slot's parameters 0 (x) and
    1 (y); a slot with one parameter leaves the y axis unbound. Message thread only.
*/
class XY_EffectPad : public XY_Graph
{
public:
    explicit XY_EffectPad (PluginReferencer* slot);

    /** Binds the axes to the slot's first two parameters again. */
    void bindToSlot (PluginReferencer* slot);
    void renderGraph() override;
    bool hasNewGraphFrame() override { return nodeOrRenderChanged(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_EffectPad)
};
