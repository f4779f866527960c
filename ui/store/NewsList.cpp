/*
 * Fetches the news and turns the answer into a column of rows. The constructor sends the request,
 * the client's change message brings the answer, and the callback rebuilds the rows from the
 * children of the answer's tree or gives the note a text to show; the note's retry sends the
 * request again. A row's button either hands a package to the shared library, whose progress the
 * row then polls with a timer, or opens an address.
 */
#include "ui/store/NewsList.h"

#include "core/shared/MySharedData.h"
#include "online/LibraryManager.h"
#include "ui/store/StoreServices.h"

NewsList::NewsList()
{
    problemNote.onRetry = [this]
    { requestNews(); };
    addChildComponent (problemNote);
    client.addChangeListener (this);
    requestNews();
}

void NewsList::requestNews()
{
    // The old problem is cleared first, because paint() shows the fetching text only while there
    // are no rows and the note is hidden.
    problemNote.setProblem ({});
    repaint();
    client.sendRequest (API_Adaptor::serviceUrl ("marketing/get_news/").withParameter ("OS", "Windows"), false);
}

NewsList::~NewsList()
{
    client.removeChangeListener (this);
}

// Handles at most one matching answer per call and returns right after removing it, so the loop
// does not go on once the client's answers have changed.
void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    for (const auto& answer : client.getResponses())
    {
        // Only the part before "?" is compared, so a query parameter cannot make another answer
        // match.
        if (! answer.getAddress().upToFirstOccurrenceOf ("?", false, false).contains ("marketing/get_news"))
            continue;
        // This takes the note out along with the old rows, so the note has to be added again
        // below.
        removeAllChildren();
        rows.clear();
        addChildComponent (problemNote);
        for (const auto& child : answer.tree)
            addAndMakeVisible (rows.add (new NewsItem (child)));
        // An answer the page cannot use, or one with nothing in it, is said, not left blank.
        const auto problem = API_Adaptor::describeProblem (answer);
        problemNote.setProblem (rows.isEmpty() ? (problem.isNotEmpty() ? problem : juce::String (noNewsText)) : juce::String());
        // Handled: a later answer (after a retry, from another address) is the one to show.
        client.removeResponse (answer);
        resized();
        repaint();
        return;
    }
}

void NewsList::resized()
{
    problemNote.setBounds (10, 20, juce::jmax (0, getWidth() - 20), ServiceProblemNote::defaultHeight);
    if (rows.isEmpty())
        return;
    // At a width of 380 the row step is 152: rows start at 2, 154 and 306 and are 150 high, so
    // three rows end at 456 and need 460. If the page is lower than that, setSize() runs this
    // method once more, and the second pass finds the height sufficient. The page grows here but
    // does not shrink.
    const auto rowHeight = (float) getWidth() / 2.5f;
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (2, (int) (2.0f + (float) i * rowHeight), getWidth() - 14, (int) (rowHeight - 2.0f));
    const auto needed = rows.getLast()->getBottom() + 4;
    if (getHeight() < needed)
        setSize (getWidth(), needed);
}

void NewsList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10000));
    // Until the answer comes the page says it is asking, rather than lying blank.
    if (rows.isEmpty() && ! problemNote.isVisible())
    {
        g.setColour (findColour (10006).withMultipliedAlpha (0.7f));
        g.setFont (15.0f);
        g.drawText (fetchingText, getLocalBounds().withHeight (ServiceProblemNote::defaultHeight).translated (0, 20),
                    juce::Justification::centred, true);
    }
}

//==============================================================================
NewsList::NewsItem::NewsItem (const juce::ValueTree& itemToShow)
    : item (itemToShow)
{
    addAndMakeVisible (picture);
    if (item.hasProperty ("news_image"))
        picture.setImageUrl (item.getProperty ("news_image").toString());
    const auto action = item.getProperty ("action").toString();
    actionButton.setButtonText (action);
    addChildComponent (actionButton);
    actionButton.setVisible (action.isNotEmpty());
    actionButton.addListener (this);
}

void NewsList::NewsItem::runAction()
{
    const auto address = item.getProperty ("action_url").toString();
    if (address.isEmpty() || ! API_Adaptor::isAllowedLink (address))
        return;
    // Packs install from the service's own host only; any other link is the browser's.
    if (address.endsWith (".zip") && API_Adaptor::isServiceLink (address))
    {
        sharedData->getLibraryManager().downloadURL (address);
        // Called directly so that the button changes at once; this call also starts the timer if
        // the library is already busy with the archive.
        timerCallback();
    }
    else
        StoreServices::openAddress (address);
}

// Brings the button in line with the library's state for this archive. While the state is anything
// but none the button stays disabled, which prevents a second request, and the timer keeps
// running; at none the caption returns and the timer stops.
void NewsList::NewsItem::timerCallback()
{
    auto& library = sharedData->getLibraryManager();
    const auto address = item.getProperty ("action_url").toString();
    const auto state = library.getArchiveState (address);
    const auto percent = [] (float share)
    { return juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, share) * 100.0f)) + "%"; };
    juce::String text = item.getProperty ("action").toString();
    if (state == LibraryManager::ArchiveState::downloading)
        text = "Fetching " + percent (library.getWebClient().getDownloadProgress());
    else if (state == LibraryManager::ArchiveState::installing)
        text = "Installing " + percent (library.getDownloadProgress());
    actionButton.setButtonText (text);
    actionButton.setEnabled (state == LibraryManager::ArchiveState::none);
    if (state == LibraryManager::ArchiveState::none)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (progressIntervalMs);
}

void NewsList::NewsItem::resized()
{
    const auto h = getHeight();
    picture.setBounds (8, 8, juce::jmax (0, h - 16), juce::jmax (0, h - 16));
    actionButton.setBounds (getWidth() - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto w = getWidth();
    const auto h = getHeight();

    auto top = findColour (10001);
    // An all-zero colour counts as not set, and the gradient then starts from colour 10020.
    if (top.getARGB() == 0)
        top = findColour (10020);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, findColour (10000), 0.0f, (float) h, false));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);

    g.setColour (findColour (10006));
    g.setFont (15.0f);
    // Text starts right of the square picture. In a row 150 high the headline takes y 4 to 50 and
    // the body y 54 to 146.
    g.drawText (item.getProperty ("headline").toString(), h + 8, 4, w - h - 24, h / 3 - 4, juce::Justification::centredLeft, true);
    g.setFont (12.5f);
    g.drawFittedText (item.getProperty ("body").toString(), h + 8, h / 3 + 4, w - h - 24, 2 * h / 3 - 8, juce::Justification::topLeft, 5);
}
