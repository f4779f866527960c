#include "effects/dynamics/MultiBandEQProcessor.h"

#include "core/shared/SharedConstants.h"
#include "effects/EffectPanels.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float crossoverQ = 0.70710677f;
constexpr float lowestSplit = 20.0f;
constexpr float highestLowerSplit = 18000.0f;
constexpr float highestUpperSplit = 20000.0f;
constexpr float smallestSplitGap = 10.0f;
constexpr float silentBandDb = -100.0f;
constexpr float initialFreqLo = 200.0f;
constexpr float initialFreqHi = 8000.0f;
constexpr float frequencySkew = 0.3f;

float bandGainFromDb (float db)
{
    return db > silentBandDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

template <typename Smoother>
void setTargetIfChanged (Smoother& smoother, float target)
{
    if (! juce::approximatelyEqual (smoother.getTargetValue(), target))
        smoother.setTargetValue (target);
}
} // namespace

MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , freqLo ("Freq Lo", SharedConstants::spectrumRange())
    , freqHi ("Freq Hi", SharedConstants::spectrumRange())
{
    effectTypeId = typeId;
    addParam (&mixAlias);

    for (auto* gain : { &low, &mid, &midHi, &hi })
    {
        gain->setRange (minGainDb, maxGainDb);
        gain->setUnits ("dB");
        gain->setSkewForCentre (0.0f);
        gain->setDefault (0.0f, false);
        gain->setRealValue (0.0f);
        addParam (gain);
    }

    for (auto [param, value] : { std::pair { &freqLo, initialFreqLo }, std::pair { &freqHi, initialFreqHi } })
    {
        param->setRange (lowestSplit, highestUpperSplit);
        param->setUnits ("Hz");
        param->setSkew (frequencySkew);
        param->setRealValue (value);
        addParam (param);
    }

    loadDefaultPresetOnPrepare = false;
    registerParameters();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    shutDownProcessor();
}

juce::Component* MultiBandEQProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

MultiBandEQProcessor::SplitPoints MultiBandEQProcessor::splitPointsFor (float freqLoHz, float freqHiHz) noexcept
{
    const float lo = juce::jlimit (lowestSplit, highestLowerSplit, freqLoHz);
    const float hi = freqHiHz < lo + smallestSplitGap ? lo + smallestSplitGap : juce::jmin (freqHiHz, highestUpperSplit);
    return { lo, std::sqrt (lo * hi), hi };
}

void MultiBandEQProcessor::retune (const SplitPoints& points) noexcept
{
    // One tangent per split point: the sections of a split share their tuning.
    sections[middleSplit].setParameters (points.mid, crossoverQ, 0.0f);
    sections[lowerSplit].setParameters (points.lo, crossoverQ, 0.0f);
    sections[upperSplit].setParameters (points.hi, crossoverQ, 0.0f);
    for (auto [from, to] : { std::pair { middleSplit, middleSecond }, { lowerSplit, lowerSecond }, { lowerSplit, highHalfAllPass }, { upperSplit, upperSecond }, { upperSplit, lowHalfAllPass } })
        sections[(size_t) to].copyTuning (sections[(size_t) from]);
}

void MultiBandEQProcessor::tuneFor (float lo, float hi) noexcept
{
    // Three tangents and three powers: only when a split point moved.
    if (lo != tunedLo || hi != tunedHi)
    {
        retune (splitPointsFor (lo, hi));
        tunedLo = lo;
        tunedHi = hi;
    }
}

