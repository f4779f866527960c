#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "parameters/WavetableManager.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <functional>

namespace tamberlo::test
{
/** Puts a tempo, metre, play state and position into the shared transport; call it while a
    processor holds the shared data, or the next one starts from a fresh transport. */
inline void setTransport (double bpm, int numerator, bool playing, double ppq = 0.0)
{
    TestPlayHead host (bpm, numerator, playing, ppq);
    MySharedData::getInstance()->getTransport().copyFromHost (&host);
}

/** Waits for the render thread to publish the grid of a wave type. */
inline bool waitForWaveGrid (int waveType)
{
    const auto manager = WavetableManager::getInstance();
    return pumpUntil ([&]
                      { return manager->findPublished (waveType) != nullptr; },
                      10000);
}

/** Prepares a processor as a host does. */
inline void prepareProcessor (InternalPlugin& processor, double rate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

/** Runs numSamples through the processor's block road in blocks, each input sample made by
    input (sample index) and each output sample given to sink (index, left, right). */
inline void runThrough (InternalPlugin& processor, int numSamples, int blockSize,
                        const std::function<float (int)>& input,
                        const std::function<void (int, float, float)>& sink)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, input ? input (start + i) : 0.0f);
        midi.clear();
        processor.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            sink (start + i, buffer.getSample (0, i), buffer.getSample (1, i));
    }
}
} // namespace tamberlo::test
