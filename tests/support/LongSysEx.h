#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace tamberlo::test
{
/** Adds a 64-byte SysEx (as a controller's identity reply or a host's dump sends) at the
    position, from bytes, so that adding it allocates nothing in a buffer with room: a
    juce::MidiMessage of more than 8 bytes would live on the heap. */
inline void addLongSysEx (juce::MidiBuffer& midi, int position)
{
    static const auto bytes = []
    {
        std::array<juce::uint8, 64> b {};
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = (juce::uint8) (i * 5 % 128);
        b.front() = 0xf0;
        b.back() = 0xf7;
        return b;
    }();
    midi.addEvent (bytes.data(), (int) bytes.size(), position);
}
} // namespace tamberlo::test
