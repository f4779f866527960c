#include "ui/shell/OpenFileDialog.h"

namespace
{
int browserFlags (bool foldersToo)
{
    return juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
           | (foldersToo ? juce::FileBrowserComponent::canSelectDirectories : 0);
}
} // namespace

OpenFileDialog::OpenFileDialog (const juce::String& title, const juce::String& patterns, bool foldersToo,
                                const juce::File& startFolder, EditorRegistry::FileChosen chosenToCall)
    : filter (patterns, "*", "files")
    , browser (browserFlags (foldersToo), startFolder, &filter, nullptr)
    , chosen (std::make_shared<EditorRegistry::FileChosen> (std::move (chosenToCall)))
{
    // The browser's one text field of its own is the name field; its Enter is taken over
    // only for a typed file, everything else goes on as the browser does it.
    for (auto* child : browser.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            nameField = field;
    if (nameField != nullptr)
        nameField->onReturnKey = [this, otherwise = nameField->onReturnKey]
        { openTypedPath (otherwise); };

    box = std::make_unique<juce::FileChooserDialogBox> (title, juce::String(), browser, false, juce::Colours::black);
    box->centreWithDefaultSize (nullptr);

    // The box may outlive neither the dialog nor be answered twice: the choice travels in a
    // shared slot that the destructor empties.
    auto slot = chosen;
    box->enterModalState (true, juce::ModalCallbackFunction::create ([slot, this] (int result)
                                                                     {
                                                                         if (slot == nullptr || ! *slot)
                                                                             return;
                                                                         auto call = std::exchange (*slot, nullptr);
                                                                         box->setVisible (false);
                                                                         call (result != 0 ? browser.getSelectedFile (0) : juce::File()); }),
                          false);
}

OpenFileDialog::~OpenFileDialog()
{
    *chosen = nullptr;
    box.reset();
}

juce::File OpenFileDialog::startFolderFrom (const juce::var& saved)
{
    // A saved text is read as a path only when it is an absolute one.
    const auto text = saved.toString();
    if (text.isNotEmpty() && juce::File::isAbsolutePath (text) && juce::File (text).isDirectory())
        return juce::File (text);

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (music.isDirectory())
        return music;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void OpenFileDialog::openTypedPath (const std::function<void()>& otherwise)
{
    auto typed = nameField->getText().trim().unquoted();
    if (typed.startsWithChar ('~'))
        typed = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + typed.substring (1);

    const auto file = browser.getRoot().getChildFile (typed);
    if (typed.isNotEmpty() && file.existsAsFile() && browser.isFileSuitable (file))
    {
        // As a double click on it would: the dialog box answers with the browser's selection,
        // which is the typed path read from the current folder.
        nameField->setText (file.getFullPathName(), false);
        browser.fileDoubleClicked (file);
        return;
    }

    if (otherwise)
        otherwise();
}
