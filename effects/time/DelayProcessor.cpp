/*
 * Runs an echo of several taps, each with its own ring-buffer line, feedback, pan and filter. For
 * each block, process turns the time parameters into samples, writes the input into every line,
 * scales the dry signal in the buffer and lets processTap read, feed back, filter and add each
 * echo. Gains, feedback and delay time are remembered from block to block so that changes can be
 * ramped. The lines get their length in prepare; while they have none, process leaves the buffer
 * as it is. Outside the audio path, the filter parameters are relabelled from the filter's own
 * description, and each tap's state has its own child.
 */
#include "effects/time/DelayProcessor.h"

#include "core/shared/BlockLength.h"
#include "core/shared/MySharedData.h"
#include "dsp/filters/RingBufferRamp.h"
#include "effects/EffectPanels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
const juce::Colour delaySeedColour = juce::Colour (0xff008000).interpolatedWith (juce::Colour (0xffa52a2a), 0.33f).withBrightness (0.05f);
// 1e-5 is -100 dB. Wet at -24 dB and a tap at -80 dB make -104 dB together, so processTap leaves
// that tap out.
constexpr float skipThreshold = 0.00001f;
constexpr juce::uint32 gapClearMs = 500;
constexpr int bandPassMode = 3;
const juce::String filterChildPrefix ("filter");

float delayDbToGain (float db) noexcept
{
    // -6 dB gives about 0.501, and -80 dB, the bottom of the level ranges, still gives 0.0001;
    // true zero starts at -100 dB or comes from a value that is not finite.
    return db <= -100.0f || ! std::isfinite (db) ? 0.0f : std::pow (10.0f, db / 20.0f);
}

void setUpLevel (MidiParam& level)
{
    level.setRanges (-80.0f, 0.0f);
    level.setUnits ("dB");
    level.setSkew (3.0f);
    level.setDefault (0.7f, true);
}

void setUpMeasures (MidiParam& p, float minimum, float centre)
{
    p.setRange (minimum, 1.0f);
    p.setUnits ("meas");
    if (centre > 0.0f)
        p.setSkewForCentre (centre);
    juce::NormalisableRange<float> beats (minimum, 1.0f);
    if (centre > 0.0f)
        beats.setSkewForCentre (centre);
    p.setQuantisedRange (ParameterValueObject::beatMode, beats, 0, 0);
    p.setBeatQuantisation (5);
}

// Non-finite input stays out of the lines: the feedback would keep it there for good.
void zeroNonFinite (juce::AudioBuffer<float>& line, int start, int n)
{
    const int length = line.getNumSamples();
    // The block may run past the end of the ring: with length 1000, start 900 and n 256, the first
    // span is 100 samples from 900 and the second 156 from 0.
    const int first = juce::jmin (n, length - start);
    for (int c = 0; c < line.getNumChannels(); ++c)
    {
        auto* d = line.getWritePointer (c);
        for (auto [from, count] : { std::pair<int, int> { start, first }, std::pair<int, int> { 0, juce::jmin (n - first, length) } })
            for (int k = from; k < from + count; ++k)
                if (! std::isfinite (d[k]))
                    d[k] = 0.0f;
    }
}

// Whether every sample of the first n of each channel is a finite number; a test of the
// exponent bits that needs no branch per sample.
bool allFinite (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* d = buffer.getReadPointer (c);
        std::uint32_t infinite = 0;
        for (int k = 0; k < n; ++k)
        {
            std::uint32_t bits;
            // memcpy reads the bits without breaking the aliasing rules. Infinity and NaN have
            // every exponent bit set: infinity is 0x7f800000, while 1.0f is 0x3f800000 and passes.
            std::memcpy (&bits, d + k, sizeof (bits));
            infinite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }
        if (infinite != 0)
            return false;
    }
    return true;
}

// Whether the parameter already has the skew a model's centre gives (1 without a centre inside).
bool hasSkewFor (const MidiParam& p, float centre)
{
    const auto range = p.getMaxRange();
    const auto span = range.end - range.start;
    // The formula NormalisableRange uses for a centre: 20 to 20000 with centre 1000 gives a
    // proportion of 980 / 19980 = 0.049 and a skew of about 0.23. A centre at or outside the ends
    // gives no usable skew, hence the 1.
    const auto proportion = span > 0.0f ? (centre - range.start) / span : 0.0f;
    const auto skew = proportion > 0.0f && proportion < 1.0f ? std::log (0.5f) / std::log (proportion) : 1.0f;
    return std::abs (range.skew - skew) <= 1.0e-6f * juce::jmax (1.0f, std::abs (skew));
}
} // namespace

