/*
 * Multiplies each input block by a rendered LFO, doubles the product and passes it in place
 * through up to three further effects, each called only while its own switch is on. The LFO and
 * the stages are complete plugins held as members, so play head, preparation, busy state and extra
 * state are handed on to them here. process works in two scratch buffers that prepare sizes, and
 * overwrites the host's buffer only at the end.
 */
#include "effects/time/RingModProcessor.h"

#include "core/shared/BlockLength.h"
#include "effects/EffectPanels.h"

// These names are part of saved sessions. With another spelling stageStateOf finds no child and
// falls back to the parent tree, where the chorus writes its state, so the flanger would load the
// chorus's.
const juce::Identifier RingModProcessor::flangerStateId ("flangerStage");
const juce::Identifier RingModProcessor::chorusStateId ("chorusStage");

namespace
{
const juce::Colour ringModAccent = juce::Colour (0xff7fffd4).withBrightness (0.1f).withSaturation (0.1f);

// A stage's own child when the session has one; older sessions hold one shared child.
juce::ValueTree stageStateOf (juce::ValueTree tree, const juce::Identifier& id)
{
    const auto own = tree.getChildWithName (id);
    return own.isValid() ? own : tree;
}
} // namespace

RingModProcessor::RingModProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    enabledParam.setRealValue (1.0f);

    for (auto* p : { &enabledAlias, &mixAlias, &freqAlias, &warpAlias, &phaseAlias, &toneAlias, &toneDepthAlias,
                     &flangerEnable, &flangerMix, &flangerFreq, &flangerFeedback, &chorusEnable, &chorusMix, &chorusFreq,
                     &chorusDepth, &stereoEnable, &stereoMix, &stereoWidth, &stereoMin, &stereoMax })
        addParam (p);
    flangerFreq.setBeatQuantisation (3);

    lfo.getGenerator()->setWaveType (WaveGenerator::sine);
    lfo.getGenerator()->setStereo (false);
    // The skew gives half of the control's travel to the values from 1/256 to 0.25; on a straight
    // range they would share about an eighth of it.
    juce::NormalisableRange<float> cycle (0.00390625f, 2.0f);
    cycle.setSkewForCentre (0.25f);
    lfo.freqParam.setQuantisedRange (ParameterValueObject::beatMode, cycle, 0, 0);
    lfo.freqParam.setBeatQuantisation (3);
    lfo.freqParam.setRealValue (0.25f);
    lfo.toneDepthParam.setRealValue (0.0f);

    flanger.getMixParam().setValueNormalised (1.0f, true);
    flanger.feedback.setValueNormalised (0.2f, true);
    flanger.depth.setValueNormalised (0.03f, true);
    flanger.spread.setRealValue (1.0f);
    stereo.getMixParam().setValueNormalised (1.0f, true);
    stereo.width.setRealValue (0.5f);
    chorus.stereo.setRealValue (1.0f);
    chorus.depthAlias.setRealValue (66.0f);

    for (InternalPlugin* stage : { (InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &stereo })
    {
        // All three stages start switched off, so a fresh instance plays the plain product;
        // process tests this same value before each call.
        stage->getEnabledParam().setRealValue (0.0f);
        stage->loadDefaultPresetOnPrepare = false;
    }
    // Each stage blends with its own input once, inside its own block road; the widener
    // with its input delayed by its latency.
    flanger.usesMixStage = true;
    chorus.usesMixStage = true;
    stereo.setMixesDelayedDry (true);

    lfoBuffer.clear();
    work.clear();
    registerParameters();
}

RingModProcessor::~RingModProcessor()
{
    // Called in the destructor's body because the LFO, the stages and the buffers are members,
    // which are destroyed only after the body returns.
    shutDownProcessor();
}

juce::AudioProcessorEditor* RingModProcessor::createEditor()
{
    return EffectPanels::createSeededEditor (*this, ringModAccent);
}

juce::Component* RingModProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void RingModProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
    stereo.setPlayHead (newPlayHead);
    flanger.setPlayHead (newPlayHead);
    chorus.setPlayHead (newPlayHead);
}

bool RingModProcessor::skipProcessing()
{
    return InternalPlugin::skipProcessing() || flanger.isBusy() || chorus.isBusy() || stereo.isBusy() || lfo.isBusy();
}

void RingModProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    stereo.setRateAndBufferSizeDetails (sampleRate, blockSize);
    stereo.prepareToPlay (sampleRate, blockSize);
    lfoBuffer.setSize (2, blockSize);
    lfoBuffer.clear();
    work.setSize (2, blockSize);
    work.clear();
    for (InternalPlugin* p : { (InternalPlugin*) &lfo, (InternalPlugin*) &flanger, (InternalPlugin*) &chorus })
    {
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
    }
}

void RingModProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int c = juce::jlimit (1, 2, buffer.getNumChannels());
    if (n == 0 || buffer.getNumChannels() == 0)
        return;

    // A host that breaks its promised block size costs an allocation here, never a crash.
    BlockLength::fit (lfoBuffer, 2, n);
    BlockLength::fit (work, 2, n);

    lfoBuffer.clear();
    lfo.processBlock (lfoBuffer, midi);

    // The flag only replaces the multiplication by a clear. The stages still run below, so what
    // they hold from earlier blocks can sound on through silence.
    const bool silentInput = buffer.hasBeenCleared();
    for (int k = 0; k < 2; ++k)
    {
        // A mono block runs the stages as dual mono and gets its one channel back.
        const int source = juce::jmin (k, c - 1);
        if (silentInput)
            work.clear (k, 0, n);
        else
            juce::FloatVectorOperations::multiply (work.getWritePointer (k), buffer.getReadPointer (source),
                                                   lfoBuffer.getReadPointer (source), n);
    }
    // An input of 0.5 at an LFO value of 0.5 gives 0.25, and 0.5 after the doubling; at an LFO
    // value of 1 the input comes out at twice its level.
    work.applyGain (0, n, 2.0f);

    // The stages share one buffer, so this order is audible: the chorus gets the flanger's output
    // and the widener gets both.
    for (InternalPlugin* stage : { (InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &stereo })
        if (stage->getEnabledParam().getRealValue() != 0.0f)
            stage->processBlock (work, midi);

    for (int k = 0; k < c; ++k)
        buffer.copyFrom (k, 0, work, k, 0, n);
}

void RingModProcessor::saveExtraState (juce::ValueTree tree)
{
    // A ValueTree is a handle to shared data, so writing through this by-value copy changes the
    // caller's tree.
    lfo.saveState (tree);
    flanger.saveExtraState (tree.getOrCreateChildWithName (flangerStateId, nullptr));
    chorus.saveExtraState (tree.getOrCreateChildWithName (chorusStateId, nullptr));
    // The shared child older versions read: the chorus's, as they kept it.
    chorus.saveExtraState (tree);
    stereo.saveExtraState (tree);
}

void RingModProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.reloadState (tree);
    // Set again after the reload, since the state may carry another setting than the
    // constructor's.
    lfo.getGenerator()->setStereo (false);
    flanger.loadExtraState (stageStateOf (tree, flangerStateId));
    chorus.loadExtraState (stageStateOf (tree, chorusStateId));
    stereo.loadExtraState (tree);
    for (auto* rate : { &flangerFreq, &chorusFreq })
        if (auto vo = rate->getValueObject())
            vo->resetCurrentRange();
    sendChangeMessage();
}
