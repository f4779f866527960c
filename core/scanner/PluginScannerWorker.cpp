/*
 * Turns the process into a scan worker and answers its coordinator's requests.
 * startScannerWorkerIfRequested connects and parks the worker in a slot that lives until
 * shut-down; each message is then read, described on the message thread and sent back as one XML
 * answer. The requestLock keeps requests one at a time, and the stopping flag ends waits when the
 * link or the worker goes.
 */
#include "core/scanner/PluginScannerWorker.h"

#include "core/scanner/CustomPluginScanner.h"

#include <chrono>
#include <future>

namespace
{
// Keeps the process's worker until the framework's shut-down, while the message manager exists.
struct WorkerSlot : public juce::DeletedAtShutdown
{
    ~WorkerSlot() override
    {
        if (instance == this)
            instance = nullptr;
    }

    std::unique_ptr<PluginScannerWorker> worker;

    static WorkerSlot* instance;
};

WorkerSlot* WorkerSlot::instance = nullptr;
} // namespace

//==============================================================================
PluginScannerWorker::PluginScannerWorker()
    : formats (std::make_shared<FormatList>())
{
    formats->add (new juce::VST3PluginFormat());
   #if JUCE_PLUGINHOST_VST
    formats->add (new juce::VSTPluginFormat());
   #endif
}

PluginScannerWorker::~PluginScannerWorker()
{
    // The link outlives this class's members; a request in progress gives up and no later
    // one touches them.
    stopping = true;
    const std::lock_guard<std::mutex> lock (requestLock);
}

juce::MemoryBlock PluginScannerWorker::describe (FormatList& formatList, const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formatList)
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
            break;
        }
    }

    return CustomPluginScanner::createAnswer (found);
}

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    const std::lock_guard<std::mutex> lock (requestLock);

    juce::String formatName, fileOrIdentifier;

    if (stopping || ! CustomPluginScanner::readRequest (message, formatName, fileOrIdentifier))
        return;

    juce::MemoryBlock answer;

    // On the message thread the work is done directly: queuing a job there and then waiting for it
    // would block the thread that has to run it.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        answer = describe (*formats, formatName, fileOrIdentifier);
    }
    else
    {
        // Shared by the waiting thread and the queued job, so the job can still deliver its value
        // after the wait was given up.
        auto promise = std::make_shared<std::promise<juce::MemoryBlock>>();
        auto result = promise->get_future();

        if (! juce::MessageManager::callAsync ([promise, list = formats, formatName, fileOrIdentifier]
                                               {
                                                   promise->set_value (describe (*list, formatName, fileOrIdentifier));
                                               }))
            return;

        // A job that never runs because the message loop has quit must not hold this thread.
        while (result.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
            if (stopping)
                return;

        answer = result.get();
    }

    sendMessageToCoordinator (answer);
}

void PluginScannerWorker::handleConnectionLost()
{
    // Set before quitting, so a request thread waiting for its job leaves the wait within about 50
    // ms.
    stopping = true;
    juce::JUCEApplicationBase::quit();
}

//==============================================================================
bool startScannerWorkerIfRequested (const juce::String& commandLine)
{
    auto worker = std::make_unique<PluginScannerWorker>();

    // On a normal start the identifier is absent from the command line, and the unused worker is
    // destroyed on return.
    if (! worker->initialiseFromCommandLine (commandLine, CustomPluginScanner::workerCommandLineId, 0))
        return false;

    if (WorkerSlot::instance == nullptr)
        WorkerSlot::instance = new WorkerSlot();

    WorkerSlot::instance->worker = std::move (worker);
    return true;
}
