/*
 * Runs a stereo equaliser of filter bands and computes the curves that display it. For each block,
 * process hands the band parameters to the active bands, filters through one joint chain or band
 * by band, feeds the analysers and, unless it is a detector stage, applies post gain and limiter.
 * Smoothing, a type change or a first selection raises a band's responseDirty flag, and
 * computeResponseCurves recalculates only active bands that carry it. Mode and type changes
 * relabel a band's parameters before passing their values on.
 */
#include "effects/dynamics/AmbivoEQAP.h"

#include "core/shared/SharedConstants.h"
#include "effects/EffectPanels.h"

#include <array>
#include <cmath>

namespace
{
// Bands 0 to 3 start set and enabled; process skips the others until they are, as after selectBand
// or a session load.
constexpr int placedBands = 4;
constexpr float placedFrequencyStep = 0.2f; // bands 1-4 at 0.2, 0.4, 0.6, 0.8 of the mel axis
constexpr float idleFrequencyPosition = 0.5f; // 800 Hz
constexpr float silenceDb = -100.0f;
constexpr float dbPerDoubling = 6.0206f;
constexpr double extremumStepDb = 3.0;
constexpr int extremumSubdivisions = 10;
constexpr float shelfBaseDb = -24.0f;

// Zero, negative values and non-numbers fail the comparison and give the -100 dB floor. 0.5 gives
// about -6.02 dB; 1e-6 would give -120 and is raised to -100.
double magnitudeToDb (double x)
{
    return x > 0.0 ? juce::jmax ((double) silenceDb, 20.0 * std::log10 (x)) : (double) silenceDb;
}

float positionOnAxis (double hz)
{
    return SharedConstants::spectrumRange().convertTo0to1 ((float) hz);
}

// Keys count bands from 0 but parameter names from 1, so Freq 1 belongs with enabled0.
juce::String bandKey (const char* key, int band)
{
    return juce::String (key) + juce::String (band);
}
} // namespace

AmbivoEQAP::AmbivoEQAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    eqLimiter.setAttack (100.0f); // a hold of 50 samples
    getEnabledParam().setRealValue (1.0f);
    effectTypeId = typeId;

    addParam (&mixAlias);

    postGain.setRange (-postGainRange, postGainRange);
    postGain.setDefault (0.5f, true);
    postGain.setRealValue (0.0f);
    addParam (&postGain);

    // The order frequency, resonance, drive, slope is the index k that passValuesToBand and the
    // relabelling rely on; band b's first parameter sits at b * paramsPerBand.
    for (int b = 0; b < numBands; ++b)
    {
        auto* band = bands.add (new CreativeFilter());
        if (b < placedBands)
        {
            band->bandSet = true;
            band->bandEnabled = true;
        }

        const auto number = juce::String (b + 1);
        auto* freq = bandParams.add (new MidiParam ("Freq " + number, SharedConstants::spectrumRange()));
        freq->setUnits ("Hz");
        freq->setValueNormalised (b < placedBands ? placedFrequencyStep * (float) (b + 1) : idleFrequencyPosition, true);

        auto* res = bandParams.add (new MidiParam ("Res " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        // The range is widened before the value is set, as 2 lies outside the 0 to 1 the parameter
        // was built with.
        res->setRange (0.1f, 10.0f);
        res->setRealValue (2.0f);
        res->setDefault (0.70710677f, false);

        auto* drive = bandParams.add (new MidiParam ("Drive " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        drive->setRealValue (0.5f);
        drive->setDefault (0.5f, false);

        auto* slope = bandParams.add (new MidiParam ("Slope " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        slope->setUnits ("dB/Oct");
        slope->setRange (12.0f, 96.0f);
        slope->setRealValue (12.0f);
        slope->setDefault (12.0f, false);

        for (int k = 0; k < paramsPerBand; ++k)
            addParam (bandParams[b * paramsPerBand + k]);

        band->bandColour = juce::Colour (0xffff0000).withRotatedHue ((float) b / (float) numBands);
        band->setFilterMode (FilterMode::peak);
        band->setType (FilterType::linear);
        passValuesToBand (b, true);
    }

    registerParameters();
}

AmbivoEQAP::~AmbivoEQAP()
{
    // Must run here, while the bands, the analysers and this class's overrides still exist; in the
    // base destructor they are already gone.
    shutDownProcessor();
}

juce::AudioProcessorEditor* AmbivoEQAP::createEditor()
{
    return EffectPanels::createSeededEditor (*this, juce::Colour (0xff7fffd4));
}

juce::Component* AmbivoEQAP::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void AmbivoEQAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &matchAnalyser })
        analyser->setPlayHead (newPlayHead);
}

//==============================================================================
void AmbivoEQAP::prepare (double sampleRate, int blockSize)
{
    processSpec = { sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 };
    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &matchAnalyser })
        analyser->prepareToPlay (sampleRate, blockSize);
    for (auto* band : bands)
        band->prepare (processSpec);

    // Room for a four-channel block (the compressor's sidechain layout), so process never grows it.
    dryCopy.setSize (juce::jmax (4, getTotalNumInputChannels()), juce::jmax (1, blockSize));
}

