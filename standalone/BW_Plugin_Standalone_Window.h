#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** The standalone program's main window: a desktop window with a 20-pixel title bar, all
    three buttons and a resizable border, whose content is the processor's editor.

    The window owns the editor. It is never smaller than 500 x 200: a smaller editor is
    stretched to fill it, a larger one keeps its size and the window fits around it, and the
    window follows the editor whenever the editor changes its own size. Whatever asks for a
    size (the editor's saved size, the user's drag, the window manager), the window stays
    inside the work area of its screen: the editor is given the largest size that fits,
    within its own limits and at its own aspect ratio. While no audio device is open a small
    mark in the title bar says so; clicking it asks for the device set-up. The close button
    asks the application to quit.
*/
class BW_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    static constexpr int minimumWidth = 500;
    static constexpr int minimumHeight = 200;
    static constexpr int titleBarHeightPx = 20;

    /** Takes ownership of the editor (which may be null) and shows the window. */
    BW_Plugin_Standalone_Window (const juce::String& title, juce::AudioProcessorEditor* editorToOwn);
    ~BW_Plugin_Standalone_Window() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    static constexpr const char* deviceMarkText = "No audio device";
    static constexpr const char* deviceMarkTip = "No audio device is open, so nothing sounds: click to choose one in Audio & Midi";
    /** Shows or hides the title bar's mark. */
    void showDeviceMark (bool shown);
    juce::Button& getDeviceMark() noexcept { return deviceMark; }
    /** What a click on the mark does. */
    std::function<void()> onDeviceMarkClicked;

    /** The work area of the screen that holds most of the given bounds; empty without screens. */
    static juce::Rectangle<int> workAreaFor (juce::Rectangle<int> bounds);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void closeButtonPressed() override;
    void focusGained (FocusChangeType cause) override;
    void childBoundsChanged (juce::Component* child) override;

private:
    void fitInto (juce::Rectangle<int> wanted);

    // The editor goes after the shared owner, and before the processor that the application
    // destroys after the window.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::shared_ptr<MySharedData> sharedData;
    juce::TextButton deviceMark { deviceMarkText, deviceMarkTip };
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BW_Plugin_Standalone_Window)
};
