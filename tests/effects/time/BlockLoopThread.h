#pragma once

#include "core/processor/InternalPlugin.h"

#include <atomic>
#include <thread>

namespace tamberlo::test
{
/** Runs silent blocks of a prepared processor on a thread of its own, as an audio thread
    would, until stopped (at the latest when destroyed); counts the blocks run. */
class BlockLoopThread
{
public:
    BlockLoopThread (InternalPlugin& processor, int blockSize)
        : thread ([this, &processor, blockSize]
                  {
                      juce::AudioBuffer<float> buffer (2, blockSize);
                      juce::MidiBuffer midi;
                      while (! stopping.load())
                      {
                          buffer.clear();
                          processor.processBlock (buffer, midi);
                          blocks.fetch_add (1);
                      } })
    {
    }

    ~BlockLoopThread() { stop(); }

    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    int getBlocks() const noexcept { return blocks.load(); }

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
} // namespace tamberlo::test
