#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The rack under an editor's content: the processor's chain as its host lists it (mix strip,
    the chain's page container, one row per slot, at most twelve), then for the instrument the
    default rows of each deck and sample player. Rows stand side by side at their own sizes in
    a viewport that scrolls when they do not fit. The rows are made when the rack is shown and
    dropped when it is hidden, so a hidden rack runs no row's timers. Message thread only. */
class RackList : public juce::Component
{
public:
    static constexpr int maxSlotRows = 12;
    static constexpr int rowGap = 4;

    explicit RackList (InternalPlugin* processor);
    ~RackList() override;

    /** Makes the rows again from the processor's chains. */
    void rebuild();
    void clear();

    void resized() override;
    void visibilityChanged() override;

    const juce::OwnedArray<juce::Component>& getRows() const noexcept { return rows; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    struct Strip : juce::Component
    {
        explicit Strip (RackList& owner)
            : rack (owner)
        {
        }
        void childBoundsChanged (juce::Component*) override { rack.layOutRows(); }
        RackList& rack;
    };

    void addRows (juce::Array<juce::Component*> made);
    void layOutRows();
    void removeRow (juce::Component& row);

    InternalPlugin* processor;
    juce::Viewport viewport;
    Strip strip { *this };
    juce::OwnedArray<juce::Component> rows;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackList)
};
