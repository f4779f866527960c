/*
 * Hands messages from one queueing thread to a device through a ring: queueMessage fills a slot
 * and then publishes it, and the run loop takes slots out in order.
 */
#include "turntable/ControllerOutputSender.h"

namespace
{
// Up to this size a message keeps its bytes inside itself: copying one allocates nothing.
constexpr int inlineMessageBytes = 8;
} // namespace

ControllerOutputSender::ControllerOutputSender (std::unique_ptr<ControllerOutput> newOutput)
    : juce::Thread ("Controller Output")
    , output (std::move (newOutput))
    , slots ((size_t) queueCapacity)
{
    jassert (output != nullptr);
    startThread();
}

ControllerOutputSender::~ControllerOutputSender()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    // The fifo takes one reader at a time, so this last drain has to wait until the thread has
    // ended.
    sendQueued();
}

bool ControllerOutputSender::queueMessage (const juce::MidiMessage& message) noexcept
{
    if (message.getRawDataSize() > inlineMessageBytes)
        return false;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 == 0)
        return false;
    slots[(size_t) start1] = message;
    fifo.finishedWrite (1);
    return true;
}

void ControllerOutputSender::sendQueued()
{
    for (;;)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        if (size1 == 0)
            return;
        // Copied out first: once finishedRead frees the slot, the queueing thread may overwrite it
        // while the send still blocks.
        const auto message = slots[(size_t) start1];
        fifo.finishedRead (1);
        output->sendMessageNow (message);
    }
}

void ControllerOutputSender::run()
{
    while (! threadShouldExit())
    {
        sendQueued();
        wait (sendIntervalMs);
    }
}
