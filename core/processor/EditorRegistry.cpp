/*
 * Stores the functions that build panels, frames, rows and dialogs, and calls them on request for
 * code that does not know who supplied them. Setters move a function into one process-wide
 * Registry under its mutex; the request functions copy it out under the same mutex and call the
 * copy after the lock is released. A function that was never set is empty, so a request then
 * returns null or does nothing. Setting a function again replaces the earlier one, and clear
 * empties them all.
 */
#include "core/processor/EditorRegistry.h"

#include <map>
#include <mutex>

namespace
{
struct Registry
{
    // Guards the members below; it is not recursive, so a stored function that asks the registry
    // again must not be called while it is held.
    std::mutex lock;
    // Keyed by processor type and part name; the empty part name stands for the whole panel.
    std::map<std::pair<std::type_index, std::string>, EditorRegistry::PanelMaker> panels;
    EditorRegistry::PanelMaker genericPanel;
    EditorRegistry::Framer framer;
    EditorRegistry::ProcessorHook closeWindows, resetRows, deleteSettingsWindows;
    std::function<void()> closeAll;
    EditorRegistry::WindowOpener showWindow;
    EditorRegistry::FileOpener fileOpener;
    EditorRegistry::RackRowMaker rackRowMaker;
};

Registry& registry()
{
    // Built on the first call, so code that registers during static initialisation finds it ready;
    // C++ makes that first call thread-safe.
    static Registry r;
    return r;
}

// Copied out, so a maker may ask the registry again.
template <typename Member>
auto copyOf (Member Registry::*member)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    // The auto return type is a value, so the copy is made before the guard unlocks.
    return r.*member;
}
} // namespace

namespace EditorRegistry
{
void setPanelMaker (std::type_index processorType, PanelMaker maker, const std::string& part)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.panels[{ processorType, part }] = std::move (maker);
}

void setGenericPanel (PanelMaker maker)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.genericPanel = std::move (maker);
}

void setFramer (Framer framer)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.framer = std::move (framer);
}

void setWindowHooks (ProcessorHook closeWindowsFor, ProcessorHook resetRowsFor, WindowOpener showWindowFor)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.closeWindows = std::move (closeWindowsFor);
    r.resetRows = std::move (resetRowsFor);
    r.showWindow = std::move (showWindowFor);
}

void setFileOpener (FileOpener opener)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.fileOpener = std::move (opener);
}

void setRackRowMaker (RackRowMaker maker)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.rackRowMaker = std::move (maker);
}

juce::Component* createRackRow (EffectsHost& host, int slotIndex)
{
    if (auto maker = copyOf (&Registry::rackRowMaker))
        return maker (host, slotIndex);
    return nullptr;
}

void clear()
{
    // A function copied out before this still runs to its end; only later requests find nothing.
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.panels.clear();
    r.genericPanel = {};
    r.framer = {};
    r.closeWindows = {};
    r.resetRows = {};
    r.showWindow = {};
    r.fileOpener = {};
    r.deleteSettingsWindows = {};
    r.closeAll = {};
    r.rackRowMaker = {};
}

bool hasEditors()
{
    return copyOf (&Registry::framer) != nullptr;
}

juce::Component* createPanelFor (std::type_index processorType, InternalPlugin& processor, const std::string& part)
{
    PanelMaker maker;
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> sl (r.lock);
        // An unregistered type with an empty part gets the generic panel. An unregistered named
        // part, say "graph", leaves maker empty and gives null, so a caller never receives a whole
        // panel in place of a part.
        const auto found = r.panels.find ({ processorType, part });
        if (found != r.panels.end())
            maker = found->second;
        else if (part.empty())
            maker = r.genericPanel;
    }
    return maker ? maker (processor) : nullptr;
}

juce::AudioProcessorEditor* frame (InternalPlugin& processor, juce::Component* panel, const FrameSteps& steps)
{
    // Takes ownership first, so the panel is deleted when there is no framer; release runs only on
    // the branch that calls one.
    std::unique_ptr<juce::Component> owned (panel);
    const auto framer = copyOf (&Registry::framer);
    return framer ? framer (processor, owned.release(), steps) : nullptr;
}

void setShutDownHooks (ProcessorHook deleteSettingsWindowsFor, std::function<void()> closeAllWindows)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.deleteSettingsWindows = std::move (deleteSettingsWindowsFor);
    r.closeAll = std::move (closeAllWindows);
}

void deleteSettingsWindowsFor (juce::AudioProcessor* processor)
{
    if (const auto hook = copyOf (&Registry::deleteSettingsWindows))
        hook (processor);
}

void closeAllWindows()
{
    if (const auto hook = copyOf (&Registry::closeAll))
        hook();
}

void closeWindowsFor (juce::AudioProcessor* processor)
{
    if (const auto hook = copyOf (&Registry::closeWindows))
        hook (processor);
}

void resetRowsFor (juce::AudioProcessor* processor)
{
    if (const auto hook = copyOf (&Registry::resetRows))
        hook (processor);
}

void showWindowFor (juce::AudioProcessor* processor, bool useGenericEditor)
{
    if (const auto hook = copyOf (&Registry::showWindow))
        hook (processor, useGenericEditor);
}

std::unique_ptr<OpenDialog> chooseFileToOpen (const juce::String& title, const juce::String& patterns, bool foldersToo,
                                              FileChosen chosen)
{
    if (const auto opener = copyOf (&Registry::fileOpener))
        return opener (title, patterns, foldersToo, std::move (chosen));
    return nullptr;
}
} // namespace EditorRegistry