DelayTap::DelayTap()
{
    loadDefaultPresetOnPrepare = false;
    line.clear();
    work.clear();
    getEnabledParam().setRealValue (1.0f);
    setFilterMode (bandPassMode);
}

DelayTap::~DelayTap()
{
    shutDownProcessor();
}

DelayProcessor::DelayProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    enabledParam.setRealValue (1.0f);
    previousBlockTime = juce::Time::getMillisecondCounter();
    // The wet and dry parameters set the balance here, so the base's mix is held at full;
    // loadExtraState puts it back after a session.
    mixParam.setValueNormalised (1.0f, false);
    tapMidi.ensureSize (midiReserveBytes);

    setUpLevel (wet);
    wet.setValueNormalised (0.7f, false);
    setUpLevel (dry);
    dry.setDefault (1.0f, true);
    dry.setValueNormalised (1.0f, false);
    for (auto* p : { &enabledAlias, &wet, &dry })
        addParam (p);

    for (int i = 0; i < numTaps; ++i)
    {
        const juce::String n (i + 1);
        auto& tap = taps[(size_t) i];
        tap = std::make_unique<DelayTap>();
        auto& tp = tapParams[(size_t) i];

        tp.gain = std::make_unique<MidiParam> ("Gain " + n, juce::NormalisableRange<float> (-80.0f, 0.0f));
        tp.gain->setName ("Mix " + n, false);
        tp.gain->setUnits ("dB");
        tp.gain->setSkewForCentre (-12.0f);
        tp.gain->setDefault (-6.0f, false);
        tp.gain->setRealValue (-10.0f);

        // The top of 97 % keeps the loop gain below 1, so the repeats die away.
        tp.feedback = std::make_unique<MidiParam> ("Feedback " + n, juce::NormalisableRange<float> (0.0f, 97.0f));
        tp.feedback->setUnits ("%");
        tp.feedback->setDefault (0.0f, true);
        tp.feedback->setRealValue (0.5f);

        tp.time = std::make_unique<MidiParam> ("Time " + n, juce::NormalisableRange<float> (0.015625f, 1.0f));
        setUpMeasures (*tp.time, 0.015625f, 0.25f);
        tp.time->setDefault (0.25f, false);
        tp.time->setRealValue (0.25f);

        tp.offset = std::make_unique<MidiParam> ("Offset " + n, juce::NormalisableRange<float> (0.0f, 1.0f));
        setUpMeasures (*tp.offset, 0.0f, 0.0f);
        tp.offset->setDefault (0.0f, true);
        tp.offset->setRealValue (0.0f);

        tp.pan = std::make_unique<MidiParam> ("Pan " + n, juce::NormalisableRange<float> (-100.0f, 100.0f));
        tp.pan->setUnits ("%");
        tp.pan->setDefault (0.5f, true);
        tp.pan->setRealValue (0.0f);

        // Parameters 2 to 5 of the tap are its filter's four. These aliases share the tap's value
        // objects instead of copying them, so the delay's controls and the tap's saved state
        // cannot drift apart.
        tp.sweep = std::make_unique<MidiParam> ("Sweep " + n, tap->getParam (2));
        tp.sweep->setName ("Freq " + n, false);
        tp.res = std::make_unique<MidiParam> ("Res " + n, tap->getParam (3));
        tp.res->setName ("Res " + n, false);
        tp.filterGain = std::make_unique<MidiParam> ("Filter Gain " + n, tap->getParam (4));
        tp.filterGain->setName ("Gain " + n, false);
        tp.shape = std::make_unique<MidiParam> ("Filter Shape " + n, tap->getParam (5));
        tp.shape->setName ("Shape " + n, false);
        tp.filterGain->setValueNormalised (0.5f, false);
        tp.shape->setValueNormalised (0.5f, false);

        for (auto* p : { tp.gain.get(), tp.feedback.get(), tp.time.get(), tp.offset.get(), tp.pan.get(),
                         tp.sweep.get(), tp.res.get(), tp.filterGain.get(), tp.shape.get() })
            addParam (p);

        // The sweep LFO is the delay's own: reserved, with a second, half-depth link.
        if (auto sweepLfo = findOrCreateModulator (AutoMod::lfo, tp.sweep.get()))
        {
            sweepLfo->fixed = true;
            sweepLfo->addLink (tp.sweep.get(), 0.5f);
        }

        tap->addChangeListener (this);
        for (int k = 2; k <= 5; ++k)
            tap->getParam (k)->addChangeListener (this);
    }

    tapParams[0].sweep->setRealValue (3000.0f);
    tapParams[0].time->setRealValue (0.5f);
    tapParams[0].res->setValueNormalised (0.5f, false);
    tapParams[1].sweep->setRealValue (18000.0f);
    tapParams[1].res->setValueNormalised (0.2f, false);
    tapParams[1].time->setRealValue (0.25f);

    registerParameters();
}

