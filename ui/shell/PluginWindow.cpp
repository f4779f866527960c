/*
 * Opens, finds and closes the desktop windows that show processors' editors. showFor looks through
 * the static list for a window of the same processor and kind before it makes one, and the
 * destructor takes the window out of that list again. The list holds bare pointers and owns
 * nothing, so a window lives until closeButtonPressed or one of the closing methods deletes it.
 */
#include "ui/shell/PluginWindow.h"

#include "core/processor/InternalPlugin.h"
#include "ui/shell/WindowLists.h"

namespace
{
juce::Array<PluginWindow*> windows;

juce::AudioProcessorEditor* createEditorFor (juce::AudioProcessor& processor)
{
    if (! processor.hasEditor())
        return nullptr;
    // A nested built-in effect shows its panel in the plain frame, without the palette and
    // extras of its own editor; anything else gets its editor only while it has no active one.
    if (auto* internal = dynamic_cast<InternalPlugin*> (&processor); internal != nullptr && ! internal->isMasterProcessor())
        return internal->InternalPlugin::createEditor();
    // Null here does not stop the window from opening: showFor falls back to the generic editor.
    if (processor.getActiveEditor() != nullptr)
        return nullptr;
    return processor.createEditorIfNeeded();
}
} // namespace

PluginWindow::PluginWindow (juce::AudioProcessorEditor* editor, juce::AudioProcessor* p, bool isGenericEditor)
    : juce::DocumentWindow (editor->getName(), juce::Colour (0xff000000),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , processor (p)
    , generic (isGenericEditor)
{
    // Read before the window owns the editor, since it may resize its content from then on; a 400
    // by 300 editor asks for a 410 by 310 window.
    const auto editorWidth = editor->getWidth();
    const auto editorHeight = editor->getHeight();
    setTitleBarHeight (titleBarHeight);
    setContentOwned (editor, true);
    setVisible (true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    centreWithSize (editorWidth + frameMargin, editorHeight + frameMargin);
    toFront (true);
}

PluginWindow::~PluginWindow()
{
    // The processor must still exist here: it has to let go of its active editor before
    // clearContentComponent deletes that editor.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        processor->editorBeingDeleted (editor);
    WindowLists::remove (windows, this);
    clearContentComponent();
}

const juce::Array<PluginWindow*>& PluginWindow::openWindows() noexcept
{
    return windows;
}

PluginWindow* PluginWindow::showFor (juce::AudioProcessor* processor, bool useGenericEditor)
{
    if (processor == nullptr)
        return nullptr;

    for (int i = windows.size(); --i >= 0;)
    {
        auto* w = windows.getUnchecked (i);
        if (w->processor == processor && w->generic == useGenericEditor)
        {
            w->toFront (true);
            return w;
        }
    }

    juce::AudioProcessorEditor* editor = useGenericEditor ? nullptr : createEditorFor (*processor);
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*processor);
    editor->setName (processor->getName());

    auto* window = new PluginWindow (editor, processor, useGenericEditor);
    windows.add (window);
    return window;
}

void PluginWindow::closeWindowsFor (juce::AudioProcessor* processor)
{
    WindowLists::runLocked ([processor]
                            {
                                // Each deletion shortens the list through the destructor, so the
                                // walk goes backwards and checks the index again in case more than
                                // one entry went.
                                for (int i = windows.size(); --i >= 0;)
                                    if (i < windows.size() && windows.getUnchecked (i)->processor == processor)
                                        delete windows.getUnchecked (i); });
}

void PluginWindow::closeAllWindows()
{
    WindowLists::runLocked ([]
                            {
                                for (int i = windows.size(); --i >= 0;)
                                    if (i < windows.size())
                                        delete windows.getUnchecked (i); });
}

void PluginWindow::closeButtonPressed()
{
    // Nothing may touch the window after this.
    delete this;
}
