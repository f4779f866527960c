#include "effects/dynamics/SculptaneAP.h"

#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
constexpr float sculptSilenceDb = -100.0f;
constexpr float splitQ = 0.70710677f;
constexpr float lowestLoSplit = 20.0f;
constexpr float highestLoSplit = 18000.0f;
constexpr float highestHiSplit = 20000.0f;
constexpr float splitGap = 10.0f;
constexpr float lowestPreparedHi = 30.0f;
constexpr double detectorRate = 10000.0; // windows of a tenth of a millisecond
constexpr float crestToReleaseMs = 20.0f;
constexpr float shortestAutoReleaseMs = 0.005f;
constexpr float longestAutoReleaseMs = 5000.0f;
constexpr float meterCeilingDb = 20.0f;
const juce::Identifier bankBKey { "bankB" };

// log2 and exp2 cost a fraction of log10 and pow; the levels differ by float rounding only.
constexpr float sculptDecibelsPerOctave = 6.0205999f; // 20 log10 (2)
constexpr float octavesPerDecibel = 0.16609640f; // log2 (10) / 20

float sculptDb (float level) noexcept
{
    return level > 0.0f ? juce::jmax (sculptSilenceDb, sculptDecibelsPerOctave * std::log2 (level)) : sculptSilenceDb;
}

float sculptGain (float db) noexcept
{
    return db > sculptSilenceDb ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

double coefficientFor (double ms, double rate) noexcept
{
    return std::exp (-1000.0 / (ms * rate));
}

void setUpSculptToggle (MidiParam& p, const juce::String& shortName, juce::Colour colour, float defaultValue)
{
    p.setRange (0.0f, 1.0f);
    makeParamToggle (p, false);
    p.setName (shortName, false);
    p.setRealValue (0.0f);
    p.setDefault (defaultValue, true);
    p.getValueObject()->setColour (colour, false);
}

void setUpSculptParam (MidiParam& p, float lo, float hi, const char* units, float centre, float value, bool hasDefault)
{
    p.setRange (lo, hi);
    p.setUnits (units);
    if (! std::isnan (centre))
        p.setSkewForCentre (centre);
    if (hasDefault)
        p.setDefault (value, false);
    p.setRealValue (value);
}

// Saved curve points are on a -60 .. 0 dB scale whatever the effect's own floor.
constexpr float savedScaleDb = 60.0f;
const juce::Identifier valueKey { "value" };
} // namespace

SculptaneAP::SculptaneAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , loCrossover ("Lo Crossover", SharedConstants::spectrumRange())
    , hiCrossover ("Hi Crossover", SharedConstants::spectrumRange())
{
    effectTypeId = typeId;

    enabledAlias.setName ("Enabled", false);
    addParam (&enabledAlias);
    addParam (&mixAlias);
    mixParam.setValueNormalised (1.0f, true);

    const float none = std::numeric_limits<float>::quiet_NaN();
    setUpSculptParam (preGain, -24.0f, 24.0f, "dB", none, 0.0f, true);
    addParam (&preGain);
    loCrossover.setUnits ("Hz");
    loCrossover.setRealValue (20.0f);
    loCrossover.setDefault (20.0f, false);
    addParam (&loCrossover);
    hiCrossover.setUnits ("Hz");
    hiCrossover.setRealValue (20000.0f);
    hiCrossover.setDefault (20000.0f, false);
    addParam (&hiCrossover);
    setUpSculptParam (morph, 0.0f, 100.0f, "%", none, 0.0f, false);
    // The editor's morph switch makes it active; until then "bankB" picks the bank.
    morph.setActive (false);
    addParam (&morph);
    setUpSculptParam (drive, -48.0f, 48.0f, "dB", none, 0.0f, true);
    addParam (&drive);
    setUpSculptParam (attack, 0.001f, 400.0f, "ms", 10.0f, 10.0f, true);
    addParam (&attack);
    // The knob's travel spans 0 .. 5000 ms; the value is held above 0.01 ms.
    setUpSculptParam (release, 0.0f, 5000.0f, "ms", 100.0f, 100.0f, true);
    release.setRanges (0.01f, 5000.0f);
    addParam (&release);
    setUpSculptParam (smooth, 0.001f, 10.0f, "ms", 1.0f, 1.0f, false);
    addParam (&smooth);
    setUpSculptParam (postGain, -80.0f, 24.0f, "dB", 0.0f, 0.0f, true);
    postGain.setName ("Post", false);
    addParam (&postGain);
    setUpSculptToggle (autoMakeup, "Auto", juce::Colours::purple, 0.0f);
    addParam (&autoMakeup);
    setUpSculptToggle (autoRelease, "Auto", juce::Colours::purple, 0.0f);
    addParam (&autoRelease);
    setUpSculptToggle (usePeak, "Peak", juce::Colours::whitesmoke, 1.0f);
    addParam (&usePeak);

    for (auto& bank : gainTables)
        for (auto& table : bank)
        {
            table.reset (new std::atomic<float>[(size_t) tableSize]);
            for (int i = 0; i < tableSize; ++i)
                table[(size_t) i].store (0.0f, std::memory_order_relaxed);
        }

    for (int b = 0; b < numBanks; ++b)
    {
        addDefaultPoints (curves[(size_t) b]);
        rebuildGainTable (b);
    }

    registerParameters();
}

