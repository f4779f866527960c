#pragma once

#include "core/processor/EditorRegistry.h"
#include "parameters/MessageThreadPoll.h"
#include "parameters/PacedTimer.h"
#include "ui/shell/AP_Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MySharedData;

/** The editor of every processor: the top bar with the processor's panel, scaled as a whole
    between a quarter (or the natural size) and two and a half times its natural size at a
    fixed aspect ratio, or shown as the panel alone (the mini view) below the natural size
    when the panel accepts it. It restores the master's look when it opens and writes the
    look and its width back when it closes, turns a press into a momentary switching-on while
    "Live" is on, keeps plain character keys from the host and holds the painting gate that
    graphs and scopes wait for. Message thread only. */
class AP_Editor : public juce::AudioProcessorEditor,
                  public PacedTimer,
                  public juce::ChangeListener
{
public:
    static constexpr int timerMs = 500;
    /** Below this share of the natural width the panel is shown as its mini view. */
    static constexpr float scaledThreshold = 0.985f;
    static constexpr float minimumMiniScale = 0.25f;
    static constexpr float maximumScale = 2.5f;
    /** The share of the tallest display an editor too tall for every display opens at. */
    static constexpr float tallestDisplayShare = 0.95f;

    /** Takes ownership of the panel; the processor is held by plain pointer. */
    AP_Editor (juce::Component* panel, InternalPlugin* processor);
    ~AP_Editor() override;

    /** Draws nothing; opens the painting gate of the process's graphs. */
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Closes the painting gate until the frame paints again in its new place. */
    void parentHierarchyChanged() override;
    void childBoundsChanged (juce::Component* child) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void timerCallback() override { }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { }

    AP_Layout& getLayout() noexcept { return layout; }
    juce::Component* getPanel() const noexcept { return layout.getContent(); }
    /** The layout's natural size, which the limits and the aspect ratio follow. */
    juce::Rectangle<int> getNaturalBounds() const noexcept { return naturalBounds; }
    bool isMiniView() const noexcept { return layout.miniMode; }

    /** What the processor asks of its frame once it is built. */
    void applySteps (const EditorRegistry::FrameSteps& steps);

    /** The processor's look and width into its settings tree (also done on close). */
    void saveSettings();

    /** Reading the settings: a number that is finite stays within its range, any other is
        the fallback; a colour string must be hexadecimal ARGB. */
    static float readNumber (const juce::var& value, float fallback, float minimum, float maximum);
    static bool isColourString (const juce::String& text);

private:
    void onBlank();
    void restoreLook (juce::ValueTree settings);
    bool contentAcceptsMiniView() const;
    bool isLiveOn() const;

    AP_Layout layout;
    std::shared_ptr<MySharedData> sharedData;
    juce::TextButton rendererButton { "D2D" };
    InternalPlugin* processor;
    juce::Rectangle<int> naturalBounds;
    bool livePress = false;
    // The process's message-thread polls ride on the window's blanks, which wake it anyway.
    juce::VBlankAttachment blanks { this, []
                                    { MessageThreadPoll::displayTick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
