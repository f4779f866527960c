#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LibraryManager;
class MySharedData;

/** The scan window's folder list. A folder too long for its row keeps its end, which tells
    one folder from its neighbours, with "..." in front; the row's tooltip is the whole path. */
class ScanFolderList : public juce::FileSearchPathListComponent
{
public:
    /** The text row `row` shows in a row of this width. */
    juce::String getRowText (int row, int width, int height) const;
    static juce::Font getRowFont (int height);

    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getTooltipForRow (int row) override;
};

/** The folder list and the "Scan" button of the scan window. While the library's scanner
    runs, a veil with "scanning" lies over it. */
class ScanForAudioUI : public juce::Component,
                       private juce::Button::Listener,
                       private juce::Timer
{
public:
    static constexpr int defaultWidth = 350;
    static constexpr int defaultHeight = 420;
    static constexpr int repaintMs = 100;

    explicit ScanForAudioUI (LibraryManager& library);
    ~ScanForAudioUI() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    ScanFolderList& getFolderList() noexcept { return folderList; }
    juce::TextButton& getScanButton() noexcept { return scanButton; }
    bool isWatchingScan() const noexcept { return isTimerRunning(); }

private:
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    LibraryManager& library;
    ScanFolderList folderList;
    juce::TextButton scanButton { "Scan" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

/** "Scan for Audio": a window that owns itself and goes when its close button is pressed.
    It keeps the shared state, and with it the library, alive while it is open. */
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    explicit ScanForAudioWindow (std::shared_ptr<MySharedData> shared);
    ~ScanForAudioWindow() override;

    void closeButtonPressed() override;

    /** The opener the library calls: a window on the shared library, when there is a display. */
    static void installOpener();

private:
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