DelayProcessor::~DelayProcessor()
{
    shutDownProcessor();
    for (auto& tap : taps)
    {
        tap->removeChangeListener (this);
        for (int k = 2; k <= 5; ++k)
            tap->getParam (k)->removeChangeListener (this);
    }
}

juce::AudioProcessorEditor* DelayProcessor::createEditor()
{
    // The panel is built under the previous palette; the frame takes the delay's.
    auto* panel = createPanel();
    EffectPanels::seedPalette (delaySeedColour);
    EditorRegistry::FrameSteps steps;
    steps.automationToolsOn = true;
    return EditorRegistry::frame (*this, panel, steps);
}

juce::Component* DelayProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto& tap : taps)
        tap->setPlayHead (newPlayHead);
}

void DelayProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    const int length = (int) (sampleRate * lineSeconds);
    for (auto& tap : taps)
    {
        // Compared by length so that preparing again at the same rate keeps the echoes. A new
        // length clears the line and starts at 0, because the old position could lie beyond the
        // new end.
        if (tap->line.getNumSamples() != length)
        {
            tap->line.setSize (2, juce::jmax (1, length));
            tap->line.clear();
            tap->writePosition = 0.0;
        }
        if (tap->work.getNumSamples() != blockSize)
        {
            tap->work.setSize (2, juce::jmax (1, blockSize));
            tap->work.clear();
        }
        // In JUCE a host gives the rate and block size this way before prepareToPlay; for a nested
        // tap the delay plays the host.
        tap->setRateAndBufferSizeDetails (sampleRate, blockSize);
        tap->prepareToPlay (sampleRate, blockSize);
    }
}

double DelayProcessor::toSamples (const MidiParam& param, double sampleRate, double bpm, int beats) const
{
    const auto v = (double) param.getRealValue();
    // The unit's code, not its text: the message thread replaces the text on a relabel.
    const auto unit = param.getUnitCode();
    // A unit that none of the branches names is taken as milliseconds. A quarter measure at 120
    // bpm with four beats is 0.25 / (120 / 240) * 1000 = 500 ms, or 24000 samples at 48000 Hz; 4
    // Hz is 250 ms, or 12000 samples.
    double ms = v;
    if (unit == ParameterValueObject::measureUnit)
        ms = v / (bpm / (beats * 60.0)) * 1000.0;
    else if (unit == ParameterValueObject::hertzUnit)
        ms = v != 0.0 ? 1000.0 / v : 0.0; // no period: the tap's shortest delay
    else if (unit == ParameterValueObject::secondUnit)
        ms = v * 1000.0;
    const auto samples = sampleRate / 1000.0 * ms;
    return std::isfinite (samples) ? juce::jmax (0.0, samples) : 0.0;
}

void DelayProcessor::updateTapTimes()
{
    const auto rate = sharedData->getSampleRate();
    auto& transport = sharedData->getTransport();
    auto bpm = transport.getBpm();
    // The negated test also catches NaN. With both fallbacks in use, 120 bpm and four beats, a
    // measure lasts two seconds.
    if (! (bpm > 0.0))
        bpm = 120.0;
    auto beats = transport.getTimeSigNumerator();
    if (beats <= 0)
        beats = 4;
    for (int i = 0; i < numTaps; ++i)
    {
        taps[(size_t) i]->delayTime = toSamples (*tapParams[(size_t) i].time, rate, bpm, beats);
        taps[(size_t) i]->offset = toSamples (*tapParams[(size_t) i].offset, rate, bpm, beats);
    }
}

void DelayProcessor::clearTap (int index)
{
    auto& tap = getTap (index);
    tap.line.clear();
    tap.work.clear();
    // With the gains and the feedback at 0, the next block ramps in from silence instead of
    // starting at the old level. The write position stays, as one place in a silent line is as
    // good as another.
    tap.previousOutputGain[0] = tap.previousOutputGain[1] = 0.0;
    tap.previousFeedback = 0.0f;
    tap.getFilter().reset();
}

void DelayProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || taps[0]->line.getNumSamples() == 0)
        return;

    for (auto& tap : taps)
        BlockLength::fit (tap->work, 2, n);

    updateTapTimes();

    // A pause in processing leaves stale echoes behind; an offline render slower than real
    // time is no pause.
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction, so the difference stays right when the 32-bit millisecond counter
    // wraps round.
    if (! isNonRealtime() && now - previousBlockTime > gapClearMs)
        for (int i = 0; i < numTaps; ++i)
            clearTap (i);
    previousBlockTime = now;

    // The lines take the block as it is: only a block with something that is not a number,
    // or one that fills fewer channels than the lines have, needs the lines scanned.
    const bool scanLines = buffer.getNumChannels() < 2 || ! allFinite (buffer, n);
    for (auto& tap : taps)
    {
        const int w = (int) tap->writePosition;
        // Done before the dry gain is applied: the lines must take the input at full level, or the
        // dry control would change the echoes too.
        copyToRingWithRamp (tap->line, w, buffer, 1.0f, 1.0f);
        if (scanLines)
            zeroNonFinite (tap->line, w, n);
    }

    const auto d = delayDbToGain (dry.getRealValue());
    if (! buffer.hasBeenCleared())
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGainRamp (ch, 0, n, lastDryGain, d);
    lastDryGain = d;

    const auto w = delayDbToGain (wet.getRealValue());
    for (int i = 0; i < numTaps; ++i)
    {
        // Each tap gets a fresh copy, because processBlock may change the MIDI buffer it is given.
        // A length of -1 takes the events to the end.
        tapMidi.clear();
        tapMidi.addEvents (midi, 0, -1, 0);
        processTap (i, buffer, w, n);
    }
}

void DelayProcessor::processTap (int index, juce::AudioBuffer<float>& buffer, float w, int n)
{
    auto& tap = *taps[(size_t) index];
    auto& tp = tapParams[(size_t) index];
    const auto g = delayDbToGain (tp.gain->getRealValue());
    if (w * g < skipThreshold)
        return;

    const auto h = juce::jlimit (0.0f, 1.0f, tp.pan->getNormalisedValue());
    // A balance, not a constant-power pan: at the centre both sides are 1, at h = 0.75 the left is
    // 0.5 and the right still 1, at h = 0 the right is silent.
    const float panGain[2] = { h <= 0.5f ? 1.0f : 2.0f * (1.0f - h), h >= 0.5f ? 1.0f : 2.0f * h };

    const int length = tap.line.getNumSamples();
    // Time and offset together stay inside the line less one block, so the read never
    // wraps onto audio that is newer than the echo should be.
    const double room = juce::jmax ((double) n, (double) (length - n));
    // At least one block, so the read ends no later than the place where this block's feedback is
    // written. With a line of 96000 and n = 512, room is 95488: a time of 90000 leaves at most
    // 5488 for the offset.
    tap.delayTime = juce::jlimit ((double) n, room, tap.delayTime);
    tap.offset = juce::jlimit (0.0, room - tap.delayTime, tap.offset);

    const auto oldWrite = tap.writePosition;
    const auto wrap = [length] (double p) { return (int) std::fmod (p, (double) length); };
    // fmod keeps the sign, so two lengths are added to stay positive: write position 100, delay
    // 24000 and length 96000 give 168100, which wraps to 72100.
    const int readIndex = wrap (oldWrite - tap.delayTime - tap.offset + 2.0 * length);
    tap.writePosition = std::fmod (oldWrite + n, (double) length);

    // A new delay time moves the read position at once. To avoid a click, the new place fades in
    // over this block while addFromRingWithRamp fades the old one out.
    const bool timeChanged = tap.delayTime != tap.previousDelayTime;
    copyFromRingWithRamp (tap.work, tap.line, readIndex, timeChanged ? 0.0f : 1.0f, 1.0f);
    if (timeChanged)
    {
        const double previous = juce::jmin (tap.previousDelayTime, room - tap.offset);
        addFromRingWithRamp (tap.work, tap.line, wrap (oldWrite - previous - tap.offset + 2.0 * length), 1.0f, 0.0f);
        tap.previousDelayTime = tap.delayTime;
    }

    const auto fb = juce::jlimit (0.0f, 0.97f, tp.feedback->getRealValue() / 100.0f);
    // Written the offset behind the write position, so the offset delays the echoes once and is
    // not added again on each round: 500 ms with an offset of 100 ms is heard at 600, 1100 and
    // 1600 ms. It is taken before the filter, so the filter's gain never enters the loop.
    addToRingWithRamp (tap.line, wrap (oldWrite - tap.offset + 2.0 * length), tap.work, tap.previousFeedback, fb);
    tap.previousFeedback = fb;

    // A nested processor is not bypassed by its base: the tap's own switch decides here.
    if (tap.getEnabledParam().getRealValue() >= 0.5f)
        tap.processBlock (tap.work, tapMidi);

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        const auto gain = (double) (w * panGain[ch] * g);
        // Ramped from the last gain to the new one, kept for each side, so moves of wet, level or
        // pan give no step.
        buffer.addFromWithRamp (ch, 0, tap.work.getReadPointer (ch), n, (float) tap.previousOutputGain[ch], (float) gain);
        tap.previousOutputGain[ch] = gain;
    }
}

void DelayProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    bool relabel = false;
    for (auto& tap : taps)
    {
        relabel = relabel || source == tap.get();
        for (int k = 2; k <= 5; ++k)
            relabel = relabel || source == tap->getParam (k);
    }
    if (relabel)
        nameTapFilterParameters();
    sendChangeMessage();
}

void DelayProcessor::nameTapFilterParameters()
{
    for (int i = 0; i < numTaps; ++i)
    {
        const auto aliases = tapParams[(size_t) i].filterAliases();
        for (int k = 0; k < 4; ++k)
        {
            // What the four controls mean depends on the filter, so name, unit, range and default
            // are read from it afresh each time.
            const auto info = taps[(size_t) i]->getFilter().getParameterInfo (k);
            auto& alias = *aliases[(size_t) k];
            // Unforced: the identifier and a display name the user gave stay.
            alias.setName (info.name + " " + juce::String (i + 1), false);
            alias.setUnits (info.unit);
            // The tap shares these value objects and may be restoring them on its loader: a
            // description already in place is left alone, and a new one keeps the real value.
            const auto range = alias.getMaxRange();
            if (range.start != info.minimum || range.end != info.maximum || ! hasSkewFor (alias, info.skewCentre))
                alias.setRangeKeepingValue (info.minimum, info.maximum, info.skewCentre);
            alias.setDefault (info.defaultValue, false);
        }
    }
}

void DelayProcessor::saveExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < numTaps; ++i)
    {
        // Children are numbered from 0, "filter0" and on, while the shown names count from 1.
        auto child = tree.getOrCreateChildWithName (filterChildPrefix + juce::String (i), nullptr);
        taps[(size_t) i]->saveState (child);
    }
}

juce::ValueTree DelayProcessor::tapStateIn (const juce::ValueTree& tree, int index)
{
    // Sessions of one shared filter child gave it to both taps.
    const auto child = tree.getChildWithName (filterChildPrefix + juce::String (index));
    return child.isValid() ? child : tree;
}

void DelayProcessor::loadParameterRanges (juce::ValueTree session)
{
    for (int i = 0; i < numTaps; ++i)
        taps[(size_t) i]->reloadParameterRanges (tapStateIn (session, i));
}

void DelayProcessor::loadExtraState (juce::ValueTree tree)
{
    // The tap loaders below may apply their saved frequency at once or later: the fallback
    // value goes first so it never overwrites what a tap state carries.
    for (auto& tp : tapParams)
    {
        tp.sweep->setRanges (20.0f, 20000.0f);
        tp.sweep->setRange (20.0f, 20000.0f);
        tp.sweep->setUnits ("Hz");
        tp.sweep->setRealValue (8000.1f);
        tp.sweep->setDefault (0.5f, true);
    }

    for (int i = 0; i < numTaps; ++i)
    {
        // Echoes of the previous session go before the tap takes its new filter state.
        clearTap (i);
        taps[(size_t) i]->reloadState (tapStateIn (tree, i));
    }

    const auto legacyMix = tree.getChildWithName ("Mix");
    if (legacyMix.isValid())
    {
        const auto v = (double) legacyMix.getProperty ("value", 0.0);
        // The old mix was a percentage: 35 becomes 0.35 of the wet control's travel, not a gain of
        // 0.35. A value outside 0 to 100 is limited, and one that is not finite gives 0.
        wet.setValueNormalised (juce::jlimit (0.0f, 1.0f, std::isfinite (v) ? (float) (v / 100.0) : 0.0f), false);
        tree.getOrCreateChildWithName ("wet", nullptr).setProperty ("value", wet.getRealValue(), nullptr);
    }

    // A wet range that starts at 0 is not the decibel range; both levels then go back to -80 to 0
    // dB.
    if (wet.getCurrentRange().start == 0.0f)
        for (auto* level : { &wet, &dry })
        {
            level->setRange (-80.0f, 0.0f);
            setUpLevel (*level);
        }

    for (auto& tp : tapParams)
        if (auto vo = tp.res->getValueObject())
            vo->resetCurrentRange();

    mixParam.setValueNormalised (1.0f, false);
    for (auto& tap : taps)
        tap->getAnalyser().getEnabledParam().setRealValue (1.0f);
}
