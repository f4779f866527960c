/*
 * Asks the service for the current product versions and turns the answer into rows that compare
 * them with the versions stored in the user data. requestVersions starts a request,
 * changeListenerCallback takes its answer, and updateRows then builds the child components while
 * paint draws the cells behind and beside them. Child i of the versions tree, links[i] and
 * buttons[i] belong to the same row, so the three must keep one order. While no versions are held,
 * the timer sends the next request once the waiting time that grows with each failure is over.
 */
#include "ui/store/UpdatePanel.h"

#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "ui/store/StoreServices.h"

namespace UpdatePanelImpl
{
constexpr juce::uint32 orange = 0xffffa500;
constexpr juce::uint32 green = 0xff008000;
constexpr juce::uint32 yellowGreen = 0xff9acd32;
constexpr juce::uint32 lightGrey = 0xffd3d3d3;
constexpr int firstRowY = 34;
constexpr int rowStep = 22;
constexpr int rowHeight = 20;
constexpr int bottomMargin = 45;

// Whole hundredths remove the noise of float and double storage: 1.1 held as a float is about
// 1.10000002, and both forms become 110.
int hundredths (double value)
{
    return juce::roundToInt (value * 100.0);
}

// Goes down the folder tree by calling itself instead of using a recursive iterator, so that the
// link check runs on each entry before a subfolder is entered. The count rises only when
// deleteFile succeeds; a file that cannot be deleted is left and not counted.
void collectInstallers (const juce::File& folder, juce::Time cutOff, int& deleted)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        // A link is never followed out of the folder, nor deleted through.
        if (file.isSymbolicLink())
            continue;
        if (entry.isDirectory())
            collectInstallers (file, cutOff, deleted);
        else if ((file.hasFileExtension ("pkg") || file.hasFileExtension ("exe")) && file.getCreationTime() < cutOff && file.deleteFile())
            ++deleted;
    }
}
} // namespace UpdatePanelImpl

UpdatePanel::UpdatePanel (const juce::ValueTree& userDataToRead)
    : userData (userDataToRead)
{
    deleteOldInstallers (SharedConstants::updatesFolder(), juce::Time::getCurrentTime());
    // The note can be used while an answer is still due, and requestPending keeps a second request
    // from being sent beside the first.
    problemNote.onRetry = [this]
    {
        if (! requestPending)
            requestVersions();
    };
    // Added without being made visible, since there is no problem to show until an answer fails.
    addChildComponent (problemNote);
    client.addChangeListener (this);
    requestVersions();
    setSize (defaultWidth, defaultHeight);
    startTimer (timerMs);
}

UpdatePanel::~UpdatePanel()
{
    // Both sources of callbacks are cut off before the members they use are destroyed.
    stopTimer();
    client.removeChangeListener (this);
}

// The result serves as a ValueTree child name and as the last part of the product page's address:
// "My Synth 2" becomes "MySynth2". Names that differ only in removed characters share one key.
juce::String UpdatePanel::productKey (const juce::String& productName)
{
    return productName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

float UpdatePanel::getInstalledVersion (const juce::String& productName) const
{
    const auto key = productKey (productName);
    // A name without a usable character gives no key, and an empty text is not a valid ValueTree
    // identifier. Such a product counts as version 0, the same as one without a record.
    if (key.isEmpty())
        return 0.0f;
    return (float) userData.getChildWithName (key).getProperty ("version", 0.0);
}

juce::File UpdatePanel::getInstallerFile (const juce::String& address)
{
    // The query and fragment go first, so that a "/" inside them is not taken for the last path
    // separator: "files/My%20App.pkg?from=a/b" gives "My App.pkg".
    const auto path = address.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    // Escapes are decoded after the split at "/" but before the cut at the backslash below, so an
    // encoded backslash is treated as a separator too.
    const auto lastPart = juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false));
    // One plain name in "Updates": no separators, no dots that climb, never a folder.
    const auto name = PresetNaming::toFileNameComponent (lastPart.fromLastOccurrenceOf ("\\", false, false));
    if (name.isEmpty())
        return {};
    const auto folder = SharedConstants::updatesFolder();
    const auto file = folder.getChildFile (name);
    // The parent is compared after the path has been resolved, so a name that leads anywhere but
    // directly into the folder yields an empty File. updateRows deletes through this result, which
    // is why it must stay this strict.
    if (file.getParentDirectory() != folder || file.isDirectory())
        return {};
    return file;
}

