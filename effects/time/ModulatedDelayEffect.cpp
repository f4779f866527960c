/*
 * Turns an LFO into a moving delay by converting positions in a circular line into one reading
 * speed per sample. For each block, process writes the input to the line, runs the LFO, works out
 * the speeds, lets both readers fill the work buffer and hands that to the subclass through
 * mixWet. The two positions and the last depth carry over from block to block, so each block
 * continues where the previous one ended. prepare resets them together with the line and the
 * readers.
 */
#include "effects/time/ModulatedDelayEffect.h"

#include "core/processor/EditorRegistry.h"
#include "effects/EffectPanels.h"
#include "core/shared/BlockLength.h"
#include "dsp/filters/RingBufferRamp.h"
#include "effects/time/LfoAliases.h"
#include "parameters/ProgramLook.h"

#include <cmath>

namespace
{
const juce::Colour editorSeedTarget (0xffee82ee);
constexpr float editorSeedShare = 0.8f;
constexpr float editorSeedBrightness = 0.1f;

// An LFO value the delay can use: finite and within one amplitude either way.
float usableLfoValue (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
}

double wrapIntoLine (double position, double length) noexcept
{
    // std::fmod keeps the sign of its first argument: in a line of 2048, -30 stays -30 and needs
    // the length added to become 2018.
    auto p = std::fmod (position, length);
    return p < 0.0 ? p + length : p;
}
} // namespace

ModulatedDelayEffect::ModulatedDelayEffect (int typeId, double lineSecondsToUse, bool antiAliasReaders, juce::Colour effectColour)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , lineSeconds (lineSecondsToUse)
    , colour (effectColour)
{
    effectTypeId = typeId;
    enabledParam.setRealValue (1.0f);

    for (auto& reader : readers)
    {
        reader.setAntiAliasing (antiAliasReaders);
        reader.reset (0.0f);
    }
    // A newly made juce::AudioBuffer holds undefined samples, so each is cleared before use.
    line.clear();
    work.clear();
    lfoBlock.clear();

    lfo.getGenerator()->setWaveType (WaveGenerator::sine);
}

ModulatedDelayEffect::~ModulatedDelayEffect()
{
    shutDownProcessor();
}

void ModulatedDelayEffect::setUpRateAlias (MidiParam& alias, float shortestCycle, float centre)
{
    LfoAliases::setUpRate (alias, shortestCycle, 2.0f, centre, 0.25f, 5);
}

void ModulatedDelayEffect::setUpDelay (MidiParam& delay)
{
    delay.setRange (10.0f, 40.0f);
    delay.setUnits ("ms");
    delay.setValueNormalised (0.5f, true);
}

void ModulatedDelayEffect::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void ModulatedDelayEffect::prepare (double newSampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, blockSize);
    sampleRate = newSampleRate;

    work.setSize (2, blockSize);
    work.clear();
    lfoBlock.setSize (2, blockSize);
    lfoBlock.clear();
    // At least 1, because positions are taken modulo this length.
    lineLength = juce::jmax (1, (int) (lineSeconds * newSampleRate));
    line.setSize (2, lineLength);
    line.clear();

    for (auto& reader : readers)
        reader.reset (0.0f);
    writePos = readPos = 0.0;
    publishPositions();
    // The first block after prepare therefore ramps its delay up from zero.
    lastDepth = 0.0f;
    speeds.assign ((size_t) blockSize, 0.0f);

    lfo.setRateAndBufferSizeDetails (newSampleRate, blockSize);
    lfo.prepareToPlay (newSampleRate, blockSize);
}

void ModulatedDelayEffect::ensureBlockSize (int n)
{
    // A host that breaks its promised block size costs an allocation here, never a crash.
    if ((int) speeds.size() < n)
        speeds.resize ((size_t) n);
    for (auto* b : { &work, &lfoBlock })
        BlockLength::fit (*b, 2, n);
}

void ModulatedDelayEffect::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // Leaving here keeps the block as it came; the line, the LFO and the positions stand still
    // meanwhile.
    if (enabledParam.getRealValue() == 0.0f || n == 0 || depthParam == nullptr || delayParam == nullptr)
        return;

    ensureBlockSize (n);

    // Milliseconds become samples: a normalised depth of 0.5 with a 25 ms delay at 48000 Hz gives
    // 600.
    auto depth = depthParam->getNormalisedValue() * delayParam->getRealValue() * (float) sampleRate / 1000.0f;
    if (! std::isfinite (depth))
        depth = 0.0f;

    // Written before any reading, since an LFO value near 1 brings the delay close to zero and the
    // read into this very block.
    copyToRingWithRamp (line, (int) writePos, buffer, 1.0f, 1.0f);

    // The LFO reads its own buffer as input; a cleared one keeps its fades from mixing in
    // anything but its own output.
    lfoBlock.clear();
    lfo.processBlock (lfoBlock, midi);
    const auto* lfoValues = lfoBlock.getReadPointer (0);

    const auto length = (double) lineLength;
    const auto start = (float) wrapIntoLine (readPos, length);
    auto previous = readPos;
    for (int i = 0; i < n; ++i)
    {
        // The ramp stops one step short of depth; the next block starts exactly there, as
        // lastDepth is updated below.
        const auto a = lastDepth + ((float) i / (float) n) * (depth - lastDepth);
        // With a at 600, LFO values of 1, 0 and -1 give delays of 0, 600 and 1200 samples, so the
        // line has to hold twice the depth.
        const auto p = writePos + i - (double) a * (1.0 - (double) usableLfoValue (lfoValues[i]));
        // Positions on either side of the line's end are neighbours, not a line apart.
        auto step = p - previous;
        // Nothing to take off while the step is under a quarter line (round gives 0 there).
        if (std::abs (step) >= 0.25 * length)
            step -= length * std::round (step / length);
        // A steady delay moves p by one per sample, which is a speed of 1. In a line of 2048, a
        // raw step of -2047 across the end has also become 1 by now.
        speeds[(size_t) i] = (float) step;
        previous = p;
    }

    readPos = wrapIntoLine (previous, length);
    writePos = std::fmod (writePos + n, length);
    publishPositions();

    // Reading begins at the old position, from which the speeds were derived; the shared start and
    // speeds keep the channels aligned.
    for (int ch = 0; ch < 2; ++ch)
        readers[ch].readWithSpeeds (work.getWritePointer (ch), line.getReadPointer (ch), lineLength, start,
                                    speeds.data(), n, true);

    lastDepth = depth;
    mixWet (buffer, work, n);
}

void ModulatedDelayEffect::publishPositions() noexcept
{
    // Relaxed order is enough for display: no other data is handed over through these values.
    shownWritePos.store (writePos, std::memory_order_relaxed);
    shownReadPos.store (readPos, std::memory_order_relaxed);
    shownLineLength.store (lineLength, std::memory_order_relaxed);
}

juce::Component* ModulatedDelayEffect::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

juce::AudioProcessorEditor* ModulatedDelayEffect::createEditor()
{
    // The palette is seeded before the base class builds the editor.
    EffectPanels::seedPalette (getEditorSeed());
    return InternalPlugin::createEditor();
}

juce::Colour ModulatedDelayEffect::getEditorSeed() const
{
    return colour.interpolatedWith (editorSeedTarget, editorSeedShare).withBrightness (editorSeedBrightness);
}

void ModulatedDelayEffect::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
}

void ModulatedDelayEffect::saveExtraState (juce::ValueTree tree)
{
    lfo.saveExtraState (tree);
}
