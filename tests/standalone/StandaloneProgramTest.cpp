#include "core/scanner/CustomPluginScanner.h"
#include "core/shared/SharedConstants.h"
#include "support/MessagePump.h"
#include "support/PreviewClips.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using namespace tamberlo::test;

const juce::File sourceTree (TAMBERLO_SOURCE_DIR);
const juce::File standaloneProgram (TAMBERLO_STANDALONE_PROGRAM);
const juce::String gainPlugin (TAMBERLO_TEST_GAIN_VST3);
const juce::String crashPlugin (TAMBERLO_TEST_CRASH_VST3);

// Far above what each step takes; only there so that a hang fails instead of stalling the run.
// The start runs the install check and the build's up-to-date check first, which a loaded
// machine can stretch past half a minute; so can it the quit under the sanitizers (the session
// written, every thread joined).
constexpr int windowLimitMs = 120000;
constexpr int exitLimitMs = 120000;
constexpr int scanLimitMs = 60000;

// A loopback port that nothing listens on: bound, read, and closed again.
int closedLoopbackPort()
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    int port = 0;
    if (bind (s, (sockaddr*) &address, sizeof (address)) == 0 && getsockname (s, (sockaddr*) &address, &length) == 0)
        port = ntohs (address.sin_port);
    close (s);
    return port;
}

