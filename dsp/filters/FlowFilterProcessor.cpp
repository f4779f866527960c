/*
 * Runs the stereo filter effect around one CreativeFilter engine. Each block, process hands the
 * current parameter values and any per-sample modulation to the engine, filters in place, then
 * feeds the result to the analyser. Type and mode changes meet in applyModel, which also gives the
 * four filter parameters their new names and ranges. Parameter changes reach handleAsyncUpdate,
 * which refreshes the display side. The responseDirty flag links these paths to
 * refreshResponseCurve, which recomputes the drawn curve only when something has changed.
 */
#include "dsp/filters/FlowFilterProcessor.h"

#include "core/processor/EditorRegistry.h"
#include "parameters/ProgramLook.h"

#include <cmath>

namespace
{
constexpr int minResponsePoints = 4;
// 20 log10 of this is about -24 dB: the floor of the drawn curve.
constexpr double responseFloor = 0.0631;
constexpr float initialCutoff = 8000.1f;
constexpr int filterParamCount = 4;
// The property names don't match the member names: "topology" holds the model type and
// "filterType" holds the filter mode. Saved sessions depend on both strings.
const juce::Identifier topologyKey ("topology");
const juce::Identifier filterTypeKey ("filterType");
} // namespace

// The order of the addParam calls fixes the parameter numbers: the two aliases take 0 and 1, the
// filter controls 2 to 5, Mode 6 and the LFO controls 7 to 10. Inserting a parameter earlier would
// shift the ones after it and break firstFilterParam.
FlowFilterProcessor::FlowFilterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    analyser.loadDefaultPresetOnPrepare = false;

    getEnabledParam().setRealValue (1.0f);
    enabledAlias = std::make_unique<MidiParam> ("intPlugEnabled", &getEnabledParam());
    mixAlias = std::make_unique<MidiParam> ("Mix", &getMixParam());
    addParam (enabledAlias.get());
    addParam (mixAlias.get());

    // The ranges set here are starting values; relabelParameters replaces those of the four filter
    // controls once a type or mode change is applied.
    freq.setRanges (20.0f, 20000.0f);
    freq.setRange (20.0f, 20000.0f);
    freq.setUnits ("Hz");
    freq.setDefault (0.5f, true);
    freq.setRealValue (initialCutoff);

    res.setRange (0.01f, 10.0f);
    res.setSkewForCentre (2.0f);
    res.setDefault (0.707f, false);
    res.setRealValue (1.0f);

    drive.setRange (0.1f, 10.0f);
    drive.setSkewForCentre (2.0f);
    drive.setDefault (1.0f, false);
    drive.setRealValue (1.0f);

    slope.setRange (12.0f, 96.0f);
    slope.setUnits ("dB");
    slope.setDefault (24.0f, false);
    slope.setRealValue (24.0f);

    modeParam.setRange (0.0f, 18.0f);
    modeParam.setDefault (0.0f, true);
    modeParam.setRealValue (0.0f);

    for (auto* p : { &freq, &res, &drive, &slope, &modeParam })
        addParam (p);

    filter.setCutoff (freq.getRealValue());
    filter.setResonance (res.getRealValue());

    // The reserved LFO takes the first slot; it starts without links, so the cutoff moves
    // only once the user links it or a saved state restores its links.
    lfo = new WaveGenMod();
    lfo->fixed = true;
    lfo->boundParam = &freq;
    // The lfo member holds its own counted reference, so getLfo stays valid whatever happens to
    // the modulator list.
    addModulator (AutoMod::Ptr (lfo.get()));
    removeModulator (0);

    // These parameters wrap ones that live inside the LFO object. They are declared after lfo in
    // the class, so they are destroyed before it.
    lfoFreq = std::make_unique<MidiParam> ("LFO Freq", &lfo->freqParam);
    lfoAmp = std::make_unique<MidiParam> ("LFO Amp", &lfo->ampParam);
    lfoAmp->setName ("LFO %", false);
    lfoWarp = std::make_unique<MidiParam> ("LFO Warp", &lfo->skewParam);
    lfoWarp->setName ("LFO Skew", false);
    lfoPhase = std::make_unique<MidiParam> ("LFO Phase", &lfo->phaseParam);
    for (auto* p : { lfoFreq.get(), lfoAmp.get(), lfoWarp.get(), lfoPhase.get() })
        addParam (p);

    if (! lfo->isEnabled())
    {
        lfo->setEnabled (true);
        sendChangeMessage();
    }

    addModulator (AutoMod::none);

    if (filter.getFilterMode() != FilterMode::lowPass)
        setFilterMode (FilterMode::lowPass);
    if (filter.getActiveType() != FilterType::linear)
        setTopology (FilterType::linear);

    filter.setDrive (1.0f);
    // Audio-rate output has to be switched on here, because process asks for a per-sample buffer
    // only from values that report it.
    for (auto* p : filterParams())
        if (auto vo = p->getValueObject())
            vo->setAudioRate (true);

    registerParameters();

    // Listening starts from a later message-loop callback. If the processor is gone by then, the
    // weak reference yields null, the cast gives null too and nothing is called.
    juce::WeakReference<InternalPlugin> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* effect = dynamic_cast<FlowFilterProcessor*> (self.get()))
                                             effect->listenToParameters(); });
}