SculptaneAP::~SculptaneAP()
{
    shutDownProcessor();
}

void SculptaneAP::addDefaultPoints (Curve& curve)
{
    const juce::ScopedLock sl (curve.points.getLock());
    for (const auto& [x, y] : { std::pair { 0.0f, 0.0f }, std::pair { 0.333f, 0.667f }, std::pair { 1.0f, 0.95f } })
    {
        auto* p = new CurvePoint();
        p->x = x;
        p->y = y;
        p->active = false;
        p->curve_x = 0.5f;
        p->curve_y = 0.5f;
        p->curveType = CurvePoint::quadratic;
        curve.points.add (p);
    }
    curve.rebuildPath (0.0f, 1.0f);
}

juce::AudioProcessorEditor* SculptaneAP::createEditor()
{
    return EffectPanels::createSeededEditor (*this, juce::Colours::olive.withBrightness (0.1f));
}

juce::Component* SculptaneAP::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void SculptaneAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

//==============================================================================
void SculptaneAP::rebuildGainTable (int bank)
{
    auto& curve = curves[(size_t) bank];
    const juce::ScopedLock sl (curve.points.getLock());
    if (curve.points.isEmpty())
        return;

    // Written into the table the audio thread is not reading, then published.
    const int spare = 1 - liveTable[(size_t) bank].load (std::memory_order_acquire);
    auto& table = gainTables[(size_t) bank][(size_t) spare];
    for (int i = 0; i < tableSize; ++i)
    {
        const float a = curve.getValueAt ((float) i / (float) (tableSize - 1), false);
        table[(size_t) i].store (-(floorDb - floorDb * a), std::memory_order_relaxed);
    }
    liveTable[(size_t) bank].store (spare, std::memory_order_release);
}

float SculptaneAP::tableValue (int bank, float position) const noexcept
{
    const auto& table = gainTables[(size_t) bank][(size_t) liveTable[(size_t) bank].load (std::memory_order_acquire)];
    const auto entry = [&] (int i)
    { return i >= 0 && i < tableSize ? table[(size_t) i].load (std::memory_order_relaxed) : 0.0f; };
    const int below = (int) std::floor (position);
    // From 0 up the remainder is the part above the floor, which the subtraction gives exactly.
    const float fraction = position >= 0.0f ? position - std::floor (position) : std::fmod (position, 1.0f);
    return entry (below) + fraction * (entry ((int) std::ceil (position)) - entry (below));
}

float SculptaneAP::getGainForLevel (float level, float m) const noexcept
{
    const float e = juce::jlimit (floorDb, 0.0f, sculptDb (level));
    const float n = (float) tableSize;
    // The position runs from n to 2n - 1, where taking n off is the remainder, exactly.
    const float unwrapped = (n - 1.0f) * (1.0f - e / floorDb) + n;
    const float p = unwrapped >= n && unwrapped < 2.0f * n ? unwrapped - n : std::fmod (unwrapped, n);
    const float out0 = -tableValue (0, p);
    const float out1 = -tableValue (1, p);
    return (1.0f - m) * out0 + m * out1 - e;
}

void SculptaneAP::setBankB (bool useBankB)
{
    setStateProperty (bankBKey, useBankB);
    bankBFlag.store (useBankB, std::memory_order_relaxed);
}

void SculptaneAP::refreshBankB()
{
    bankBFlag.store ((bool) getStateProperty (bankBKey, false), std::memory_order_relaxed);
}

bool SculptaneAP::transportIsPlaying() const
{
    const auto position = sharedData->getTransport().getPosition();
    return position.hasValue() && position->getIsPlaying();
}

