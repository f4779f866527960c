/*
 * Shows the library's scan folders in an editable list and hands the edited list back when the
 * button is clicked. The click also starts a timer that repaints the panel until the library
 * reports that it is no longer scanning, so the veil painted over the children comes and goes with
 * the scan. The window holds the shared state that the panel's library reference depends on, and
 * the installed opener creates it on request.
 */
#include "ui/library/ScanForAudioWindow.h"

#include "core/shared/MySharedData.h"
#include "online/LibraryManager.h"
#include "parameters/ProgramLook.h"

namespace
{
constexpr int backgroundColourId = 10000;
constexpr int selectedRowColourId = 10001;
constexpr int titleColourId = 10005;
constexpr int headingColourId = 10006;
constexpr int titleBarPixels = 20;
constexpr int rowInset = 4;

// Takes the colour from the program's default look when there is one, and otherwise asks the
// component for the same id.
juce::Colour palette (const juce::Component& component, int colourId)
{
    if (const auto* look = ProgramLook::findDefault())
        return look->getPaletteColour (colourId);
    return component.findColour (colourId);
}
} // namespace

//==============================================================================
juce::Font ScanFolderList::getRowFont (int height)
{
    return juce::Font ((float) height * 0.7f).withHorizontalScale (0.9f);
}

// Gives the whole path when it fits, otherwise the longest tail that fits behind the dots. The
// room is the width paintListBoxItem draws into, so the two must change together: a row 200 pixels
// wide leaves 194.
juce::String ScanFolderList::getRowText (int row, int width, int height) const
{
    const auto full = getPath()[row].getFullPathName();
    const auto font = getRowFont (height);
    const auto room = (float) (width - rowInset - 2);
    if (font.getStringWidthFloat (full) <= room)
        return full;
    // Folders of one parent differ at their ends: cut from the front.
    const juce::String lead ("...");
    // Dropping one more character each time makes the first text that fits also the longest. When
    // not even the last character fits, the dots stand alone.
    for (int start = 1; start < full.length(); ++start)
        if (const auto text = lead + full.substring (start); font.getStringWidthFloat (text) <= room)
            return text;
    return lead;
}

void ScanFolderList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));
    g.setColour (findColour (juce::ListBox::textColourId));
    g.setFont (getRowFont (height));
    // The last argument turns off JUCE's own ellipsis, which would cut the end that getRowText has
    // just kept.
    g.drawText (getRowText (row, width, height), rowInset, 0, width - rowInset - 2, height, juce::Justification::centredLeft, false);
}

juce::String ScanFolderList::getTooltipForRow (int row)
{
    return getPath()[row].getFullPathName();
}

//==============================================================================
ScanForAudioUI::ScanForAudioUI (LibraryManager& owner)
    : library (owner)
{
    addAndMakeVisible (scanButton);
    addAndMakeVisible (folderList);
    juce::FileSearchPath folders;
    for (const auto& path : library.getScanFolders())
        folders.add (juce::File (path));
    folderList.setPath (folders);
    folderList.setColour (juce::TextEditor::highlightColourId, palette (*this, selectedRowColourId));
    scanButton.addListener (this);
    setSize (defaultWidth, defaultHeight);
}

ScanForAudioUI::~ScanForAudioUI()
{
    stopTimer();
    scanButton.removeListener (this);
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setColour (palette (*this, headingColourId).withAlpha (0.7f));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Folders to Scan", 10, 10, getWidth() - 20, 15, juce::Justification::centred, true);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    // Runs after the children are painted, so the veil covers the list and the button too.
    if (! library.isScanning())
        return;
    g.fillAll (juce::Colours::black.withAlpha (0.66f));
    g.setColour (juce::Colours::white);
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, true);
}

void ScanForAudioUI::resized()
{
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button*)
{
    juce::StringArray folders;
    const auto path = folderList.getPath();
    for (int i = 0; i < path.getNumPaths(); ++i)
        folders.add (path[i].getFullPathName());
    library.setScanFolders (folders);
    startTimer (repaintMs);
    repaint();
}

void ScanForAudioUI::timerCallback()
{
    // The repaint comes before the test so that the tick which finds the scan over still clears
    // the veil.
    repaint();
    if (! library.isScanning())
        stopTimer();
}

//==============================================================================
ScanForAudioWindow::ScanForAudioWindow (std::shared_ptr<MySharedData> shared)
    : juce::DocumentWindow ("Scan for Audio", juce::Colours::black, juce::DocumentWindow::closeButton, true)
    , sharedData (std::move (shared))
{
    setBackgroundColour (palette (*this, backgroundColourId));
    setColour (juce::DocumentWindow::textColourId, palette (*this, titleColourId));
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleBarPixels);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    // The panel sets its own size in its constructor and the window fits itself to it, so getWidth
    // and getHeight below already hold the fitted size that the 20 pixels are added to.
    setContentOwned (new ScanForAudioUI (sharedData->getLibraryManager()), true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
}

ScanForAudioWindow::~ScanForAudioWindow()
{
    // The panel refers to the library inside the shared state. The sharedData member is released
    // before the base class destructor runs, so the panel has to be deleted here, while that
    // reference is still held.
    clearContentComponent();
}

// The safe pointer turns null if the window is deleted before the callback runs, and deleting null
// does nothing.
void ScanForAudioWindow::closeButtonPressed()
{
    // Not from inside the button's own click: the window goes on the next turn of the loop.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<ScanForAudioWindow> (this)]
                                     { delete window.getComponent(); });
}

void ScanForAudioWindow::installOpener()
{
    LibraryManager::setScanWindowOpener ([] (LibraryManager& library)
                                         {
                                             // A window is opened only for the library that
                                             // belongs to the existing shared state, since that
                                             // state is what the window keeps alive.
                                             auto shared = MySharedData::getExisting();
                                             if (shared == nullptr || &shared->getLibraryManager() != &library)
                                                 return;
                                             if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
                                                 return;
                                             // No pointer is kept here: closeButtonPressed deletes
                                             // the window.
                                             new ScanForAudioWindow (std::move (shared)); });
}
