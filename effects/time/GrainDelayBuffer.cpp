#include "effects/time/GrainDelayBuffer.h"

#include <cmath>

namespace
{
constexpr int defaultMaxLength = 2000;
constexpr float quietestGrain = 0.0001f;
constexpr float slowestGrain = 0.001f;

float toGain (float db) noexcept
{
    return db <= GrainDelayBuffer::silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// 10^(d / 20). A ramp's step is small: below |x| = 0.05 eight terms of the exponential's
// series are exact to double precision's last bits.
double dbStepRatio (double d) noexcept
{
    const auto x = d * 0.11512925464970229; // ln (10) / 20
    if (std::abs (x) >= 0.05)
        return std::exp (x);
    double sum = 1.0;
    for (int term = 7; term > 0; --term)
        sum = 1.0 + sum * x / term;
    return sum;
}
} // namespace

GrainDelayBuffer::GrainDelayBuffer()
{
    setMaxLength (defaultMaxLength);
}

GrainDelayBuffer::~GrainDelayBuffer() = default;

void GrainDelayBuffer::setMaxLength (int numSamples)
{
    // A ring of 0 samples would leave nothing to go round.
    maxLength = juce::jmax (1, numSamples);
    const int ringLength = ringLengths * maxLength;
    if (ring.getNumSamples() != ringLength || ring.getNumChannels() != 2)
        ring.setSize (2, ringLength);
    ring.clear();
    gainDb.reset (maxLength);
    gainDb.setCurrentAndTargetValue (0.0f);
    readPos = 0;
}

void GrainDelayBuffer::setGainDb (float db)
{
    gainDb.setCurrentAndTargetValue (db);
    gainDb.setTargetValue (0.0f);
}

void GrainDelayBuffer::addGrain (double start, const juce::AudioBuffer<float>& source, float gain, float rate)
{
    const int sourceLength = source.getNumSamples();
    if (! std::isfinite (start) || ! std::isfinite (gain) || ! std::isfinite (rate))
        return;
    if (start < 0.0 || start >= (double) sourceLength || gain < quietestGrain || std::abs (rate) < slowestGrain)
        return;

    int d = maxLength;
    if (start + d >= (double) sourceLength)
        d = (int) ((double) sourceLength - start);
    if (d < shortestGrain)
        return;

    const int channels = juce::jmin (2, source.getNumChannels());
    if (channels <= 0)
        return;
    const int ringLength = ring.getNumSamples();
    const double lastReadable = (double) sourceLength - 2.0;
    const float* from[2] = { source.getReadPointer (0), source.getReadPointer (channels - 1) };
    float* into[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };

    // A grain is at most a tenth of the ring: its slots wrap at most once.
    int slot = readPos;
    for (int i = 0; i < d; ++i, ++slot)
    {
        const double e = start + i * (double) rate;
        if (e < 0.0 || e > lastReadable)
            break;
        if (slot >= ringLength)
            slot -= ringLength;

        // e is not negative here, so truncation is its floor; a whole e needs no neighbour.
        const auto lo = (int) e;
        const bool between = (double) lo != e;
        const auto w = (float) (e - lo);
        const auto weight = (1.0f - (float) i / (float) (d - 1)) * gain;

        for (int j = 0; j < channels; ++j)
        {
            const auto* src = from[j];
            const auto v = between ? src[lo] + w * (src[lo + 1] - src[lo]) : src[lo];
            into[j][slot] += v * weight;
        }
    }
}

void GrainDelayBuffer::rampGains (int run) noexcept
{
    // A level in dB that moves by d multiplies the gain by 10^(d / 20): the gain follows the
    // smoother's own steps, taken exactly in double, from one gain worked out at the run's
    // first audible sample, so the run needs no power per sample.
    bool audible = false;
    double gain = 0.0, lastDb = 0.0;
    for (int k = 0; k < run; ++k)
    {
        const auto db = gainDb.getCurrentValue();
        gainDb.getNextValue();
        if (db <= silenceDb)
        {
            runGains[(size_t) k] = 0.0f;
            audible = false;
            continue;
        }
        if (audible)
            gain *= dbStepRatio ((double) db - lastDb);
        else
            gain = (double) toGain (db);
        audible = true;
        lastDb = (double) db;
        runGains[(size_t) k] = (float) gain;
    }
}

void GrainDelayBuffer::processBlock (juce::dsp::AudioBlock<float> block)
{
    const int n = juce::jmin (2, (int) block.getNumChannels());
    const int numSamples = (int) block.getNumSamples();
    const int ringLength = ring.getNumSamples();
    float* rings[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };

    for (int done = 0; done < numSamples;)
    {
        // Runs that never wrap the ring nor outgrow the gains.
        const int run = juce::jmin (numSamples - done, ringLength - readPos, gainRunLength);

        // The level in force for each sample, then one step of the ramp: the jump is heard as
        // set, and 0 dB is reached after exactly maxLength samples. A level at rest is one gain.
        const bool ramping = gainDb.isSmoothing();
        float steadyGain = 0.0f;
        if (ramping)
            rampGains (run);
        else
        {
            steadyGain = toGain (gainDb.getCurrentValue());
        }

        for (int j = 0; j < n; ++j)
        {
            auto* s = block.getChannelPointer ((size_t) j) + done;
            const auto* r = rings[j] + readPos;
            if (ramping)
                for (int k = 0; k < run; ++k)
                    s[k] = s[k] * runGains[(size_t) k] + r[k];
            else
                for (int k = 0; k < run; ++k)
                    s[k] = s[k] * steadyGain + r[k];
        }
        // Both channels are cleared, so a mono block leaves no stale grain behind to be
        // heard a ring later.
        juce::FloatVectorOperations::clear (rings[0] + readPos, run);
        juce::FloatVectorOperations::clear (rings[1] + readPos, run);

        readPos += run;
        if (readPos >= ringLength)
            readPos = 0;
        done += run;
    }
}

void GrainDelayBuffer::process (juce::AudioBuffer<float>& buffer)
{
    processBlock (juce::dsp::AudioBlock<float> (buffer));
}
