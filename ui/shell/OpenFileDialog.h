#pragma once

#include "core/processor/EditorRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The dialog in which the user picks a file to open (a clip to load, an impulse): the
    framework's file browser in its dialog box, starting in the folder the user opened from
    last (at first the user's music folder, else the home folder). A path typed into the name
    field opens that file on Enter when it is one the dialog accepts; a folder typed there is
    gone into, as before. The choice (or an empty file when cancelled) is handed on once.
    Message thread only; destroying the dialog closes it without a choice.
*/
class OpenFileDialog : public EditorRegistry::OpenDialog
{
public:
    /** The settings key of the last folder opened from. */
    static constexpr const char* lastFolderKey = "lastOpenFolder";

    OpenFileDialog (const juce::String& title, const juce::String& patterns, bool foldersToo,
                    const juce::File& startFolder, EditorRegistry::FileChosen chosen);
    ~OpenFileDialog() override;

    /** The folder to start in: the saved one where it still is a folder, else the music
        folder where there is one, else home. */
    static juce::File startFolderFrom (const juce::var& saved);

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    juce::FileChooserDialogBox& getBox() noexcept { return *box; }
    /** The browser's name field, where a path is typed. */
    juce::TextEditor* getNameField() const noexcept { return nameField; }

private:
    void openTypedPath (const std::function<void()>& otherwise);

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    std::unique_ptr<juce::FileChooserDialogBox> box;
    juce::TextEditor* nameField = nullptr;
    std::shared_ptr<EditorRegistry::FileChosen> chosen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenFileDialog)
};