// The input is kept in dryCopy for two uses: the match analyser's comparison, and a restart if the
// chain fails. Only the first two channels are filtered.
void AmbivoEQAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    inputAnalyser.processBlock (buffer, midi);

    // The last argument reuses the existing memory when it is large enough, so blocks within the
    // size given to prepare do not allocate on the audio thread.
    dryCopy.setSize (numChannels, numSamples, false, false, true);
    if (buffer.hasBeenCleared())
        dryCopy.clear();
    else
        for (int ch = 0; ch < numChannels; ++ch)
            dryCopy.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    // The bands that run this block, their changes taken; steady stereo bands all ready run
    // as one chain, the others one after another.
    std::array<CreativeFilter*, numBands> running;
    // The routing flags are atomics that may change during the block, so each is read once and
    // kept; entry k of left, right and running describes the same band.
    std::array<bool, numBands> left {}, right {};
    int count = 0;
    bool chained = numChannels >= 2;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands[b];
        if (! band.bandSet || ! band.bandEnabled)
            continue;

        // Not snapped, so the smoothers glide to changed values, and the curve is marked stale in
        // each block while they do.
        passValuesToBand (b, false);
        if (band.isSmoothing())
            band.responseDirty.store (true);

        const bool l = band.useLeft, r = band.useRight;
        // Skips a band whose only side has no channel. On a mono buffer a right-only band is
        // dropped, while a left-only band or one using both sides runs on the single channel.
        if (! (l && r) && ! (l && numChannels > 0) && ! (r && numChannels > 1))
            continue;
        band.takeBlockChanges();
        // One band that is one-sided or not ready takes the whole block off the chain.
        // readyForChain comes after takeBlockChanges so that it judges the band with this block's
        // changes in.
        chained = chained && l && r && band.readyForChain();
        left[(size_t) count] = l;
        right[(size_t) count] = r;
        running[(size_t) count++] = &band;
    }

    if (chained && count > 0
        && ! CreativeFilter::processChain (running.data(), count, buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples))
    {
        // A non-number came out: the bands run one by one from the input again, so that each
        // silences only its own block.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, dryCopy, ch, 0, numSamples);
        // Sends the bands through the loop below, which calls the Taken variants because their
        // changes were already taken above. Restoring channels 0 and 1 was enough, as the chain
        // was given no others.
        chained = false;
    }

    for (int k = 0; k < count && ! chained; ++k)
    {
        auto& band = *running[(size_t) k];
        if (left[(size_t) k] && right[(size_t) k])
        {
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) juce::jmin (2, numChannels), (size_t) numSamples);
            band.processTaken (juce::dsp::ProcessContextReplacing<float> (block));
        }
        else if (left[(size_t) k] && numChannels > 0)
            band.processMonoTaken (buffer.getWritePointer (0), numSamples);
        else if (right[(size_t) k] && numChannels > 1)
            band.processMonoTaken (buffer.getWritePointer (1), numSamples);
    }

    outputAnalyser.processBlock (buffer, midi);
    matchAnalyser.pushInputAndOutput (dryCopy, buffer);

    // The detector path of a compressor hears the bands alone.
    if (detectorStage)
        return;

    applyPostGain (buffer);
    eqLimiter.process (buffer);
}

