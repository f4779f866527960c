/*
 * Captures the input in a ring two measures long and mixes repeated slices of it back in. process
 * hands the block part by part to processPart, which records the part, lets updateStep choose a
 * slice, has renderRepeats write that slice into work, and adds the filtered and enveloped result
 * to the dry signal. Ring positions mean something only for the ring length they were worked out
 * for, so prepare and takeCaptureRing reset them together with the ring. The panel sees copies in
 * atomics, not the working state. sharedData must be set before prepare runs.
 */
#include "effects/time/GlitchProcessor.h"

#include "core/shared/MySharedData.h"
#include "dsp/filters/RingBufferRamp.h"
#include "effects/EffectPanels.h"
#include "effects/time/BlockParts.h"
#include "parameters/ModulatorSupport.h"

#include <cmath>

namespace
{
const juce::Colour glitchSeedColour = juce::Colour (0xff9acd32).withBrightness (0.2f).withSaturation (0.25f);
const juce::String glitchProbabilityKey ("prob");
constexpr int glitchPanelWidth = 900, glitchPanelHeight = 380;
constexpr int glitchBandPass = 3;
constexpr int glitchFilterParamCount = 11;
// A position within filterAliases, whose last four entries, 7 to 10, are pointed at the LFO. Their
// parameter indexes are 11 higher, because eleven parameters are added before the filter's.
constexpr int filterLfoFirst = 7;
constexpr int straightBeats = 3;
constexpr int everySemitone = 4095;
constexpr float glitchLengthMin = 0.015625f, glitchLengthCentre = 0.2f;
constexpr float pitchLimit = 12.0f;
// Share of the way back to normal speed that one block moves at "Pitch Ramp" 100 %.
constexpr float rampPerBlock = 0.02f;
constexpr float edgeFadeDb = -100.0f;
constexpr int ringSwapPollMs = 20;

// Gives exactly 0 at -100 dB and below, so an edge fade ends in silence and not in a tiny
// remainder; a level that is not finite also gives 0. For example, -20 dB gives 0.1.
float glitchDbToGain (float db) noexcept
{
    return db <= -100.0f || ! std::isfinite (db) ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

GlitchProcessor::GlitchProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    filterStage.loadDefaultPresetOnPrepare = false;
    filterStage.getEnabledParam().setRealValue (1.0f);
    filterStage.setFilterMode (glitchBandPass);
    filterStage.usesMixStage = true;
    ring = std::make_unique<juce::AudioBuffer<float>> (2, 1024);
    ring->clear();
    activeLength.store (ring->getNumSamples());
    work.clear();
    // Reserved ahead so that process can copy events on the audio thread without allocating, as
    // long as they fit.
    filterMidi.ensureSize (midiReserveBytes);
    mixParam.setValueNormalised (1.0f, false);

    // The order of the addParam calls has to match ParameterIndex: these three take 0 to 2, the
    // next eight 3 to 10, and the filter aliases start at 11.
    for (auto* p : { &enabledAlias, &dry, &wet })
        addParam (p);

    repeats.setDefault (0.5f, true);
    repeats.setRealValue (8.0f);
    decay.setUnits ("dB");
    decay.setDefault (0.5f, true);
    decay.setRealValue (0.2f);
    if (auto vo = pan.getValueObject())
        vo->resetCurrentRange();
    reverseChance.setUnits ("%");
    reverseChance.setDefault (0.5f, true);
    reverseChance.setRealValue (0.0f);
    pitchChance.setUnits ("%");
    pitchChance.setDefault (0.5f, true);
    pitchChance.setRealValue (0.0f);
    pitchShift.setDefault (0.5f, true);
    pitchRamp.setUnits ("%");
    pitchRamp.setDefault (0.0f, true);
    pitchRamp.setRealValue (50.0f);
    setUpRanges();
    // Set after setUpRanges, so that these three start values are placed in the final ranges.
    length.setRealValue (0.5f);
    repeats.setRealValue (8.0f);
    pitchShift.setRealValue (0.0f);

    for (auto* p : { &length, &repeats, &decay, &pan, &reverseChance, &pitchChance, &pitchShift, &pitchRamp })
        addParam (p);

    for (int k = 0; k < glitchFilterParamCount; ++k)
    {
        auto* source = filterStage.getParam (k);
        auto* alias = filterAliases.add (new MidiParam ("Filter " + source->getName (10).substring (0, 10), source));
        addParam (alias);
    }
    filterAliases[filterLfoFirst]->setName ("Filter LFO F", false);

    // The filter sweep is the glitch's own LFO: reserved, and backing indexes 18 to 21.
    if (auto* lfo = dynamic_cast<WaveGenMod*> (findOrCreateModulator (AutoMod::lfo, filterStage.getParam (FlowFilterProcessor::firstFilterParam)).get()))
    {
        lfo->fixed = true;
        // In alias order: frequency, amplitude, skew and phase land on aliases 7, 8, 9 and 10.
        MidiParam* sources[] = { &lfo->freqParam, &lfo->ampParam, &lfo->skewParam, &lfo->phaseParam };
        for (int k = 0; k < 4; ++k)
            filterAliases[filterLfoFirst + k]->copyFrom (sources[k], true);
    }

    adsrAttack.setName ("Attack", false);
    adsrDecay.setName ("Decay", false);
    adsrSustain.setName ("Sustain", false);
    adsrRelease.setName ("Release", false);
    const std::pair<MidiParam*, float> envelopeDefaults[] = { { &adsrAttack, 0.0f }, { &adsrDecay, 0.5f }, { &adsrSustain, 1.0f }, { &adsrRelease, 1.0f } };
    for (const auto& [p, proportion] : envelopeDefaults)
    {
        p->setDefault (proportion, true);
        p->setValueNormalised (proportion, false);
        addParam (p);
    }

    // Pan is not listened to. The destructor's list has to name the same parameters as this one.
    for (auto* p : { &length, &repeats, &decay, &reverseChance, &pitchChance, &pitchShift, &pitchRamp })
        p->addChangeListener (this);

    registerParameters();
    startTimer (ringSwapPollMs);
}

GlitchProcessor::~GlitchProcessor()
{
    shutDownProcessor();
    stopTimer();
    for (auto* p : { &length, &repeats, &decay, &reverseChance, &pitchChance, &pitchShift, &pitchRamp })
        p->removeChangeListener (this);
}

// Used by the constructor and again at the end of loadExtraState, so the three ranges come out the
// same whatever was loaded.
void GlitchProcessor::setUpRanges()
{
    // Current and maximum range both: a session may have narrowed either.
    repeats.setRanges (1.0f, 16.0f);
    repeats.setRange (1.0f, 16.0f);
    repeats.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);

