#pragma once

#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ProcessorWaits.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tamberlo::test
{
using BlockFiller = std::function<void (int block, juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

// Prepares the processor as a host would, then counts what 16 of its blocks allocate on an
// audio thread of their own, while the message thread goes on pumping (posted work, timers
// and the release pool run as in a host); afterPrepare runs in between (a list change the
// first block must pick up).
inline std::size_t allocationsOverBlocks (juce::AudioProcessor& processor, double rate, int blockSize,
                                          const BlockFiller& fill, const std::function<void()>& afterPrepare = {})
{
    processor.releaseResources();
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    if (afterPrepare)
        afterPrepare();

    std::atomic<std::size_t> allocations { 0 };
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           midi.ensureSize (4096);

                           for (int block = 0; block < 16; ++block)
                           {
                               midi.clear();
                               fill (block, buffer, midi);

                               tamberlo::test::ScopedAllocationCounter counter;
                               processor.processBlock (buffer, midi);
                               allocations += counter.getCount();
                           }
                           done = true; });

    while (! done.load())
        tamberlo::test::pumpMessages (1);
    audio.join();
    return allocations.load();
}
} // namespace tamberlo::test
