/*
 * Runs audio through a chain of embedded processors in a private two-channel work buffer and
 * blends the result over the dry input. process cuts a block into pieces no longer than the work
 * buffer, and processChunk takes each piece through the player, the delay ring, the equaliser and
 * the compressor before mixing. prepare has to run first, since it sizes the work buffer and the
 * ring; until then process leaves the audio as it came. Several exposed parameters are aliases of
 * the embedded processors' own, so nothing here copies their values to the stages.
 */
#include "effects/time/HollowmarkProcessor.h"

#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
const juce::Colour hollowmarkSeedColour (0xff202530);
const juce::Identifier convFileKey { "convFile" };
constexpr float mixDefault = 0.85f;
constexpr float preDelayCentreMs = 15.0f;
constexpr float pushThresholdDb = -16.0f;
constexpr float pushRatioNormalised = 0.75f;
constexpr float pushSoftClipPercent = 1.0f;

// Looks only at the first two channels, because no others are copied into the stages.
bool blockIsFinite (const juce::AudioBuffer<float>& buffer, int start, int n)
{
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        const auto* d = buffer.getReadPointer (ch, start);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (d[i]))
                return false;
    }
    return true;
}

// With gainSkew, 0 becomes both the middle of the alias's travel and its default, so a centred
// control stands for 0.
void renameAlias (MidiParam& alias, const char* name, bool gainSkew)
{
    alias.setName (name, false);
    if (gainSkew)
    {
        alias.setSkewForCentre (0.0f);
        alias.setDefault (0.0f, false);
    }
}
} // namespace

// The initialiser list binds the aliases to parameters of push and equaliser. This works because
// the header declares those processors before the aliases, and members are built in declaration
// order.
HollowmarkProcessor::HollowmarkProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , pushAlias ({}, push.getParamIfExists (CompressorProcessor::preGainIndex))
    , hiAlias ({}, equaliser.getParamIfExists (MultiBandEQProcessor::hiIndex))
    , midHiAlias ({}, equaliser.getParamIfExists (MultiBandEQProcessor::midHiIndex))
    , midAlias ({}, equaliser.getParamIfExists (MultiBandEQProcessor::midIndex))
    , loAlias ({}, equaliser.getParamIfExists (MultiBandEQProcessor::lowIndex))
    , outAlias ({}, &outNode.getVolume())
{
    effectTypeId = typeId;
    equaliser.loadDefaultPresetOnPrepare = false;
    push.loadDefaultPresetOnPrepare = false;
    player.loadDefaultPresetOnPrepare = false;
    loadDefaultPresetOnPrepare = false;
    // Reserved up front, so events added by a stage need no allocation on the audio thread while
    // they fit.
    nestedMidi.ensureSize (midiReserveBytes);

    // From here on the addParam calls follow the order of ParamIndex, mixIndex first and outIndex
    // last; the two must change together.
    mixAlias.setDefault (mixDefault, true);
    mixAlias.setValueNormalised (mixDefault, false);
    addParam (&mixAlias);

    renameAlias (pushAlias, "Push", false);
    addParam (&pushAlias);

    preDelay.setUnits ("ms");
    preDelay.setSkewForCentre (preDelayCentreMs);
    preDelay.setDefault (0.0f, true);
    preDelay.setValueNormalised (0.0f, false);
    addParam (&preDelay);

    renameAlias (hiAlias, "Hi", true);
    renameAlias (midHiAlias, "Mid Hi", true);
    renameAlias (midAlias, "Mid", true);
    renameAlias (loAlias, "Lo", true);
    for (auto* band : { &hiAlias, &midHiAlias, &midAlias, &loAlias })
        addParam (band);

    renameAlias (outAlias, "Out", false);
    outAlias.setDefault (0.0f, false);
    addParam (&outAlias);

    // Of the compressor's parameters only the pre-gain has an alias here; these get fixed starting
    // values instead.
    push.getParamIfExists (CompressorProcessor::thresholdIndex)->setRealValue (pushThresholdDb);
    push.getParamIfExists (CompressorProcessor::ratioIndex)->setValueNormalised (pushRatioNormalised, false);
    push.getParamIfExists (CompressorProcessor::autoReleaseIndex)->setRealValue (1.0f);
    push.getParamIfExists (CompressorProcessor::softClipIndex)->setRealValue (pushSoftClipPercent);
    push.getParamIfExists (CompressorProcessor::postGainIndex)->setRealValue (0.0f);

    // Registration follows the last addParam, and the preset comes after it, so it loads into a
    // complete set of parameters.
    registerParameters();
    loadPresetFile (defaultImpulsePreset, false);
}

