#pragma once

#include "standalone/TerminationSignals.h"

#include <ostream>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BW_Plugin_Standalone_Window;
class StandaloneSession;
class InternalPlugin;
class MySharedData;

/** The standalone program: opens the audio device and the MIDI inputs, creates the instrument
    processor, plays it through an audio processor player and shows its editor in the main
    window; at quit it saves the device state and ends in the order window, processor.
    The processor's whole state is kept as a session (StandaloneSession): restored at the
    start before the window shows, written while the program runs and at quit.

    Started with the scanner worker's command line ("BwScanner") the process is a plug-in
    scanner worker and nothing else: no window, no device, no shared state and none of the
    user's files.
*/
class BW_PluginStandaloneApp : public juce::JUCEApplication,
                               public juce::ChangeListener
{
public:
    BW_PluginStandaloneApp();
    ~BW_PluginStandaloneApp() override;

    const juce::String getApplicationName() override { return "Tamberlo"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override { }
    void systemRequestedQuit() override;
    void suspended() override { }
    void resumed() override { }
    void unhandledException (const std::exception*, const juce::String&, int) override { }
    void memoryWarningReceived() override { }
    bool backButtonPressed() override { return false; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    bool isScannerWorker() const noexcept { return scannerWorker; }
    /** Whether the start opened the device from the saved "audioDevice" state. */
    bool restoredDeviceState() const noexcept { return deviceStateRestored; }
    InternalPlugin* getProcessor() const noexcept { return processor.get(); }
    BW_Plugin_Standalone_Window* getWindow() const noexcept { return window.get(); }
    StandaloneSession* getSession() const noexcept { return session.get(); }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

    /** The notice shown when no audio device could be opened. */
    static constexpr const char* noDeviceNotice = "No audio device";
    /** A loopback web service address for the program to use instead of its own (tests). */
    static constexpr const char* serviceAddressVariable = "TAMBERLO_SERVICE_ADDRESS";

    /** True for an http or https address on this machine's loopback interface. */
    static bool isLoopbackAddress (const juce::String& address);
    /** Makes a loopback address the web service's; any other address, or one the client
        refuses, is ignored with a line on `errors`. An empty address does nothing. */
    static bool useServiceAddress (const juce::String& address, std::ostream& errors);

protected:
    /** Stops the message loop; the framework then calls shutdown. */
    virtual void stopMessageLoop() { quit(); }

private:
    void attachMidiInputs();
    void copyDeviceSetup();
    void showDeviceState();

    // Destroyed from the last up: the shared owner, the player, the window with its editor,
    // the session, and the processor last.
    std::unique_ptr<InternalPlugin> processor;
    std::unique_ptr<StandaloneSession> session;
    std::unique_ptr<BW_Plugin_Standalone_Window> window;
    TerminationSignals terminationSignals;
    juce::AudioProcessorPlayer player { false };
    std::shared_ptr<MySharedData> sharedData;
    // The inputs the player listens to, so that shut-down detaches it from each, even from
    // one that has gone since.
    juce::StringArray attachedMidiInputs;
    bool scannerWorker = false;
    bool deviceStateRestored = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BW_PluginStandaloneApp)
};
