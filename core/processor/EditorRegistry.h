#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <typeindex>

class EffectsHost;
class InternalPlugin;

/** Who makes the processors' panels, editor frames and editor windows.

    The engine asks for them by the usual names (createPanel, createEditor...); what makes
    them lives in the UI, which fills this registry on the message thread before the first
    processor is made. A processor type without a panel of its own gets the generic panel;
    without the UI (the engine's own tests) there is neither, and processors have no editor.
*/
namespace EditorRegistry
{
using PanelMaker = std::function<juce::Component*(InternalPlugin&)>;

/** What a processor changes on its frame once the frame is built. */
struct FrameSteps
{
    /** The tempo strip at the right of the bar (the instrument). */
    bool showMetronome = false;
    /** The modulator row open from the start. */
    bool automationToolsOn = false;
    bool hideAutomationTools = false;
    /** A child of the panel, by component name, that moves into the bar's centre list. */
    juce::String centreItemName;
    /** No size limit and no fixed aspect ratio until the frame's next layout. */
    bool unconstrained = false;
};

using Framer = std::function<juce::AudioProcessorEditor*(InternalPlugin&, juce::Component* panel, const FrameSteps&)>;
using ProcessorHook = std::function<void (juce::AudioProcessor*)>;
using WindowOpener = std::function<void (juce::AudioProcessor*, bool useGenericEditor)>;

/** A dialog the UI opened; it stays open while this lives. */
struct OpenDialog
{
    virtual ~OpenDialog() = default;
};
using FileChosen = std::function<void (const juce::File& chosen)>;
using FileOpener = std::function<std::unique_ptr<OpenDialog> (const juce::String& title, const juce::String& patterns,
                                                              bool foldersToo, FileChosen chosen)>;

/** The maker of a processor type's panel, or of another of its parts (a graph...) by name. */
void setPanelMaker (std::type_index processorType, PanelMaker maker, const std::string& part = {});
void setGenericPanel (PanelMaker maker);
void setFramer (Framer framer);
void setWindowHooks (ProcessorHook closeWindowsFor, ProcessorHook resetRowsFor, WindowOpener showWindowFor);
void setFileOpener (FileOpener opener);
/** What a processor's shut-down closes, while its members still live: the settings windows
    whose content works on it, and (the master) every editor window of the process. */
void setShutDownHooks (ProcessorHook deleteSettingsWindowsFor, std::function<void()> closeAllWindows);
/** A rack row of a chain: for slot index -1 the chain's own row, else the slot's. */
using RackRowMaker = std::function<juce::Component*(EffectsHost&, int slotIndex)>;
void setRackRowMaker (RackRowMaker maker);
/** The row the UI makes (owned by the caller), or nullptr without the UI. */
juce::Component* createRackRow (EffectsHost& host, int slotIndex);

/** Forgets everything registered (a UI being unloaded, tests). */
void clear();

/** The panel registered for the processor type, keyed by the static type passed in. */
template <typename Processor, typename Maker>
void registerPanel (Maker maker, const std::string& part = {})
{
    setPanelMaker (
        typeid (Processor), [maker] (InternalPlugin& p) -> juce::Component*
        { return maker (static_cast<Processor&> (p)); },
        part);
}

/** True once the UI has given a frame, so processors can have editors. */
bool hasEditors();

juce::Component* createPanelFor (std::type_index processorType, InternalPlugin& processor, const std::string& part);

/** The panel for a processor of this (static) type: its registered panel, else the generic
    one, else none. Owned by the caller. */
template <typename Processor>
juce::Component* createPanel (Processor& processor)
{
    return createPanelFor (typeid (Processor), processor, {});
}

/** A named part of the processor's panel registered for this type; none otherwise. */
template <typename Processor>
juce::Component* createPart (Processor& processor, const std::string& part)
{
    return createPanelFor (typeid (Processor), processor, part);
}

/** The editor frame around the panel, which it takes over; without the UI nullptr, and the
    panel is deleted. */
juce::AudioProcessorEditor* frame (InternalPlugin& processor, juce::Component* panel, const FrameSteps& steps = {});

/** The windows and rack rows that show a processor; without the UI they do nothing. */
void closeWindowsFor (juce::AudioProcessor* processor);
void resetRowsFor (juce::AudioProcessor* processor);
void showWindowFor (juce::AudioProcessor* processor, bool useGenericEditor);
void deleteSettingsWindowsFor (juce::AudioProcessor* processor);
void closeAllWindows();

/** Message thread: asks the user, asynchronously, for a file (or a folder too) to open;
    chosen gets it, or an empty File when cancelled. Without the UI nothing opens, chosen is
    never called and the result is null. */
std::unique_ptr<OpenDialog> chooseFileToOpen (const juce::String& title, const juce::String& patterns, bool foldersToo,
                                              FileChosen chosen);
} // namespace EditorRegistry
