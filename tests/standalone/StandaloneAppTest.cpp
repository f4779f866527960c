/*
 * Runs the standalone application through whole starts and quits inside the test process and
 * checks its audio device, window, settings and session file. The fixture owns the application,
 * the shared state and a device log; a test usually registers fake device types, calls startApp,
 * acts on the real window or instrument and quits. To see what a later start reads from disk,
 * endSharedState must come first, and the device types must then be registered again. No message
 * loop runs by itself here, so work that is posted or done in the background is waited for with
 * pumpUntil.
 */
#include "core/instrument/TamberloProcessor.h"
#include "core/processor/InternalPlugin.h"
#include "core/processor/TreeStreamWalker.h"
#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "core/shared/SettingsFiles.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "standalone/BW_PluginStandaloneApp.h"
#include "standalone/BW_Plugin_Standalone_Window.h"
#include "standalone/JackServer.h"
#include "standalone/StandaloneSession.h"
#include "standalone/TestAudioDeviceType.h"
#include "support/MessagePump.h"
#include "support/PreviewClips.h"
#include "support/SignalMeasure.h"
#include "support/TestProcessor.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/AudioSettingsLayout.h"
#include "ui/shell/DisplayWindow.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TamberloEditor.h"
#include "ui/shell/UiFactories.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using namespace tamberlo::test;

const juce::String testType { "Tamberlo Test" };
// Registered with an empty list of devices, so it is a type that has nothing to open.
const juce::String noCardType { "Tamberlo No Card" };
const juce::String deviceA { "Test Device A" };
const juce::String deviceB { "Test Device B" };
// The property of the settings tree that holds the device manager's state, as XML text.
const juce::Identifier audioDeviceProperty { "audioDevice" };

// The framework would end its message loop here and call shutdown; the test does both itself.
class QuitRecordingApp : public BW_PluginStandaloneApp
{
public:
    // A count and not a flag, so that a doubled request shows.
    int quitRequests = 0;

protected:
    void stopMessageLoop() override { ++quitRequests; }
};

juce::File sessionFile()
{
    return StandaloneSession::fileFor ("Tamberlo");
}

// Reads the file afresh on each call, not the shared tree in memory, so a test sees only what has
// really been written.
juce::ValueTree settingsOnDisk()
{
    return SettingsFiles::readTree (SettingsFiles::settingsFileFor ("Tamberlo"));
}

// Null when nothing was saved: a missing property turns into an empty string. Text that does not
// parse as XML gives null too.
std::unique_ptr<juce::XmlElement> savedDeviceState()
{
    const auto text = settingsOnDisk().getProperty (audioDeviceProperty).toString();
    return text.isEmpty() ? nullptr : juce::parseXML (text);
}

class StandaloneAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAMBERLO_REQUIRE_DISPLAY();
        // The program's entry point does this; the tests' entry point is the engine's own.
        registerUiFactories();
        ASSERT_EQ (MySharedData::getExisting(), nullptr) << "an earlier test left the shared state alive";
        // A device state saved by an earlier test would otherwise decide which device this one
        // opens.
        SharedConstants::settingsFolder().deleteRecursively();
    }

    // This also quits an application that a failed assertion left running, since endSharedState
    // does that first.
    void TearDown() override { endSharedState(); }

    // A device type of the shared device manager that the application will open.
    void addDeviceType (const juce::String& type, const juce::StringArray& names)
    {
        // The first call of a run creates the shared state, so the type is already registered when
        // the application starts. Later calls add to the same manager, even while the application
        // runs.
        if (shared == nullptr)
            shared = MySharedData::getInstance();
        // Each fake type is given the same log, through which a test can act as a device stops or
        // wait for its callbacks.
        shared->getAudioDeviceManager().addAudioDeviceType (std::make_unique<TestAudioDeviceType> (type, names, log));
    }

    void startApp()
    {
        app = std::make_unique<QuitRecordingApp>();
        app->initialise ({});
        ASSERT_NE (app->getProcessor(), nullptr);
        ASSERT_NE (app->getWindow(), nullptr);
    }

    // As the framework quits: the request, shutdown once the loop has ended, then the object goes.
    void quitApp()
    {
        // No loop is running that the request could end, so shutdown is called by hand right after
        // it. The object is deleted only then, as checks made during the shutdown still reach the
        // processor through app.
        app->systemRequestedQuit();
        EXPECT_EQ (app->quitRequests, 1);
        app->shutdown();
        app.reset();
    }

    // The last owner goes: the next start reads everything from disk again.
    void endSharedState()
    {
        // The application goes before the test's reference to the shared state. A test that has
        // already quit leaves app null, and the step is skipped.
        if (app != nullptr)
            quitApp();
        shared.reset();
        pumpPostedCalls();
        // A notice still fading on screen holds the shared state until it has gone.
        pumpUntil ([]
                   { return MySharedData::getExisting() == nullptr; },
                   slowWorkLimitMs);
    }

    // The application's processor as the instrument type. The reference holds only from startApp
    // to the next quit and has to be fetched again after a restart.
    TamberloProcessor& instrument()
    {
        auto* p = dynamic_cast<TamberloProcessor*> (app->getProcessor());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    // A restored session is applied by the processor's loader, after the start returns.
    bool sessionApplied()
    {
        // Pumped before the wait, so that a load begun by a posted call is not missed, and again
        // after it, for calls posted as the load ended. The result is false when the load outlasts
        // the limit.
        pumpPostedCalls();
        return pumpUntil ([&]
                          { return ! app->getProcessor()->getLoader().isThreadRunning() && ! app->getProcessor()->isBusy(); },
                          slowWorkLimitMs)
               && pumpPostedCalls();
    }

    // Needs shared to be set, either by addDeviceType or by the test itself.
    juce::AudioDeviceManager& devices() { return shared->getAudioDeviceManager(); }
    double processedSamples() const { return shared->getTransport().getSampleCount(); }

    // Blocks reach the processor: the master moves the shared transport on by each block it plays.
    bool processorPlays (int blocks = 4)
    {
        // Counts from the moment of the call, so blocks played earlier prove nothing: with the
        // default of 4 the count has to rise by four block sizes. False when that does not happen
        // within the limit.
        const auto start = processedSamples();
        return pumpUntil ([&]
                          { return processedSamples() >= start + blocks * TestAudioDevice::blockSize; },
                          slowWorkLimitMs);
    }

    // Members are destroyed in reverse order, so the application would go before the shared state,
    // and that before the log, even if TearDown had not emptied them.
    std::shared_ptr<TestDeviceLog> log = std::make_shared<TestDeviceLog>();
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<QuitRecordingApp> app;
};