int UpdatePanel::deleteOldInstallers (const juce::File& folder, juce::Time now)
{
    int deleted = 0;
    // The starting folder needs its own link check, because collectInstallers only tests the
    // entries it finds inside. The lifetime of 259200 seconds puts the cut-off three days before
    // `now`.
    if (folder.isDirectory() && ! folder.isSymbolicLink())
        UpdatePanelImpl::collectInstallers (folder, now - juce::RelativeTime::seconds ((double) installerLifetimeSeconds), deleted);
    return deleted;
}

// Both sides are rounded before they are compared: 1.2 against 1.25 is 120 against 125 and gives
// -1, while 1.201 against 1.2 is 120 on both sides and gives 0.
int UpdatePanel::compareVersions (double installed, double available)
{
    const auto a = UpdatePanelImpl::hundredths (installed);
    const auto b = UpdatePanelImpl::hundredths (available);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int UpdatePanel::retryDelayMs (int failedAnswers)
{
    // Doubles once for each failure after the first: 1 failure waits 1000 ms, 2 wait 2000, 6 wait
    // 32000, and 7 reach 64000, which is cut to 60000. The loop ends as soon as the limit is
    // passed, so a long run of failures cannot overflow the value.
    auto delay = (juce::int64) firstRetryMs;
    for (int i = 1; i < failedAnswers && delay < longestRetryMs; ++i)
        delay *= 2;
    return (int) juce::jmin ((juce::int64) longestRetryMs, delay);
}

void UpdatePanel::requestVersions()
{
    // An old problem text is cleared first, which also lets checkingDots show the search again.
    // requestPending is set before the client is called, so an answer cannot find it unset.
    problemNote.setProblem ({});
    requestPending = true;
    client.requestCurrentVersions();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    client.purgeOldResponses();
    // Held to the end of the callback, so that the answer is read and removed under the same lock.
    const juce::ScopedLock sl (client.responseLock);
    const auto answer = client.getLastResponse();
    // The client also reports other answers; those must leave requestPending and the retry time as
    // they are.
    if (! answer.getAddress().contains ("updates/get_all_current_versions/"))
        return;
    requestPending = false;
    if (answer.tree.isValid() && answer.tree.getNumChildren() > 0)
    {
        versions = answer.tree;
        failures = 0;
        updateRows();
    }
    else if (versions.getNumChildren() == 0)
    {
        ++failures;
        // The sum may wrap past the 32-bit range, which the signed comparison in timerCallback
        // allows for.
        nextRequestAt = clock() + (juce::uint32) retryDelayMs (failures);
        const auto problem = API_Adaptor::describeProblem (answer);
        // An answer can arrive without a fault and still list nothing, so that case has its own
        // text. The wait is rounded up to whole seconds, so 1000 ms reads as 1 s.
        problemNote.setProblem ((problem.isNotEmpty() ? problem : juce::String ("The service lists no products"))
                                + "\nAsking again in " + juce::String ((retryDelayMs (failures) + 999) / 1000) + " s");
    }
    client.removeResponse (answer);
}

void UpdatePanel::timerCallback()
{
    // The difference is read as signed so that it survives the wrap of the millisecond counter:
    // with the clock at 4294967000 and the next request at 500 it is -796, so the page still
    // waits.
    if (versions.getNumChildren() == 0 && ! requestPending && client.getNumWaitingRequests() == 0
        && (juce::int32) (clock() - nextRequestAt) >= 0)
        requestVersions();

    // Gathers the numbers paint depends on that can change without a callback: the dots first,
    // then one installed version per row. The vector is a member so that its storage is reused
    // from tick to tick.
    looked.clear();
    looked.push_back ((double) checkingDots());
    for (const auto& row : versions)
        looked.push_back ((double) getInstalledVersion (row.getProperty ("product").toString()));
    if (shown.changed (looked.data(), looked.size()))
        repaint();
}

int UpdatePanel::checkingDots() const
{
    if (versions.getNumChildren() != 0 || problemNote.isVisible())
        return 0;
    // Each quarter of a second adds a dot: 0 to 249 ms gives 1, 620 gives 3, and 750 to 999 gives
    // 4 before it starts again.
    return (int) (clock() % 1000) / 250 + 1;
}

void UpdatePanel::updateRows()
{
    const auto j = columnWidth();
    const auto site = StoreServices::getMakerSiteAddress();
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto row = versions.getChild (i);
        const auto product = row.getProperty ("product").toString();
        const auto y = UpdatePanelImpl::firstRowY + UpdatePanelImpl::rowStep * i;
        // Components are made only for rows that have none yet; existing ones are reused and
        // refreshed below. A link and a button are added together, which keeps their indices
        // equal.
        if (i >= links.size())
        {
            auto* link = links.add (new ProductLink (product, juce::URL (site + "products/" + productKey (product))));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            addAndMakeVisible (link);

            auto* button = buttons.add (new juce::TextButton ("Download", "Download"));
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (UpdatePanelImpl::orange));
            button->setToggleState (true, juce::dontSendNotification);
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);
            addAndMakeVisible (button);
            button->addListener (this);
        }
        auto* link = links[i];
        auto* button = buttons[i];
        link->setButtonText (product);
        link->setURL (juce::URL (site + "products/" + productKey (product)));
        link->setBounds (20, y, (int) j - 2, UpdatePanelImpl::rowHeight);

        const auto installer = getInstallerFile (row.getProperty ("download").toString());
        const auto key = productKey (product);
        // Tests for a record rather than for a version above 0, so a product with a record but no
        // version property compares as 0 and is offered an update.
        if (key.isNotEmpty() && userData.getChildWithName (key).isValid())
        {
            const auto available = row.getProperty ("version").toString().getDoubleValue();
            const auto order = compareVersions (getInstalledVersion (product), available);
            if (order < 0)
            {
                button->setButtonText ("Get Update");
                button->setColour (juce::TextButton::buttonColourId, juce::Colour (UpdatePanelImpl::green));
                button->setColour (10020, juce::Colour (UpdatePanelImpl::yellowGreen));
                button->setToggleState (true, juce::dontSendNotification);
            }
            else if (order == 0)
            {
                button->setButtonText ("Up To Date");
                button->setEnabled (false);
                button->setColour (10020, juce::Colour (UpdatePanelImpl::lightGrey));
                button->setColour (juce::TextButton::buttonColourId, juce::Colour (UpdatePanelImpl::lightGrey));
                // The installed version matches the listed one, so an installer left in the folder
                // has done its work and is removed.
                if (installer.existsAsFile())
                    installer.deleteFile();
            }
        }
        else if (installer.existsAsFile())
        {
            button->setButtonText ("Install");
            button->setColour (juce::TextButton::textColourOffId, findColour (10005));
        }
        else
        {
            button->setButtonText ("Download");
        }
        button->setBounds ((int) (3.0f * j) + 20, y, (int) j - 2, UpdatePanelImpl::rowHeight);
    }

    // Only ever grows the page: 21 rows need 34 + 462 + 45 = 541 and fit the default 550, while 22
    // rows need 563 and enlarge it. setSize then runs resized, which places the columns again.
    const auto needed = UpdatePanelImpl::firstRowY + UpdatePanelImpl::rowStep * versions.getNumChildren() + UpdatePanelImpl::bottomMargin;
    if (needed > getHeight())
        setSize (getWidth(), needed);
    repaint();
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    // A button that is not in the list gives index -1, for which OwnedArray returns null, so no
    // address is opened. The page is hidden in either case.
    const auto index = buttons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (auto* link = links[index])
        StoreServices::openAddress (link->getURL().toString (false));
    setVisible (false);
}