void MultiBandEQProcessor::prepare (double sampleRate, int blockSize)
{
    const auto steps = (int) std::floor (rampSeconds * sampleRate);
    const MidiParam* gains[] = { &low, &mid, &midHi, &hi };
    for (int b = 0; b < numBands; ++b)
    {
        bandGainSmoothers[(size_t) b].reset (steps);
        bandGainSmoothers[(size_t) b].setCurrentAndTargetValue (bandGainFromDb (gains[b]->getRealValue()));
    }
    freqLoSmoother.reset (steps);
    freqLoSmoother.setCurrentAndTargetValue (freqLo.getRealValue());
    freqHiSmoother.reset (steps);
    freqHiSmoother.setCurrentAndTargetValue (freqHi.getRealValue());

    for (auto& section : sections)
    {
        section.sampleRate = sampleRate;
        section.reset();
    }
    tunedLo = tunedHi = std::numeric_limits<float>::quiet_NaN();
    if (sampleRate > 0.0)
        retune (splitPointsFor (freqLoSmoother.getCurrentValue(), freqHiSmoother.getCurrentValue()));

    analyser.prepareToPlay (sampleRate, blockSize);
}

void MultiBandEQProcessor::takeTargets()
{
    const MidiParam* gains[] = { &low, &mid, &midHi, &hi };
    for (int b = 0; b < numBands; ++b)
        setTargetIfChanged (bandGainSmoothers[(size_t) b], bandGainFromDb (gains[b]->getRealValue()));
    setTargetIfChanged (freqLoSmoother, freqLo.getRealValue());
    setTargetIfChanged (freqHiSmoother, freqHi.getRealValue());
}

bool MultiBandEQProcessor::isGliding() const noexcept
{
    if (freqLoSmoother.isSmoothing() || freqHiSmoother.isSmoothing())
        return true;
    for (const auto& g : bandGainSmoothers)
        if (g.isSmoothing())
            return true;
    return false;
}

MultiBandEQProcessor::States MultiBandEQProcessor::statesOf (int c) const noexcept
{
    States st;
    for (size_t k = 0; k < numSections; ++k)
        st[k] = sections[k].getState (c);
    return st;
}

void MultiBandEQProcessor::keepStates (int c, const States& st) noexcept
{
    for (size_t k = 0; k < numSections; ++k)
        sections[k].setState (c, st[k]);
}

template <typename Steps, typename T, typename StatesOfT, typename GainsOfT>
forcedinline MultiBandEQProcessor::BandsOf<T> MultiBandEQProcessor::runTree (const Steps& s, T x, StatesOfT& st, const GainsOfT& gains) noexcept
{
    const auto halves = s[middleSplit].split (x, st[middleSplit], st[middleSecond]);
    // Each all-pass has the tuning of the split whose phase it brings: three tunings in all.
    const T lowHalf = s[upperSplit].allPass (halves.low, st[lowHalfAllPass]);
    const T highHalf = s[lowerSplit].allPass (halves.high, st[highHalfAllPass]);
    const auto lower = s[lowerSplit].split (lowHalf, st[lowerSplit], st[lowerSecond]);
    const auto upper = s[upperSplit].split (highHalf, st[upperSplit], st[upperSecond]);
    return { gains[0] * lower.low, gains[1] * lower.high, gains[2] * upper.low, gains[3] * upper.high };
}

void MultiBandEQProcessor::stepSample (float left, float right, Bands& outLeft, Bands& outRight) noexcept
{
    tuneFor (freqLoSmoother.getNextValue(), freqHiSmoother.getNextValue());
    Gains gains;
    for (size_t b = 0; b < numBands; ++b)
        gains[b] = bandGainSmoothers[b].getNextValue();

    Bands* outs[] = { &outLeft, &outRight };
    const float in[] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        auto st = statesOf (c);
        *outs[c] = runTree (sections, in[c], st, gains);
        keepStates (c, st);
    }
}

template <typename Out>
void MultiBandEQProcessor::runBlock (const float* const* in, int n, Out&& out) noexcept
{
    // While anything glides the tuning and gains may change every sample.
    int i = 0;
    for (Bands l, r; i < n && isGliding(); ++i)
    {
        stepSample (in[0][i], in[1][i], l, r);
        out (0, i, l);
        out (1, i, r);
    }
    if (i == n)
        return;

    // At rest: one tuning and one set of gains for the rest of the block.
    tuneFor (freqLoSmoother.getCurrentValue(), freqHiSmoother.getCurrentValue());
    Gains gains;
    for (size_t b = 0; b < numBands; ++b)
        gains[b] = bandGainSmoothers[b].getCurrentValue();
    runPairAtRest (in, i, n, gains, out);
}