FlowFilterProcessor::~FlowFilterProcessor()
{
    // Processing stops first, then a queued handleAsyncUpdate is cancelled because it would use
    // the filter. The listeners are removed in the body, while the parameters held as members
    // still exist.
    shutDownProcessor();
    cancelPendingUpdate();
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->removeChangeListener (this);
}

void FlowFilterProcessor::listenToParameters()
{
    // Covers the parameters present at the time of the call; one added afterwards would not
    // trigger a display update through changeListenerCallback.
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->addChangeListener (this);
}

//==============================================================================
void FlowFilterProcessor::reset()
{
    filter.reset();
}

juce::AudioProcessorEditor* FlowFilterProcessor::createEditor()
{
    if (auto* style = ProgramLook::findDefault())
        style->setSeedColour (juce::Colours::teal.withSaturation (0.05f).withBrightness (0.05f), 1.0f);
    EditorRegistry::FrameSteps steps;
    steps.centreItemName = "sync";
    steps.automationToolsOn = true;
    return EditorRegistry::frame (*this, createPanel(), steps);
}

void FlowFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

bool FlowFilterProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Main input and output must match and be mono or stereo. The sidechain may be disabled or
    // differ from the main bus: a mono main with a stereo sidechain passes, a mono input with a
    // stereo output doesn't.
    const auto main = layout.getMainInputChannelSet();
    if (main != layout.getMainOutputChannelSet())
        return false;
    if (main != juce::AudioChannelSet::mono() && main != juce::AudioChannelSet::stereo())
        return false;

    if (layout.inputBuses.size() > 1)
    {
        const auto sidechain = layout.getChannelSet (true, 1);
        if (! sidechain.isDisabled() && sidechain != juce::AudioChannelSet::mono() && sidechain != juce::AudioChannelSet::stereo()
            && sidechain != main)
            return false;
    }
    return true;
}

juce::Component* FlowFilterProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

juce::Component* FlowFilterProcessor::createFilterGraph()
{
    return EditorRegistry::createPart (*this, "graph");
}

//==============================================================================
void FlowFilterProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    // Kept for refreshResponseCurve, which evaluates the magnitude response at this rate.
    preparedRate = sampleRate;
    // The engine is prepared for two channels regardless of the bus layout, and for a block of at
    // least one sample even if the host reports 0.
    filter.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 });
    analyser.prepareToPlay (sampleRate, maximumBlockSize);
    // Both times are turned into sample counts: at 48000 Hz the attack is 48 samples (1 ms) and
    // the release 4800 (100 ms).
    outputLimiter.setAttack ((float) (sampleRate / 1000.0));
    outputLimiter.setRelease ((float) (sampleRate * 100.0 / 1000.0));
}

void FlowFilterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const float cutoff = freq.getRealValue(), resonance = res.getRealValue(), driveValue = drive.getRealValue();
    // The last values start at -1, outside the constructor's cutoff and resonance ranges, so the
    // first block marks the curve as dirty.
    if (cutoff != lastCutoff || resonance != lastResonance)
    {
        lastCutoff = cutoff;
        lastResonance = resonance;
        filter.responseDirty.store (true);
    }

    const float slopeValue = slope.getRealValue();
    // The order is passed on only when the slope has changed, unlike the three setters below,
    // which run on every block.
    if (slopeValue != lastSlope)
    {
        filter.setOrder (slopeValue);
        lastSlope = slopeValue;
        filter.responseDirty.store (true);
    }

    filter.setCutoff (cutoff);
    filter.setResonance (resonance);
    filter.setDrive (driveValue);

    const int n = buffer.getNumSamples();
    // Gives a parameter's per-sample values, or null when it has no value object, isn't fed at
    // audio rate or the block exceeds the fixed audio-rate buffer. With null, only the block value
    // set above applies.
    const auto perSample = [n] (MidiParam& p) -> const float*
    {
        const auto vo = p.getValueObject();
        if (vo == nullptr || ! vo->isAudioRate() || ! vo->isAudioRateFed() || n > ParameterValueObject::audioRateBufferSize)
            return nullptr;
        return vo->getAudioRateOutput();
    };
    filter.setModulationBuffers (perSample (freq), perSample (res), perSample (drive), perSample (slope), n);

    // The block refers to the buffer's own memory, so filtering happens in place and both the
    // limiter and the analyser below receive the filtered signal.
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The limiter runs before the analyser, so on the master the spectrum shows the limited
    // output.
    if (isMasterProcessor())
        outputLimiter.process (buffer);

    // The engine's own hook: an analyser needs none of the block road around it.
    analyser.process (buffer, midi);
}

//==============================================================================
std::array<float, 4> FlowFilterProcessor::filterValues() const
{
    // The order matches filterParams and description indices 0 to 3; callers pick the values by
    // position.
    return { freq.getRealValue(), res.getRealValue(), drive.getRealValue(), slope.getRealValue() };
}

void FlowFilterProcessor::relabelParameters (int type)
{
    // Descriptions are looked up by type number and not from the running model, so this also works
    // for a type the audio thread hasn't taken over yet.
    const int mode = filter.getFilterMode();
    auto params = filterParams();
    for (int i = 0; i < filterParamCount; ++i)
    {
        const auto info = CreativeFilter::getParameterInfoForType (i, type, mode);
        // A description without a name leaves that parameter exactly as it was.
        if (info.name.isEmpty())
            continue;

        auto& p = *params[(size_t) i];
        p.setName (info.name, false);
        p.setUnits (info.unit);
        // The real value is what the user set; it survives the new skew, clamped if need be.
        p.setRangeKeepingValue (info.minimum, info.maximum, info.skewCentre);
        p.setDefault (info.defaultValue, false);
    }

    // The values are read again because the new ranges may have clamped them: with the base
    // descriptions, a Boost of -6 becomes a Res of 0.01. The smoothers are snapped last, after the
    // targets are set, so the engine doesn't glide from values of the old range.
    const auto v = filterValues();
    filter.setCutoff (v[0]);
    filter.setResonance (v[1]);
    filter.setDrive (v[2]);
    filter.setOrder (v[3]);
    filter.snapSmoothersToTargets();
}

void FlowFilterProcessor::setTopology (int type)
{
    applyModel (type, filter.getFilterMode());
}

void FlowFilterProcessor::setFilterMode (int mode)
{
    applyModel (filter.getActiveType(), mode);
}