// Ramps from the last block's gain to the new one, so a moved control makes no step at the block
// edge. Since 6.0206 dB doubles a gain, -12.0412 dB gives 2^-2 = 0.25; at -100 dB or below the
// gain is exactly 0.
void AmbivoEQAP::applyPostGain (juce::AudioBuffer<float>& buffer)
{
    const float db = postGain.getRealValue();
    const float target = db > silenceDb ? std::pow (2.0f, db / dbPerDoubling) : 0.0f;
    const int numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared() && numSamples > 0)
        buffer.applyGainRamp (0, numSamples, previousPostGain, target);
    // Stored even when a cleared or empty buffer skipped the ramp, so the next audible block does
    // not start from an outdated gain.
    previousPostGain = target;
}

// The parameters own these settings: a value written straight to an active band's filter is
// overwritten at the next block.
void AmbivoEQAP::passValuesToBand (int b, bool snap)
{
    auto& band = *bands[b];
    band.setCutoff (getBandParam (b, 0).getRealValue());
    band.setResonance (getBandParam (b, 1).getRealValue());
    band.setDrive (getBandParam (b, 2).getRealValue());
    band.setOrder (getBandParam (b, 3).getRealValue());
    if (snap)
        band.snapSmoothersToTargets();
}

void AmbivoEQAP::selectBand (int b)
{
    // -1 is valid and means no band; choosing the current band again sends no message.
    if (b == selectedBand || b < -1 || b >= numBands)
        return;

    if (b != -1 && ! bands[b]->bandSet)
    {
        getBandParam (b, 0).setRealValue (newBandFrequency);
        passValuesToBand (b, true);
        bands[b]->bandEnabled = true;
        // Goes last: process skips the band until both flags are true, so it first runs with its
        // frequency and smoothers in place.
        bands[b]->bandSet = true;
        bands[b]->responseDirty.store (true);
    }
    selectedBand = b;
    sendChangeMessage();
}

//==============================================================================
void AmbivoEQAP::relabel (MidiParam& param, const FilterParameterInfo& info)
{
    param.setName (info.name, false);
    param.setUnits (info.unit);
    // A session load relabels after the values came back: they stay, clamped into the range.
    param.setRangeKeepingValue (info.minimum, info.maximum, info.skewCentre);
    param.setDefault (info.defaultValue, false);
}

// An empty name marks a slot that keeps its present label and range. The values are passed down
// again at the end because a new range may have clamped them.
void AmbivoEQAP::refreshBandParameters (int b)
{
    if (b < 0 || b >= numBands)
        return;

    for (int k = 0; k < paramsPerBand; ++k)
    {
        const auto info = bands[b]->getParameterInfo (k);
        if (info.name.isNotEmpty())
            relabel (getBandParam (b, k), info);
    }
    passValuesToBand (b, true);
    sendChangeMessage();
}

// The labels come from the static lookup by type, since the band still runs its old model at that
// point. With resetValues false, as on a session load, no default replaces a value, though one
// outside the new range is still clamped.
void AmbivoEQAP::setBandType (int b, int type, bool resetValues)
{
    if (b < 0 || b >= numBands)
        return;

    auto& band = *bands[b];
    for (int k = 0; k < paramsPerBand; ++k)
    {
        const auto info = CreativeFilter::getParameterInfoForType (k, type, band.getFilterMode());
        if (info.name.isEmpty())
            continue;

        auto& param = getBandParam (b, k);
        relabel (param, info);
        // The host name keeps the constructor's; a model that names the value otherwise means
        // another quantity, so its default replaces the old value.
        if (resetValues && info.name != param.getName (1024))
            param.setRealValue (info.defaultValue);
    }
    passValuesToBand (b, true);

    // The model of the active type stays: a second one would only fade into its twin.
    if (type != band.getActiveType())
    {
        band.setType (type);
        band.prepareTypeChange (type);
    }
    band.responseDirty.store (true);
}

void AmbivoEQAP::setBandFilterMode (int b, int mode)
{
    if (b < 0 || b >= numBands)
        return;
    // The mode goes first, because the labels and ranges read by the refresh can depend on it.
    bands[b]->setFilterMode (mode);
    refreshBandParameters (b);
}