    pitchShift.setRanges (-pitchLimit, pitchLimit);
    pitchShift.setRange (-pitchLimit, pitchLimit);
    pitchShift.setUnits ("semis");
    pitchShift.setQuantisedRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-pitchLimit, pitchLimit), 0, 0);
    pitchShift.setPitchQuantisation (everySemitone);

    length.setRanges (glitchLengthMin, 1.0f);
    length.setRange (glitchLengthMin, 1.0f);
    length.setUnits ("meas");
    // Puts 0.2 of a measure at the middle of the control's travel. The lower end, 0.015625, is
    // 1/64 of a measure or a quarter of a step: 1378 samples when a measure has 88200.
    length.setSkewForCentre (glitchLengthCentre);
    juce::NormalisableRange<float> beats (glitchLengthMin, 1.0f);
    beats.setSkewForCentre (glitchLengthCentre);
    length.setQuantisedRange (ParameterValueObject::beatMode, beats, 0, 0);
    length.setBeatQuantisation (straightBeats);
    length.valueFormat = "1/";
    length.setDefault (0.5f, true);
}

//==============================================================================
float GlitchProcessor::getRepeatPhase() const noexcept
{
    if (sharedData == nullptr || ! (sharedData->getTransport().getBpm() > 0.0) || ! (sharedData->getSampleRate() > 0.0))
        return 0.0f;
    return readPhaseShown.load (std::memory_order_relaxed);
}

// The number of repeats times the window last published by process. Eight repeats of 22050 samples
// at 44100 Hz give 4 seconds; before a step has fired the window is 0, and so is the tail.
double GlitchProcessor::getTailLengthSeconds() const
{
    const auto r = sharedData != nullptr ? sharedData->getSampleRate() : 0.0;
    if (! (r > 0.0))
        return 0.0;
    return repeats.getRealValue() * windowShown.load (std::memory_order_relaxed) / r;
}

