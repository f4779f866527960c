#pragma once

#include "turntable/ControllerOutput.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Carries light messages from the audio thread to a controller output.

    A device write may block, so the audio thread only queues: queueMessage copies a short
    message into a pre-sized lock-free ring and returns, dropping the message when the ring
    is full. The sender's own thread ("Controller Output") empties the ring into the output
    every few milliseconds. One queueing thread, one sending thread. */
class ControllerOutputSender : private juce::Thread
{
public:
    static constexpr int queueCapacity = 256;
    static constexpr int sendIntervalMs = 2;

    /** Takes the output and starts sending. */
    explicit ControllerOutputSender (std::unique_ptr<ControllerOutput> output);
    /** Sends what is queued, then stops the thread and waits for it. */
    ~ControllerOutputSender() override;

    /** Audio thread: false when the message was dropped (ring full or a long message). */
    bool queueMessage (const juce::MidiMessage& message) noexcept;

    ControllerOutput& getOutput() noexcept { return *output; }

private:
    void run() override;
    void sendQueued();

    std::unique_ptr<ControllerOutput> output;
    juce::AbstractFifo fifo { queueCapacity };
    std::vector<juce::MidiMessage> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerOutputSender)
};
