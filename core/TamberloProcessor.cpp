/*
 * Sets up the instrument's buses and identity, tells the host which layouts and input names it
 * has, and creates the editor as its panel. No sound is made in process.
 */
#include "core/TamberloProcessor.h"

#include "ui/shell/TamberloEditor.h"

TamberloProcessor::TamberloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Tamberlo Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    isInstrument = true;
    registerParameters();
}

TamberloProcessor::~TamberloProcessor() = default;

bool TamberloProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet().size();
    const auto out = layout.getMainOutputChannelSet().size();
    // Only channel counts on the main buses matter, and the two sides may differ: 2 in and 4 out
    // passes, mono on either side is refused.
    return in >= 2 && in <= 4 && out >= 2 && out <= 4;
}

const juce::String TamberloProcessor::getInputChannelName (int channelIndex) const
{
    static const char* const names[] = { "Vinyl L", "Vinyl R", "REC L", "REC R" };
    // Four names cover the widest input accepted above; a negative or larger index gets "none".
    return juce::isPositiveAndBelow (channelIndex, 4) ? names[channelIndex] : "none";
}

void TamberloProcessor::prepare (double, int) {}

void TamberloProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The input carries control signals, not programme: the sound comes from the players.
    buffer.clear();
}

juce::Component* TamberloProcessor::createPanel()
{
    return new TamberloEditor (*this);
}
