/*
 * Splits a stereo signal into four bands with a tree of state-variable filter sections, scales
 * each band by a smoothed gain and hands the bands sample by sample to a callback. process sums
 * them in place, while splitThreeWays writes them to three buffers. Both first take the parameter
 * targets once per block and then call runBlock, which steps sample by sample while a smoother is
 * moving and switches to a SIMD loop once all are at rest. Both loops continue from the same
 * filter states in the sections, so the switch can fall anywhere in a block. prepare has to come
 * first, as it sets the rate, the ramps and the tuning.
 */
#include "effects/dynamics/MultiBandEQProcessor.h"

#include "core/shared/SharedConstants.h"
#include "effects/EffectPanels.h"

#include <cmath>
#include <cstdint>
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

// Decibels to a linear factor: 0 dB gives 1, 6 dB about 1.995. The band parameters stop at -80 dB,
// which gives 0.0001, a very small factor but not zero.
float bandGainFromDb (float db)
{
    return db > silentBandDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Leaves a ramp alone while its target stays practically the same, so a call at every block does
// not restart one that is under way.
template <typename Smoother>
void setTargetIfChanged (Smoother& smoother, float target)
{
    if (! juce::approximatelyEqual (smoother.getTargetValue(), target))
        smoother.setTargetValue (target);
}
} // namespace

// The addParam order has to match ParamIndex: the mix, the four gains from low to high, then the
// two frequencies. The ranges given to the members at construction are replaced here, each before
// its parameter's value is set.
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

// Keeps 20 <= lo < hi <= 20000 whatever the two parameters say. 200 and 8000 Hz give a middle of
// about 1265 Hz. If they cross, as with 5000 and 3000, the lower one wins and the upper becomes
// 5010. As lo stops at 18000, lo plus the gap stays under the upper limit.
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
    // Each pair names the tuned section and the one that copies it. The second stages and the
    // all-passes must be copied after every retune, or they would keep the tuning of the old split
    // points.
    for (auto [from, to] : { std::pair { middleSplit, middleSecond }, { lowerSplit, lowerSecond }, { lowerSplit, highHalfAllPass }, { upperSplit, upperSecond }, { upperSplit, lowHalfAllPass } })
        sections[(size_t) to].copyTuning (sections[(size_t) from]);
}

// Compares the unclamped frequencies with those of the last call. While the stored pair is not a
// number the comparison is true for any input, so the first call after prepare tunes.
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

// Puts every smoother directly on its parameter's value, so playback starts without a glide, and
// clears the filter states.
void MultiBandEQProcessor::prepare (double sampleRate, int blockSize)
{
    // rampSeconds as a float lies just under 0.02, so rounding down gives 959 steps at 48000 Hz,
    // not 960.
    const auto steps = (int) std::floor (rampSeconds * sampleRate);
    const MidiParam* gains[] = { &low, &mid, &midHi, &hi };
    for (int b = 0; b < numBands; ++b)
    {
        bandGainSmoothers[(size_t) b].reset (steps);
        bandGainSmoothers[(size_t) b].setCurrentAndTargetValue (bandGainFromDb (gains[b]->getRealValue()));
    }
    // The frequency smoothers multiply by a constant ratio per step, which needs values other than
    // zero; the parameters' range starts at 20 Hz.
    freqLoSmoother.reset (steps);
    freqLoSmoother.setCurrentAndTargetValue (freqLo.getRealValue());
    freqHiSmoother.reset (steps);
    freqHiSmoother.setCurrentAndTargetValue (freqHi.getRealValue());

    for (auto& section : sections)
    {
        section.sampleRate = sampleRate;
        section.reset();
    }
    // The sections are tuned here directly and the stored pair stays not a number, so the first
    // block tunes once more. Without a positive rate there is nothing to tune for.
    tunedLo = tunedHi = std::numeric_limits<float>::quiet_NaN();
    if (sampleRate > 0.0)
        retune (splitPointsFor (freqLoSmoother.getCurrentValue(), freqHiSmoother.getCurrentValue()));

    analyser.prepareToPlay (sampleRate, blockSize);
}

