/*
 * Tests plug-in scanning through a separate worker process, from the byte messages up to whole
 * scans driven by JUCE's directory scanner. The message tests build requests and answers in memory
 * and read them back, without starting a process. The scan tests give a recording scanner to a
 * plug-in list, scan on a pool thread while the test thread pumps messages, and then check the
 * list, its blacklist, the failed files and the number of workers launched. They share one
 * crash-list file on disk, so it is deleted before and after each of them.
 */
#include "core/scanner/CustomPluginScanner.h"
#include "core/scanner/PluginScannerWorker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace
{
const juce::String gainPlugin (TAMBERLO_TEST_GAIN_VST3);
const juce::String crashPlugin (TAMBERLO_TEST_CRASH_VST3);
const juce::File workerProgram (TAMBERLO_SCANNER_WORKER);

// Far above a normal scan; only there so that a hang fails the test instead of stalling the run.
constexpr int scanLimitMs = 60000;

// Notes, per candidate it is asked about, whether the dead-man's-pedal file named it then.
class RecordingScanner : public CustomPluginScanner
{
public:
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override
    {
        {
            // The pool thread writes the record and the test thread reads it. The inner block ends
            // the lock before the base class scans, so a slow or hanging plug-in never keeps
            // getRecord() waiting.
            const std::lock_guard<std::mutex> lock (recordLock);
            // The file has to be read before the base call, because the directory scanner names a
            // candidate there only while it is being scanned. If a file is scanned twice, the
            // later reading replaces the earlier one.
            const auto pedal = juce::StringArray::fromLines (getRecentlyCrashedPluginsFile().loadFileAsString());
            inPedalWhenAsked[fileOrIdentifier] = pedal.contains (fileOrIdentifier);
        }

        return CustomPluginScanner::findPluginTypesFor (format, result, fileOrIdentifier);
    }

    std::map<juce::String, bool> getRecord()
    {
        const std::lock_guard<std::mutex> lock (recordLock);
        return inPedalWhenAsked;
    }

private:
    std::mutex recordLock;
    std::map<juce::String, bool> inPedalWhenAsked;
};

class PluginScannerThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<RecordingScanner>();
        // The list takes ownership below, so this plain pointer is kept for the tests and stays
        // valid as long as the list keeps this scanner.
        scanner = owned.get();
        scanner->setMode (CustomPluginScanner::Mode::outOfProcess);
        scanner->setWorkerExecutable (workerProgram);
        list.setCustomScanner (std::move (owned));

        // The same path goes to the directory scanner in scan() and is read by RecordingScanner,
        // so both look at one file.
        pedalFile = CustomPluginScanner::getRecentlyCrashedPluginsFile();
        ASSERT_TRUE (pedalFile.getParentDirectory().createDirectory());
        pedalFile.deleteFile();
    }

    void TearDown() override
    {
        pedalFile.deleteFile();
    }

    // Scans the files on a pool thread, as the plug-in list window does, last file first,
    // while this thread runs the message loop for the link's callbacks. The scan is
    // cancelled once cancelWhen holds.
    void scan (const juce::StringArray& files, std::function<bool()> cancelWhen = [] { return false; })
    {
        // The constructor blacklists whatever the crash-list file names at that moment, so a test
        // that needs a leftover entry must write it before calling scan(). The search path is
        // empty because the files are set explicitly on the next line.
        juce::PluginDirectoryScanner directoryScanner (list, format, {}, false, pedalFile);
        directoryScanner.setFilesOrIdentifiersToScan (files);

        // Declared before the pool, as is the directory scanner: the job holds references to both,
        // and locals are destroyed in reverse order.
        std::atomic<bool> done { false };
        juce::ThreadPool pool (1);
        pool.addJob ([&]
                     {
                         juce::String name;
                         // The exit flag is looked at only between files here, so a cancel during
                         // a file also depends on the scanner returning. Passing false makes files
                         // already in the list get scanned again.
                         while (! juce::ThreadPoolJob::getCurrentThreadPoolJob()->shouldExit()
                                && directoryScanner.scanNextFile (false, name))
                         {
                         }
                         done = true;
                     });

        // Either a finished scan or a cancel request counts as settled; only the time limit makes
        // this false.
        const auto settled = tamberlo::test::pumpUntil ([&] { return done.load() || cancelWhen(); }, scanLimitMs);
        EXPECT_TRUE (settled) << "the scan did not finish";
        // Asks a job that is still running to exit and waits up to ten seconds for it. After a
        // normal finish there is nothing left to stop.
        pool.removeAllJobs (true, 10000);
        EXPECT_TRUE (done.load()) << "the scan did not stop when asked";

        // Read only after the job has been stopped, since the pool thread fills this list while
        // scanning.
        failedFiles = directoryScanner.getFailedFiles();
    }

    juce::Array<juce::PluginDescription> typesOf (const juce::String& file) const
    {
        juce::Array<juce::PluginDescription> found;
        for (const auto& type : list.getTypes())
            if (type.fileOrIdentifier == file)
                found.add (type);
        return found;
    }

    bool blacklistedInSavedList (const juce::String& file) const
    {
        // Looks at the XML form rather than the list in memory, to show that a blacklisting would
        // survive saving.
        const auto xml = list.createXml();
        for (auto* entry : xml->getChildWithTagNameIterator ("BLACKLISTED"))
            if (entry->getStringAttribute ("id") == file)
                return true;
        return false;
    }

    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
    RecordingScanner* scanner = nullptr;
    juce::File pedalFile;
    juce::StringArray failedFiles;
};
} // namespace

