#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MySharedData;

/** The editor of every processor: its panel framed under the top bar. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    /** Takes ownership of the panel; the processor is held by plain pointer. */
    AP_Editor (juce::Component* panel, InternalPlugin* processor);
    ~AP_Editor() override;

    /** Also opens the painting gate of the process's graphs (MySharedData::graphPaintingAllowed). */
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Closes the painting gate until the frame paints again in its new place. */
    void parentHierarchyChanged() override;

    juce::Component* getPanel() const noexcept { return panel.get(); }

    static constexpr int topBarHeight = 32;

private:
    InternalPlugin* processor;
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<juce::Component> panel;
    juce::Label title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