// The distance from start to end going forwards round the ring. In a ring of 176400, a start of
// 165375 and an end of 11025 give -154350, and adding the ring length makes it 22050. updateStep
// keeps a slice between 1 and the ring length less 1, so 0 means that none has been chosen.
int GlitchProcessor::windowLength() const noexcept
{
    const int w = repeatEnd - repeatStart;
    return w < 0 ? w + ring->getNumSamples() : w;
}

//==============================================================================
juce::AudioProcessorEditor* GlitchProcessor::createEditor()
{
    return EffectPanels::createSizedEditor (*this, glitchSeedColour, glitchPanelWidth, glitchPanelHeight);
}

juce::Component* GlitchProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // The filter stage is run from inside processPart, so the play head has to be passed on to it
    // here.
    filterStage.setPlayHead (newPlayHead);
}

void GlitchProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    maxPart = juce::jmax (1, blockSize);
    work.setSize (2, maxPart);
    work.clear();

    // Built here for the measure as it stands, so the first block need not wait for the timer.
    const int length = 2 * juce::jmax (1, sharedData->getSamplesPerBar());
    // The local length hides the Length parameter for the rest of this method.
    ring = std::make_unique<juce::AudioBuffer<float>> (2, length);
    ring->clear();
    activeLength.store (length);
    {
        const juce::SpinLock::ScopedLockType lock (ringSwapLock);
        // An offer left from before may have another measure's length. The lock is needed because
        // the timer also handles this pointer.
        incoming.reset();
    }
    // Zero means no request: the timer builds nothing until processPart asks for a length.
    requestedLength.store (0);
    capturePosition = repeatStart = repeatEnd = repeatCount = 0;
    readPosition = 0.0;
    // An activeStep of -1 keeps renderRepeats silent; a lastStep of -1 makes the first step
    // reached count as new.
    activeStep = lastStep = -1;
    activeStepShown.store (-1);
    wasPlaying = false;
    clearDisplay();

    filterStage.setRateAndBufferSizeDetails (sampleRate, blockSize);
    filterStage.prepareToPlay (sampleRate, blockSize);
    envelope->setSampleRate ((int) rate);
    dryNode.prepare (rate, maxPart);
    wetNode.prepare (rate, maxPart);
}

//==============================================================================
void GlitchProcessor::timerCallback()
{
    const auto wanted = requestedLength.load();
    std::unique_ptr<juce::AudioBuffer<float>> stale;
    bool offered = false;
    {
        // Only pointers move under this lock. Allocating and freeing stay outside it, because
        // takeCaptureRing gives up at once when the lock is held.
        const juce::SpinLock::ScopedLockType lock (ringSwapLock);
        // What waits here is an offer not taken yet or the ring the audio thread gave back.
        if (incoming != nullptr && incoming->getNumSamples() != wanted)
            stale = std::move (incoming);
        offered = incoming != nullptr;
    }
    stale.reset();

    // Builds once per request: a ring still waiting counts as offered, and once it is taken
    // activeLength equals the wanted length.
    if (wanted > 0 && wanted != activeLength.load() && ! offered)
    {
        // Declared before the lock, so whatever it holds after the swap is freed once the lock has
        // been released.
        auto made = std::make_unique<juce::AudioBuffer<float>> (2, wanted);
        made->clear();
        const juce::SpinLock::ScopedLockType lock (ringSwapLock);
        std::swap (incoming, made);
    }
}

bool GlitchProcessor::takeCaptureRing (int length)
{
    // The audio thread must not wait here. When the lock is busy, or the offer has another length,
    // the next part simply tries again.
    const juce::SpinLock::ScopedTryLockType lock (ringSwapLock);
    if (! lock.isLocked() || incoming == nullptr || incoming->getNumSamples() != length)
        return false;

    // The old ring goes back to the timer, which frees it on the message thread.
    std::swap (ring, incoming);
    activeLength.store (length);
    capturePosition = repeatStart = repeatEnd = repeatCount = 0;
    readPosition = 0.0;
    activeStep = lastStep = -1;
    // Makes processPart treat the current part as a fresh start, which realigns the capture
    // position to the bar in the new ring.
    wasPlaying = false;
    clearDisplay();
    return true;
}

