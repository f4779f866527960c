#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tamberlo::test
{
/** A JACK server of the test's own: jackd on its dummy back end (paced like a sound card at
    48 kHz, blocks of 256, each cycle waiting for all its clients), under a server name of this process, which every JACK client of
    the process (the framework's included) then reaches through JACK_DEFAULT_SERVER. */
class JackServer
{
public:
    static constexpr int rate = 48000;
    static constexpr int startLimitMs = 20000;

    JackServer()
        : name ("tamberlo-test-" + juce::String (getpid()))
    {
    }

    ~JackServer() { stop(); }

    /** False, with the reason in getFailure, when the server did not come up. */
    bool start()
    {
        log = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("jackd", ".log", false);
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const int out = open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (out, STDOUT_FILENO);
            dup2 (out, STDERR_FILENO);
            // Synchronous, with a long client timeout: a cycle waits for every client, so a
            // loaded machine delays what is recorded but never drops a block of it.
            execlp ("jackd", "jackd", "--no-realtime", "--sync", "--timeout", "10000", "-d", "dummy", "-r", "48000", "-p", "256", (char*) nullptr);
            _exit (127);
        }
        if (pid < 0)
        {
            failure = "could not fork for jackd";
            return false;
        }

        // Up once a client can reach it; a server that ended on its way up says why in its log.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) startLimitMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                failure = "jackd ended at its start (is the jackd2 package installed?):\n" + log.loadFileAsString();
                return false;
            }
            jack_status_t jackStatus {};
            if (auto* probe = jack_client_open ("tamberlo-test-probe", (jack_options_t) (JackNoStartServer | JackServerName), &jackStatus, name.toRawUTF8()))
            {
                jack_client_close (probe);
                return true;
            }
            juce::Thread::sleep (50);
        }
        failure = "jackd did not accept clients within " + juce::String (startLimitMs) + " ms:\n" + log.loadFileAsString();
        stop();
        return false;
    }

    void stop()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            int status = 0;
            waitpid (pid, &status, 0);
        }
        pid = -1;
        unsetenv ("JACK_DEFAULT_SERVER");
        log.deleteFile();
    }

    const juce::String& getName() const noexcept { return name; }
    const juce::String& getFailure() const noexcept { return failure; }
    /** What the server has said since it started: its start, clients coming and going, late cycles. */
    juce::String getLog() const { return log.loadFileAsString(); }

private:
    juce::String name, failure;
    juce::File log;
    pid_t pid = -1;
};

/** A JACK client of the test's own that records what reaches its two input ports into a
    buffer sized before it starts; its process callback only copies. */
class JackRecorder
{
public:
    JackRecorder (const JackServer& server, int capacitySamples)
        : left ((size_t) capacitySamples)
        , right ((size_t) capacitySamples)
    {
        jack_status_t status {};
        client = jack_client_open ("tamberlo-test-recorder", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.getName().toRawUTF8());
        if (client == nullptr)
            return;
        ports[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, &JackRecorder::process, this);
        jack_activate (client);
    }

    ~JackRecorder()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool isOpen() const noexcept { return client != nullptr; }

    /** The server's ports whose names start with the text. */
    juce::StringArray portsNamed (const juce::String& start) const
    {
        juce::StringArray names;
        if (const char** found = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))
        {
            for (int i = 0; found[i] != nullptr; ++i)
                if (juce::String (found[i]).startsWith (start))
                    names.add (found[i]);
            jack_free (found);
        }
        return names;
    }

    bool connectFrom (const juce::String& source, int input)
    {
        return jack_connect (client, source.toRawUTF8(), jack_port_name (ports[input])) == 0;
    }

    /** Samples recorded so far on each input. */
    int recorded() const noexcept { return count.load(); }
    const std::vector<float>& channel (int index) const noexcept { return index == 0 ? left : right; }

private:
    static int process (jack_nframes_t frames, void* self)
    {
        auto& r = *static_cast<JackRecorder*> (self);
        const auto start = (size_t) r.count.load();
        const auto n = std::min ((size_t) frames, r.left.size() - start);
        const auto* a = static_cast<const float*> (jack_port_get_buffer (r.ports[0], frames));
        const auto* b = static_cast<const float*> (jack_port_get_buffer (r.ports[1], frames));
        std::copy (a, a + n, r.left.begin() + (std::ptrdiff_t) start);
        std::copy (b, b + n, r.right.begin() + (std::ptrdiff_t) start);
        r.count.store ((int) (start + n));
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] {};
    std::vector<float> left, right;
    std::atomic<int> count { 0 };
};
} // namespace tamberlo::test