template <typename Out>
void MultiBandEQProcessor::runPairAtRest (const float* const* in, int from, int n, const Gains& gains, Out&& out) noexcept
{
    // Both channels in lanes 0 and 1 of one register, each lane running the float tree's
    // operations; the tuning, gains and states in locals that the band writes cannot alias.
    using Vec = juce::dsp::SIMDRegister<float>;
    static_assert (Vec::SIMDNumElements >= 2);
    std::array<CrossoverStep<Vec>, numSections> steps;
    std::array<CrossoverStep<Vec>::State, numSections> st;
    alignas (Vec::SIMDRegisterSize) float lanes[numSections][2][Vec::SIMDNumElements] {};
    for (size_t k = 0; k < numSections; ++k)
    {
        steps[k] = sections[k].stepperOf<Vec>();
        for (int c = 0; c < 2; ++c)
        {
            lanes[k][0][c] = sections[k].s1[c];
            lanes[k][1][c] = sections[k].s2[c];
        }
        st[k] = { Vec::fromRawArray (lanes[k][0]), Vec::fromRawArray (lanes[k][1]) };
    }
    std::array<Vec, numBands> g;
    for (size_t b = 0; b < numBands; ++b)
        g[b] = Vec::expand (gains[b]);

    alignas (Vec::SIMDRegisterSize) float io[numBands][Vec::SIMDNumElements] {};
    for (int k = from; k < n; ++k)
    {
        io[0][0] = in[0][k];
        io[0][1] = in[1][k];
        const auto bands = runTree (steps, Vec::fromRawArray (io[0]), st, g);
        bands.low.copyToRawArray (io[0]);
        bands.mid.copyToRawArray (io[1]);
        bands.midHigh.copyToRawArray (io[2]);
        bands.high.copyToRawArray (io[3]);
        for (int c = 0; c < 2; ++c)
            out (c, k, Bands { io[0][c], io[1][c], io[2][c], io[3][c] });
    }

    for (size_t k = 0; k < numSections; ++k)
        for (int c = 0; c < 2; ++c)
            sections[k].setState (c, { st[k].s1.get ((size_t) c), st[k].s2.get ((size_t) c) });
}

void MultiBandEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumChannels() < 2)
        return;

    takeTargets();
    float* const io[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const float* const in[] = { io[0], io[1] };
    runBlock (in, buffer.getNumSamples(), [&io] (int c, int i, const Bands& b) noexcept
              { io[c][i] = b.low + b.mid + b.midHigh + b.high; });

    // The analyser sees the pair alone: its own block road would touch the channels above.
    juce::AudioBuffer<float> pair (buffer.getArrayOfWritePointers(), 2, buffer.getNumSamples());
    analyser.processBlock (pair, midi);
}

void MultiBandEQProcessor::splitThreeWays (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& lowBand,
                                           juce::AudioBuffer<float>& middleBand, juce::AudioBuffer<float>& highBand, int n)
{
    takeTargets();
    const float* const in[] = { input.getReadPointer (0), input.getReadPointer (1) };
    float* const lows[] = { lowBand.getWritePointer (0), lowBand.getWritePointer (1) };
    float* const middles[] = { middleBand.getWritePointer (0), middleBand.getWritePointer (1) };
    float* const highs[] = { highBand.getWritePointer (0), highBand.getWritePointer (1) };
    runBlock (in, n, [&] (int c, int i, const Bands& b) noexcept
              {
                  lows[c][i] = b.low;
                  middles[c][i] = b.mid + b.midHigh;
                  highs[c][i] = b.high; });
}