// Maps the host position to a place in the two-measure ring. With 4 beats and m = 88200, quarter
// note 10 is 2.5 measures, which leaves 0.5 and gives 44100; quarter note -1 leaves -0.25, becomes
// 1.75 and gives 154350.
int GlitchProcessor::barAlignedPosition (int m) const
{
    const auto q = ModulatorSupport::quarterNotes (sharedData.get());
    const int beats = juce::jlimit (2, 20, ModulatorSupport::beatsPerBar (sharedData.get()));
    auto measures = std::fmod (q / beats, 2.0);
    if (! std::isfinite (measures))
        measures = 0.0;
    if (measures < 0.0)
        measures += 2.0;
    // A tiny negative remainder plus 2 can round to exactly 2, which would land one past the
    // ring's end without this limit.
    return juce::jlimit (0, 2 * m - 1, (int) (measures * m));
}

//==============================================================================
void GlitchProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int total = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (ring == nullptr || total <= 0 || channels == 0)
        return;

    BlockParts::forEachPart (buffer, partBuffer, maxPart, [&] (juce::AudioBuffer<float>& part, int start)
                             {
                                 // The block's MIDI goes with its first part.
                                 filterMidi.clear();
                                 if (start == 0)
                                     filterMidi.addEvents (midi, 0, part.getNumSamples(), 0);
                                 processPart (part, filterMidi); });
    windowShown.store (windowLength(), std::memory_order_relaxed);
}

void GlitchProcessor::processPart (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    // Done before the capture, since a bad sample in the ring would come back with each repeat
    // that reads it.
    BlockParts::zeroNonFiniteSamples (block);

    const int m = juce::jmax (1, sharedData->getSamplesPerBar());
    if (ring->getNumSamples() != 2 * m)
    {
        requestedLength.store (2 * m);
        if (! takeCaptureRing (2 * m))
        {
            // While the ring is awaited the input still passes through the dry node, but no step
            // is shown as playing.
            activeStepShown.store (-1, std::memory_order_relaxed);
            dryNode.process (block);
            return;
        }
    }

    const int ringLength = ring->getNumSamples();
    const auto position = sharedData->getTransport().getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();
    if (playing)
    {
        // A start finds the ring empty and the steps on the host's bar lines.
        if (! wasPlaying)
        {
            ring->clear();
            clearDisplay();
            capturePosition = barAlignedPosition (m);
            lastStep = -1;
        }
        copyToRingWithRamp (*ring, capturePosition, block, 1.0f, 1.0f);
        feedDisplay (block, capturePosition);
        capturePosition = (capturePosition + n) % ringLength;
        // Sees the position after this part, so a new step takes effect from the start of the part
        // that reaches it. At most one step is tested per part: if a part spans several, only the
        // last one counts.
        updateStep (m);
    }
    else
    {
        // No new step begins while stopped, yet renderRepeats still runs below, so a slice already
        // playing goes on to its last repeat.
        capturePosition = 0;
    }
    wasPlaying = playing;

    // The last argument keeps the memory allocated in prepare when the part fits into it. The
    // buffer has to be zero afterwards because renderRepeats writes only the samples where a slice
    // plays.
    work.setSize (2, n, false, false, true);
    if (! work.hasBeenCleared())
        work.clear();
    renderRepeats (n, m);

    // Runs even when work is silent, so the filter's state keeps moving. The envelope comes after
    // it and therefore also closes what the filter lets ring on.
    filterStage.processBlock (work, midi);
    // Works on the block in place, so it has to come after the capture and before the repeats are
    // added; otherwise the dry volume would act on them too.
    dryNode.process (block);
    envelope->applyToBuffer (work);
    wetNode.process (work);

    block.addFrom (0, 0, work, 0, 0, n);
    if (channels > 1)
        block.addFrom (1, 0, work, 1, 0, n);

    activeStepShown.store (activeStep, std::memory_order_relaxed);
    readPhaseShown.store ((float) (std::fmod (readPosition, (double) m) / m), std::memory_order_relaxed);
    sliceStartShown.store (repeatStart, std::memory_order_relaxed);
    sliceEndShown.store (repeatEnd, std::memory_order_relaxed);
}

