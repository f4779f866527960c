#pragma once

#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"
#include "support/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tamberlo::test
{
// A mono WAV of silence, at 1000 Hz unless asked (a minute of it stays small); previews take 8 kHz or more.
inline juce::File writeLibraryWav (const juce::File& file, int numSamples, double rate = 1000.0)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    juce::AudioBuffer<float> silence (1, juce::jmax (1, numSamples));
    silence.clear();
    if (writer != nullptr && numSamples > 0)
        writer->writeFromAudioSampleBuffer (silence, 0, numSamples);
    return file;
}

// A fresh test folder and no index files left by an earlier library.
inline juce::File freshLibraryFolder (const juce::String& name)
{
    SharedConstants::libraryFolder().deleteRecursively();
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

inline bool waitUntilLoaded (LibraryManager& library)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) slowWorkLimitMs;
    while (! library.isLoaded() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);
    return library.isLoaded() && library.waitForScan (slowWorkLimitMs);
}

inline juce::ValueTree libraryList (LibraryManager& library, const char* name)
{
    return library.getLibraryRoot().getChildWithName (name);
}
} // namespace tamberlo::test