//==============================================================================
void AmbivoEQAP::computeResponseCurves (int numPoints)
{
    // Works in stages, each run only when needed: the frequency grid when the point count changes,
    // the magnitudes of dirty active bands, then the sum and all paths if anything changed. Paths
    // run in grid points across and dB upwards.
    const int n = juce::jlimit (minResponsePoints, maxResponsePoints, numPoints);
    bool rebuildCombined = false;

    if (responseFrequencies.size() != n)
    {
        responseFrequencies.resize (n);
        const auto& axis = SharedConstants::spectrumRange();
        // Point k sits at (k + 1) / n of the axis, so the grid omits the very start and ends at
        // the top: n = 4 gives 0.25, 0.5, 0.75 and 1.
        for (int k = 0; k < n; ++k)
            responseFrequencies.set (k, (double) axis.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) (k + 1) / (float) n)));
        rebuildCombined = true;
    }

    // A band switched off, closed or re-routed computes nothing, but changes the sum.
    juce::uint32 routing = 0;
    // Two bits per band: 2b for active, 2b + 1 for both sides in use. Band 0 active on both sides
    // gives 3; band 1 active on one side gives 4. The 32 bits have room for 16 bands.
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = *bands[b];
        if (band.bandSet && band.bandEnabled)
            routing |= 1u << (2 * b);
        if (band.useLeft && band.useRight)
            routing |= 2u << (2 * b);
    }
    if (routing != lastRouting)
    {
        lastRouting = routing;
        rebuildCombined = true;
    }

    const auto sampleRate = (float) processSpec.sampleRate;
    for (auto* band : bands)
    {
        const bool active = band->bandSet && band->bandEnabled;
        if (band->responseMagnitudes.size() != n)
        {
            band->responseMagnitudes.clearQuick();
            band->responseMagnitudes.insertMultiple (0, 1.0, n);
            if (active)
                band->responseDirty.store (true);
        }

        // An inactive band keeps a raised flag, so it is computed on the first pass after it
        // returns.
        if (! active || ! band->responseDirty.load())
            continue;

        rebuildCombined = true;
        for (int k = 0; k < n; ++k)
            band->responseMagnitudes.set (k, (double) band->getMagnitudeForFrequency ((float) responseFrequencies[k], sampleRate));

        // Where two neighbours differ by more than 3 dB a narrow feature may sit between them:
        // ten probes find its extremes for the path.
        band->responseExtrema.clearQuick();
        for (int j = 1; j < n; ++j)
        {
            // From 1.0 to 0.5 is 6.02 dB, so that gap is probed; from 1.0 to 0.8 is 1.94 dB and is
            // not.
            if (std::abs (magnitudeToDb (band->responseMagnitudes[j]) - magnitudeToDb (band->responseMagnitudes[j - 1])) <= extremumStepDb)
                continue;

            const auto f0 = responseFrequencies[j - 1];
            const auto step = (responseFrequencies[j] - f0) / (double) extremumSubdivisions;
            CreativeFilter::Extremum e;
            e.gridIndex = j;
            e.minimum = std::numeric_limits<float>::max();
            e.maximum = std::numeric_limits<float>::lowest();
            // Probes start on the left grid point and stop one step short of the right one:
            // between 1000 and 1100 Hz they run 1000, 1010 and so on to 1090.
            for (int m = 0; m < extremumSubdivisions; ++m)
            {
                const auto f = (float) (f0 + (double) m * step);
                const auto magnitude = band->getMagnitudeForFrequency (f, sampleRate);
                if (magnitude < e.minimum)
                {
                    e.minimum = magnitude;
                    e.minimumHz = f;
                }
                if (magnitude > e.maximum)
                {
                    e.maximum = magnitude;
                    e.maximumHz = f;
                }
            }
            band->responseExtrema.add (e);
        }
        band->responseDirty.store (false);
    }

    if (! rebuildCombined)
        return;

    combinedMagnitudes.clearQuick();
    combinedMagnitudes.insertMultiple (0, 1.0, n);
    // Gains in series multiply: 2.0 and 0.5 give 1.0, which is 0 dB. A one-sided band is left out,
    // as its gain holds for one channel only, but it still gets its own path.
    for (auto* band : bands)
        if (band->bandSet && band->bandEnabled && band->useLeft && band->useRight)
            for (int k = 0; k < n; ++k)
                combinedMagnitudes.set (k, combinedMagnitudes[k] * band->responseMagnitudes[k]);

    for (auto* band : bands)
    {
        band->responsePath.clear();
        if (! band->bandSet || ! band->bandEnabled)
            continue;

        const int mode = band->getFilterMode();
        const bool shelfOrPeak = mode == FilterMode::lowShelf || mode == FilterMode::highShelf || mode == FilterMode::peak;
        // Shelves and peaks start and end at -24 dB, the other modes at 0 dB, so each outline
        // returns to the height it left.
        const float base = shelfOrPeak ? shelfBaseDb : 0.0f;
        auto& path = band->responsePath;
        path.startNewSubPath (0.0f, base);
        for (int k = 0; k < n; ++k)
        {
            path.lineTo ((float) k, (float) magnitudeToDb (band->responseMagnitudes[k]));
            for (const auto& e : band->responseExtrema)
                if (e.gridIndex == k)
                {
                    path.lineTo ((float) n * positionOnAxis (e.minimumHz), (float) magnitudeToDb (e.minimum));
                    path.lineTo ((float) n * positionOnAxis (e.maximumHz), (float) magnitudeToDb (e.maximum));
                }
        }
        path.lineTo ((float) (n - 1), base);
    }

    combinedPath.clear();
    combinedPath.startNewSubPath (0.0f, (float) magnitudeToDb (combinedMagnitudes[0]));
    for (int k = 1; k < n; ++k)
        combinedPath.lineTo ((float) k, (float) magnitudeToDb (combinedMagnitudes[k]));
}