void FlowFilterProcessor::applyModel (int type, int mode)
{
    // Taken before setType runs, because the answer is needed again after the relabelling.
    const bool newType = type != filter.getActiveType();
    if (! newType && mode == filter.getFilterMode())
        return;

    // The mode first, so that one relabel gives the ranges of the pair: one for the type under
    // the old mode would clamp a value only the new mode's range holds.
    filter.setFilterMode (mode);
    if (newType)
        filter.setType (type);
    relabelParameters (type);
    // Runs after the relabelling, so the engine already has the clamped values when the new model
    // is prepared.
    if (newType)
        filter.prepareTypeChange (type);
    filter.responseDirty.store (true);
    sendChangeMessage();
}

//==============================================================================
void FlowFilterProcessor::loadParameterRanges (juce::ValueTree session)
{
    // Older sessions wrote 0 for the default model.
    int type = session.getProperty (topologyKey, FilterType::linear);
    // A missing property, -1 and 19 all end up as the linear model, number 13, while 12 is kept.
    if (type == 0 || ! juce::isPositiveAndBelow (type, (int) FilterType::numTypes))
        type = FilterType::linear;
    applyModel (type, session.getProperty (filterTypeKey, FilterMode::lowPass));
}

void FlowFilterProcessor::loadExtraState (juce::ValueTree tree)
{
    // The explicit reset and change message are needed because applyModel returns early, without
    // notifying, when the loaded type and mode are already active.
    loadParameterRanges (tree);
    filter.reset();
    sendChangeMessage();
}

void FlowFilterProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty (topologyKey, filter.getActiveType(), nullptr);
    tree.setProperty (filterTypeKey, filter.getFilterMode(), nullptr);
}

//==============================================================================
void FlowFilterProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    // Both parameter callbacks only queue an update. Several changes before the message loop runs
    // collapse into a single handleAsyncUpdate, which reads the latest values.
    triggerAsyncUpdate();
}

void FlowFilterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
    triggerAsyncUpdate();
}

void FlowFilterProcessor::handleAsyncUpdate()
{
    // Repeats the setters of process so that the engine and the curve follow the controls even
    // while no blocks are being processed.
    const auto v = filterValues();
    filter.setCutoff (v[0]);
    filter.setResonance (v[1]);
    filter.setDrive (v[2]);
    filter.setOrder (v[3]);
    filter.updateDisplayModel (v[0], v[1], v[2], v[3]);
    filter.responseDirty.store (true);
    sendChangeMessage();
}

void FlowFilterProcessor::refreshResponseCurve (int numPoints)
{
    numPoints = juce::jmin (numPoints, maxResponsePoints);
    if (numPoints < minResponsePoints)
        return;

    auto& magnitudes = filter.responseMagnitudes;
    // The sizes must be compared before the resize, or a new point count with a clean flag would
    // leave the added entries uncomputed.
    const bool sizeChanged = magnitudes.size() != numPoints;
    magnitudes.resize (numPoints);
    // During a pending type change nothing is computed and the dirty flag keeps its value, so a
    // later call can still do the work.
    if ((! filter.responseDirty.load() && ! sizeChanged) || filter.typeChangePending.load())
        return;

    for (int i = 0; i < numPoints; ++i)
    {
        // The fractions run from 1/numPoints to 1, so the last point lies at the top of the range
        // and the first one step above its bottom.
        const float hz = SharedConstants::convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (i + 1) / (float) numPoints);
        const double magnitude = std::max ((double) filter.getMagnitudeForFrequency (hz, (float) preparedRate), responseFloor);
        double level = 20.0 * std::log10 (magnitude);
        // std::max returns its first argument when the comparison is false, so a NaN magnitude
        // slips past the floor and is caught here, ending up as 100. An ordinary magnitude of 0.01
        // is raised to the floor and stored as about 24.
        if (std::isnan (level) || level < -100.0)
            level = -100.0;
        magnitudes.set (i, -level);
    }

    // While the engine is still smoothing, the flag stays set so that the next call computes the
    // curve again with the values reached by then.
    if (! filter.isSmoothing())
        filter.responseDirty.store (false);

    juce::WeakReference<InternalPlugin> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* effect = dynamic_cast<FlowFilterProcessor*> (self.get()))
                                             effect->filter.responsePath.clear(); });
}