HollowmarkProcessor::~HollowmarkProcessor()
{
    // Runs while the embedded processors still exist, as members are destroyed only after this
    // body ends.
    shutDownProcessor();
}

juce::AudioProcessorEditor* HollowmarkProcessor::createEditor()
{
    EffectPanels::seedPalette (hollowmarkSeedColour.withBrightness (0.1f));
    if (auto* style = ProgramLook::findDefault())
        style->applyPaletteToStandardColours();
    EditorRegistry::FrameSteps steps;
    steps.unconstrained = true;
    return EditorRegistry::frame (*this, createPanel(), steps);
}

juce::Component* HollowmarkProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void HollowmarkProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    player.setPlayHead (newPlayHead);
    push.setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
}

void HollowmarkProcessor::setImpulseFile (const juce::String& path)
{
    // juce::File expects an absolute path, so an empty or relative one is dropped and the current
    // impulse stays.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    if (file.existsAsFile())
        player.loadImpulseFile (file);
}

//==============================================================================
void HollowmarkProcessor::prepare (double sampleRate, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, n);
    work.setSize (2, n);
    work.clear();

    for (InternalPlugin* stage : { static_cast<InternalPlugin*> (&player), static_cast<InternalPlugin*> (&push),
                                   static_cast<InternalPlugin*> (&equaliser) })
    {
        stage->setRateAndBufferSizeDetails (sampleRate, n);
        stage->prepareToPlay (sampleRate, n);
    }

    // At 48000 Hz the ring holds 24000 samples and the longest pre-delay takes 9600, which leaves
    // room for pieces of up to 14400 samples at full delay.
    ring.setSize (2, juce::jmax (1, (int) (sampleRate * ringSeconds)));
    ring.clear();
    // The position outlives a new prepare and may lie past the end of a shorter ring: 30000 in a
    // ring of 22050 samples becomes 7950.
    writePosition %= ring.getNumSamples();
    // Read only once the player is prepared. The pre-delay is left out of the reported latency.
    setLatencySamples (player.getLatencySamples());
}

void HollowmarkProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int total = buffer.getNumSamples();
    const int step = work.getNumSamples();
    if (step == 0 || buffer.getNumChannels() == 0)
        return;
    for (int start = 0; start < total; start += step)
        processChunk (buffer, start, juce::jmin (step, total - start));
}

void HollowmarkProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());

    // A block that is not all numbers is silent, and never reaches the stages' states.
    const bool finiteInput = blockIsFinite (buffer, start, n);
    work.setSize (2, n, false, false, true);
    // With a one-channel buffer the second work channel is silent, not a copy of the first.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < channels && finiteInput)
            work.copyFrom (ch, 0, buffer, ch, start, n);
        else
            work.clear (ch, 0, n);
    }

    player.processBlock (work, nestedMidi);
    runPreDelay (n);
    // Cleared between stages, so events left by one do not reach the next.
    nestedMidi.clear();
    equaliser.processBlock (work, nestedMidi);
    // Set again for every piece, so a post-gain changed by other means does not last.
    push.getParamIfExists (CompressorProcessor::postGainIndex)->setRealValue (0.0f);
    nestedMidi.clear();
    push.processBlock (work, nestedMidi);
    nestedMidi.clear();

    // At a mix of 0.85 the dry signal is scaled to 0.15 and the wet one to 0.85. While isBusy
    // holds, only the wet part drops to 0; the dry part keeps its 0.15.
    const float m = juce::jlimit (0.0f, 1.0f, mixAlias.getNormalisedValue());
    const float wet = isBusy() ? 0.0f : m;
    for (int ch = 0; ch < channels; ++ch)
    {
        buffer.applyGain (ch, start, n, 1.0f - m);
        buffer.addFrom (ch, start, work, ch, 0, n, wet);
    }

    // Scaling does not remove NaN or infinity from the dry samples, so a piece with bad input is
    // cleared in every channel.
    if (! finiteInput || std::isnan (buffer.getRMSLevel (0, start, n)))
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, start, n);
}

