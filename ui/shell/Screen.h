#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SettingsWindow;

/** A translucent backdrop over the main display's user area that hosts one SettingsWindow in
    its centre. It lives exactly as long as it hosts the window: a click beside the window, or
    the window detached, hidden or deleted, deletes the screen. Create it with new and forget
    it. Message thread only.
*/
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    static constexpr float backdropAlpha = 0.7f;
    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 450;

    /** Takes ownership of the window and puts itself on the desktop; onClose, when given,
        hears of the window when the screen goes. */
    explicit Screen (SettingsWindow* window, std::function<void (SettingsWindow*)> onClose = {});
    ~Screen() override;

    SettingsWindow* getWindow() const noexcept { return window.get(); }

    /** The hosted window leaves for the desktop: the screen lets it go without deleting it,
        then deletes itself. */
    void releaseWindow();

    std::function<void (SettingsWindow*)> onClose;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void childrenChanged() override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    void forgetWindow();

    std::unique_ptr<SettingsWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
