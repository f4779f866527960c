/*
 * Turns the loudness of each incoming block into an envelope value and leaves the audio as it was.
 * The constructor lists mode, threshold and the aliases that share the envelope's own parameters.
 * On each block process measures RMS, compares it in dB with the threshold, starts or releases the
 * envelope and publishes the results through atomics and two queues. Parameter changes become
 * change messages, sent at once on the message thread and by the timer otherwise.
 */
#include "effects/time/EnvFollowerProcessor.h"

#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
constexpr float followerDefaultDb = -40.0f;
constexpr int changePollMs = 40;
} // namespace

EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    enabledParam.setRealValue (0.0f);

    mode.setRange (0.0f, 1.0f);
    mode.setUnits ("");
    mode.setBeatQuantisation (6);
    addParam (&mode);

    // The range has to come first: the centre and default of -40 dB lie outside the 0..1 the
    // parameter is declared with.
    threshold.setRange (silenceDb, maximumThresholdDb);
    threshold.setUnits ("dB");
    threshold.setSkewForCentre (followerDefaultDb);
    threshold.setRealValue (followerDefaultDb);
    threshold.setDefault (followerDefaultDb, false);
    addParam (&threshold);

    const std::pair<MidiParam*, const char*> aliases[] = { { &attack, "A" }, { &decay, "D" }, { &sustain, "S" }, { &release, "R" }, { &attackSlope, "A Slope" }, { &releaseSlope, "R Slope" } };
    for (const auto& [param, shortName] : aliases)
    {
        param->setName (shortName, false);
        addParam (param);
    }

    envelope->decayEnabled = true;
    envelope->sendChangeMessage();

    registerParameters();
    startTimer (changePollMs);
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    // The timer is stopped here, while the flag its callback reads still exists.
    shutDownProcessor();
    stopTimer();
}

float EnvFollowerProcessor::levelDb (float left, float right) noexcept
{
    const auto mean = (left + right) * 0.5f;
    // Written as a negation so that NaN ends here along with zero and negative means. Otherwise
    // RMS values of 0.02 and 0 average to 0.01, which gives -40 dB, exactly the default threshold.
    if (! (mean > 0.0f))
        return silenceDb;
    return juce::jmax (silenceDb, 20.0f * std::log10 (mean));
}

void EnvFollowerProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    envelope->setSampleRate ((int) sampleRate);
}

void EnvFollowerProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() == 0)
        return;

    // A NaN or infinite block measures as silence rather than holding the envelope open.
    const auto rmsOf = [&] (int channel)
    {
        const auto r = buffer.getRMSLevel (channel, 0, n);
        return std::isfinite (r) ? r : 0.0f;
    };
    const auto left = rmsOf (0);
    // A mono block keeps the right level of the last stereo one.
    const auto right = buffer.getNumChannels() > 1 ? rmsOf (1) : rightRms.load (std::memory_order_relaxed);
    leftRms.store (left, std::memory_order_relaxed);
    rightRms.store (right, std::memory_order_relaxed);
    previousLevel.store (level.load (std::memory_order_relaxed), std::memory_order_relaxed);

    const auto x = levelDb (left, right);
    const auto t = threshold.getRealValue();
    // The stage decides whether a crossing counts: a level that stays above the threshold does not
    // retrigger an attack or sustain already running, and one that stays below does not release
    // twice. A level equal to the threshold changes nothing.
    const auto stage = envelope->getOwnState().stage;
    envelope->refreshTimes();

    if (x > t && (stage == ADSRMod::idle || stage == ADSRMod::release))
        envelope->noteOn (true);
    else if (x < t && envelope->isActive() && stage != ADSRMod::release)
        envelope->noteOff (true);

    const auto e = envelope->getNextSample (n);
    level.store (e, std::memory_order_relaxed);

    // The queue gets the linear mean, not the dB value compared above.
    inputLevelQueue->writeValue ((left + right) * 0.5f);
    envelopeLevelQueue->writeValue (e);
}

void EnvFollowerProcessor::parameterValueChanged (int, float)
{
    // Changes made before prepare has set a sample rate, such as those in the constructor, send no
    // message.
    if (getSampleRate() <= 0.0)
        return;
    // Automation may arrive on the audio thread, where posting a message is not allowed.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
        sendChangeMessage();
    else
        changePending.store (true, std::memory_order_relaxed);
}

void EnvFollowerProcessor::timerCallback()
{
    // The exchange reads and clears the flag in one step, so a change arriving just afterwards
    // waits for the next poll instead of being lost. Several changes within 40 ms become one
    // message.
    if (changePending.exchange (false))
        sendChangeMessage();
}

juce::Component* EnvFollowerProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}