// An empty editor of a chosen size, for tests that build the window without an application.
class SizedEditor : public juce::AudioProcessorEditor
{
public:
    SizedEditor (juce::AudioProcessor& p, int width, int height)
        : juce::AudioProcessorEditor (p)
    {
        // JUCE expects an editor to have its size by the end of its constructor, and the window
        // works out its own size from it.
        setSize (width, height);
    }
};

// Notes whether the processor still existed when the editor went.
struct EditorDeletionWatch : public juce::ComponentListener
{
    // Runs from within the editor's deletion, the one moment at which the order of editor and
    // processor can be seen. Afterwards both are gone.
    void componentBeingDeleted (juce::Component&) override
    {
        deleted = true;
        processorAliveThen = processor != nullptr;
    }

    // Turns null by itself when the processor is deleted, so it can be asked at any time without
    // keeping the processor alive.
    juce::WeakReference<InternalPlugin> processor;
    bool deleted = false, processorAliveThen = false;
};
} // namespace

TEST_F (StandaloneAppTest, FirstStartOpensDefaultDeviceEnablesMidiAndPlaysThroughPlayer)
{
    addDeviceType (testType, { deviceA, deviceB });
    ASSERT_FALSE (settingsOnDisk().hasProperty (audioDeviceProperty));

    startApp();

    // Nothing was saved, so the start has to fall back on the default device, which is the first
    // of the two listed.
    EXPECT_FALSE (app->restoredDeviceState());
    EXPECT_FALSE (app->isScannerWorker());
    EXPECT_EQ (app->getApplicationName(), "Tamberlo");
    EXPECT_EQ (app->getApplicationVersion(), "9.45");

    auto* device = devices().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), deviceA);
    EXPECT_EQ (device->getTypeName(), testType);

    // Without any MIDI input on the machine the list is empty and the loop checks nothing.
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        EXPECT_TRUE (devices().isMidiInputDeviceEnabled (input.identifier)) << input.name;

    auto* processor = app->getProcessor();
    EXPECT_TRUE (processor->isMasterProcessor());
    // The same transport whose sample count processorPlays watches, so position and evidence of
    // playing come from one object.
    EXPECT_EQ (processor->getPlayHead(), &shared->getTransport());
    EXPECT_EQ (app->getPlayer().getCurrentProcessor(), processor);
    // Asked before the rate and block size below: once blocks have arrived, the player has
    // prepared the processor with the device's values.
    EXPECT_TRUE (processorPlays()) << "no block reached the processor";
    EXPECT_EQ (processor->getSampleRate(), TestAudioDevice::rate);
    EXPECT_EQ (processor->getBlockSize(), TestAudioDevice::blockSize);
    EXPECT_EQ (shared->getDeviceSetup().sampleRate, TestAudioDevice::rate);
    EXPECT_EQ (shared->getDeviceSetup().bufferSize, TestAudioDevice::blockSize);
}

// Checks the order of steps within a quit from inside the device's stop: the state must be on disk
// and the processor suspended while the device is still calling back. A second start then has to
// open the device that was saved.
TEST_F (StandaloneAppTest, QuitSavesDeviceStateBeforeTheDeviceClosesAndNextStartRestoresIt)
{
    addDeviceType (testType, { deviceA, deviceB });
    startApp();

    // The user picks the second device in the set-up, so the saved state differs from the default.
    auto setup = devices().getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = deviceB;
    // The call returns an error text, which is empty on success. Passing true marks the set-up as
    // the user's explicit choice, which makes the device manager include it in the state it hands
    // out for saving.
    ASSERT_EQ (devices().setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_TRUE (processorPlays());

    // Whatever the device changes wrote so far goes: only the quit may write it now.
    shared->getSettings ("Tamberlo").removeProperty (audioDeviceProperty, nullptr);
    // The property goes from memory as well as from disk. If it stayed in memory, any write of the
    // settings would bring it back and pass for the quit's own save.
    SettingsFiles::settingsFileFor ("Tamberlo").deleteFile();

    // The values differ from what the checks expect, and the two sample counts differ from each
    // other, so the test fails if the hook below never runs.
    bool suspendedAtStop = false, callbacksAfterSuspend = false;
    double samplesAtStop = 0.0, samplesAfterMoreCallbacks = -1.0;
    std::unique_ptr<juce::XmlElement> stateAtStop;
    // Called during quitApp, as the device is about to stop. It gathers values for checks made
    // after the quit and keeps references to this test's locals.
    log->beforeStop = [&]
    {
        stateAtStop = savedDeviceState();
        suspendedAtStop = app->getProcessor()->isSuspended();
        samplesAtStop = processedSamples();
        // Lets three more device callbacks pass between the two readings of the sample count. The
        // device is then known to be running still, so an unchanged count means that the
        // suspension held the blocks back and not that the device was silent.
        callbacksAfterSuspend = log->waitForCallbacks (3);
        samplesAfterMoreCallbacks = processedSamples();
    };

    quitApp();
    // The log also serves the device of the second start, which stops in TearDown, when the locals
    // that the hook refers to no longer exist.
    log->beforeStop = nullptr;

    ASSERT_NE (stateAtStop, nullptr) << "\"audioDevice\" was not in the settings file when the device closed";
    // DEVICESETUP is the root tag of the XML that JUCE's device manager makes of its state.
    EXPECT_TRUE (stateAtStop->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (stateAtStop->getStringAttribute ("deviceType"), testType);
    EXPECT_EQ (stateAtStop->getStringAttribute ("audioOutputDeviceName"), deviceB);
    EXPECT_TRUE (suspendedAtStop);
    ASSERT_TRUE (callbacksAfterSuspend) << "the device stopped calling back before it was stopped";
    EXPECT_EQ (samplesAfterMoreCallbacks, samplesAtStop) << "blocks reached the suspended processor";

    // Without this the second start would find the old shared state in memory and prove nothing
    // about the file. The device types went with the old manager, so they are added once more.
    endSharedState();
    addDeviceType (testType, { deviceA, deviceB });
    startApp();

    EXPECT_TRUE (app->restoredDeviceState());
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices().getCurrentAudioDevice()->getName(), deviceB);
    EXPECT_TRUE (processorPlays());
}

TEST_F (StandaloneAppTest, MainWindowHoldsTheProcessorsEditor)
{
    addDeviceType (testType, { deviceA });
    startApp();

    auto* window = app->getWindow();
    EXPECT_EQ (window->getName(), "Tamberlo");
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_NE (window->getMinimiseButton(), nullptr);
    EXPECT_NE (window->getMaximiseButton(), nullptr);
    EXPECT_TRUE (window->isResizable());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->getWantsKeyboardFocus());
    EXPECT_GE (window->getWidth(), 500);
    EXPECT_GE (window->getHeight(), 200);

    auto* editor = dynamic_cast<AP_Editor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor, window->getEditor());
    EXPECT_EQ (editor->getAudioProcessor(), app->getProcessor());
    // The window's area less 20 pixels of title bar at the top and then 4 of border on each side.
    EXPECT_EQ (window->getLocalBounds().withTrimmedTop (20).reduced (4), editor->getBounds());

    // The window activated (focus to the window, as its peer gives it): the keys are the editor's
    // at once, so the combo key "3" picks the third combo without a click into the editor first.
    window->grabKeyboardFocus();
    EXPECT_TRUE (editor->hasKeyboardFocus (true));
    ASSERT_NE (window->getPeer(), nullptr);
    // Handed to the native peer and not to the editor, so the key takes JUCE's usual way to the
    // focused component and is lost if the focus is elsewhere.
    window->getPeer()->handleKeyPress (juce::KeyPress ('3', {}, '3'));
    auto* instrument = dynamic_cast<TamberloProcessor*> (app->getProcessor());
    ASSERT_NE (instrument, nullptr);
    // Combos count from 0, so the key "3" gives 2.
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return instrument->getCurrentCombo() == 2; }));
}