void HollowmarkProcessor::runPreDelay (int n) noexcept
{
    // A piece as long as the ring or longer passes undelayed, and the write position stays put.
    const int length = ring.getNumSamples();
    if (length <= n)
        return;

    // At most what the ring holds beyond this block, so the read never meets the write.
    const auto wanted = (double) preDelay.getRealValue() * getSampleRate() / 1000.0;
    const int d = juce::jlimit (0, length - n, std::isfinite (wanted) ? (int) wanted : 0);

    const int firstWrite = juce::jmin (n, length - writePosition);
    // Adding length keeps the sum positive before the modulo. With a ring of 24000, a write
    // position of 4700 and a delay of 4800, reading starts at 23900: 100 samples come from the end
    // and the rest from the start.
    const int readPosition = (writePosition - d + length) % length;
    const int firstRead = juce::jmin (n, length - readPosition);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The write comes before the read: with d at 0 the read covers exactly the samples just
        // written.
        ring.copyFrom (ch, writePosition, work, ch, 0, firstWrite);
        if (firstWrite < n)
            ring.copyFrom (ch, 0, work, ch, firstWrite, n - firstWrite);

        work.copyFrom (ch, 0, ring, ch, readPosition, firstRead);
        if (firstRead < n)
            work.copyFrom (ch, firstRead, ring, ch, 0, n - firstRead);
    }
    writePosition = (writePosition + n) % length;
}

//==============================================================================
void HollowmarkProcessor::beforePresetSave (bool)
{
    // Only a file the player accepted is sent, and only for an explicit save or share.
    const auto file = player.getImpulseFile();
    if (! file.existsAsFile())
        return;
    const auto answer = apiClient.uploadClip (file, ConvolutionProcessor::impulsePack, true);
    // An invalid or empty answer leaves the asset information as it was.
    if (answer.isValid() && answer.getNumProperties() > 0)
        setAssetInfo (answer, true);
}

void HollowmarkProcessor::saveExtraState (juce::ValueTree tree)
{
    const auto saved = player.getSavedPath();
    // A ValueTree passed by value still refers to the caller's data, so the property lands in the
    // caller's tree.
    if (saved.isNotEmpty())
        tree.setProperty (convFileKey, saved, nullptr);
    equaliser.saveState (tree);
}

void HollowmarkProcessor::loadExtraState (juce::ValueTree tree)
{
    // Text that is not an absolute path gives an empty juce::File, which never exists as a file,
    // so the saved path is used.
    const auto assetPath = getAssetUrlText();
    const auto candidate = juce::File::isAbsolutePath (assetPath) ? juce::File (assetPath) : juce::File();

    if (candidate.existsAsFile())
    {
        // A refused asset file leaves the playing impulse and the remembered file alone.
        player.loadImpulseFile (candidate);
    }
    else
    {
        // An impulse never uploaded has no asset: the saved path finds it.
        player.reset();
        player.restoreSavedPath (tree.getProperty (convFileKey).toString(), tree);
    }

    equaliser.reloadState (tree);
    mixParam.getValueObject()->setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    // Sent last, when the player and the equaliser have already been given their restored state.
    sendChangeMessage();
}