// Starts a program with exactly the given environment, its output into a log file.
pid_t spawnWithEnvironment (const juce::StringArray& arguments, const juce::StringArray& environment, const juce::File& logFile)
{
    std::vector<std::string> argumentTexts, environmentTexts;
    for (const auto& a : arguments)
        argumentTexts.push_back (a.toStdString());
    for (const auto& e : environment)
        environmentTexts.push_back (e.toStdString());

    std::vector<char*> argv, envp;
    for (auto& a : argumentTexts)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : environmentTexts)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np (&actions, sourceTree.getFullPathName().toRawUTF8());

    // A group of its own, so that the script and whatever it starts can be ended together.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    pid_t pid = -1;
    if (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// Ends a spawned group that is still running when the test leaves, so a failed step cannot
// leave the program starting up on the display that the next test watches.
struct SpawnedGroup
{
    ~SpawnedGroup()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0)
        {
            kill (-pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

// The exit status once the child has ended within the limit; -1 while it still runs, -2 when
// it is no child of this process (any more).
int waitForExit (pid_t pid, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    int status = 0;
    for (;;)
    {
        const auto result = waitpid (pid, &status, WNOHANG);
        if (result == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        if (result < 0)
            return -2;
        if (juce::Time::getMillisecondCounter() > end)
            return -1;
        juce::Thread::sleep (20);
    }
}

bool isRunning (pid_t pid)
{
    int status = 0;
    return waitpid (pid, &status, WNOHANG) == 0;
}

// Every file below a folder with its size and modification time.
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        files[f.getRelativePathFrom (folder)] = juce::String (f.getSize()) + " " + juce::String (f.getLastModificationTime().toMilliseconds());
    return files;
}

// The children of this process that are scanner workers.
juce::Array<pid_t> scannerWorkerChildren()
{
    juce::Array<pid_t> workers;
    const auto marker = juce::String ("--") + CustomPluginScanner::workerCommandLineId + ":";
    for (const auto& line : juce::StringArray::fromLines (runAndRead ({ "ps", "-o", "pid=,args=", "--ppid", juce::String (getpid()) })))
        if (line.contains (marker))
            workers.add ((pid_t) line.trim().getIntValue());
    return workers;
}

juce::StringArray windowIds()
{
    juce::StringArray ids;
    for (const auto& w : XvfbDisplay::get().listTopLevelWindows())
        ids.add (w.id);
    return ids;
}
} // namespace

namespace
{
const juce::String sessionPath (".config/Application Support/Brasswick Software/Settings/Tamberlo.session");

juce::ValueTree savedSession (const juce::File& session)
{
    juce::MemoryBlock bytes;
    if (! session.loadFileAsData (bytes))
        return {};
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

juce::var savedHostValue (const juce::File& session, const juce::Identifier& name)
{
    return savedSession (session).getChildWithName ("hostValues").getProperty (name);
}

// The first tree below `tree` that the test picks, searched depth first.
juce::ValueTree findBelow (const juce::ValueTree& tree, const std::function<bool (const juce::ValueTree&)>& pick)
{
    for (const auto& child : tree)
    {
        if (pick (child))
            return child;
        if (auto found = findBelow (child, pick); found.isValid())
            return found;
    }
    return {};
}

// What the saved session says the user built: a player's clip and the points of the first
// scratch curve.
bool savedClip (const juce::File& session, const juce::String& path)
{
    return findBelow (savedSession (session), [&] (const juce::ValueTree& t)
                      { return t.hasType ("samplePlayer") && t["path"].toString() == path; })
        .isValid();
}

int savedFirstCurvePoints (const juce::File& session)
{
    const auto curve = findBelow (savedSession (session), [] (const juce::ValueTree& t)
                                  { return t.hasType ("Scratch0") && t.hasProperty ("windowLength"); });
    return curve.isValid() ? curve.getNumChildren() : -1;
}

// What the program is started with: the home folder, this display, and a service address on
// which nothing answers.
juce::StringArray programEnvironment (const juce::File& home)
{
    return {
        "HOME=" + home.getFullPathName(),
        "PATH=" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"),
        "DISPLAY=" + XvfbDisplay::get().getName(),
        juce::String ("TAMBERLO_SERVICE_ADDRESS=http://127.0.0.1:") + juce::String (closedLoopbackPort()) + "/API/",
    };
}

// A top-level window that was not there before, once it shows.
TopLevelWindow waitForNewWindow (const juce::StringArray& existing, const juce::String& name = {}, int limitMs = windowLimitMs)
{
    TopLevelWindow shown;
    pumpUntil ([&]
               {
                   for (const auto& w : XvfbDisplay::get().listTopLevelWindows())
                       if (! existing.contains (w.id) && w.width > 1 && (name.isEmpty() || w.name == name))
                           shown = w;
                   return shown.id.isNotEmpty(); },
               limitMs);
    return shown;
}

// Where a window's top-left corner is on the screen.
juce::Point<int> windowOrigin (const juce::String& id)
{
    juce::StringPairArray values;
    for (const auto& line : juce::StringArray::fromLines (runAndRead ({ "xdotool", "getwindowgeometry", "--shell", id })))
        values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    return { values["X"].getIntValue(), values["Y"].getIntValue() };
}

// A point of the main window as laid out at its first size, 728 x 621, wherever it now is.
juce::Point<int> onMainWindow (const TopLevelWindow& window, int x, int y)
{
    return windowOrigin (window.id) + juce::Point<int> (juce::roundToInt (x * window.width / 728.0), juce::roundToInt (y * window.height / 621.0));
}

juce::StringArray mouseTo (juce::Point<int> p)
{
    return { "mousemove", juce::String (p.x), juce::String (p.y) };
}

// Clicks of a mouse button at a point of the screen.
void clickAt (juce::Point<int> p, int button, int times = 1)
{
    juce::StringArray command { "xdotool" };
    command.addArray (mouseTo (p));
    command.addArray ({ "click", "--repeat", juce::String (times), "--delay", "80", juce::String (button) });
    runAndRead (command);
}

// The program's main window once it shows, or none when the program ended or the limit passed.
TopLevelWindow waitForMainWindow (pid_t pid, const juce::StringArray& existing)
{
    TopLevelWindow mainWindow;
    pumpUntil ([&]
               {
                   // The program's own small helper windows may carry its name too: the main
                   // window is the largest of them.
                   for (const auto& w : XvfbDisplay::get().listTopLevelWindows())
                       if (w.name == "Tamberlo" && ! existing.contains (w.id)
                           && (mainWindow.id.isEmpty() || w.width * w.height > mainWindow.width * mainWindow.height))
                           mainWindow = w;
                   return (mainWindow.width >= 500 && mainWindow.height >= 200) || ! isRunning (pid); },
               windowLimitMs);
    return mainWindow;
}
} // namespace

TEST (StandaloneProgram, RunScriptOpensMainWindowAndDeleteWindowEndsItCleanly)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (standaloneProgram.existsAsFile()) << "the release standalone program is not built";

    const auto home = juce::File::createTempFile ("-newcomer");
    ASSERT_TRUE (home.createDirectory());
    const auto logFile = home.getSiblingFile (home.getFileName() + ".log");
    const auto environment = programEnvironment (home);

    const auto existing = windowIds();
    const auto pid = spawnWithEnvironment ({ sourceTree.getChildFile ("scripts/run.sh").getFullPathName() }, environment, logFile);
    ASSERT_GT (pid, 0);
    const SpawnedGroup group { pid };

    const auto mainWindow = waitForMainWindow (pid, existing);
    ASSERT_TRUE (mainWindow.id.isNotEmpty()) << "no window \"Tamberlo\"; output:\n"
                                             << logFile.loadFileAsString();
    EXPECT_GE (mainWindow.width, 500);
    EXPECT_GE (mainWindow.height, 200);

    // It has to stay up, not merely show a window on its way down.
    juce::Thread::sleep (5000);
    ASSERT_TRUE (isRunning (pid)) << logFile.loadFileAsString();

    EXPECT_TRUE (runAndRead ({ TAMBERLO_DELETE_WINDOW_PROGRAM, mainWindow.id }).contains ("sent"));
    const auto status = waitForExit (pid, exitLimitMs);
    EXPECT_EQ (status, 0) << logFile.loadFileAsString();

    const auto config = home.getChildFile (".config");
    EXPECT_TRUE (config.getChildFile ("Application Support/Brasswick Software/Settings/Tamberlo.settings").existsAsFile());
    EXPECT_FALSE (config.getChildFile ("Tamberlo.settings").exists()) << "the framework's own wrapper ran";

    home.deleteRecursively();
    logFile.deleteFile();
}

// Ended by the system (a logout, a shutdown, `kill`), it ends as its close button ends it: through
// its own quit, which saves the session and the device state, and with status 0.
TEST (StandaloneProgram, ATerminationSignalEndsItAsTheCloseButtonDoes)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (standaloneProgram.existsAsFile()) << "the release standalone program is not built";

    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (strsignal (signal));
        const auto home = juce::File::createTempFile ("-signalled");
        ASSERT_TRUE (home.createDirectory());
        const auto logFile = home.getSiblingFile (home.getFileName() + ".log");
        const auto session = home.getChildFile (sessionPath);

        const auto existing = windowIds();
        const auto pid = spawnWithEnvironment ({ standaloneProgram.getFullPathName() }, programEnvironment (home), logFile);
        ASSERT_GT (pid, 0);
        const SpawnedGroup group { pid };
        ASSERT_TRUE (waitForMainWindow (pid, existing).id.isNotEmpty()) << logFile.loadFileAsString();

        kill (pid, signal);
        EXPECT_EQ (waitForExit (pid, exitLimitMs), 0) << logFile.loadFileAsString();
        EXPECT_TRUE (session.existsAsFile()) << "no session written on the way out";

        home.deleteRecursively();
        logFile.deleteFile();
    }
}