TEST_F (StandaloneAppTest, WindowKeepsItsLeastSizeAndFollowsTheEditor)
{
    struct Case
    {
        // The size the editor gives itself, and below it the outer size expected of the window.
        // For 600 x 100 the frame makes 608 x 128; the width stands, but 128 is under the least
        // height, so the window becomes 608 x 200.
        int editorWidth, editorHeight;
        int windowWidth, windowHeight;
    };

    // The frame is a 4-pixel border on each side and the 20-pixel title bar above the top one:
    // 8 pixels across, 28 down.
    const Case cases[] = {
        { 300, 100, 500, 200 },
        { 800, 600, 808, 628 },
        { 600, 100, 608, 200 },
        { 200, 400, 500, 428 },
    };

    // Declared before the windows, so it outlives their editors, which hold a reference to it.
    TestProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.editorWidth) + " x " + juce::String (c.editorHeight));
        BW_Plugin_Standalone_Window window ("Tamberlo", new SizedEditor (processor, c.editorWidth, c.editorHeight));

        EXPECT_EQ (window.getWidth(), c.windowWidth);
        EXPECT_EQ (window.getHeight(), c.windowHeight);
        // The editor fills the window inside its frame.
        EXPECT_EQ (window.getEditor()->getBounds(), window.getLocalBounds().withTrimmedTop (20).reduced (4));
        // At least and not exactly, since the least window size can stretch the editor: 300 x 100
        // ends as 492 x 172 inside a window of 500 x 200.
        EXPECT_GE (window.getEditor()->getWidth(), c.editorWidth);
        EXPECT_GE (window.getEditor()->getHeight(), c.editorHeight);
    }

    // An editor that changes its own size takes the window along, never below the least size.
    BW_Plugin_Standalone_Window window ("Tamberlo", new SizedEditor (processor, 300, 100));
    // The change starts at the editor this time, and the window adds its frame: 700 + 8 and 400 +
    // 28.
    window.getEditor()->setSize (700, 400);
    EXPECT_EQ (window.getWidth(), 708);
    EXPECT_EQ (window.getHeight(), 428);
    // With the frame this would be 108 x 78, so the least size takes over. The editor does not
    // keep its 100 x 50 either but is laid out again to fill the window.
    window.getEditor()->setSize (100, 50);
    EXPECT_EQ (window.getWidth(), 500);
    EXPECT_EQ (window.getHeight(), 200);
    EXPECT_EQ (window.getEditor()->getBounds(), window.getLocalBounds().withTrimmedTop (20).reduced (4));

    // Nor can the user drag it smaller.
    ASSERT_NE (window.getConstrainer(), nullptr);
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 500);
    EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), 200);
}

TEST_F (StandaloneAppTest, CloseButtonQuitsThroughSystemRequestedQuit)
{
    addDeviceType (testType, { deviceA });
    startApp();

    auto* window = app->getWindow();
    ASSERT_NE (window->getCloseButton(), nullptr);
    // The click is posted, so the request to quit is counted only once messages are pumped.
    window->getCloseButton()->triggerClick();

    EXPECT_TRUE (pumpUntil ([&]
                            { return app->quitRequests == 1; }));
    // The window is hidden by the request itself, while the application object still exists and
    // before shutdown.
    EXPECT_FALSE (window->isVisible());

    // quitApp is not used here, as it would ask to quit a second time and expects a count of
    // exactly one.
    app->shutdown();
    app.reset();
}

TEST_F (StandaloneAppTest, EditorGoesBeforeProcessorOverThreeStartQuitCycles)
{
    // One device manager for all three: each start must find no trace of the application before.
    addDeviceType (testType, { deviceA });

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE ("cycle " + juce::String (cycle));
        startApp();
        ASSERT_TRUE (processorPlays());

        // Made anew for each cycle. It stays registered with the editor until quitApp deletes the
        // editor, which happens before the watch goes out of scope.
        EditorDeletionWatch watch;
        watch.processor = app->getProcessor();
        auto* editor = app->getWindow()->getEditor();
        ASSERT_NE (editor, nullptr);
        editor->addComponentListener (&watch);

        quitApp();

        EXPECT_TRUE (watch.deleted);
        EXPECT_TRUE (watch.processorAliveThen) << "the processor went before its editor";
        EXPECT_EQ (watch.processor.get(), nullptr) << "the processor outlived the application";
        // The shared device manager lives on between the cycles, so it is the application's quit
        // that has to close the device.
        EXPECT_EQ (devices().getCurrentAudioDevice(), nullptr);
    }
}

