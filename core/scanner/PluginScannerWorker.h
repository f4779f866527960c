#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

/** The worker side of out-of-process plug-in scanning: a second process of the standalone
    program that describes the candidates its coordinator (CustomPluginScanner) sends, one at
    a time, so that a plug-in crashing while it loads takes down only this process.

    Requests arrive on the link's thread; every format call runs on the message thread, as
    plug-in loading expects. The process ends when its coordinator goes away.
*/
class PluginScannerWorker : public juce::ChildProcessWorker
{
public:
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    using FormatList = juce::OwnedArray<juce::AudioPluginFormat>;

    /** Describes one candidate with the format of that name; an unknown name finds nothing. */
    static juce::MemoryBlock describe (FormatList& formats, const juce::String& formatName, const juce::String& fileOrIdentifier);

private:
    // Shared with scan jobs still queued on the message thread when the worker goes.
    std::shared_ptr<FormatList> formats;
    std::mutex requestLock;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerWorker)
};

/** The standalone program's first call at start: when the command line carries the scanner
    worker identifier, the process connects to its coordinator and becomes a worker. True
    means the process is a worker: skip the normal start and keep running the message loop
    until the worker quits it. */
bool startScannerWorkerIfRequested (const juce::String& commandLine);
