#pragma once

#include "ui/store/SearchLayout.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** One line about the focused result (title, pack, author) with "Load" for presets and clips. */
class PropertiesBox : public ColorShiftingComponent,
                      public juce::Button::Listener
{
public:
    PropertiesBox();
    ~PropertiesBox() override;

    void setItem (const juce::ValueTree& tree);
    /** The line painted: title, then "     Pack: " and "     By: " parts when known. */
    juce::String describe() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::ValueTree item;
    juce::TextButton loadButton { "Load" };
    InternalPlugin* processor = nullptr;
    SearchLayout* browser = nullptr;
};

/** The window content for browsing one processor's presets, packs and clips: the content
    browser above the properties box of the focused result. */
class PresetBrowserLayout : public ColorShiftingComponent,
                            public juce::Button::Listener,
                            public juce::Timer
{
public:
    static constexpr int defaultWidth = 550;
    static constexpr int defaultHeight = 600;

    explicit PresetBrowserLayout (InternalPlugin* processorToUse);
    ~PresetBrowserLayout() override;

    void setFocusedItem (const juce::ValueTree& tree);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override { }
    void timerCallback() override { }

    InternalPlugin* processor;
    SearchLayout browser;
    PropertiesBox propertiesBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