TEST_F (StandaloneAppTest, WithoutSoundCardWindowShowsNoticeAndEarlierStateIsKept)
{
    struct Case
    {
        const char* name;
        // True when the settings on disk name a device that no registered type offers.
        bool earlierState;
    };

    for (const auto& c : { Case { "first start", false }, Case { "device of the saved state gone", true } })
    {
        SCOPED_TRACE (c.name);
        // Each case decides for itself what is on disk, so whatever the previous one left is
        // removed before the shared state is created again.
        SharedConstants::settingsFolder().deleteRecursively();

        juce::XmlElement earlier ("DEVICESETUP");
        earlier.setAttribute ("deviceType", "Gone Type");
        earlier.setAttribute ("audioOutputDeviceName", "Gone Device");
        earlier.setAttribute ("audioInputDeviceName", "Gone Device");

        if (c.earlierState)
        {
            juce::ValueTree stored ("Tamberlo");
            stored.setProperty (audioDeviceProperty, earlier.toString(), nullptr);
            // Written before addDeviceType creates the shared state, so the start meets it as the
            // settings of an earlier run.
            ASSERT_TRUE (SettingsFiles::writeTree (stored, SettingsFiles::settingsFileFor ("Tamberlo")));
        }

        addDeviceType (noCardType, {});
        startApp();

        EXPECT_EQ (devices().getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (app->getWindow()->isVisible());
        // The text of the last notice is compared, so the check does not depend on the notice
        // still being on screen.
        EXPECT_TRUE (pumpUntil ([]
                                { return getLastDisplayWindowText() == BW_PluginStandaloneApp::noDeviceNotice; }));

        // Nothing drives or prepares the processor, and the shared set-up keeps its defaults.
        EXPECT_EQ (app->getProcessor()->getSampleRate(), 0.0);
        // With no device there are no real values to take over, so the defaults must remain both
        // here and for the buffer size.
        EXPECT_EQ (shared->getDeviceSetup().sampleRate, MySharedData::defaultSampleRate);
        EXPECT_EQ (shared->getDeviceSetup().bufferSize, MySharedData::defaultBufferSize);

        quitApp();

        // Read once the quit is complete. A run without a device must not save an empty state on a
        // first start, nor replace the state of an earlier run.
        const auto saved = savedDeviceState();
        if (c.earlierState)
        {
            ASSERT_NE (saved, nullptr);
            // Passing false makes the order of the attributes count too, so the state must have
            // stayed as it was and not merely hold the same values.
            EXPECT_TRUE (saved->isEquivalentTo (&earlier, false)) << saved->toString();
        }
        else
        {
            EXPECT_EQ (saved, nullptr);
        }

        // Ends the manager together with its registered types, so the next case does not find this
        // one's type listed twice.
        endSharedState();
    }
}

TEST_F (StandaloneAppTest, WithoutDeviceTheTitleBarMarkStaysAndOpensTheSetUpUntilADeviceOpens)
{
    addDeviceType (noCardType, {});
    startApp();
    auto* window = app->getWindow();
    auto& mark = window->getDeviceMark();
    // The mark is the lasting sign of a missing device, unlike the notice, which fades.
    EXPECT_TRUE (mark.isShowing());
    EXPECT_EQ (mark.getButtonText(), BW_Plugin_Standalone_Window::deviceMarkText);
    EXPECT_EQ (mark.getTooltip(), BW_Plugin_Standalone_Window::deviceMarkTip);
    // In the title bar, clear of the editor and of the title bar's buttons.
    EXPECT_LE (mark.getBottom(), 20 + 4);
    EXPECT_FALSE (mark.getBounds().intersects (window->getEditor()->getBounds()));
    // The union of the two rectangles also takes in the space between the buttons, so the mark may
    // not sit there either.
    EXPECT_FALSE (mark.getBounds().intersects (window->getCloseButton()->getBounds().getUnion (window->getMinimiseButton()->getBounds())));

    // Once the fading notice has gone, it is still there.
    const auto noticeShows = []
    {
        // Notices are separate windows on the desktop and not children of the main window, so the
        // desktop's own list is searched for them.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (dynamic_cast<DisplayWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                return true;
        return false;
    };
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! noticeShows(); },
                            slowWorkLimitMs));
    EXPECT_TRUE (mark.isShowing());

    const auto openSetUps = []
    {
        juce::Array<Screen*> screens;
        // A set-up is recognised by the title of the window that a desktop Screen holds; screens
        // without a window are passed over.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* screen = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
                if (auto* settings = screen->getWindow(); settings != nullptr && settings->getTitle() == "Audio & Midi")
                    screens.add (screen);
        return screens;
    };
    // None may be open yet, so that the one found after the click must be the mark's doing.
    ASSERT_TRUE (openSetUps().isEmpty());
    mark.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return openSetUps().size() == 1; }))
        << "the mark's click opened no \"Audio & Midi\"";
    auto* layout = dynamic_cast<AudioSettingsLayout*> (openSetUps()[0]->getWindow()->getContent());
    ASSERT_NE (layout, nullptr);
    EXPECT_TRUE (layout->getDevicesNote().isVisible());
    // The note has to name the type at fault, here "Tamberlo No Card: no devices found".
    EXPECT_TRUE (layout->getDevicesNote().getText().contains (noCardType + ": no devices found"));

    addDeviceType (testType, { deviceA });
    // Switches to the type added while the program runs, as a choice in the set-up would. Passing
    // true treats it as the user's own choice.
    devices().setCurrentAudioDeviceType (testType, true);
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
    // JUCE's device manager announces its changes through the message loop, so the mark can go
    // only while messages are pumped.
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! mark.isVisible(); }))
        << "the mark stayed with a device open";
    // The set-up stands on the desktop by itself, so the test deletes it before the application
    // quits.
    delete openSetUps()[0];
}

TEST_F (StandaloneAppTest, DeviceOpenedLaterInTheSetUpDrivesTheProcessor)
{
    addDeviceType (noCardType, {});
    startApp();
    ASSERT_EQ (devices().getCurrentAudioDevice(), nullptr);

    addDeviceType (testType, { deviceA });
    // The application started without a device, so whatever connects the player to the device
    // manager has to work for one that opens only now.
    devices().setCurrentAudioDeviceType (testType, true);
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);

    EXPECT_TRUE (processorPlays());
    EXPECT_EQ (app->getProcessor()->getSampleRate(), TestAudioDevice::rate);
    // Waited for, unlike the processor's own rate above, because the shared set-up may follow only
    // when posted messages are handled.
    EXPECT_TRUE (pumpUntil ([&]
                            { return shared->getDeviceSetup().sampleRate == TestAudioDevice::rate; }));
    EXPECT_EQ (shared->getDeviceSetup().outputDeviceName, deviceA);
}