TEST (StandaloneProgram, WhatTheUserBuiltComesBackAfterTheProcessIsKilled)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (standaloneProgram.existsAsFile()) << "the release standalone program is not built";
    ASSERT_TRUE (runAndRead ({ "xdotool", "version" }).isNotEmpty()) << "xdotool is not installed (scripts/install-deps.sh installs it)";

    const auto home = juce::File::createTempFile ("-killed");
    ASSERT_TRUE (home.createDirectory());
    const auto logFile = home.getSiblingFile (home.getFileName() + ".log");
    const auto session = home.getChildFile (sessionPath);
    const auto environment = programEnvironment (home);
    const juce::Identifier knobValue ("Strength Adjust");
    const auto clip = home.getChildFile ("Music/tone.wav");
    ASSERT_TRUE (clip.getParentDirectory().createDirectory());
    const auto bytes = wavBytes (48000.0, 2, 48000, tone (440.0, 48000.0));
    ASSERT_TRUE (clip.replaceWithData (bytes.getData(), bytes.getSize()));
    // Written within the program's steady pace, with room for a loaded machine.
    constexpr int writtenLimitMs = 60000;

    juce::var fresh, changed;
    {
        const auto existing = windowIds();
        const auto pid = spawnWithEnvironment ({ standaloneProgram.getFullPathName() }, environment, logFile);
        ASSERT_GT (pid, 0);
        const SpawnedGroup group { pid };
        const auto window = waitForMainWindow (pid, existing);
        ASSERT_TRUE (window.id.isNotEmpty()) << logFile.loadFileAsString();

        ASSERT_TRUE (pumpUntil ([&]
                                { return ! (fresh = savedHostValue (session, knobValue)).isVoid(); },
                                writtenLimitMs))
            << "the running program wrote no session";

        // The knob under "Speed" (the scratch's strength), dragged upwards with the mouse.
        const auto knob = onMainWindow (window, 627, 342);
        juce::StringArray drag { "xdotool" };
        drag.addArray (mouseTo (knob));
        drag.add ("mousedown");
        drag.add ("1");
        for (const int up : { 20, 50, 80 })
            drag.addArray (mouseTo (knob - juce::Point<int> (0, up)));
        drag.add ("mouseup");
        drag.add ("1");
        runAndRead (drag);

        // A clip loaded as the empty face says: right-click, "Load File", its path typed.
        auto before = windowIds();
        clickAt (onMainWindow (window, 522, 284), 3);
        const auto menu = waitForNewWindow (before);
        ASSERT_TRUE (menu.id.isNotEmpty()) << "no load menu";
        // The item is highlighted under the pointer, then chosen with Return (a click can come
        // before a slow build's menu has highlighted it, and is lost); until it answers.
        before = windowIds();
        TopLevelWindow dialog;
        for (int tries = 0; tries < 20 && dialog.id.isEmpty() && windowIds().contains (menu.id); ++tries)
        {
            juce::StringArray hover { "xdotool" };
            hover.addArray (mouseTo (onMainWindow (window, 370, 370)));
            hover.add ("sleep");
            hover.add ("0.1");
            hover.addArray (mouseTo (onMainWindow (window, 374, 370)));
            runAndRead (hover);
            juce::Thread::sleep (400);
            runAndRead ({ "xdotool", "key", "Return" });
            dialog = waitForNewWindow (before, "Load Audio", 1000);
        }
        // The menu has gone with the click that took: a slow build may take longer to show the dialog.
        if (dialog.id.isEmpty())
            dialog = waitForNewWindow (before, "Load Audio", windowLimitMs);
        ASSERT_TRUE (dialog.id.isNotEmpty()) << "no file dialog";
        // The name field, across the dialog above its buttons.
        clickAt (windowOrigin (dialog.id) + juce::Point<int> (dialog.width / 2, dialog.height - 61), 1);
        runAndRead ({ "xdotool", "type", "--delay", "10", clip.getFullPathName() });
        runAndRead ({ "xdotool", "key", "Return" });
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! runAndRead ({ "xwininfo", "-id", dialog.id }).contains ("IsViewable"); },
                                windowLimitMs))
            << "the typed path did not close the dialog";

        // Once the clip is in (the session holds it), a point added to the first scratch curve by a
        // double click near its top right.
        ASSERT_TRUE (pumpUntil ([&] { return savedClip (session, clip.getFullPathName()); }, writtenLimitMs))
            << "the clip did not load";
        // The session is written every 15 s: a double click not taken within two of them is given
        // again, as a user would give it (the address-sanitizer build misses some right after the
        // file dialog).
        const auto curveSaved = [&] { return savedFirstCurvePoints (session) >= 2; };
        for (int tries = 0; tries < 3 && ! curveSaved(); ++tries)
        {
            clickAt (onMainWindow (window, 681, 372), 1, 2);
            pumpUntil (curveSaved, 35000);
        }

        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    changed = savedHostValue (session, knobValue);
                                    return ! changed.isVoid() && changed != fresh && savedClip (session, clip.getFullPathName())
                                           && savedFirstCurvePoints (session) == 2; },
                                writtenLimitMs))
            << "what the user did was not written while the program runs: knob " << changed.toString()
            << " (at first " << fresh.toString() << "), clip " << (int) savedClip (session, clip.getFullPathName())
            << ", curve points " << savedFirstCurvePoints (session);

        kill (-pid, SIGKILL);
        EXPECT_EQ (waitForExit (pid, exitLimitMs), 128 + SIGKILL);
    }

    // Started again, then closed as the user closes it: what it restored is what it saves.
    const auto existing = windowIds();
    const auto pid = spawnWithEnvironment ({ standaloneProgram.getFullPathName() }, environment, logFile);
    ASSERT_GT (pid, 0);
    const SpawnedGroup group { pid };
    const auto window = waitForMainWindow (pid, existing);
    ASSERT_TRUE (window.id.isNotEmpty()) << logFile.loadFileAsString();
    EXPECT_TRUE (runAndRead ({ TAMBERLO_DELETE_WINDOW_PROGRAM, window.id }).contains ("sent"));
    EXPECT_EQ (waitForExit (pid, exitLimitMs), 0) << logFile.loadFileAsString();

    EXPECT_EQ (savedHostValue (session, knobValue), changed) << "the change made before the kill did not come back";
    EXPECT_TRUE (savedClip (session, clip.getFullPathName())) << "the clip loaded before the kill did not come back";
    EXPECT_EQ (savedFirstCurvePoints (session), 2) << "the curve drawn before the kill did not come back";

    home.deleteRecursively();
    logFile.deleteFile();
}

class StandaloneScannerWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAMBERLO_REQUIRE_DISPLAY();

        // What a worker that built the shared state would change: a downloaded pack it would
        // extract, an installer it would delete, the settings and user files it would rewrite.
        const auto root = SharedConstants::userDataRoot();
        root.deleteRecursively();
        ASSERT_TRUE (root.getChildFile ("Updates").createDirectory());
        ASSERT_TRUE (root.getChildFile ("Updates/Old Installer.pkg").replaceWithText ("old"));
        ASSERT_TRUE (root.getChildFile ("Settings/Tamberlo.settings").create());
        {
            juce::ZipFile::Builder builder;
            juce::MemoryOutputStream entry;
            entry << "a pack's file";
            builder.addEntry (new juce::MemoryInputStream (entry.getMemoryBlock(), true), 0, "Packs/Downloaded/readme.txt", juce::Time::getCurrentTime());
            juce::FileOutputStream zip (root.getChildFile ("Downloaded Pack.zip"));
            ASSERT_TRUE (zip.openedOk());
            ASSERT_TRUE (builder.writeToStream (zip, nullptr));
        }
        before = snapshot (root);

        auto owned = std::make_unique<CustomPluginScanner>();
        scanner = owned.get();
        scanner->setMode (CustomPluginScanner::Mode::outOfProcess);
        scanner->setWorkerExecutable (standaloneProgram);
        list.setCustomScanner (std::move (owned));

        // Outside the user data root, so that everything written there is the worker's.
        pedalFile = juce::File::createTempFile ("-crashed-plugins");
    }

    void TearDown() override { pedalFile.deleteFile(); }

    // Scans on a pool thread, as the plug-in list window does, while this thread runs the
    // message loop; `whileWorkerRuns` runs once the scan is done and before the scan ends,
    // with the worker still connected.
    void scan (const juce::String& file, const std::function<void()>& whileWorkerRuns)
    {
        auto directoryScanner = std::make_unique<juce::PluginDirectoryScanner> (list, format, juce::FileSearchPath(), false, pedalFile);
        directoryScanner->setFilesOrIdentifiersToScan ({ file });

        std::atomic<bool> done { false };
        juce::ThreadPool pool (1);
        pool.addJob ([&]
                     {
                         juce::String name;
                         while (directoryScanner->scanNextFile (false, name))
                         {
                         }
                         done = true; });

        EXPECT_TRUE (pumpUntil ([&]
                                { return done.load(); },
                                scanLimitMs))
            << "the scan did not finish";
        pool.removeAllJobs (true, 10000);
        whileWorkerRuns();
        directoryScanner.reset();
    }

    bool hasType (const juce::String& name) const
    {
        for (const auto& type : list.getTypes())
            if (type.name == name)
                return true;
        return false;
    }

    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
    CustomPluginScanner* scanner = nullptr;
    juce::File pedalFile;
    std::map<juce::String, juce::String> before;
};