void GlitchProcessor::feedDisplay (const juce::AudioBuffer<float>& block, int start)
{
    // The column being recorded is published after every part, so it grows as it records.
    const int length = ring->getNumSamples();
    if (length <= 0)
        return;
    const auto* samples = block.getReadPointer (0);
    const auto publish = [this]
    {
        if (displayColumn >= 0 && displayCount > 0)
        {
            const auto level = (float) std::sqrt (displaySquares / displayCount);
            captureLevels[(size_t) displayColumn].store (std::isfinite (level) ? level : 0.0f, std::memory_order_relaxed);
        }
    };
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const int position = (start + i) % length;
        // Position 88200 in a ring of 176400 falls in column 256. The product is 64-bit because it
        // would outgrow an int in rings longer than about 4.19 million samples.
        const int column = (int) ((long long) position * displayColumns / length);
        if (column != displayColumn)
        {
            // Stores the finished column before its sums are cleared; the first call after
            // clearDisplay does nothing, as the column is still -1.
            publish();
            displayColumn = column;
            displaySquares = 0.0;
            displayCount = 0;
        }
        displaySquares += (double) samples[i] * samples[i];
        ++displayCount;
    }
    publish();
}

void GlitchProcessor::clearDisplay() noexcept
{
    for (auto& level : captureLevels)
        level.store (0.0f, std::memory_order_relaxed);
    displayColumn = -1;
    displayCount = 0;
    displaySquares = 0.0;
    sliceStartShown.store (0, std::memory_order_relaxed);
    sliceEndShown.store (0, std::memory_order_relaxed);
}

void GlitchProcessor::updateStep (int m)
{
    // The steps and the slice starts share one grid over the measure.
    const int step = (int) ((long long) (capturePosition % m) * numSteps / m);
    // The chance is drawn once per step, so a probability edited during a step counts from the
    // next time that step is entered.
    if (step == lastStep)
        return;
    lastStep = step;

    // nextFloat lies in 0 up to but not including 1, so a probability of 0 never fires and 1
    // always does. A miss only releases the envelope: activeStep stays, so the old slice keeps
    // sounding through the release.
    if (! (getProbability (step) > stepRandom.nextFloat()))
    {
        envelope->noteOff (true);
        return;
    }

    activeStep = step;
    const int ringLength = ring->getNumSamples();
    const int slice = (int) (length.getRealValue() * (float) m);
    envelope->noteOn (true);

    currentRate = targetRate = reverseChance.getNormalisedValue() > chance.nextFloat() ? -1.0f : 1.0f;
    // Drawn after the reverse chance and overriding it: when both hit, the slice plays forwards at
    // the shifted pitch. A shift of 12 semitones gives rate 2, and -12 gives 0.5.
    if (pitchChance.getNormalisedValue() > chance.nextFloat())
        currentRate = targetRate = std::pow (2.0f, pitchShift.getRealValue() / 12.0f);

    // A window as long as the ring would end where it starts.
    const int span = juce::jlimit (1, ringLength - 1, (int) (std::abs (targetRate) * (float) slice));
    repeatStart = (int) ((long long) step * m / numSteps);
    repeatEnd = (repeatStart + span) % ringLength;

    // A window the write head has reached, or stands at, is not recorded yet: the previous
    // measure's is played instead.
    const bool wraps = repeatEnd < repeatStart;
    // A wrapped window covers the ring from repeatStart to its end and from 0 up to repeatEnd,
    // hence the "or" in the first case.
    const bool holdsWriteHead = wraps ? (capturePosition >= repeatStart || capturePosition < repeatEnd)
                                      : (capturePosition >= repeatStart && capturePosition < repeatEnd);
    if (holdsWriteHead)
    {
        // With m = 88200, step 4 and half a measure, the window is 22050 to 66150. If the write
        // head is at 22100 it moves to 110250 to 154350; if the head is at 110300, in the second
        // measure, it stays.
        repeatStart = (repeatStart + m) % (2 * m);
        repeatEnd = (repeatEnd + m) % (2 * m);
    }

    repeatCount = 0;
    readPosition = targetRate > 0.0f ? repeatStart : repeatEnd;
}