//==============================================================================
void SculptaneAP::tuneSections (float lo, float hi) noexcept
{
    // The same split points give the same tuning: the tangents only where one moved.
    if (lo == tunedLo && hi == tunedHi)
        return;
    tunedLo = lo;
    tunedHi = hi;
    const float loSplit = juce::jlimit (lowestLoSplit, highestLoSplit, lo);
    const float hiSplit = hi < loSplit + splitGap ? loSplit + splitGap : juce::jmin (hi, highestHiSplit);
    for (int s = l1; s <= l3; ++s)
        crossoverSections[(size_t) s].setParameters (loSplit, splitQ, 0.0f);
    for (int s = h1; s <= h3; ++s)
        crossoverSections[(size_t) s].setParameters (hiSplit, splitQ, 0.0f);
    crossoverSections[lowAllPass].copyTuning (crossoverSections[h1]);
}

void SculptaneAP::prepare (double sampleRate, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    preparedBlockSize = n;
    analyser.setRateAndBufferSizeDetails (sampleRate, n);
    analyser.prepareToPlay (sampleRate, n);
    for (auto* b : { &bandBuffer, &inputCopy, &outsideBands })
    {
        b->setSize (2, n);
        b->clear();
    }
    for (auto& g : gainBuffers)
        g.assign ((size_t) n, 0.0f);

    const int steps = (int) std::floor (rampSeconds * sampleRate);
    for (auto* s : { &loSmoother, &hiSmoother, &preGainSmoother, &driveSmoother, &makeupSmoother })
    {
        s->reset (steps);
        s->setCurrentAndTargetValue (s->getTargetValue());
    }
    loSmoother.setCurrentAndTargetValue (juce::jlimit (lowestLoSplit, highestHiSplit, loCrossover.getRealValue()));
    hiSmoother.setCurrentAndTargetValue (juce::jlimit (lowestPreparedHi, highestLoSplit, hiCrossover.getRealValue()));

    for (auto& s : crossoverSections)
    {
        s.sampleRate = sampleRate;
        s.reset();
    }
    tunedLo = tunedHi = std::numeric_limits<float>::quiet_NaN();
    if ((float) sampleRate > 0.0f)
        tuneSections (loSmoother.getCurrentValue(), hiSmoother.getCurrentValue());

    const int window = (int) (sampleRate / detectorRate);
    for (auto* w : { &detectorWindows[0], &detectorWindows[1], &inputMeterWindow, &outputMeterWindow })
        w->setWindowLength (window);
}

void SculptaneAP::applyGainStage (Smoother& smoother, float target, juce::AudioBuffer<float>& block, int n) noexcept
{
    smoother.setTargetValue (target);
    const float g = smoother.skip (n);
    block.applyGainRamp (0, n, g, g);
}

void SculptaneAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getNormalisedValue() == 0.0f || preparedBlockSize == 0)
        return;

    const bool playing = transportIsPlaying();
    juce::AudioBuffer<float> used (buffer.getArrayOfWritePointers(), juce::jmin (2, buffer.getNumChannels()), buffer.getNumSamples());
    analyser.processBlock (used, midi);

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (preparedBlockSize, n - start));
        processPiece (piece, midi, playing);
    }
}

void SculptaneAP::processPiece (juce::AudioBuffer<float>& block, juce::MidiBuffer&, bool playing)
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    if (n == 0 || channels == 0)
        return;

    for (auto* b : { &bandBuffer, &inputCopy, &outsideBands })
        if (b->getNumSamples() != n || b->getNumChannels() != channels)
            b->setSize (channels, n, false, false, true);

    loSmoother.setTargetValue (loCrossover.getRealValue());
    hiSmoother.setTargetValue (hiCrossover.getRealValue());

    applyGainStage (preGainSmoother, sculptGain (preGain.getRealValue()), block, n);
    for (int c = 0; c < 2; ++c)
        inputRms[(size_t) c] = c < channels ? block.getRMSLevel (c, 0, n) : 0.0f;
    for (int c = 0; c < channels; ++c)
        inputCopy.copyFrom (c, 0, block, c, 0, n);

    splitBands (n, channels);
    applyGainStage (driveSmoother, sculptGain (drive.getRealValue()), bandBuffer, n);
    computeGains (n, channels, playing);

    for (int c = 0; c < channels; ++c)
    {
        juce::FloatVectorOperations::multiply (bandBuffer.getWritePointer (c), gainBuffers[(size_t) (c % 2)].data(), n);
        block.copyFrom (c, 0, bandBuffer, c, 0, n);
        if (! bandOnly.load (std::memory_order_relaxed))
            block.addFrom (c, 0, outsideBands, c, 0, n);
    }

    if (playing)
        updateMeters (block, n, playing);

    if (autoMakeup.getNormalisedValue() == 1.0f)
    {
        for (int c = 0; c < 2; ++c)
            if (n > 0 && ! block.hasBeenCleared() && c < channels)
                if (const float outRms = block.getRMSLevel (c, 0, n); outRms != 0.0f)
                    makeupSmoother.setTargetValue (std::sqrt (inputRms[(size_t) c] / outRms));
        const float g = makeupSmoother.skip (n);
        block.applyGainRamp (0, n, g, g);
    }
    else
    {
        applyGainStage (makeupSmoother, sculptGain (postGain.getRealValue()), block, n);
    }

    limiter.process (block);
}