TEST (PluginScannerMessages, RequestIsTwoZeroTerminatedUtf8Texts)
{
    struct Case
    {
        const char* format;
        const char* file;
    };

    // Plain ASCII, a path whose UTF-8 bytes outnumber its characters, and an empty file name. The
    // literal is split before the "e" because a hex escape would otherwise take that letter in as
    // another digit.
    const Case cases[] = {
        { "VST3", "/usr/lib/vst3/Some Plugin.vst3" },
        { "VST", "/home/u/Gr\xc3\xbc\xc3\x9f" "e/\xe6\x97\xa5\xe6\x9c\xac.so" },
        { "VST3", "" },
    };

    for (const auto& c : cases)
    {
        const auto format = juce::String::fromUTF8 (c.format);
        const auto file = juce::String::fromUTF8 (c.file);
        const auto request = CustomPluginScanner::createRequest (format, file);

        const auto formatBytes = std::strlen (c.format), fileBytes = std::strlen (c.file);
        // Sizes count bytes, not characters: "VST3" with an empty file gives 4 + 1 + 0 + 1 = 6.
        ASSERT_EQ (request.getSize(), formatBytes + 1 + fileBytes + 1) << c.file;
        const auto* bytes = static_cast<const char*> (request.getData());
        // The extra byte in each comparison covers the terminating zero. With "VST3" the second
        // text starts at offset 5.
        EXPECT_EQ (std::memcmp (bytes, c.format, formatBytes + 1), 0) << c.file;
        EXPECT_EQ (std::memcmp (bytes + formatBytes + 1, c.file, fileBytes + 1), 0) << c.file;

        juce::String readFormat, readFile;
        ASSERT_TRUE (CustomPluginScanner::readRequest (request, readFormat, readFile));
        EXPECT_EQ (readFormat, format);
        EXPECT_EQ (readFile, file);
    }

    juce::String readFormat, readFile;
    EXPECT_FALSE (CustomPluginScanner::readRequest ({}, readFormat, readFile));
}

