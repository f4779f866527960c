#include "effects/dynamics/OversamplingStage.h"

namespace
{
bool shapes (int mode) noexcept
{
    return mode >= 2 && mode <= 5;
}

// One polynomial over a whole channel: the mode is known outside the loop.
template <int m>
void shapeChannel (float* x, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        x[i] = OversamplingStage::shape (m, x[i]);
}
} // namespace

void OversamplingStage::setMode (int newMode)
{
    const juce::ScopedLock sl (lock);
    mode = newMode;
    if (oversampler != nullptr)
        oversampler->reset();
}

void OversamplingStage::prepare (int, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    auto fresh = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) numChannels, (size_t) oversamplingOrder,
                                                                   juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                   true, false);
    fresh->initProcessing ((size_t) n);

    const juce::ScopedLock sl (lock);
    // The old one leaves with fresh, outside nothing that the audio thread waits on.
    std::swap (oversampler, fresh);
    lastBlockSize = n;
}

float OversamplingStage::shape (int m, float x) noexcept
{
    const float x2 = x * x;
    switch (m)
    {
        case 2:
            return 2.0f * x2;
        case 3:
            return x * (4.0f * x2 - 3.0f);
        case 4:
            return 8.0f * x2 * (x2 - 1.0f);
        case 5:
            return x * (16.0f * x2 * x2 - 20.0f * x2 + 5.0f);
        default:
            return x;
    }
}

void OversamplingStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || oversampler == nullptr || ! shapes (mode))
        return;

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    if (channels == 0 || n == 0)
        return;

    buffer.setNotClear();
    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
    for (int start = 0; start < n; start += lastBlockSize)
        processPiece (whole.getSubBlock ((size_t) start, (size_t) juce::jmin (lastBlockSize, n - start)));
}

void OversamplingStage::processPiece (juce::dsp::AudioBlock<float> block) noexcept
{
    auto up = oversampler->processSamplesUp (block);
    constexpr void (*shapers[]) (float*, size_t) noexcept = { shapeChannel<2>, shapeChannel<3>, shapeChannel<4>, shapeChannel<5> };
    const auto shapeOne = shapers[mode - 2];
    for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        shapeOne (up.getChannelPointer (ch), up.getNumSamples());
    oversampler->processSamplesDown (block);
}
