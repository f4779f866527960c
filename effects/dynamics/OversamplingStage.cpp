/*
 * Shapes audio with fixed polynomials at four times the sample rate, in two forms.
 * OversamplingStage applies one mode in place through the framework's oversampler, with a lock
 * between rebuilding and processing. OversampledHarmonics runs all four modes on two channels,
 * spreading stage and channel pairs over SIMD lanes and working the half-band filters itself. In
 * the second form process picks the registers that are needed, processVec filters and shapes them
 * sample by sample, and the memories of stages left out are put back afterwards.
 */
#include "effects/dynamics/OversamplingStage.h"

namespace
{
// processPiece indexes its table with mode - 2, so this range and the table's four entries must
// change together.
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

// process reads the mode and the filters under the same lock. The reset keeps the old mode's
// filter tail out of the new one.
void OversamplingStage::setMode (int newMode)
{
    const juce::ScopedLock sl (lock);
    mode = newMode;
    if (oversampler != nullptr)
        oversampler->reset();
}

// The sample rate is not needed, as the filters are relative to it. Building allocates, so it is
// done before the lock is taken and only the swap happens under it.
void OversamplingStage::prepare (int, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    // Order 2 means two doublings, so four times the rate. The last two arguments ask for maximum
    // quality and no rounding of the latency to whole samples.
    auto fresh = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) numChannels, (size_t) oversamplingOrder,
                                                                   juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                   true, false);
    fresh->initProcessing ((size_t) n);

    // Declared after fresh, so it is destroyed first: the lock is released before the old
    // oversampler is freed.
    const juce::ScopedLock sl (lock);
    // The old one leaves with fresh, outside nothing that the audio thread waits on.
    std::swap (oversampler, fresh);
    // At least 1, since process uses it as its loop step.
    lastBlockSize = n;
}

// Within +-1, mode 2 gives 0 .. 2, mode 4 gives -2 .. 0 and the odd modes stay in +-1; mode 3 at
// 0.5 gives 0.5 * (1 - 3) = -1. Outside it they climb fast: mode 5 at 2 gives 2 * (256 - 80 + 5) =
// 362.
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

    // The samples are written through raw pointers. With the cleared flag left on, later buffer
    // calls could treat the result as silence.
    buffer.setNotClear();
    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
    for (int start = 0; start < n; start += lastBlockSize)
        processPiece (whole.getSubBlock ((size_t) start, (size_t) juce::jmin (lastBlockSize, n - start)));
}

// Call with the lock held, a shaping mode set and a block no longer than lastBlockSize. The
// upsampled block lives in the oversampler's own memory; shaping it there is what
// processSamplesDown then reads back into block.
void OversamplingStage::processPiece (juce::dsp::AudioBlock<float> block) noexcept
{
    auto up = oversampler->processSamplesUp (block);
    constexpr void (*shapers[]) (float*, size_t) noexcept = { shapeChannel<2>, shapeChannel<3>, shapeChannel<4>, shapeChannel<5> };
    const auto shapeOne = shapers[mode - 2];
    for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        shapeOne (up.getChannelPointer (ch), up.getNumSamples());
    oversampler->processSamplesDown (block);
}

namespace
{
using HalfBandVec = juce::dsp::SIMDRegister<float>;

// The framework's cascade of first-order allpasses in z^2, one path of a polyphase half-band.
inline HalfBandVec allpassPath (const HalfBandVec* alpha, HalfBandVec* state, int from, int to, HalfBandVec input) noexcept
{
    // Each section is y = a x + s, then s = x - a y. With a = 0.5 an impulse gives 0.5, 0.75,
    // -0.375 and so on. An empty range returns the input as it is.
    for (int k = from; k < to; ++k)
    {
        const HalfBandVec output = alpha[k] * input + state[k];
        state[k] = input - alpha[k] * output;
        input = output;
    }
    return input;
}

// The transition widths and stop bands the framework gives its two maximum-quality 2x stages.
struct HalfBandSpec
{
    float width, stopDb;
};
// The order is first up, first down, second up, second down, the order in which processVec picks
// designs and alphas.
constexpr HalfBandSpec halfBandSpecs[4] = { { 0.10f * 0.5f, -90.0f }, { 0.12f * 0.5f, -75.0f }, { 0.10f, -90.0f + 10.0f }, { 0.12f, -75.0f + 10.0f } };
} // namespace

