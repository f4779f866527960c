#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The small window of the main menu's "About Brasswick Software": the program's logo faded
    into the background, its version and a link to the maker's site, with "Close". It puts
    itself on the desktop and deletes itself when closed. Message thread only.
*/
class AboutBox : public ColorShiftingComponent,
                 public juce::ChangeListener,
                 public juce::Button::Listener,
                 public juce::DeletedAtShutdown
{
public:
    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 250;
    static constexpr float logoOpacity = 0.3f;

    AboutBox();
    ~AboutBox() override;

    /** Opens an address for the link. The link's own launch builds a shell command from its
        address, so it goes through BrowserLauncher; tests put a recorder here. */
    static std::function<bool (const juce::String&)> openAddress;

    /** The program's logo, drawn in code, in a unit square. */
    static juce::Path createLogoPath();

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::HyperlinkButton& getSiteLink() noexcept { return *siteLink; }
    juce::String getVersionText() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { }
    void buttonClicked (juce::Button* button) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    /** A link that hands its address to openAddress instead of the framework's launcher. */
    struct SiteLink : juce::HyperlinkButton
    {
        using juce::HyperlinkButton::HyperlinkButton;
        void clicked() override;
    };

    juce::TextButton closeButton { "Close" };
    std::unique_ptr<SiteLink> siteLink;
    std::unique_ptr<juce::DrawablePath> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
