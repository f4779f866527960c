/*
 * Shapes the level of a stereo signal with a gain curve taken from an embedded LFO. The depth,
 * rate and skew controls are aliases built on the LFO's own parameters, so the LFO already renders
 * at the chosen depth. For a block that is not empty, process has the LFO fill gains with its
 * wave, turns that wave into multipliers in place and applies them to the buffer. prepare and
 * setPlayHead pass the rate, block size and play head on, so that the LFO runs in step with the
 * effect.
 */
#include "effects/time/TremoloProcessor.h"

#include "core/shared/BlockLength.h"
#include "effects/EffectPanels.h"
#include "effects/time/LfoAliases.h"

namespace
{
constexpr int smallPanelWidth = 600, smallPanelHeight = 300;
const juce::Colour tremoloAccent = juce::Colour (0xff7fffd4).interpolatedWith (juce::Colour (0xffee82ee), 0.8f);
} // namespace

TremoloProcessor::TremoloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    enabledParam.setRealValue (1.0f);

    depthAlias.setName ("Depth", false);
    depthAlias.setRange (0.0f, 100.0f);
    depthAlias.setUnits ("%");
    depthAlias.setRealValue (8.0f);

    LfoAliases::setUpRate (freqAlias, 0.00390625f, 0.5f, 0.25f, 0.1f, 5);
    warpAlias.setName ("Skew", false);

    lfo.getGenerator()->setWaveType (WaveGenerator::sine);
    lfo.getGenerator()->setStereo (false);
    gains.clear();

    for (auto* p : { &mixAlias, &depthAlias, &freqAlias, &warpAlias })
        addParam (p);
    registerParameters();
}

TremoloProcessor::~TremoloProcessor()
{
    shutDownProcessor();
}

juce::AudioProcessorEditor* TremoloProcessor::createEditor()
{
    return EffectPanels::createSizedEditor (*this, tremoloAccent.withBrightness (0.1f), smallPanelWidth, smallPanelHeight);
}

juce::Component* TremoloProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void TremoloProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    gains.setSize (2, blockSize);
    gains.clear();
    lfo.setRateAndBufferSizeDetails (sampleRate, blockSize);
    lfo.prepareToPlay (sampleRate, blockSize);
}

void TremoloProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;
    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    // A host that breaks its promised block size costs an allocation here, never a crash.
    BlockLength::fit (gains, 2, n);
    gains.clear();
    lfo.processBlock (gains, midi);

    const auto d = depthAlias.getNormalisedValue();
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* g = gains.getWritePointer (ch);
        // The wave spans -d to d, so adding 1 - d puts its peak at 1 before the halving. At d =
        // 0.08 the gain runs from 0.42 to 0.5.
        for (int i = 0; i < n; ++i)
            g[i] = 0.5f * (g[i] + 1.0f - d);
    }
    // A mono buffer takes the left gain only, and channels past the second stay as they came.
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gains.getReadPointer (ch), n);
}
