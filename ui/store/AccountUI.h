#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The account window: three tabs on the left ("MY ACCOUNT", "NEWS", "GET UPDATES") and, on the
    right, a vertically scrolling view of the selected page: the profile, the news and the
    updates. The window owns the pages; the view only shows them. Message thread only.
*/
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 422;

    /** The tab column: a click selects the tab under the pointer and tells the window. */
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        static constexpr int numTabs = 3;
        /** Below this height the rows have no height to click in. */
        static constexpr int minimumHeight = 3;

        int getSelectedIndex() const noexcept { return selected; }
        void setSelectedIndex (int index);
        /** The tab a click at this height selects; -1 when the column is too low to have rows. */
        int tabAt (int y) const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        int selected = 0;
    };

    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    juce::Component* getPage (int index) const { return pages[index]; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::OwnedArray<juce::Component> pages;
    juce::Viewport view;
    SectionSelector tabs;

private:
    InternalPlugin* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