void SculptaneAP::splitBands (int n, int channels) noexcept
{
    auto& s = crossoverSections;
    for (int i = 0; i < n; ++i)
    {
        tuneSections (loSmoother.getNextValue(), hiSmoother.getNextValue());
        for (int c = 0; c < channels; ++c)
        {
            const float x = inputCopy.getSample (c, i);
            const auto first = s[l1].step (x, c);
            const float low = s[l2].step (first.lp, c).lp;
            const float h = s[l3].step (first.hp, c).hp;
            const auto second = s[h1].step (h, c);
            const float mid = s[h2].step (second.lp, c).lp;
            const float high = s[h3].step (second.hp, c).hp;
            // The low band meets the upper split's phase, so the three bands sum flat.
            const float alignedLow = s[lowAllPass].allPass (low, c);
            bandBuffer.setSample (c, i, mid);
            outsideBands.setSample (c, i, alignedLow + high);
        }
    }
}

void SculptaneAP::computeGains (int n, int channels, bool playing) noexcept
{
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int window = (int) (rate / detectorRate);
    const float m = morph.isActive() ? morph.getNormalisedValue() : (bankBFlag.load (std::memory_order_relaxed) ? 1.0f : 0.0f);
    const double attackCoef = coefficientFor (attack.getRealValue(), rate);
    double releaseCoef = coefficientFor (release.getRealValue(), rate);
    const double smoothCoef = coefficientFor (smooth.getRealValue(), rate);
    const bool peakMode = usePeak.getRealValue() != 0.0f;
    const int historyEvery = juce::jmax (1, (int) (rate / (double) historyRate.load (std::memory_order_relaxed)));

    for (int c = 0; c < juce::jmin (2, channels); ++c)
    {
        auto& detector = detectorWindows[(size_t) c];
        if (window > 0 && detector.getWindowLength() != window)
            detector.setWindowLength (window);
        auto& gains = gainBuffers[(size_t) c];
        const auto* x = bandBuffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            detector.pushSample (x[i]);
            const float rms = detector.getRms();
            const float peak = detector.getMax();
            const float level = peakMode ? peak : rms;

            if (autoRelease.getRealValue() != 0.0f && rms > 0.0f)
            {
                const float t = juce::jlimit (shortestAutoReleaseMs, longestAutoReleaseMs, peak / rms * crestToReleaseMs);
                releaseCoef = coefficientFor (t, rate);
                lastReleaseMs.store (t, std::memory_order_relaxed);
            }

            auto& env = envelopes[(size_t) c];
            const double coef = level > env ? attackCoef : releaseCoef;
            env = (float) ((env - level) * coef + level);

            const float g = getGainForLevel (env, m);
            const float target = g > sculptSilenceDb ? std::exp2 (g * octavesPerDecibel) : 0.0f;
            auto& smoothed = smoothedGains[(size_t) c];
            smoothed = (float) ((smoothed - target) * smoothCoef + target);
            // Only the gain buffer's prepared length is written; longer pieces never come.
            if (i < (int) gains.size())
                gains[(size_t) i] = smoothed;

            if (c == 0)
            {
                historyCounter = (historyCounter + 1) % historyEvery;
                if (historyCounter == 0 && playing)
                    historyLevel.store (juce::jlimit (floorDb, 0.0f, sculptDb (envelopes[0] * smoothedGains[0])), std::memory_order_relaxed);
            }
        }
    }
}

