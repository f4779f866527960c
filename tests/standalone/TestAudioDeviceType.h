/*
 * Fakes sound hardware for tests: a device type hands out stereo devices whose own thread calls
 * the audio callback at a steady pace, with no sound card involved. The type and the devices it
 * creates share one log, through which a test counts opened devices and callbacks and can hook
 * into the moment of stopping. A device runs its thread between start() and stop(). The mutex and
 * condition variable serve only to pace that thread and to wake it early when it has to end.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tamberlo::test
{
/** What the test devices report to their test: callbacks run, and a hook that runs on the
    thread that stops a device, before its callbacks stop. */
struct TestDeviceLog
{
    std::atomic<long> callbacks { 0 };
    std::atomic<int> opened { 0 };
    std::function<void()> beforeStop;

    /** Waits until n more callbacks have run; false when they did not within the limit. */
    bool waitForCallbacks (long n, int limitMs = 30000) const
    {
        // The target is relative to the count on entry: with 10 callbacks already run and n = 3,
        // the wait ends at 13.
        const auto target = callbacks.load() + n;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
        while (callbacks.load() < target)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

/** A stereo device at 48 kHz with blocks of 512 whose callback thread runs at about the pace
    of a sound card. */
class TestAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    TestAudioDevice (const juce::String& deviceName, const juce::String& typeName, std::shared_ptr<TestDeviceLog> logToUse)
        : juce::AudioIODevice (deviceName, typeName)
        , log (std::move (logToUse))
    {
        // The buffers get their size here and keep it, because run() takes raw pointers to them
        // once and uses those for every block. The inputs stay at zero, so callbacks hear silence.
        for (auto& channel : inputs)
            channel.assign ((size_t) blockSize, 0.0f);
        for (auto& channel : outputs)
            channel.assign ((size_t) blockSize, 0.0f);
    }

    // Closing joins the callback thread; destroying a std::thread that is still joinable would
    // terminate the program.
    ~TestAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        // Two channels each way, whatever more was asked for.
        activeInputs = ins;
        // Clears bits 2 to 65, so a request for channels 0 to 3 leaves 0 and 1 active.
        activeInputs.setRange (2, 64, false);
        activeOutputs = outs;
        activeOutputs.setRange (2, 64, false);
        deviceOpen = true;
        ++log->opened;
        return {};
    }

    void close() override
    {
        stop();
        deviceOpen = false;
    }

    bool isOpen() override { return deviceOpen; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // A second start while running is ignored and the first callback stays in place.
        if (newCallback == nullptr || running)
            return;

        callback = newCallback;
        // Runs on the caller's thread before the callback thread exists, so no block can reach a
        // callback that has not been prepared.
        callback->audioDeviceAboutToStart (this);
        // Left true by an earlier stop(); without the reset a restarted thread would leave its
        // loop at once.
        stopping = false;
        running = true;
        thread = std::thread ([this]
                              { run(); });
    }

    void stop() override
    {
        // Makes a repeated stop harmless, such as close() after stop(), where there is no thread
        // left to join.
        if (! running)
            return;

        // Called without the lock and with the thread still running, so the hook can itself wait
        // for further callbacks.
        if (log->beforeStop)
            log->beforeStop();

        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // check of the flag and its sleep.
            const std::lock_guard<std::mutex> lock (pacing);
            stopping = true;
        }
        wake.notify_all();
        // After the join no block can overlap or follow audioDeviceStopped(). For the same reason
        // stop() must not be called from the audio callback, since a thread cannot join itself.
        thread.join();
        running = false;
        callback->audioDeviceStopped();
        callback = nullptr;
    }

    bool isPlaying() override { return running; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run()
    {
        const float* in[2] = { inputs[0].data(), inputs[1].data() };
        float* out[2] = { outputs[0].data(), outputs[1].data() };
        // 512 / 48000 s is 10666.67 microseconds, cut to 10666.
        const auto period = std::chrono::microseconds ((long) (1.0e6 * blockSize / rate));

        std::unique_lock<std::mutex> lock (pacing);
        while (! stopping)
        {
            // The lock is released during the callback so that stop() can set the flag while a
            // block is being processed.
            lock.unlock();
            callback->audioDeviceIOCallbackWithContext (in, 2, out, 2, blockSize, {});
            ++log->callbacks;
            lock.lock();
            // Sleeps one period after the callback has returned, so blocks are spaced by the
            // period plus the callback's own time. The predicate ends the sleep early on stop and
            // ignores spurious wake-ups.
            wake.wait_for (lock, period, [this]
                           { return stopping; });
        }
    }

    std::shared_ptr<TestDeviceLog> log;
    std::vector<float> inputs[2], outputs[2];
    juce::BigInteger activeInputs, activeOutputs;
    bool deviceOpen = false, running = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::thread thread;
    std::mutex pacing;
    std::condition_variable wake;
    bool stopping = false;
};

/** A device type of the given device names; with none it is a machine without a sound card. */
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    TestAudioDeviceType (const juce::String& typeName, juce::StringArray names, std::shared_ptr<TestDeviceLog> logToUse)
        : juce::AudioIODeviceType (typeName)
        , deviceNames (std::move (names))
        , log (std::move (logToUse))
    {
    }

    void scanForDevices() override { }
    juce::StringArray getDeviceNames (bool) const override { return deviceNames; }
    int getDefaultDeviceIndex (bool) const override { return deviceNames.isEmpty() ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? deviceNames.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // The output name wins when both are given; the input name counts only when the output
        // name is empty.
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        if (! deviceNames.contains (name))
            return nullptr;
        // The caller owns the device. All devices of this type write to the same log, so their
        // counts add up.
        return new TestAudioDevice (name, getTypeName(), log);
    }

private:
    juce::StringArray deviceNames;
    std::shared_ptr<TestDeviceLog> log;
};
} // namespace tamberlo::test
