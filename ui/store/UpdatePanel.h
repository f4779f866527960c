#pragma once

#include "online/API_Adaptor.h"
#include "parameters/PacedTimer.h"
#include "ui/store/ServiceProblemNote.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <functional>
#include <vector>

/** The "GET UPDATES" page: the maker's products with the installed and the available version
    and a button that tells the state and opens the product's page in the browser. It also
    clears old installers out of "Updates" when it opens. Message thread only; the versions
    request runs on the page's web-client worker and is asked again, backing off, while it fails;
    meanwhile the page says why it has no versions, and offers to ask again at once. Its timer
    repaints only when the checking dots or an installed version moved.
*/
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public PacedTimer
{
public:
    static constexpr int defaultWidth = 500;
    static constexpr int defaultHeight = 550;
    static constexpr int timerMs = 66;
    static constexpr int firstRetryMs = 1000;
    static constexpr int longestRetryMs = 60000;
    /** Installers older than this go when the page opens. */
    static constexpr juce::int64 installerLifetimeSeconds = 259200;

    explicit UpdatePanel (const juce::ValueTree& userData);
    ~UpdatePanel() override;

    /** The text-less product key: the name without anything outside a-z, A-Z, 0-9 and "_". */
    static juce::String productKey (const juce::String& productName);
    float getInstalledVersion (const juce::String& productName) const;
    /** Writes a running product's version where getInstalledVersion reads it. */
    static void recordInstalledVersion (juce::ValueTree userData, const juce::String& productName, double version);
    /** The installer's plain file in "Updates" for a download address; none when the address
        has no usable file name or names a directory. */
    static juce::File getInstallerFile (const juce::String& address);
    /** Deletes the "*.pkg" and "*.exe" files below the folder created more than the lifetime
        before `now`, without following folder links; returns how many went. */
    static int deleteOldInstallers (const juce::File& folder, juce::Time now);
    /** Two versions as equal when they agree to two decimals; -1, 0 or 1. */
    static int compareVersions (double installed, double available);
    /** The wait before the next versions request after `failures` failed answers. */
    static int retryDelayMs (int failures);

    /** The clock the retries follow (milliseconds); replaceable for a test. */
    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };

    juce::ValueTree getVersions() const { return versions; }
    int getNumFailedRequests() const noexcept { return failures; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A product link that opens through the program's browser launcher. */
    class ProductLink : public juce::HyperlinkButton
    {
    public:
        using juce::HyperlinkButton::HyperlinkButton;
        void clicked() override;
    };

    juce::ValueTree userData;
    juce::ValueTree versions;
    juce::OwnedArray<ProductLink> links;
    juce::OwnedArray<juce::TextButton> buttons;
    ServiceProblemNote problemNote;
    API_Adaptor client;

private:
    void requestVersions();
    /** Makes the rows' links and buttons and sets their states from the versions. */
    void updateRows();
    float columnWidth() const { return (float) (getWidth() - 40) * 0.25f; }
    /** How many dots "Checking Online" has now; 0 while it is not shown. */
    int checkingDots() const;

    bool requestPending = false;
    int failures = 0;
    juce::uint32 nextRequestAt = 0;
    /** What the last look saw of what no change message brings. */
    FrameInputs shown;
    std::vector<double> looked;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