OversampledHarmonics::OversampledHarmonics()
{
    for (size_t d = 0; d < designs.size(); ++d)
    {
        const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (halfBandSpecs[d].width, halfBandSpecs[d].stopDb);
        auto& design = designs[d];
        // The delayed path starts with its pure delay, which the framework leaves out too.
        for (int i = 0; i < structure.directPath.size(); ++i)
            design.alpha[(size_t) design.count++] = structure.directPath.getObjectPointer (i)->coefficients[0];
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            design.alpha[(size_t) design.count++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];
        // The framework splits the chain this way whatever the two paths' lengths.
        design.direct = design.count - design.count / 2;
        jassert (design.count <= maxAllpasses);
        // Each coefficient is copied into every lane, so one register operation filters all its
        // stages and channels alike.
        for (int k = 0; k < maxAllpasses; ++k)
            alphas[d][(size_t) k] = Vec::expand (design.alpha[(size_t) k]);
    }

    for (int v = 0; v < numVecs; ++v)
    {
        auto& shape = shapes[(size_t) v];
        for (int s = 0; s < numStages; ++s)
            for (int k = 0; k < lanesPerVec; ++k)
            {
                // Two neighbouring lanes belong to one stage. With four lanes to a register,
                // register 1 and k = 2 is lane 6, so stage 3.
                const bool mine = (v * lanesPerVec + k) / 2 == s;
                shape.lanes[(size_t) s].set ((size_t) k, mine ? ~0u : 0u);
                shape.used[(size_t) s] = shape.used[(size_t) s] || mine;
            }
    }
    reset();
}

void OversampledHarmonics::reset() noexcept
{
    states.fill (LaneState {});
}

void OversampledHarmonics::process (const float* left, const float* right, int n, unsigned int stageMask, float* const* outputs) noexcept
{
    static_assert (sizeof (LaneState) % sizeof (Vec) == 0 && sizeof (Vec) == lanesPerVec * sizeof (float));
    constexpr int stagesPerVec = lanesPerVec / 2;
    constexpr int floatsPerState = (int) (sizeof (LaneState) / sizeof (float));
    for (int v = 0; v < numVecs; ++v)
    {
        // Takes this register's share of the mask. With two stages to a register, 0101 gives 01 to
        // both registers: stage 0 runs in the first and stage 2 in the second.
        const unsigned int vecStages = (stageMask >> (v * stagesPerVec)) & ((1u << stagesPerVec) - 1u);
        if (vecStages == 0 || n <= 0)
            continue;

        // A register is worked whole, so a stage that is off moves along with its neighbour. Its
        // memories are saved here and put back after the run.
        const bool partial = vecStages != (1u << stagesPerVec) - 1u;
        if (partial)
            held[(size_t) v] = states[(size_t) v];

        // Writes the output rows of every lane in the register, those of stages that are off
        // included, so all those pointers must be valid.
        processVec (v, left, right, n, outputs);

        // As the framework does at the end of each block: memories below 1e-8 become zero.
        auto* raw = reinterpret_cast<float*> (&states[(size_t) v]);
        for (int h = 0; h < 2; ++h)
            for (auto* memories : { &states[(size_t) v].halfBands[(size_t) h].up, &states[(size_t) v].halfBands[(size_t) h].down })
            {
                auto* m = reinterpret_cast<float*> (memories->data());
                for (int e = 0; e < maxAllpasses * lanesPerVec; ++e)
                    juce::dsp::util::snapToZero (m[e]);
            }

        if (partial)
        {
            // Puts back the lanes of the stages that are off. Lane l is every lanesPerVec-th float
            // from l on, which holds only while LaneState consists of registers alone.
            const auto* saved = reinterpret_cast<const float*> (&held[(size_t) v]);
            for (int s = 0; s < stagesPerVec; ++s)
                if ((vecStages & (1u << s)) == 0)
                    for (int lane = 2 * s; lane < 2 * s + 2; ++lane)
                        for (int e = lane; e < floatsPerState; e += lanesPerVec)
                            raw[e] = saved[e];
        }
    }
}