void SculptaneAP::updateMeters (const juce::AudioBuffer<float>& block, int n, bool) noexcept
{
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int window = (int) (rate / detectorRate);
    if (window > 0)
        for (auto* w : { &inputMeterWindow, &outputMeterWindow })
            if (w->getWindowLength() != window)
                w->setWindowLength (window);
    const int every = juce::jmax (1, (int) (2.0 * rate / (double) historyRate.load (std::memory_order_relaxed)));
    const bool peakMode = usePeak.getRealValue() != 0.0f;
    const int right = block.getNumChannels() > 1 ? 1 : 0;

    for (int i = 0; i < n; ++i)
    {
        inputMeterWindow.pushSample (0.5f * std::abs (inputCopy.getSample (right, i)) + 0.5f * std::abs (inputCopy.getSample (0, i)));
        outputMeterWindow.pushSample (0.5f * std::abs (block.getSample (right, i)) + 0.5f * std::abs (block.getSample (0, i)));
        if (meterCounter == 0)
        {
            const float inDb = juce::jlimit (floorDb, meterCeilingDb, sculptDb (inputMeterWindow.getRms()));
            const float outDb = juce::jlimit (floorDb, meterCeilingDb, sculptDb (outputMeterWindow.getRms()));
            inputMeterQueue->push (&inDb, 1);
            outputMeterQueue->push (&outDb, 1);
            inputLevelQueue->writeValue (peakMode ? inputMeterWindow.getMax() : inputMeterWindow.getRms());
            outputLevelQueue->writeValue (peakMode ? outputMeterWindow.getMax() : outputMeterWindow.getRms());
            if (! gainBuffers[0].empty())
            {
                const auto g = gainBuffers[0][(size_t) juce::jmin (i, (int) gainBuffers[0].size() - 1)];
                gainQueue->writeValue (juce::jlimit (floorDb, -floorDb, sculptDb (g)));
            }
        }
        meterCounter = (meterCounter + 1) % every;
    }
}

//==============================================================================
void SculptaneAP::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty ("midCompBy", midCompBy, nullptr);
    tree.setProperty ("sideCompBy", sideCompBy, nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode, nullptr);
    tree.setProperty ("bandOnly", bandOnly.load(), nullptr);

    for (int b = 0; b < numBanks; ++b)
    {
        const juce::String suffix = b == 0 ? "" : "B";
        auto& curve = curves[(size_t) b];
        const juce::ScopedLock sl (curve.points.getLock());
        tree.setProperty ("numCntlPoints" + suffix, curve.points.size(), nullptr);
        for (int i = 0; i < curve.points.size(); ++i)
        {
            const auto* p = curve.points[i];
            auto child = tree.getOrCreateChildWithName ("cntl" + suffix + juce::String (i), nullptr);
            child.getOrCreateChildWithName ("in_dB", nullptr).setProperty (valueKey, savedScaleDb * p->x - savedScaleDb, nullptr);
            child.getOrCreateChildWithName ("out_dB", nullptr).setProperty (valueKey, savedScaleDb * p->y - savedScaleDb, nullptr);
            child.setProperty ("active", p->active, nullptr);
            child.setProperty ("curve_x", 0.5f, nullptr);
            child.setProperty ("curve_y", p->curve_y, nullptr);
            child.setProperty ("curveType", p->curveType, nullptr);
        }
    }
    limiter.saveState (tree);
}

void SculptaneAP::loadExtraState (juce::ValueTree tree)
{
    midCompBy = (int) tree.getProperty ("midCompBy", 0);
    sideCompBy = (int) tree.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode", false);
    bandOnly = (bool) tree.getProperty ("bandOnly", false);

    for (int b = 0; b < numBanks; ++b)
    {
        const juce::String suffix = b == 0 ? "" : "B";
        auto& curve = curves[(size_t) b];
        const juce::ScopedLock sl (curve.points.getLock());
        curve.points.clear();

        // A preset's count is checked before use: a huge one would hang the load.
        const int count = (int) tree.getProperty ("numCntlPoints" + suffix, -1);
        if (count < 0)
            continue;

        for (int i = 0; i < juce::jmin (count, maxSavedPoints); ++i)
        {
            const auto child = tree.getChildWithName ("cntl" + suffix + juce::String (i));
            if (! child.isValid())
                continue;
            const auto readDb = [&] (const char* name)
            { return (float) (double) child.getChildWithName (name).getProperty (valueKey, -savedScaleDb); };
            if (! std::isfinite (readDb ("in_dB")) || ! std::isfinite (readDb ("out_dB")))
                continue;
            auto* p = new CurvePoint();
            p->x = juce::jlimit (0.0f, 1.0f, (readDb ("in_dB") + savedScaleDb) / savedScaleDb);
            p->y = juce::jlimit (0.0f, 1.0f, (readDb ("out_dB") + savedScaleDb) / savedScaleDb);
            p->active = (bool) child.getProperty ("active", false);
            p->curve_x = 0.5f;
            p->curve_y = juce::jlimit (0.0f, 1.0f, (float) (double) child.getProperty ("curve_y", 0.5));
            p->curveType = (int) child.getProperty ("curveType", 0);
            curve.points.add (p);
        }
        curve.rebuildPath (0.0f, 1.0f);
        rebuildGainTable (b);
    }
    sendChangeMessage();
    limiter.loadState (tree);
    refreshBankB();
}