TEST_F (StandaloneAppTest, MidiInputEnabledOrDisabledInTheSetUpTakesEffectAtOnce_NeedsAlsaSequencer)
{
    // A virtual output that other programs, and this one, see as an input. It has to exist before
    // startApp, since the start enables the inputs it finds. Null means the system cannot make
    // one, and the test is skipped.
    auto port = juce::MidiOutput::createNewDevice ("Tamberlo Test Port");
    if (port == nullptr)
        GTEST_SKIP() << "no ALSA sequencer on this machine: MIDI input enabling is not checked";

    addDeviceType (testType, { deviceA });
    startApp();

    juce::String identifier;
    // The listed name may hold more than the name the port was created with, so it is searched and
    // not compared. If several match, the last one counts.
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        if (input.name.contains ("Tamberlo Test Port"))
            identifier = input.identifier;
    ASSERT_TRUE (identifier.isNotEmpty()) << "the test port is not listed as an input";
    EXPECT_TRUE (devices().isMidiInputDeviceEnabled (identifier)) << "a first start enables every input";

    // A controller value the test sends only once per step; the master keeps what it plays.
    const auto reached = [&] (int value)
    {
        // All matches are counted instead of stopping at the first, so that a message delivered
        // twice shows as 2.
        int seen = 0;
        for (const auto& message : shared->getMidiHistory())
            if (message.isController() && message.getControllerNumber() == 119 && message.getControllerValue() == value)
                ++seen;
        return seen;
    };
    const auto sendAndCount = [&] (int value)
    {
        // Each step sends a value of its own on controller 119, so a message left in the history
        // by an earlier step is not taken for this one's.
        port->sendMessageNow (juce::MidiMessage::controllerEvent (1, 119, value));
        // While the input is disabled nothing arrives, and this wait runs its full five seconds.
        // Its result is not used, as the count below decides.
        pumpUntil ([&]
                   { return reached (value) > 0; },
                   5000);
        // Eight more blocks give a second copy of the message time to arrive before the count is
        // taken.
        processorPlays (8);
        return reached (value);
    };

    EXPECT_EQ (sendAndCount (1), 1);

    devices().setMidiInputDeviceEnabled (identifier, false);
    // Lets the change take effect through whatever calls it posted before the next value is sent.
    EXPECT_TRUE (pumpPostedCalls());
    EXPECT_EQ (sendAndCount (2), 0);

    devices().setMidiInputDeviceEnabled (identifier, true);
    EXPECT_TRUE (pumpPostedCalls());
    EXPECT_EQ (sendAndCount (3), 1) << "the player does not listen, or listens twice";
}

TEST (StandaloneServiceAddress, OnlyALoopbackAddressReplacesTheService)
{
    struct Case
    {
        const char* address;
        const char* used; // the service address afterwards; none: the program's own, and a line said so
    };

    const Case cases[] = {
        { "http://127.0.0.1:41234/API/", "http://127.0.0.1:41234/API/" },
        { "http://127.0.0.1:41234", "http://127.0.0.1:41234/" },
        { "http://localhost:41234/", "http://localhost:41234/" },
        { "http://localhost:41234", "http://localhost:41234/" },
        { "https://localhost/API/", "https://localhost/API/" },
        { "http://127.0.0.1", "http://127.0.0.1/" },
        { "https://www.brasswick.com/API/", nullptr },
        { "http://127.0.0.1.example.com/API/", nullptr },
        { "http://127.0.0.1:80@example.com/API/", nullptr },
        { "http://localhost@example.com/", nullptr },
        { "http://127.0.0.1:/API/", nullptr },
        { "ftp://127.0.0.1/", nullptr },
        { "127.0.0.1:8080", nullptr },
    };

    const auto own = API_Adaptor::getServiceAddress();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        std::ostringstream errors;
        // Result, address and message have to agree: either true, the new address and silence, or
        // false, the old address and a line of text.
        EXPECT_EQ (BW_PluginStandaloneApp::useServiceAddress (c.address, errors), c.used != nullptr);
        EXPECT_EQ (API_Adaptor::getServiceAddress(), c.used != nullptr ? juce::String (c.used) : own);
        EXPECT_EQ (errors.str().empty(), c.used != nullptr);
        if (c.used == nullptr)
            EXPECT_NE (errors.str().find (c.address), std::string::npos) << errors.str();
        // The address is shared by the whole process, so it is put back after each case and the
        // next one starts from the program's own.
        API_Adaptor::setServiceAddress (own);
    }

    // No address at all is the normal case: nothing is said.
    std::ostringstream errors;
    EXPECT_FALSE (BW_PluginStandaloneApp::useServiceAddress ({}, errors));
    EXPECT_TRUE (errors.str().empty());
    EXPECT_EQ (API_Adaptor::getServiceAddress(), own);
}

namespace
{
// Half a second at the 48000 Hz the clip is written with.
constexpr int clipLength = 24000;

juce::File writeClip()
{
    // Picks a name that is not yet taken in the temporary folder, so no existing file is
    // overwritten. The caller deletes the clip.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-session-clip", ".wav", false);
    const auto bytes = wavBytes (48000.0, 2, clipLength, tone (440.0, 48000.0));
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A point added to a curve as the curve editor adds one.
void drawPoint (Curve& curve)
{
    {
        // The lock covers only the change to the array and is released before the path is rebuilt.
        const juce::ScopedLock sl (curve.points.getLock());
        auto* point = new CurvePoint();
        point->x = 0.3f;
        point->y = 0.8f;
        curve.points.add (point);
    }
    curve.rebuildPath (0.0f, 1.0f);
}

bool hasDrawnPoint (Curve& curve)
{
    const juce::ScopedLock sl (curve.points.getLock());
    // Looks for the point by its coordinates and not by its index, with a small tolerance for
    // floats that have been through a file.
    for (auto* point : curve.points)
        if (std::abs (point->x - 0.3f) < 1.0e-6f && std::abs (point->y - 0.8f) < 1.0e-6f)
            return true;
    return false;
}
} // namespace

TEST_F (StandaloneAppTest, WhatTheUserBuiltComesBackAfterQuittingThroughTheCloseButton)
{
    const auto clip = writeClip();
    addDeviceType (testType, { deviceA });
    startApp();
    // The start's own loading must be over first, or it could still overwrite the changes made
    // below.
    ASSERT_TRUE (sessionApplied());

    auto* player = instrument().getSamplePlayer (2);
    player->loadFile (clip.getFullPathName());
    // The clip is loaded in the background; a length above 0 tells that it has arrived.
    ASSERT_TRUE (pumpUntil ([&]
                            { return player->getClipLength() > 0; },
                            slowWorkLimitMs));
    // The length the player reports is compared with itself after the restart and not with
    // clipLength, so the check does not depend on how the player holds the clip.
    const auto loadedLength = player->getClipLength();
    player->getPlayerParam (SamplePlayer::speedIndex).setRealValue (5.0f);
    instrument().getTurntable()->getOutNode().getVolume().setRealValue (-12.0f);
    drawPoint (*instrument().getScratchCurve (1));
    // Counted after the new point was added, so after the restart the curve must have neither lost
    // points nor gained any.
    const auto drawnPoints = instrument().getScratchCurve (1)->points.size();
    // Changes combo 4; its sampler, 2, and its cue, 1, are checked after the restart.
    instrument().setComboTargets (4, 2, 1, 1, 0);

    auto* window = app->getWindow();
    window->getCloseButton()->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return app->quitRequests == 1; }));
    app->shutdown();
    app.reset();
    EXPECT_TRUE (sessionFile().existsAsFile()) << "the quit wrote no session";

    // Drops what is still held in memory, so anything found after the next start has come from
    // disk.
    endSharedState();
    addDeviceType (testType, { deviceA });
    startApp();
    ASSERT_TRUE (sessionApplied());

    // The earlier pointer went with the first application, so the player is fetched from the new
    // one.
    player = instrument().getSamplePlayer (2);
    EXPECT_TRUE (pumpUntil ([&]
                            { return player->getClipLength() == loadedLength; },
                            slowWorkLimitMs))
        << "the pad's clip did not come back";
    EXPECT_EQ (player->getClip().getPath(), clip.getFullPathName());
    EXPECT_FLOAT_EQ (player->getPlayerParam (SamplePlayer::speedIndex).getRealValue(), 5.0f);
    EXPECT_FLOAT_EQ (instrument().getTurntable()->getOutNode().getVolume().getRealValue(), -12.0f);
    EXPECT_EQ (instrument().getScratchCurve (1)->points.size(), drawnPoints);
    EXPECT_TRUE (hasDrawnPoint (*instrument().getScratchCurve (1)));
    EXPECT_EQ (instrument().getCombo (4).sampler.load(), 2);
    EXPECT_EQ (instrument().getCombo (4).cue.load(), 1);
    EXPECT_TRUE (processorPlays()) << "the restored processor does not play";

    clip.deleteFile();
}