void OversampledHarmonics::processVec (int v, const float* left, const float* right, int n, float* const* outputs) noexcept
{
    auto& first = states[(size_t) v].halfBands[0];
    auto& second = states[(size_t) v].halfBands[1];
    const auto& shape = shapes[(size_t) v];
    const auto& firstUp = designs[0];
    const auto& firstDown = designs[1];
    const auto& secondUp = designs[2];
    const auto& secondDown = designs[3];
    const auto* firstUpAlpha = alphas[0].data();
    const auto* firstDownAlpha = alphas[1].data();
    const auto* secondUpAlpha = alphas[2].data();
    const auto* secondDownAlpha = alphas[3].data();
    const auto half = Vec::expand (0.5f);

    // One input sample gives two at twice the rate: the direct path's output first, then the other
    // path's. Both paths share one memory array, split at d.direct.
    const auto up = [] (const Design& d, const Vec* alpha, HalfBandState& s, Vec x, Vec& even, Vec& odd) noexcept
    {
        even = allpassPath (alpha, s.up.data(), 0, d.direct, x);
        odd = allpassPath (alpha, s.up.data(), d.direct, d.count, x);
    };
    // Averages the direct path with the other path's output from the call before, so s.delay has
    // to survive between calls.
    const auto down = [half] (const Design& d, const Vec* alpha, HalfBandState& s, Vec even, Vec odd) noexcept
    {
        const Vec directOut = allpassPath (alpha, s.down.data(), 0, d.direct, even);
        const Vec delayedOut = allpassPath (alpha, s.down.data(), d.direct, d.count, odd);
        const Vec out = (s.delay + directOut) * half;
        s.delay = delayedOut;
        return out;
    };
    // Each lane takes its own mode's polynomial, written as OversamplingStage::shape writes it
    // so that the roundings agree; the other lanes are masked to +0 and add nothing.
    const auto harmonic = [&shape] (Vec x) noexcept
    {
        const auto k = [] (float c) noexcept
        { return Vec::expand (c); };
        const Vec x2 = x * x;
        Vec y = k (0.0f);
        if (shape.used[0])
            y = y + ((k (2.0f) * x2) & shape.lanes[0]);
        if (shape.used[1])
            y = y + ((x * (k (4.0f) * x2 - k (3.0f))) & shape.lanes[1]);
        if (shape.used[2])
            y = y + ((k (8.0f) * x2 * (x2 - k (1.0f))) & shape.lanes[2]);
        if (shape.used[3])
            y = y + ((x * (k (16.0f) * x2 * x2 - k (20.0f) * x2 + k (5.0f))) & shape.lanes[3]);
        return y;
    };

    // fromRawArray and copyToRawArray need memory aligned to the register's size.
    alignas (sizeof (Vec)) float in[lanesPerVec];
    alignas (sizeof (Vec)) float out[lanesPerVec];
    float* const* laneOutputs = outputs + v * lanesPerVec;
    for (int i = 0; i < n; ++i)
    {
        for (int k = 0; k < lanesPerVec; k += 2)
        {
            in[k] = left[i];
            in[k + 1] = right[i];
        }

        // The second stage runs twice per input sample on the same memories, so u0 must go before
        // u1 and w0, w1 before w2, w3; another order would scramble time inside the filters.
        Vec u0, u1, w0, w1, w2, w3;
        up (firstUp, firstUpAlpha, first, Vec::fromRawArray (in), u0, u1);
        up (secondUp, secondUpAlpha, second, u0, w0, w1);
        up (secondUp, secondUpAlpha, second, u1, w2, w3);
        const Vec d0 = down (secondDown, secondDownAlpha, second, harmonic (w0), harmonic (w1));
        const Vec d1 = down (secondDown, secondDownAlpha, second, harmonic (w2), harmonic (w3));
        down (firstDown, firstDownAlpha, first, d0, d1).copyToRawArray (out);

        for (int k = 0; k < lanesPerVec; ++k)
            laneOutputs[k][i] = out[k];
    }
}
