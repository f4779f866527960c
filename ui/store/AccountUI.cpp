/*
 * Shows one page at a time beside a column of tabs. A click is turned into a row index, which is
 * clamped, stored and announced by a change message; the window answers by running resized(),
 * which both lays out the window and puts the selected page in the view. Captions, tabs and pages
 * share that index, so their orders must agree.
 */
#include "ui/store/AccountUI.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/store/NewsList.h"
#include "ui/store/UpdatePanel.h"
#include "ui/store/UserProfileLayout.h"

namespace AccountUIImpl
{
const char* const captions[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };
} // namespace AccountUIImpl

void AccountUI::SectionSelector::setSelectedIndex (int index)
{
    selected = juce::jlimit (0, numTabs - 1, index);
    repaint();
    // The message is delivered asynchronously, so the page changes after this call has returned,
    // not inside it.
    sendChangeMessage();
}

int AccountUI::SectionSelector::tabAt (int y) const
{
    // Integer division can leave a remainder under the last row: a height of 352 gives rows of
    // 117, and y = 351 gives 351 / 117 = 3, which the clamp below turns into tab 2.
    const auto rowHeight = getHeight() / numTabs;
    if (getHeight() < minimumHeight || rowHeight <= 0)
        return -1;
    return juce::jlimit (0, numTabs - 1, y / rowHeight);
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    const auto tab = tabAt (e.y);
    if (tab >= 0)
        setSelectedIndex (tab);
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    g.setFont (17.0f);
    const auto rowHeight = getHeight() / numTabs;
    for (int i = 0; i < numTabs; ++i)
    {
        const auto y = i * rowHeight;
        if (i == selected)
        {
            g.setColour (findColour (10020).withAlpha (0.5f));
            g.fillRect (4, y, getWidth(), rowHeight);
            g.setColour (findColour (10005));
            g.drawLine (4.0f, (float) y, 4.0f, (float) (y + rowHeight), 10.0f);
        }
        else
        {
            // Dimmed, so the selected caption stands out however bright its colour is.
            g.setColour (findColour (10006).withMultipliedAlpha (0.5f));
        }
        g.drawText (AccountUIImpl::captions[i], 24, y, getWidth(), rowHeight, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
AccountUI::AccountUI (InternalPlugin* processorToUse)
    : processor (processorToUse)
{
    addAndMakeVisible (tabs);
    // Pages go in by caption order, because the tab index picks from this array.
    pages.add (new UserProfileLayout (processor != nullptr ? processor->getName() : juce::String()));
    pages.add (new NewsList());
    // The program's own row says the version that runs.
    if (processor != nullptr)
        UpdatePanel::recordInstalledVersion (sharedData->getUserData(), processor->getName(), processor->getVersionNumber());
    pages.add (new UpdatePanel (sharedData->getUserData()));
    addAndMakeVisible (view);
    view.setScrollBarsShown (true, false, false, false);
    tabs.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
    resized();
}

AccountUI::~AccountUI()
{
    tabs.removeChangeListener (this);
    // The view shows a page it does not own: it lets go before the pages go.
    view.setViewedComponent (nullptr, false);
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
    tabs.repaint();
}

void AccountUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10000));
}

void AccountUI::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    tabs.setBounds (20, 50, 200, juce::jmax (0, h - 70));
    view.setBounds (250, 40, juce::jmax (0, w - 260), juce::jmax (0, h - 50));

    const auto vw = view.getWidth();
    const auto vh = view.getHeight();
    for (int i = 0; i < pages.size(); ++i)
    {
        auto* page = pages[i];
        if (i != tabs.getSelectedIndex())
        {
            page->setVisible (false);
            continue;
        }
        // The false leaves deletion to the page array, which would otherwise delete the page a
        // second time.
        if (view.getViewedComponent() != page)
            view.setViewedComponent (page, false);
        // The view scrolls only vertically: a wider page is narrowed to what it shows.
        const auto fit = vw - (page->getHeight() > vh ? view.getScrollBarThickness() : 0);
        if (page->getWidth() > fit && fit > 0)
            page->setSize (fit, page->getHeight());
        // A page without a size takes the whole view; another keeps its size and is centred where
        // it is smaller. At the default window size the view is 380 by 372, so a 300 by 200 page
        // lands at (40, 86).
        const auto pw = page->getWidth();
        const auto ph = page->getHeight();
        if (pw == 0 || ph == 0)
            page->setBounds (0, 0, vw, vh);
        else
            page->setBounds (pw < vw ? (vw - pw) / 2 : 0, ph < vh ? (vh - ph) / 2 : 0, pw, ph);
        page->setVisible (true);
    }
}