TEST_F (StandaloneAppTest, RunningProgramWritesItsSessionOnlyWhenItChanged)
{
    addDeviceType (testType, { deviceA });
    startApp();
    ASSERT_TRUE (sessionApplied());
    auto* session = app->getSession();
    ASSERT_NE (session, nullptr);

    // The timer's own write is what a crash leaves: it comes within the period, not at quit.
    ASSERT_TRUE (pumpUntil ([]
                            { return sessionFile().existsAsFile(); },
                            StandaloneSession::savePeriodMs + slowWorkLimitMs))
        << "nothing written while the program runs";
    const auto firstWrite = sessionFile().getLastModificationTime();
    // Nothing has changed since the timer's write, so the call must report false, and the file's
    // time must show that it was left alone.
    EXPECT_FALSE (session->saveIfChanged()) << "an unchanged state was written again";
    EXPECT_EQ (sessionFile().getLastModificationTime(), firstWrite);

    instrument().getTurntable()->getOutNode().getVolume().setRealValue (-6.0f);
    juce::MemoryBlock before;
    // Read straight after the change and before messages are pumped again, so this is still the
    // content without the new volume.
    ASSERT_TRUE (sessionFile().loadFileAsData (before));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                juce::MemoryBlock now;
                                // A read that fails counts as not yet, so a moment at which the
                                // file cannot be opened does not end the wait.
                                return sessionFile().loadFileAsData (now) && now != before; },
                            StandaloneSession::savePeriodMs + slowWorkLimitMs))
        << "a change was not written while the program runs";

    // The file it replaced stays as the earlier copy.
    juce::MemoryBlock earlier;
    ASSERT_TRUE (session->getEarlierFile().loadFileAsData (earlier));
    // The write must have moved the previous file to the earlier copy byte for byte; a damaged
    // session can then be replaced from it.
    EXPECT_EQ (earlier, before);
}

TEST_F (StandaloneAppTest, DamagedSessionIsRefusedAndSetAsideAndTheEarlierCopyOrAFreshStartTakesItsPlace)
{
    // A whole state of the instrument, and one changed the way a user would see.
    juce::MemoryBlock whole;
    {
        addDeviceType (testType, { deviceA });
        startApp();
        ASSERT_TRUE (sessionApplied());
        instrument().getTurntable()->getOutNode().getVolume().setRealValue (-18.0f);
        // Taken straight from the processor while it runs. These bytes serve below both as a whole
        // earlier copy and as the source of the damaged one.
        app->getProcessor()->getStateInformation (whole);
        endSharedState();
    }

    // Half of the bytes, so the tree breaks off in the middle.
    juce::MemoryBlock truncated (whole.getData(), whole.getSize() / 2);
    juce::MemoryBlock foreign;
    {
        // A tree that is whole but of another type, so it has to be refused for what it is and not
        // for being unreadable. The inner block ends the stream's life, which trims the memory
        // block to the bytes written.
        juce::MemoryOutputStream out (foreign, false);
        juce::ValueTree ("SomeoneElse").setProperty ("x", 1, nullptr).writeToStream (out);
    }

    struct Case
    {
        const char* name;
        // Points to one of the blocks above, as does the next field, where null means that no
        // earlier copy is put on disk.
        const juce::MemoryBlock* saved;
        const juce::MemoryBlock* earlier;
        // The volume expected after the start. -18 can come only from the whole earlier copy,
        // while 0 is that of a fresh start.
        float volume;
        const char* notice;
    };
    const Case cases[] = {
        { "cut in half, no earlier copy", &truncated, nullptr, 0.0f, StandaloneSession::refusedNotice },
        { "another program's tree, no earlier copy", &foreign, nullptr, 0.0f, StandaloneSession::refusedNotice },
        { "cut in half, a whole earlier copy", &truncated, &whole, -18.0f, StandaloneSession::earlierNotice },
        { "both damaged", &truncated, &truncated, 0.0f, StandaloneSession::refusedNotice },
    };

    const auto write = [] (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return SettingsFiles::writeSafely (file, [&] (juce::OutputStream& out)
                                           { return out.write (bytes.getData(), bytes.getSize()); });
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SharedConstants::settingsFolder().deleteRecursively();
        // Both files are in place before addDeviceType creates the shared state and the
        // application looks for a session.
        ASSERT_TRUE (write (sessionFile(), *c.saved));
        if (c.earlier != nullptr)
            ASSERT_TRUE (write (StandaloneSession::earlierFileOf (sessionFile()), *c.earlier));

        addDeviceType (testType, { deviceA });
        startApp();
        EXPECT_TRUE (app->getWindow()->isVisible());
        EXPECT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() == c.notice; }))
            << "last notice: " << getLastDisplayWindowText();
        ASSERT_TRUE (sessionApplied());
        EXPECT_FLOAT_EQ (instrument().getTurntable()->getOutNode().getVolume().getRealValue(), c.volume);
        EXPECT_TRUE (processorPlays());

        // The damaged file is kept aside, unchanged, where no write of the session reaches it.
        juce::MemoryBlock setAside;
        EXPECT_TRUE (StandaloneSession::setAsideFileOf (sessionFile()).loadFileAsData (setAside));
        EXPECT_EQ (setAside, *c.saved);

        // Quits the application as well, and that quit has to write a proper session where the
        // damaged one lay.
        endSharedState();
        juce::MemoryBlock rewritten;
        ASSERT_TRUE (sessionFile().loadFileAsData (rewritten)) << "the quit wrote no new session";
        EXPECT_NE (rewritten, *c.saved);
        // Differing from the damaged bytes would not be enough, so the new file is also walked
        // from end to end as a tree.
        EXPECT_TRUE (TreeStreamWalker (rewritten.getData(), rewritten.getSize()).walk());
    }
}

