#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace tamberlo::test
{
/** A stereo sine, left at full amplitude, right at half; samples are whole steps of 2^-23 so
    that every format written at 24 bits or more reads them back exactly. The first sample
    is 0 and so, with zeroEnd, is the last (a clip that needs no declick). */
inline juce::AudioBuffer<float> stereoSine (int length, double hz, double rate, float amplitude = 0.5f, bool zeroEnd = true)
{
    juce::AudioBuffer<float> samples (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v = amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        samples.setSample (0, i, (float) (std::round (v * 8388608.0) / 8388608.0));
        samples.setSample (1, i, (float) (std::round (v * 0.5 * 8388608.0) / 8388608.0));
    }
    if (zeroEnd && length > 0)
        for (int ch = 0; ch < 2; ++ch)
            samples.setSample (ch, length - 1, 0.0f);
    return samples;
}

/** A mono ramp from 0 towards 1: sample i holds i / length, so a value tells its position. */
inline juce::AudioBuffer<float> rampClip (int length)
{
    juce::AudioBuffer<float> clip (1, length);
    for (int i = 0; i < length; ++i)
        clip.setSample (0, i, (float) i / (float) length);
    return clip;
}

/** Writes audio through JUCE's own writer of the format the extension names. */
inline bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (extension == ".aif" || extension == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

/** Debian's lame encoder, which the MP3 fixtures need (JUCE writes no MP3). */
inline bool lameIsInstalled()
{
    juce::ChildProcess lame;
    return lame.start (juce::StringArray { "lame", "--version" }) && lame.waitForProcessToFinish (10000)
        && lame.getExitCode() == 0;
}

inline bool encodeMp3 (const juce::File& wav, const juce::File& mp3)
{
    mp3.deleteFile();
    juce::ChildProcess lame;
    return lame.start (juce::StringArray { "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() })
        && lame.waitForProcessToFinish (30000) && lame.getExitCode() == 0 && mp3.existsAsFile();
}

/** A canonical 44-byte-header PCM WAV whose header fields are given as they are to be
    written, true or not, followed by frames x channels of 16-bit samples. */
struct WavHeader
{
    juce::uint32 channels = 2;
    juce::uint32 rate = 44100;
    juce::uint32 bits = 16;
    juce::uint32 dataBytes = 0; // 0: the true size
};

inline juce::MemoryBlock handMadeWav (const WavHeader& header, int frames, int dataChannels = 2)
{
    juce::MemoryOutputStream out;
    const auto trueBytes = (juce::uint32) (frames * dataChannels * 2);
    const auto dataBytes = header.dataBytes != 0 ? header.dataBytes : trueBytes;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + trueBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) header.channels);
    out.writeInt ((int) header.rate);
    out.writeInt ((int) (header.rate * header.channels * header.bits / 8));
    out.writeShort ((short) (header.channels * header.bits / 8));
    out.writeShort ((short) header.bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < frames * dataChannels; ++i)
        out.writeShort ((short) (8000.0 * std::sin (0.05 * i)));
    return out.getMemoryBlock();
}
} // namespace tamberlo::test