TEST (PluginScannerMessages, AnswerIsListOfDescriptions)
{
    juce::OwnedArray<juce::PluginDescription> types;
    for (const auto* name : { "First", "Zwe\xc3\xaf" })
    {
        auto* d = types.add (new juce::PluginDescription());
        d->name = juce::String::fromUTF8 (name);
        d->descriptiveName = d->name + " effect";
        d->pluginFormatName = "VST3";
        d->category = "Fx";
        d->manufacturerName = "Maker";
        d->version = "1.2.3";
        d->fileOrIdentifier = "/plugins/Both.vst3";
        // The size is taken after the add, so the ids are 1 and 2. Both descriptions name the same
        // file, and the id is what keeps isDuplicateOf() from matching the wrong one.
        d->uniqueId = (int) types.size();
        d->deprecatedUid = 77;
        d->numInputChannels = 2;
        d->numOutputChannels = 2;
    }

    const auto answer = CustomPluginScanner::createAnswer (types);
    ASSERT_FALSE (answer.isEmpty());
    EXPECT_NE (static_cast<const char*> (answer.getData())[answer.getSize() - 1], '\0') << "no terminating zero";

    const auto list = CustomPluginScanner::readAnswer (answer);
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (list->hasTagName ("LIST"));

    juce::OwnedArray<juce::PluginDescription> read;
    CustomPluginScanner::addDescriptionsFromAnswer (*list, read);
    ASSERT_EQ (read.size(), types.size());
    for (int i = 0; i < types.size(); ++i)
    {
        EXPECT_TRUE (read[i]->isDuplicateOf (*types[i]));
        EXPECT_EQ (read[i]->name, types[i]->name);
        EXPECT_EQ (read[i]->manufacturerName, types[i]->manufacturerName);
        EXPECT_EQ (read[i]->pluginFormatName, types[i]->pluginFormatName);
        EXPECT_EQ (read[i]->numInputChannels, 2);
    }
}

TEST (PluginScannerMessages, EmptyForeignAndBrokenAnswers)
{
    // Finding nothing is still a valid answer, a list without children, and must stay distinct
    // from the null returned for an unreadable one.
    const auto empty = CustomPluginScanner::readAnswer (CustomPluginScanner::createAnswer ({}));
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->getNumChildElements(), 0);

    for (const auto* text : { "<OTHER/>", "not xml at all", "" })
        EXPECT_EQ (CustomPluginScanner::readAnswer (juce::MemoryBlock (text, std::strlen (text))), nullptr) << text;

    juce::PluginDescription good;
    good.name = "Good";
    good.pluginFormatName = "VST3";
    good.fileOrIdentifier = "/a.vst3";

    juce::XmlElement list ("LIST");
    // The foreign element comes first, so the reader has to skip it and carry on to reach the good
    // one.
    list.createNewChildElement ("SOMETHING")->setAttribute ("name", "Bad");
    list.addChildElement (good.createXml().release());

    juce::OwnedArray<juce::PluginDescription> read;
    CustomPluginScanner::addDescriptionsFromAnswer (list, read);
    ASSERT_EQ (read.size(), 1);
    EXPECT_EQ (read[0]->name, "Good");
}

TEST (PluginScannerWorkerDescribe, UnknownFormatNameFindsNothing)
{
    PluginScannerWorker::FormatList formats;
    formats.add (new juce::VST3PluginFormat());

    // The file is a real plug-in, so the empty result comes from the format name, which matches
    // nothing in the list.
    const auto list = CustomPluginScanner::readAnswer (PluginScannerWorker::describe (formats, "AudioUnit", gainPlugin));
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getNumChildElements(), 0);
}

TEST (PluginScannerWorkerStart, CommandLineWithoutWorkerIdentifierStartsNoWorker)
{
    // In turn: nothing, the bare option, the option with nothing after the colon, a different
    // option, and the name without dashes.
    for (const auto* commandLine : { "", "--BwScanner", "--BwScanner:", "--Other:p1234", "BwScanner" })
        EXPECT_FALSE (startScannerWorkerIfRequested (commandLine)) << commandLine;
}

