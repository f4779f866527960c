#pragma once

#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class InternalPlugin;

/** A titled panel around one content component drawn at a scale, with a close button "X"
    and a "Desktop" button that detaches it into a window of its own. Embedded in a Screen
    (or another component) until detached; a panel left behind when the program loses the
    foreground detaches itself. Message thread only.

    A window may name the processor its content works on: that processor's shut-down deletes
    it, embedded or detached, before the content could reach a processor that is gone.
*/
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public juce::Timer,
                       public juce::FocusChangeListener
{
public:
    static constexpr int contentX = 4;
    static constexpr int contentY = 28;
    static constexpr int titleStripHeight = 24;
    static constexpr int dragStripHeight = 30;
    static constexpr int buttonSize = 20;
    static constexpr int detachCheckMs = 100;
    static constexpr int desktopIcon = 40;

    /** Takes ownership of the content; scale is multiplied by the desktop's global scale. */
    SettingsWindow (const juce::String& title, juce::Component* content, float scale, InternalPlugin* worksOn = nullptr);
    ~SettingsWindow() override;

    /** Puts the window on the desktop where it is shown now; nothing when it is there already. */
    void detachToDesktop();

    /** Takes every detached window off the desktop (they are not deleted) and stops their
        foreground checks, which would put them back. */
    static void removeAllFromDesktop();
    /** Deletes every window, embedded or detached, whose content works on the processor. */
    static void deleteWindowsFor (const InternalPlugin* processor);

    /** The windows put on the desktop and not deleted yet. */
    static const juce::Array<SettingsWindow*>& getDetachedWindows() noexcept;

    /** Whether the program has the foreground and a component the keyboard focus; replaceable
        so a test on a display without a window manager can say which it is. */
    static std::function<bool()> isProgramInFront;
    static bool defaultIsProgramInFront();

    juce::Component* getContent() const noexcept { return content.get(); }
    float getScale() const noexcept { return scale; }
    const juce::String& getTitle() const noexcept { return title; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    BW_DrawableButton& getDesktopButton() noexcept { return desktopButton; }
    InternalPlugin* getProcessor() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override { }

private:
    juce::Point<int> windowSizeForContent() const;
    void placeContentAndButtons();

    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    BW_DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    float scale = 1.5f;
    juce::WeakReference<InternalPlugin> processor;
    const InternalPlugin* processorAddress = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