// Saves a session with a device, restores it without one and opens a device afterwards, to show
// that preparing the processor late does not put the restored values back to their defaults.
TEST_F (StandaloneAppTest, SessionRestoredWithoutADeviceOutlastsTheDeviceOpenedLater)
{
    addDeviceType (testType, { deviceA });
    startApp();
    ASSERT_TRUE (sessionApplied());
    instrument().getTurntable()->getOutNode().getVolume().setRealValue (-9.0f);
    drawPoint (*instrument().getScratchCurve (3));
    endSharedState();

    addDeviceType (noCardType, {});
    startApp();
    ASSERT_EQ (devices().getCurrentAudioDevice(), nullptr);
    // Restoring must not wait for a device, since none is open in this run so far.
    ASSERT_TRUE (sessionApplied());
    EXPECT_FLOAT_EQ (instrument().getTurntable()->getOutNode().getVolume().getRealValue(), -9.0f) << "not restored before a device";

    // The first prepare of the processor comes now, after the restore.
    addDeviceType (testType, { deviceA });
    devices().setCurrentAudioDeviceType (testType, true);
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (processorPlays());
    // Waited for once more, so that any load set off by the prepare is over before the values are
    // compared again.
    ASSERT_TRUE (sessionApplied());

    EXPECT_FLOAT_EQ (instrument().getTurntable()->getOutNode().getVolume().getRealValue(), -9.0f);
    EXPECT_TRUE (hasDrawnPoint (*instrument().getScratchCurve (3)));
}

