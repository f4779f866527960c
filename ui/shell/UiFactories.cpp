#include "ui/shell/UiFactories.h"

#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "parameters/ProgramLook.h"
#include "ui/effect_editors/EffectPanelRegistry.h"
#include "ui/modulation/BlankModUI.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/DisplayWindow.h"
#include "ui/shell/EffectRowUI.h"
#include "ui/shell/PluginWindow.h"
#include "ui/widgets/StyleSheet.h"

void registerUiFactories()
{
    DisplayWindow::installNoticeSink();
    ProgramLook::setFactory ([]
                             { return std::make_unique<StyleSheet>(); });

    EditorRegistry::setFramer ([] (InternalPlugin& processor, juce::Component* panel) -> juce::AudioProcessorEditor*
                               { return new AP_Editor (panel, &processor); });
    EditorRegistry::setWindowHooks ([] (juce::AudioProcessor* p)
                                    { PluginWindow::closeWindowsFor (p); },
                                    [] (juce::AudioProcessor* p)
                                    { EffectRowUI::resetRowsFor (p); },
                                    [] (juce::AudioProcessor* p, bool generic)
                                    { PluginWindow::showFor (p, generic); });
    registerEffectPanels();

    AutoMod::setEditorMaker ([] (AutoMod& modulator) -> juce::Component*
                             { return new BlankModUI (&modulator); });
}