void GlitchProcessor::renderRepeats (int n, int m)
{
    if (activeStep < 0)
        return;

    const int ringLength = ring->getNumSamples();
    const int w = windowLength();
    // The fade zone is a tenth of the window or 20 ms, whichever is shorter: at 44100 Hz a window
    // of 44100 gives 882 samples, not 4410.
    const auto edge = juce::jmin ((double) w / 10.0, rate / 50.0);
    const float s = targetRate < 0.0f ? -1.0f : 1.0f;
    const float ramp = pitchRamp.getNormalisedValue();
    const float startRate = currentRate;
    const float decayDb = decay.getRealValue();
    const int repeatLimit = juce::roundToInt (repeats.getRealValue());
    const auto* left = ring->getReadPointer (0);
    const auto* right = ring->getReadPointer (1);
    auto* outLeft = work.getWritePointer (0);
    auto* outRight = work.getWritePointer (1);
    float r = startRate;

    for (int j = 0; j < n && activeStep >= 0; ++j)
    {
        // The first pass plays at full level. At a Decay of 0.2 dB the sixth pass has a count of 5
        // and is 1 dB down, a gain of about 0.89.
        decayGain = repeatCount == 0 ? 1.0f : glitchDbToGain (-decayDb * (float) repeatCount);
        // The glide goes on from part to part through currentRate. From rate 2 towards 1 at 50 %
        // ramp, one part moves by just under 0.01, so smaller parts glide faster.
        r = juce::jlimit (-maxRate, maxRate, startRate + (s - startRate) * ramp * rampPerBlock * (float) j / (float) n);
        readPosition += r;

        const auto d = juce::jmin (std::abs (readPosition - repeatStart), std::abs (readPosition - repeatEnd));
        float fade = 1.0f;
        // The fade is linear in dB: halfway into the zone it is -50 dB, a gain of about 0.003.
        if (d < edge)
            fade = d <= 0.0 ? 0.0f : glitchDbToGain (edgeFadeDb * (float) (1.0 - d / edge));

        // Tests a band one step wide just past the end. A plain "at or past the end" would finish
        // a wrapped window on its first sample, since its start lies above its end.
        const bool forwardDone = r >= 0.0f && repeatEnd <= readPosition && readPosition <= repeatEnd + r;
        const bool backwardDone = r < 0.0f && repeatStart + r <= readPosition && readPosition < repeatStart;
        if (forwardDone || backwardDone)
        {
            ++repeatCount;
            // Length is read again for each repeat, so a change is heard from the next repeat on.
            // The start stays and only the end moves.
            const int slice = (int) (length.getRealValue() * (float) m);
            // Takes the whole Pitch Ramp share at once: rate 2 at 50 % gives 1.5, so a slice of
            // 44100 gets a window of 66150.
            const auto r2 = startRate + (s - startRate) * ramp;
            const int span = juce::jlimit (1, ringLength - 1, (int) (std::abs (r2) * (float) slice));
            repeatEnd = (repeatStart + span) % ringLength;
            readPosition = targetRate > 0.0f ? repeatStart : repeatEnd;
            // The count includes the first pass, so a setting of 1 plays the slice once. Clearing
            // activeStep also ends the loop, leaving the rest of work at zero.
            if (repeatCount >= repeatLimit)
            {
                activeStep = -1;
                continue;
            }
        }

        if (readPosition >= ringLength)
            readPosition -= ringLength;
        else if (readPosition < 0.0)
            readPosition += ringLength;

        const int i = juce::jlimit (0, ringLength - 1, (int) readPosition);
        const auto f = (float) (readPosition - i);
        // The ring's last sample serves as its own neighbour, so the read stays inside the buffer.
        const int next = i + 1 < ringLength ? i + 1 : i;
        const auto gain = fade * decayGain;
        outLeft[j] = (left[i] + (left[next] - left[i]) * f) * gain;
        outRight[j] = (right[i] + (right[next] - right[i]) * f) * gain;
    }
    currentRate = r;
}

//==============================================================================
void GlitchProcessor::saveExtraState (juce::ValueTree tree)
{
    filterStage.saveState (tree);
    // Stored as prob0 to prob15 in the same tree as the filter's state; loadExtraState reads the
    // same keys.
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (glitchProbabilityKey + juce::String (i), (double) getProbability (i), nullptr);
}

void GlitchProcessor::loadParameterRanges (juce::ValueTree session)
{
    filterStage.reloadParameterRanges (session);
}

void GlitchProcessor::loadExtraState (juce::ValueTree tree)
{
    filterStage.reloadState (tree);
    for (int i = 0; i < numSteps; ++i)
    {
        const auto v = tree.getProperty (glitchProbabilityKey + juce::String (i), 0.0);
        // A missing property, or one that is neither a number nor a bool, gives 0, so that step
        // does not fire.
        setProbability (i, v.isDouble() || v.isInt() || v.isInt64() || v.isBool() ? (float) (double) v : 0.0f);
    }
    setUpRanges();
}