TEST_F (PluginScannerThreadsTest, DescribesPluginInWorkerAndKeepsOneWorkerForTheScan)
{
    scan ({ gainPlugin, gainPlugin, gainPlugin });

    const auto types = typesOf (gainPlugin);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, "TestGain");
    EXPECT_EQ (types[0].manufacturerName, "Tamberlo Tests");
    EXPECT_EQ (types[0].pluginFormatName, "VST3");
    EXPECT_FALSE (types[0].isInstrument);
    EXPECT_EQ (types[0].numInputChannels, 2);
    EXPECT_EQ (types[0].numOutputChannels, 2);

    // Three requests were made for the same file, so a count of one means the worker was reused.
    EXPECT_EQ (scanner->getNumWorkersLaunched(), 1);
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
    EXPECT_TRUE (failedFiles.isEmpty());
}

TEST_F (PluginScannerThreadsTest, CrashingPluginIsBlacklistedAndNextFileGetsNewWorker)
{
    // Scanned last to first: the crashing plug-in goes first.
    scan ({ gainPlugin, crashPlugin });

    EXPECT_TRUE (list.getBlacklistedFiles().contains (crashPlugin));
    EXPECT_TRUE (blacklistedInSavedList (crashPlugin));
    EXPECT_TRUE (typesOf (crashPlugin).isEmpty());

    const auto record = scanner->getRecord();
    // Asserted first because at() throws when the key is absent.
    ASSERT_EQ (record.count (crashPlugin), 1u);
    EXPECT_TRUE (record.at (crashPlugin)) << "not in RecentlyCrashedPluginsList while it was scanned";

    const auto types = typesOf (gainPlugin);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, "TestGain");
    EXPECT_FALSE (list.getBlacklistedFiles().contains (gainPlugin));
    // The first worker went down with the crashing plug-in; the second was started for the file
    // after it.
    EXPECT_EQ (scanner->getNumWorkersLaunched(), 2);
}

TEST_F (PluginScannerThreadsTest, PluginLeftInCrashListFromEarlierRunIsBlacklistedUnscanned)
{
    ASSERT_TRUE (pedalFile.replaceWithText (crashPlugin));

    scan ({ gainPlugin, crashPlugin });

    EXPECT_TRUE (list.getBlacklistedFiles().contains (crashPlugin));
    // The record gets an entry on every call to the scanner, so no entry means the list turned the
    // file away beforehand.
    EXPECT_EQ (scanner->getRecord().count (crashPlugin), 0u) << "a crashed plug-in was handed to a worker again";
    EXPECT_EQ (typesOf (gainPlugin).size(), 1);
    EXPECT_EQ (scanner->getNumWorkersLaunched(), 1);
}

TEST_F (PluginScannerThreadsTest, WorkerThatCannotStartFindsNothingButBlamesNoPlugin)
{
    scanner->setWorkerExecutable (juce::File (workerProgram.getFullPathName() + "-missing"));

    scan ({ gainPlugin });

    EXPECT_TRUE (typesOf (gainPlugin).isEmpty());
    // The file counts as failed but stays off the blacklist, so a later scan can still try it.
    EXPECT_TRUE (failedFiles.contains (gainPlugin));
    EXPECT_FALSE (list.getBlacklistedFiles().contains (gainPlugin));
}

TEST_F (PluginScannerThreadsTest, CancellingWhileWorkerHangsStopsTheScanWithoutBlame)
{
    ::setenv ("TAMBERLO_SCANNER_WORKER_SILENT", "1", 1);

    const auto start = juce::Time::getMillisecondCounter();
    scan ({ gainPlugin }, [&]
          {
              // Waits for the launch as well as the half second, so that the cancel arrives with a
              // worker already running. The unsigned subtraction stays correct if the counter
              // wraps.
              return scanner->getNumWorkersLaunched() == 1 && juce::Time::getMillisecondCounter() - start > 500;
          });

    ::unsetenv ("TAMBERLO_SCANNER_WORKER_SILENT");

    // Still one: cancelling must not lead to a replacement worker.
    EXPECT_EQ (scanner->getNumWorkersLaunched(), 1);
    EXPECT_TRUE (typesOf (gainPlugin).isEmpty());
    EXPECT_FALSE (list.getBlacklistedFiles().contains (gainPlugin));
}
