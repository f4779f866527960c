/*
 * Connects the engine's hooks to the UI's windows, rows, menus and editors. The lambdas handed
 * over here do their work when the engine calls them, so the engine side needs no knowledge of the
 * UI classes. State kept between calls is limited to the folder last opened from, held in a static
 * and, where there is one, in a settings tree.
 */
#include "ui/shell/UiFactories.h"

#include "core/chain/EffectsHost.h"
#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "parameters/MidiLearner.h"
#include "parameters/ProgramLook.h"
#include "sampler/SamplePlayer.h"
#include "ui/effect_editors/EffectPanelRegistry.h"
#include "ui/library/ScanForAudioWindow.h"
#include "ui/modulation/BlankModUI.h"
#include "ui/modulation/ModEditors.h"
#include "ui/sampler/SamplerPanels.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/ControlsContainer.h"
#include "ui/shell/DisplayWindow.h"
#include "ui/shell/EffectRowUI.h"
#include "ui/shell/OpenFileDialog.h"
#include "ui/shell/PluginWindow.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/WindowLists.h"
#include "ui/store/PresetBrowserLayout.h"
#include "ui/turntable/TurntablePanels.h"
#include "ui/widgets/StyleSheet.h"

void registerUiFactories()
{
    DisplayWindow::installNoticeSink();
    ProgramLook::setFactory ([]
                             { return std::make_unique<StyleSheet>(); });

    // The steps are applied before the editor is returned, so the caller receives a finished
    // frame. Nothing here keeps the raw pointer.
    EditorRegistry::setFramer ([] (InternalPlugin& processor, juce::Component* panel,
                                   const EditorRegistry::FrameSteps& steps) -> juce::AudioProcessorEditor*
                               {
                                   auto* editor = new AP_Editor (panel, &processor);
                                   editor->applySteps (steps);
                                   return editor; });
    // The hooks go by position: close, reset, show. The first two take the same argument, so
    // swapping them would still compile.
    EditorRegistry::setWindowHooks ([] (juce::AudioProcessor* p)
                                    { PluginWindow::closeWindowsFor (p); },
                                    [] (juce::AudioProcessor* p)
                                    { EffectRowUI::resetRowsFor (p); },
                                    [] (juce::AudioProcessor* p, bool generic)
                                    { PluginWindow::showFor (p, generic); });
    EditorRegistry::setShutDownHooks (
        [] (juce::AudioProcessor* p)
        {
            // A processor may go away on another thread, while windows may be deleted only under
            // the message manager's lock. The cast gives null for a processor that is no
            // InternalPlugin, and the call is still made with it.
            WindowLists::runLocked ([p]
                                    { SettingsWindow::deleteWindowsFor (dynamic_cast<InternalPlugin*> (p)); });
        },
        []
        { PluginWindow::closeAllWindows(); });
    EditorRegistry::setFileOpener (
        [] (const juce::String& title, const juce::String& patterns, bool foldersToo,
            EditorRegistry::FileChosen chosen) -> std::unique_ptr<EditorRegistry::OpenDialog>
        {
            // The folder opened from last is kept in the settings of the program (or of the
            // focused processor in a host), so the next dialog, and the next start, begin there;
            // with neither, for the rest of the run.
            static juce::String folderThisRun;
            auto shared = MySharedData::getInstance();
            const auto name = shared->getCurrentSettingsName();
            auto settings = name.isNotEmpty() ? shared->getSettings (name) : juce::ValueTree();
            // An invalid tree has no properties, so without settings the choice falls to the
            // folder of this run.
            const auto saved = settings.hasProperty (OpenFileDialog::lastFolderKey) ? settings.getProperty (OpenFileDialog::lastFolderKey)
                                                                                    : juce::var (folderThisRun);
            // The captured tree is a handle on the same shared data, so writing to it later
            // reaches the settings themselves. The lambda is mutable because setProperty is not
            // const.
            return std::make_unique<OpenFileDialog> (title, patterns, foldersToo, OpenFileDialog::startFolderFrom (saved),
                                                     [settings, chosen] (const juce::File& file) mutable
                                                     {
                                                         if (file != juce::File())
                                                         {
                                                             // Picking /music/kicks/a.wav stores /music/kicks;
                                                             // picking the folder /music/kicks stores that folder
                                                             // itself.
                                                             folderThisRun = (file.isDirectory() ? file : file.getParentDirectory()).getFullPathName();
                                                             if (settings.isValid())
                                                                 settings.setProperty (OpenFileDialog::lastFolderKey, folderThisRun, nullptr);
                                                         }
                                                         // Runs for an empty file too, which leaves the
                                                         // remembered folder as it was. It comes last, so a
                                                         // dialog opened from within the callback already
                                                         // starts in the new folder.
                                                         chosen (file); });
        });
    EditorRegistry::setRackRowMaker ([] (EffectsHost& host, int slotIndex) -> juce::Component*
                                     {
                                         // A negative index asks for the host's controls instead
                                         // of a slot's row, so it must be caught before getSlot.
                                         if (slotIndex < 0)
                                             return new ControlsContainer (&host);
                                         return new EffectRowUI (host.getSlot (slotIndex)); });
    registerEffectPanels();
    registerSamplerPanels();
    registerTurntablePanels();
    ScanForAudioWindow::installOpener();
    SamplePlayer::onBrowseOnline = [] (SamplePlayer& player)
    { new Screen (new SettingsWindow (player.getName() + " Clips", new PresetBrowserLayout (&player), 1.25f, &player)); };

    // The call returns at once and the choice arrives later through the callback, with 0 when the
    // menu is dismissed.
    MidiLearner::setMenuShower ([] (juce::PopupMenu menu, juce::Component* target, std::function<void (int)> chosen)
                                { menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), std::move (chosen)); });

    AutoMod::setEditorMaker (&createModulatorEditor);
}
