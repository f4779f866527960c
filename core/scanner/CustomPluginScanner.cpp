#include "core/scanner/CustomPluginScanner.h"

#include "core/shared/SharedConstants.h"

#include <chrono>
#include <thread>

namespace
{
constexpr auto waitSlice = std::chrono::milliseconds (50);
} // namespace

//==============================================================================
CustomPluginScanner::CustomPluginScanner()
    : workerExecutable (juce::File::getSpecialLocation (juce::File::currentExecutableFile))
{
}

CustomPluginScanner::~CustomPluginScanner()
{
    coordinator.reset();
}

void CustomPluginScanner::setMode (Mode newMode)
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    mode = newMode;
}

CustomPluginScanner::Mode CustomPluginScanner::getMode() const
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    return mode;
}

void CustomPluginScanner::setWorkerExecutable (const juce::File& executable)
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    workerExecutable = executable;
}

juce::File CustomPluginScanner::getWorkerExecutable() const
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    return workerExecutable;
}

juce::File CustomPluginScanner::getRecentlyCrashedPluginsFile()
{
    return SharedConstants::settingsFolder().getChildFile ("RecentlyCrashedPluginsList");
}

bool CustomPluginScanner::shouldScanOutOfProcess() const
{
    switch (getMode())
    {
        case Mode::inProcess:       return false;
        case Mode::outOfProcess:    return true;
        case Mode::automatic:       break;
    }

    return juce::JUCEApplicationBase::getInstance() != nullptr;
}

//==============================================================================
bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (shouldScanOutOfProcess())
        return scanInWorker (format, result, fileOrIdentifier);

    {
        const std::lock_guard<std::mutex> lock (scanLock);
        coordinator.reset();
    }

    format.findAllTypesForFile (result, fileOrIdentifier);
    return true;
}

void CustomPluginScanner::scanFinished()
{
    const std::lock_guard<std::mutex> lock (scanLock);
    coordinator.reset();
}

bool CustomPluginScanner::launchWorker()
{
    coordinator = std::make_unique<Superprocess> (*this);

    // Cleared before the launch: a worker that dies at once must still be noticed.
    {
        const std::lock_guard<std::mutex> lock (answerLock);
        connectionLost = false;
        answerArrived = false;
        answer.reset();
    }

    const auto executable = getWorkerExecutable();

    // The framework would wait for a connection from a program that never started.
    if (executable.existsAsFile())
    {
        ++numWorkersLaunched;

        if (coordinator->launchWorkerProcess (executable, workerCommandLineId, 0, 0))
            return true;
    }

    coordinator.reset();
    return false;
}

bool CustomPluginScanner::scanInWorker (juce::AudioPluginFormat& format,
                                        juce::OwnedArray<juce::PluginDescription>& result,
                                        const juce::String& fileOrIdentifier)
{
    std::unique_lock<std::mutex> scanGuard (scanLock, std::defer_lock);

    while (! scanGuard.try_lock())
    {
        if (shouldExit())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (coordinator != nullptr)
    {
        const std::lock_guard<std::mutex> lock (answerLock);

        // The worker went away after answering the previous candidate: this one gets a new
        // worker rather than the blame.
        if (connectionLost)
            coordinator.reset();
    }

    // A worker that cannot be started or reached says nothing about the candidate: it is
    // reported as finding nothing this time, not recorded as failed for good. A worker that
    // served earlier candidates may have gone quietly, so the candidate gets one fresh try.
    for (;;)
    {
        const auto freshWorker = coordinator == nullptr;

        if (freshWorker && ! launchWorker())
            return true;

        // Cleared before sending, so an answer that arrives at once is not thrown away.
        {
            const std::lock_guard<std::mutex> lock (answerLock);
            answerArrived = false;
            answer.reset();
        }

        if (coordinator->sendMessageToWorker (createRequest (format.getName(), fileOrIdentifier)))
            break;

        coordinator.reset();

        if (freshWorker)
            return true;
    }

    std::unique_ptr<juce::XmlElement> received;

    {
        std::unique_lock<std::mutex> lock (answerLock);

        while (! answerArrived)
        {
            if (shouldExit())
            {
                lock.unlock();
                coordinator.reset();
                return true;
            }

            answerCondition.wait_for (lock, waitSlice);
        }

        if (connectionLost)
        {
            lock.unlock();
            coordinator.reset();
            return false;
        }

        received = std::move (answer);
    }

    // Not a "LIST": the worker does not speak this protocol; nothing is found and the next
    // candidate gets a new worker.
    if (received == nullptr)
    {
        coordinator.reset();
        return true;
    }

    addDescriptionsFromAnswer (*received, result);
    return true;
}

//==============================================================================
juce::MemoryBlock CustomPluginScanner::createRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::MemoryBlock block;

    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (formatName);
        stream.writeString (fileOrIdentifier);
    }

    return block;
}

bool CustomPluginScanner::readRequest (const juce::MemoryBlock& request, juce::String& formatName, juce::String& fileOrIdentifier)
{
    if (request.isEmpty())
        return false;

    juce::MemoryInputStream stream (request, false);
    formatName = stream.readString();
    fileOrIdentifier = stream.readString();
    return true;
}

juce::MemoryBlock CustomPluginScanner::createAnswer (const juce::OwnedArray<juce::PluginDescription>& types)
{
    juce::XmlElement list ("LIST");

    for (auto* type : types)
        if (type != nullptr)
            list.addChildElement (type->createXml().release());

    const auto text = list.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

std::unique_ptr<juce::XmlElement> CustomPluginScanner::readAnswer (const juce::MemoryBlock& answerBlock)
{
    auto xml = juce::parseXML (answerBlock.toString());

    if (xml == nullptr || ! xml->hasTagName ("LIST"))
        return {};

    return xml;
}

void CustomPluginScanner::addDescriptionsFromAnswer (const juce::XmlElement& list, juce::OwnedArray<juce::PluginDescription>& result)
{
    for (auto* child : list.getChildIterator())
    {
        auto description = std::make_unique<juce::PluginDescription>();

        if (description->loadFromXml (*child))
            result.add (description.release());
    }
}

//==============================================================================
CustomPluginScanner::Superprocess::Superprocess (CustomPluginScanner& owner)
    : scanner (owner)
{
}

CustomPluginScanner::Superprocess::~Superprocess()
{
    // Ends the link while this object's callbacks can still be called.
    killWorkerProcess();
}

void CustomPluginScanner::Superprocess::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto parsed = readAnswer (message);

    {
        const std::lock_guard<std::mutex> lock (scanner.answerLock);
        scanner.answer = std::move (parsed);
        scanner.answerArrived = true;
        // Under the lock: once it is released the scan thread may delete this object.
        scanner.answerCondition.notify_all();
    }
}

void CustomPluginScanner::Superprocess::handleConnectionLost()
{
    {
        const std::lock_guard<std::mutex> lock (scanner.answerLock);
        scanner.answer.reset();
        scanner.answerArrived = true;
        scanner.connectionLost = true;
        scanner.answerCondition.notify_all();
    }
}
