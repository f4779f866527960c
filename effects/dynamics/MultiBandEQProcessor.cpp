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
    // One tangent per split point: the sections of a group share their tuning.
    sections[m1].setParameters (points.mid, crossoverQ, 0.0f);
    sections[l1].setParameters (points.lo, crossoverQ, 0.0f);
    sections[h1].setParameters (points.hi, crossoverQ, 0.0f);
    for (auto [from, to] : { std::pair { m1, m2 }, { m1, m3 }, { l1, l2 }, { l1, l3 }, { l1, highHalfAllPass }, { h1, h2 }, { h1, h3 }, { h1, lowHalfAllPass } })
        sections[(size_t) to].copyTuning (sections[(size_t) from]);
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

MultiBandEQProcessor::Bands MultiBandEQProcessor::runTree (float x, int c, const std::array<float, numBands>& gains) noexcept
{
    auto& s = sections;
    const auto split = s[m1].step (x, c);
    const float lowHalf = s[lowHalfAllPass].allPass (s[m2].step (split.lp, c).lp, c);
    const float highHalf = s[highHalfAllPass].allPass (s[m3].step (split.hp, c).hp, c);

    const auto lowSplit = s[l1].step (lowHalf, c);
    const auto highSplit = s[h1].step (highHalf, c);
    return { gains[0] * s[l2].step (lowSplit.lp, c).lp,
             gains[1] * s[l3].step (lowSplit.hp, c).hp,
             gains[2] * s[h2].step (highSplit.lp, c).lp,
             gains[3] * s[h3].step (highSplit.hp, c).hp };
}

void MultiBandEQProcessor::stepSample (float left, float right, Bands& outLeft, Bands& outRight) noexcept
{
    // The sections are tuned again (three tangents and three powers) only when a split
    // point moved: the same frequencies give the same tuning.
    const float lo = freqLoSmoother.getNextValue();
    const float hi = freqHiSmoother.getNextValue();
    if (lo != tunedLo || hi != tunedHi)
    {
        retune (splitPointsFor (lo, hi));
        tunedLo = lo;
        tunedHi = hi;
    }

    std::array<float, numBands> gains;
    for (int b = 0; b < numBands; ++b)
        gains[(size_t) b] = bandGainSmoothers[(size_t) b].getNextValue();

    outLeft = runTree (left, 0, gains);
    outRight = runTree (right, 1, gains);
}

void MultiBandEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumChannels() < 2)
        return;

    takeTargets();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    Bands l, r;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        stepSample (left[i], right[i], l, r);
        left[i] = l.low + l.mid + l.midHigh + l.high;
        right[i] = r.low + r.mid + r.midHigh + r.high;
    }

    // The analyser sees the pair alone: its own block road would touch the channels above.
    juce::AudioBuffer<float> pair (buffer.getArrayOfWritePointers(), 2, buffer.getNumSamples());
    analyser.processBlock (pair, midi);
}

void MultiBandEQProcessor::splitThreeWays (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& lowBand,
                                           juce::AudioBuffer<float>& middleBand, juce::AudioBuffer<float>& highBand, int n)
{
    takeTargets();
    Bands l, r;
    for (int i = 0; i < n; ++i)
    {
        stepSample (input.getSample (0, i), input.getSample (1, i), l, r);
        lowBand.setSample (0, i, l.low);
        lowBand.setSample (1, i, r.low);
        middleBand.setSample (0, i, l.mid + l.midHigh);
        middleBand.setSample (1, i, r.mid + r.midHigh);
        highBand.setSample (0, i, l.high);
        highBand.setSample (1, i, r.high);
    }
}