// Runs once at the start of a block, so a parameter change is picked up at the next block and then
// glides over the ramp. The order of the gains is the one runTree and runPairAtRest index by.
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

// Gathers one channel's state from all sections. The tuning is common to both channels, and only
// these states differ; keepStates is the counterpart that writes them back.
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

// Splits at the middle first, then each half at its own split point: gains 0 and 1 go to the two
// bands of the low half, 2 and 3 to those of the high half. The states in st advance by one
// sample. runPairAtRest spells out the same tree in lanes, so a change to either has to be made in
// both.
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

// The smoothers advance once per sample, ahead of the channel loop, so left and right get the same
// tuning and gains. Advancing them per channel would halve the ramp time and tune the channels
// differently.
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

// Requires two channels in in. With 100 ramp steps left in a block of 512, the first 100 samples
// go through stepSample and the other 412 through runPairAtRest. out may overwrite the input, as
// process does, because both paths read a sample's two channels before handing out its bands.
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
    // Lanes 0 and 1 carry the left and right channels through the middle split, lanes 2 and 3
    // repeating them; the halves then share one register, the low half in lanes 0 and 1 and
    // the high half in 2 and 3, so the two all-passes run as one section and the lower and
    // upper splits as one. Each lane runs the float tree's operations.
    using Vec = juce::dsp::SIMDRegister<float>;
    using Mask = Vec::vMaskType;
    constexpr size_t width = Vec::SIMDNumElements;
    static_assert (width >= 4);
    // Fills lanes 0 and 1 of each group of four with the first value and lanes 2 and 3 with the
    // second. A register of eight lanes holds the same four twice.
    const auto lanesOf = [] (float pair, float otherPair) noexcept
    {
        alignas (Vec::SIMDRegisterSize) float v[width];
        for (size_t j = 0; j < width; ++j)
            v[j] = j % 4 < 2 ? pair : otherPair;
        return Vec::fromRawArray (v);
    };
    // Copies the tuning into registers once, so it must be final before the loop starts; runBlock
    // calls tuneFor just ahead of this.
    const auto stepperOf = [&lanesOf] (const CrossoverSVF& pair, const CrossoverSVF& otherPair) noexcept
    {
        return CrossoverStep<Vec> { lanesOf (pair.g, otherPair.g), lanesOf (2.0f * pair.r, 2.0f * otherPair.r),
                                    lanesOf (pair.feedback, otherPair.feedback),
                                    lanesOf (pair.inverseDenominator, otherPair.inverseDenominator) };
    };
    // Even lanes take the left channel's state and odd lanes the right's, the first pair from one
    // section and the second from the other.
    const auto stateOf = [] (const CrossoverSVF& pair, const CrossoverSVF& otherPair) noexcept
    {
        alignas (Vec::SIMDRegisterSize) float v1[width], v2[width];
        for (size_t j = 0; j < width; ++j)
        {
            const auto& section = j % 4 < 2 ? pair : otherPair;
            v1[j] = section.s1[j % 2];
            v2[j] = section.s2[j % 2];
        }
        return CrossoverStep<Vec>::State { Vec::fromRawArray (v1), Vec::fromRawArray (v2) };
    };
    // The inverse of stateOf. Lanes 0 to 3 are enough, since wider registers only repeat them.
    const auto keepState = [] (const CrossoverStep<Vec>::State& state, CrossoverSVF& pair, CrossoverSVF& otherPair) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            pair.setState (c, { state.s1.get ((size_t) c), state.s2.get ((size_t) c) });
            otherPair.setState (c, { state.s1.get ((size_t) c + 2), state.s2.get ((size_t) c + 2) });
        }
    };

    auto& sec = sections;
    const auto middle = stepperOf (sec[middleSplit], sec[middleSplit]);
    // The low half takes the upper split's phase, the high half the lower's.
    const auto allPasses = stepperOf (sec[upperSplit], sec[lowerSplit]);
    const auto splits = stepperOf (sec[lowerSplit], sec[upperSplit]);
    auto middleOne = stateOf (sec[middleSplit], sec[middleSplit]);
    auto middleTwo = stateOf (sec[middleSecond], sec[middleSecond]);
    auto halvesAllPass = stateOf (sec[lowHalfAllPass], sec[highHalfAllPass]);
    auto splitFirst = stateOf (sec[lowerSplit], sec[upperSplit]);
    auto splitSecond = stateOf (sec[lowerSecond], sec[upperSecond]);
    // After the joint split, the low outputs hold Low in lanes 0 and 1 and Mid Hi in 2 and 3,
    // hence gains 0 and 2. The high outputs hold Mid and Hi, hence gains 1 and 3.
    const auto lowSideGains = lanesOf (gains[0], gains[2]);
    const auto highSideGains = lanesOf (gains[1], gains[3]);
    alignas (Vec::SIMDRegisterSize) std::uint32_t lowBits[width], highBits[width];
    for (size_t j = 0; j < width; ++j)
    {
        lowBits[j] = j % 4 < 2 ? ~0u : 0u;
        highBits[j] = ~lowBits[j];
    }
    const auto lowLanes = Mask::fromRawArray (lowBits), highLanes = Mask::fromRawArray (highBits);

    // In runs: the lanes are gathered, run and handed out in passes of their own, so no load
    // of a register waits on the stores that filled it.
    constexpr int run = 64;
    alignas (Vec::SIMDRegisterSize) float inputs[run][width], lowSides[run][width], highSides[run][width];
    // 150 samples run as 64, 64 and 22. A run's inputs are all gathered before its first out call,
    // which keeps work in place correct.
    for (int start = from; start < n; start += run)
    {
        const int m = juce::jmin (run, n - start);
        for (int k = 0; k < m; ++k)
            for (size_t j = 0; j < width; ++j)
                inputs[k][j] = in[j % 2][start + k];
        for (int k = 0; k < m; ++k)
        {
            const auto halves = middle.split (Vec::fromRawArray (inputs[k]), middleOne, middleTwo);
            // The masks zero the lanes not wanted, so the addition works as a selection: the low
            // half stays in lanes 0 and 1, the high half in 2 and 3.
            const auto joined = (halves.low & lowLanes) + (halves.high & highLanes);
            const auto bands = splits.split (allPasses.allPass (joined, halvesAllPass), splitFirst, splitSecond);
            (bands.low * lowSideGains).copyToRawArray (lowSides[k]);
            (bands.high * highSideGains).copyToRawArray (highSides[k]);
        }
        for (int k = 0; k < m; ++k)
            for (int c = 0; c < 2; ++c)
                out (c, start + k, Bands { lowSides[k][c], highSides[k][c], lowSides[k][c + 2], highSides[k][c + 2] });
    }

    // The loop worked on local copies of the states, so they must go back for the next block to
    // continue from them. For the middle split both targets are the same section: lanes 2 and 3
    // ran the same input from the same state as 0 and 1, so the second write repeats the first.
    keepState (middleOne, sec[middleSplit], sec[middleSplit]);
    keepState (middleTwo, sec[middleSecond], sec[middleSecond]);
    keepState (halvesAllPass, sec[lowHalfAllPass], sec[highHalfAllPass]);
    keepState (splitFirst, sec[lowerSplit], sec[upperSplit]);
    keepState (splitSecond, sec[lowerSecond], sec[upperSecond]);
}

// Equalises channels 0 and 1 in place and leaves further channels as they are. A buffer with fewer
// than two channels passes unchanged and does not reach the analyser.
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
    // Comes after runBlock, so the analyser gets the equalised signal. The pair refers to the
    // buffer's own samples and copies nothing.
    analyser.processBlock (pair, midi);
}

// Expects two channels and at least n samples in all four buffers; nothing is checked here. It
// advances the same smoothers and filter states as process, so a block should go through one of
// the two, not both. The analyser is not fed on this path.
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
                  // The split at the geometric middle is undone by adding its two bands, which
                  // leaves one band between the lower and upper split points.
                  middles[c][i] = b.mid + b.midHigh;
                  highs[c][i] = b.high; });
}