TEST_F (StandaloneScannerWorker, DescribesPluginOpensNoWindowTouchesNoUserFileAndEndsWithCoordinator)
{
    const auto windowsBefore = windowIds();
    juce::Array<pid_t> workers;
    juce::StringArray windowsWhileRunning;

    scan (gainPlugin, [&]
          {
              workers = scannerWorkerChildren();
              windowsWhileRunning = windowIds(); });

    EXPECT_TRUE (hasType ("TestGain")) << "the worker's answer did not name the plug-in";
    EXPECT_EQ (scanner->getNumWorkersLaunched(), 1);
    ASSERT_EQ (workers.size(), 1) << "no worker process of the standalone program";

    for (const auto& id : windowsWhileRunning)
        EXPECT_TRUE (windowsBefore.contains (id)) << "a window appeared while the worker ran: " << id;

    // The scan's end sends the coordinator away; its worker ends by itself.
    EXPECT_EQ (waitForExit (workers[0], exitLimitMs), 0) << "the worker did not end with its coordinator";

    EXPECT_EQ (snapshot (SharedConstants::userDataRoot()), before) << "the worker changed the user's files";
}

TEST_F (StandaloneScannerWorker, PluginThatCrashesTheWorkerIsRecordedAsCrashed)
{
    scan (crashPlugin, [] {});

    EXPECT_TRUE (list.getBlacklistedFiles().contains (crashPlugin));
    EXPECT_FALSE (hasType ("TestCrash"));
    EXPECT_EQ (snapshot (SharedConstants::userDataRoot()), before);
}