juce::Path AmbivoEQAP::getResponsePath (int b) const
{
    // Here -1 means the combined curve; any other index out of range gives an empty path.
    if (b == -1)
        return combinedPath;
    return juce::isPositiveAndBelow (b, numBands) ? bands[b]->responsePath : juce::Path();
}

//==============================================================================
void AmbivoEQAP::saveExtraState (juce::ValueTree tree)
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = *bands[b];
        tree.setProperty (bandKey ("enabled", b), band.bandEnabled.load(), nullptr);
        tree.setProperty (bandKey ("set", b), band.bandSet.load(), nullptr);
        // This key stores the mode, and topology below stores the model type. loadParameterRanges
        // reads them the same way, so saved sessions depend on both names.
        tree.setProperty (bandKey ("filterType", b), band.getFilterMode(), nullptr);
        tree.setProperty (bandKey ("topology", b), band.getActiveType(), nullptr);
        tree.setProperty (bandKey ("use_L", b), band.useLeft.load(), nullptr);
        tree.setProperty (bandKey ("use_R", b), band.useRight.load(), nullptr);
    }
    eqLimiter.saveState (tree);
}

void AmbivoEQAP::loadExtraState (juce::ValueTree tree)
{
    // A missing key leaves the band off and unset but routed to both sides, even for the four
    // bands the constructor placed.
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands[b];
        band.bandEnabled = (bool) tree.getProperty (bandKey ("enabled", b), false);
        band.bandSet = (bool) tree.getProperty (bandKey ("set", b), false);
        band.useLeft = (bool) tree.getProperty (bandKey ("use_L", b), true);
        band.useRight = (bool) tree.getProperty (bandKey ("use_R", b), true);
    }
    loadParameterRanges (tree);
    eqLimiter.loadState (tree);
}

void AmbivoEQAP::loadParameterRanges (juce::ValueTree session)
{
    for (int b = 0; b < numBands; ++b)
    {
        // 8 was once written for a band without a mode; it reads as a peak.
        int mode = session.getProperty (bandKey ("filterType", b), FilterMode::peak);
        if (mode == 8)
            mode = FilterMode::peak;
        // Must precede setBandType, which reads the band's mode to look up labels and ranges.
        bands[b]->setFilterMode (mode);

        // A damaged tree's model number falls back to the default model.
        int type = session.getProperty (bandKey ("topology", b), (int) FilterType::linear);
        if (! juce::isPositiveAndBelow (type, (int) FilterType::numTypes))
            type = FilterType::linear;
        setBandType (b, type, false);
    }
}