void UpdatePanel::resized()
{
    problemNote.setBounds (20, getHeight() / 2 - ServiceProblemNote::defaultHeight / 2, juce::jmax (0, getWidth() - 40), ServiceProblemNote::defaultHeight);
    // The columns follow the width: a narrower page keeps its buttons inside.
    const auto j = columnWidth();
    // Only the horizontal layout is redone; each row keeps the y and height updateRows gave it. At
    // a width of 500 a column is 115 wide, so the buttons start at 365 and are 113 wide.
    for (int i = 0; i < buttons.size() && i < links.size(); ++i)
    {
        links[i]->setSize ((int) j - 2, links[i]->getHeight());
        buttons[i]->setBounds ((int) (3.0f * j) + 20, buttons[i]->getY(), (int) j - 2, buttons[i]->getHeight());
    }
}

void UpdatePanel::recordInstalledVersion (juce::ValueTree userDataToWrite, const juce::String& productName, double version)
{
    // A ValueTree passed by value still refers to the caller's node, so the write reaches the
    // caller's data. Versions of 0 or less are refused because getInstalledVersion returns 0 for a
    // product without a record.
    if (const auto key = productKey (productName); key.isNotEmpty() && userDataToWrite.isValid() && version > 0.0)
        userDataToWrite.getOrCreateChildWithName (key, nullptr).setProperty ("version", version, nullptr);
}