TEST_F (StandaloneAppTest, WindowStaysInsideTheWorkAreaAtTheEditorsAspectWhateverSizeIsAskedFor)
{
    addDeviceType (testType, { deviceA });
    startApp();
    auto* window = app->getWindow();
    auto* editor = dynamic_cast<AP_Editor*> (window->getEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (window->getPeer(), nullptr);

    // The area the window may use on its screen, taken once before the cases and used as the limit
    // for each of them.
    const auto area = BW_Plugin_Standalone_Window::workAreaFor (window->getBounds());
    ASSERT_FALSE (area.isEmpty());
    const auto natural = editor->getNaturalBounds();
    // The least width the editor's own constrainer allows, used as a floor in the checks below.
    const auto least = editor->getConstrainer()->getMinimumWidth();

    const auto checkFits = [&]
    {
        const auto bounds = window->getBounds();
        EXPECT_TRUE (area.contains (bounds)) << bounds.toString() << " outside " << area.toString();
        EXPECT_EQ (editor->getBounds(), window->getLocalBounds().withTrimmedTop (20).reduced (4)) << "the editor does not fill the window";
        // The editor's height follows its width at the natural aspect (its bar adds a few pixels).
        EXPECT_NEAR (editor->getHeight(), natural.getHeight() * (double) editor->getWidth() / natural.getWidth(), 8.0);
        // The floor is the least width, unless the natural width less the 8 pixels of window frame
        // is smaller, in which case that applies.
        EXPECT_GE (editor->getWidth(), juce::jmin (least, natural.getWidth() - 8));
    };

    struct Case
    {
        const char* name;
        // Outer bounds in screen coordinates, which may reach beyond the screen. The third case,
        // for instance, starts at y = 700 and asks for a height of 3000, far past the bottom at
        // 1200.
        juce::Rectangle<int> asked;
    };
    // The screen of the tests is 1600 x 1200.
    const Case cases[] = {
        { "nearly the whole screen, taller than the aspect allows", { 10, 10, 1580, 1180 } },
        { "wide and low", { 0, 300, 3000, 500 } },
        { "narrow and very tall, off the bottom", { 900, 700, 600, 3000 } },
        { "far smaller than the editor", { 100, 100, 120, 90 } },
        { "larger than the screen both ways", { -200, -200, 4000, 4000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // As the window manager asks: through the native window, whose answer comes back as an event.
        const auto before = window->getBounds();
        // Passing false asks for an ordinary window and not a full-screen one.
        window->getPeer()->setBounds (c.asked, false);
        // The result is not checked: the limits may bring the window back to the bounds it already
        // had, and then the wait simply runs out after five seconds.
        pumpUntil ([&]
                   { return window->getBounds() != before; },
                   5000);
        pumpPostedCalls();
        checkFits();

        // And as a drag of the border does, through the component.
        window->setBounds (c.asked);
        checkFits();
    }

    // Maximising has to obey the same limits, so the window may not simply fill a screen of
    // another shape.
    window->getMaximiseButton()->triggerClick();
    pumpPostedCalls();
    {
        SCOPED_TRACE ("maximised");
        checkFits();
    }
}

TEST_F (StandaloneAppTest, SavedSizeComesBackOnlyAsLargeAsTheScreenHolds)
{
    struct Case
    {
        const char* name;
        float widthShare; // of the editor's largest width
        bool fitsAsSaved;
    };
    const Case cases[] = {
        { "a modest saved size", 0.5f, true },
        { "the largest size, taller than the screen", 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        addDeviceType (testType, { deviceA });
        startApp();
        auto* editor = dynamic_cast<AP_Editor*> (app->getWindow()->getEditor());
        ASSERT_NE (editor, nullptr);
        // The limit is asked of a running editor, which is why each case starts the application
        // once before it writes any settings. A share of 0.5 gives half of the largest width.
        const auto savedWidth = juce::roundToInt (c.widthShare * (float) editor->getConstrainer()->getMaximumWidth());
        // The first run has to be over before the file is written, or its quit could save settings
        // over the stored width.
        endSharedState();

        juce::ValueTree stored ("Tamberlo");
        stored.setProperty ("width", savedWidth, nullptr);
        ASSERT_TRUE (SettingsFiles::writeTree (stored, SettingsFiles::settingsFileFor ("Tamberlo")));

        addDeviceType (testType, { deviceA });
        startApp();
        auto* window = app->getWindow();
        const auto area = BW_Plugin_Standalone_Window::workAreaFor (window->getBounds());
        // Holds for both cases, since a saved size is a wish and the screen sets the limit.
        EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString();
        if (c.fitsAsSaved)
            EXPECT_EQ (window->getEditor()->getWidth(), savedWidth);
        else
            EXPECT_LT (window->getEditor()->getWidth(), savedWidth);
        endSharedState();
    }
}

// Plays a clip through a JACK server and measures what arrives at the program's output ports, so
// the whole way from the saved device choice to the pitch of the sound is covered.
TEST_F (StandaloneAppTest, OpensJackWhereTheUserChoseItAndALaunchedClipComesOutOfItsPortsAtItsPitch)
{
    // Declared before the recorder, which is connected to it, so it is still there when the
    // recorder goes.
    JackServer server;
    ASSERT_TRUE (server.start()) << server.getFailure();

    // As the user left it in "Audio & Midi": JACK, with the server's own ports.
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioInputDeviceName", "system");
    juce::ValueTree stored ("Tamberlo");
    stored.setProperty (audioDeviceProperty, device.toString(), nullptr);
    // Written while no shared state exists, so the start takes it for the choice of an earlier
    // run.
    ASSERT_TRUE (SettingsFiles::writeTree (stored, SettingsFiles::settingsFileFor ("Tamberlo")));

    // The framework's own device types, JACK among them.
    shared = MySharedData::getInstance();
    startApp();
    auto* opened = devices().getCurrentAudioDevice();
    ASSERT_NE (opened, nullptr) << "no device opened";
    EXPECT_EQ (opened->getTypeName(), "JACK");
    EXPECT_TRUE (app->restoredDeviceState());
    ASSERT_TRUE (sessionApplied());

    constexpr int recordSeconds = 6;
    // Room for six seconds at the server's rate.
    JackRecorder recorder (server, recordSeconds * JackServer::rate);
    ASSERT_TRUE (recorder.isOpen());
    const auto outputs = recorder.portsNamed ("Tamberlo:out_");
    ASSERT_EQ (outputs, juce::StringArray ({ "Tamberlo:out_1", "Tamberlo:out_2" }));
    // The two outputs are recorded on separate channels, so each can be measured by itself further
    // down.
    ASSERT_TRUE (recorder.connectFrom (outputs[0], 0));
    ASSERT_TRUE (recorder.connectFrom (outputs[1], 1));

    constexpr double pitch = 440.0;
    const auto clip = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-jack-clip", ".wav", false);
    // One bar long at the transport's 120 BPM: a looping player fits its clip to the bar
    // whenever it syncs, and a clip of one bar is left at its own speed by that.
    const auto bytes = wavBytes (JackServer::rate, 2, 2 * JackServer::rate, tone (pitch, JackServer::rate));
    // Four beats at 120 BPM take 4 * 60 / 120 = 2 seconds, which is why the clip holds twice the
    // rate in samples.
    ASSERT_TRUE (clip.replaceWithData (bytes.getData(), bytes.getSize()));
    auto* player = instrument().getSamplePlayer (0);
    player->loadFile (clip.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&]
                            { return player->getClipLength() > 0; },
                            slowWorkLimitMs));

    // The first pad's scratch a straight rising line over one bar at full strength: the
    // platter moves one clip sample a sample, the clip's own speed.
    {
        juce::ValueTree line ("Scratch");
        line.setProperty ("numPts", 2, nullptr);
        line.setProperty ("windowLength", 1.0f, nullptr);
        // Gives the points (0, 0) and (1, 1), stored as children named pt0 and pt1.
        for (int i = 0; i < 2; ++i)
        {
            juce::ValueTree point ("pt" + juce::String (i));
            point.setProperty ("x", (float) i, nullptr);
            point.setProperty ("y", (float) i, nullptr);
            point.setProperty ("curveType", 0, nullptr);
            line.appendChild (point, nullptr);
        }
        instrument().getScratchCurve (0)->loadState (line);
    }
    instrument().getComboStrengthParam().setRealValue (1.0f);

    // The first pad's key, pressed and let go on the editor, launches its clip.
    auto* frame = dynamic_cast<AP_Editor*> (app->getWindow()->getEditor());
    ASSERT_NE (frame, nullptr);
    auto* panel = dynamic_cast<TamberloEditor*> (frame->getPanel());
    ASSERT_NE (panel, nullptr);
    // Noted before the key is pressed, so nothing recorded earlier can be taken for the clip's
    // beginning.
    const auto launchedAt = recorder.recorded();
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('q', juce::ModifierKeys(), 'q')));
    panel->keyStateChanged (false);

    // What comes out once the platter has come up to speed: a fifth of a second from 0.8 s
    // on, within the run of one bar (2 s at 120 BPM), measured on each output.
    constexpr float audible = 0.01f;
    // With these values the last sample measured lies 1.0 s after the onset, halfway through the
    // bar.
    constexpr int window = JackServer::rate / 5, settled = 4 * window;
    // Stays -1 until a sample above the threshold is found, and is then kept over the following
    // polls.
    int onset = -1;
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // Read once per poll, so the search and the end condition use the
                                // same count. The first channel alone sets the onset, and the wait
                                // then goes on until the span to be measured has been recorded in
                                // full.
                                const auto n = recorder.recorded();
                                for (int i = launchedAt; i < n && onset < 0; ++i)
                                    if (std::abs (recorder.channel (0)[(size_t) i]) > audible)
                                        onset = i;
                                return onset >= 0 && n >= onset + settled + window; },
                            slowWorkLimitMs))
        << "nothing audible came out of the program's JACK ports";

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("output " + juce::String (ch + 1));
        const auto* samples = recorder.channel (ch).data();
        // The strongest frequency near the clip's own, found in steps of a hertz.
        double strongest = 0.0, best = 0.0;
        // Tries 81 frequencies from 400 to 480 Hz and keeps the one with the highest level.
        for (double hz = pitch - 40.0; hz <= pitch + 40.0; hz += 1.0)
            if (const auto level = std::abs (toneAmplitude (samples + onset + settled, window, hz, JackServer::rate)); level > best)
            {
                best = level;
                strongest = hz;
            }
        // A clip played 1% too fast would come out at 444.4 Hz and fail, so this checks the speed
        // as well as the tone.
        EXPECT_NEAR (strongest, pitch, 2.0);
        // The strongest frequency means little in near silence, so the level itself has to be
        // audible too.
        EXPECT_GT (best, audible);
    }
    // A late or lost cycle is the server's to tell.
    if (HasFailure())
        ADD_FAILURE() << "jackd said:\n"
                      << server.getLog();
    clip.deleteFile();
}
