#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

/** Describes candidate plug-in files for the known plug-in list's directory scan.

    Loading a plug-in that has never been described can crash the process that loads it, so
    the standalone program hands each candidate to a worker process (see PluginScannerWorker):
    a worker that dies takes only itself down, the candidate is reported as failed and the
    next candidate gets a new worker. Plug-in builds have no application object and no
    program of their own to start, so they describe candidates in their own process.

    Worker messages: the request is two zero-terminated UTF-8 texts (the format's name, then
    the file or identifier); the answer is the UTF-8 XML text of one "LIST" element holding a
    plug-in description element per type found.
*/
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** Where candidates are described; automatic means in a worker process exactly when the
        process has an application object (the standalone program). */
    enum class Mode
    {
        automatic,
        inProcess,
        outOfProcess
    };

    CustomPluginScanner();
    ~CustomPluginScanner() override;

    /** True when the candidate was handled (even when it holds no plug-in); false when it
        crashed the worker, which makes the known list record it as failed. Blocks the calling
        scan thread until the worker answers, goes away or the scan is asked to stop. */
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** Ends the worker process, if one is running. */
    void scanFinished() override;

    /** Settings, read at each candidate. */
    void setMode (Mode newMode);
    Mode getMode() const;
    /** The program started as the worker; by default the running executable. */
    void setWorkerExecutable (const juce::File& executable);
    juce::File getWorkerExecutable() const;

    /** How many worker processes this scanner has started so far. */
    int getNumWorkersLaunched() const noexcept { return numWorkersLaunched.load(); }

    /** The command-line identifier that turns the program into a worker. */
    static constexpr const char* workerCommandLineId = "BwScanner";

    /** The directory scan's dead-man's-pedal file: "RecentlyCrashedPluginsList" in "Settings". */
    static juce::File getRecentlyCrashedPluginsFile();

    static juce::MemoryBlock createRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);
    /** False for an empty block; missing texts read as empty. */
    static bool readRequest (const juce::MemoryBlock& request, juce::String& formatName, juce::String& fileOrIdentifier);
    static juce::MemoryBlock createAnswer (const juce::OwnedArray<juce::PluginDescription>& types);
    /** The answer's "LIST" element, or null when the block holds no such XML. */
    static std::unique_ptr<juce::XmlElement> readAnswer (const juce::MemoryBlock& answer);
    /** The descriptions of a "LIST" element; children that do not read as one are skipped. */
    static void addDescriptionsFromAnswer (const juce::XmlElement& list, juce::OwnedArray<juce::PluginDescription>& result);

    /** The coordinator side of the link to one worker process; its callbacks arrive on the
        link's own threads and only hand the news to the scanner. */
    class Superprocess : public juce::ChildProcessCoordinator
    {
    public:
        explicit Superprocess (CustomPluginScanner& owner);
        ~Superprocess() override;

        void handleMessageFromWorker (const juce::MemoryBlock& message) override;
        void handleConnectionLost() override;

    private:
        CustomPluginScanner& scanner;

        JUCE_DECLARE_NON_COPYABLE (Superprocess)
    };

private:
    bool shouldScanOutOfProcess() const;
    bool scanInWorker (juce::AudioPluginFormat& format,
                       juce::OwnedArray<juce::PluginDescription>& result,
                       const juce::String& fileOrIdentifier);
    bool launchWorker();

    mutable std::mutex settingsLock;
    Mode mode = Mode::automatic;
    juce::File workerExecutable;

    // Several scan threads may share one scanner, while one worker serves one request at a time.
    std::mutex scanLock;

    // Between the scan thread and the link's threads.
    std::mutex answerLock;
    std::condition_variable answerCondition;
    std::unique_ptr<juce::XmlElement> answer;
    bool answerArrived = false;
    bool connectionLost = false;

    std::atomic<int> numWorkersLaunched { 0 };

    // Last, so it goes first: its callbacks use the members above.
    std::unique_ptr<Superprocess> coordinator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};