void UpdatePanel::ProductLink::clicked()
{
    // Replaces the base class's own launch, so link and button open the page the same way.
    StoreServices::openAddress (getURL().toString (false));
}

void UpdatePanel::paint (juce::Graphics& g)
{
    const auto j = columnWidth();
    if (const auto count = checkingDots(); count > 0)
    {
        const auto dots = juce::String::repeatedString (".", count);
        g.setColour (findColour (10006));
        g.setFont (15.0f);
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour (findColour (10006));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Software", 20, 10, (int) j, 20, juce::Justification::centred, true);
    g.drawText ("Installed", (int) (j + 20.0f), 10, (int) j, 20, juce::Justification::centred, true);
    g.drawText ("Available", (int) (2.0f * j + 20.0f), 10, (int) j, 20, juce::Justification::centred, true);

    g.setFont (15.0f);
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto row = versions.getChild (i);
        const auto y = UpdatePanelImpl::firstRowY + UpdatePanelImpl::rowStep * i;
        // Each row turns the hue by a further 0.02, which sets neighbouring rows apart. The
        // positions come from the same constants as in updateRows and must match them for the
        // cells to line up with the links and buttons.
        const auto colour = findColour (10000).withAlpha (0.9f).withRotatedHue (0.02f * (float) i);
        g.setColour (colour);
        g.fillRect (20.0f, (float) y, j - 2.0f, (float) UpdatePanelImpl::rowHeight);
        g.fillRect (j + 20.0f, (float) y, j - 2.0f, (float) UpdatePanelImpl::rowHeight);
        g.fillRect (2.0f * j + 20.0f, (float) y, j - 2.0f, (float) UpdatePanelImpl::rowHeight);
        g.setColour (findColour (10006));
        // Two decimals, the same precision compareVersions uses, so versions it treats as equal do
        // not look different here.
        g.drawText (juce::String (getInstalledVersion (row.getProperty ("product").toString()), 2),
                    juce::Rectangle<float> (j + 20.0f, (float) y, j - 2.0f, (float) UpdatePanelImpl::rowHeight), juce::Justification::centred, true);
        g.drawText (juce::String (row.getProperty ("version").toString().getDoubleValue(), 2),
                    juce::Rectangle<float> (2.0f * j + 20.0f, (float) y, j - 2.0f, (float) UpdatePanelImpl::rowHeight), juce::Justification::centred, true);
    }
}
