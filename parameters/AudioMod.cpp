/*
 * Turns an audio signal into a modulation signal at full sample rate and adds it to the parameters
 * it is linked to. processAudioRate takes its input through select, then applies log scaling,
 * rectifying, skew, tempo-based hold and rise and fall smoothing, in that order, before it feeds
 * the links. The smoother and the hold keep their place between blocks. The source list is shared
 * with the setters under sourceLock, which the audio path only tries to take, falling back on its
 * last selection.
 */
#include "parameters/AudioMod.h"

#include "parameters/ModulatorSupport.h"

namespace
{
// Unlike the envelope's setup, default and start value are real values within the range. An empty
// name keeps the one the parameter already has.
void configureControl (MidiParam& param, const juce::String& name, const juce::String& units, float min, float max,
                float defaultValue, float value)
{
    if (name.isNotEmpty())
        param.setName (name, true);
    param.setRange (min, max);
    param.setUnits (units);
    param.setDefault (defaultValue, false);
    param.setRealValue (value);
    // Other modulators may move these controls.
    param.modulationOffsetEnabled = true;
}

// Zero counts as positive, which does no harm here because the sign is multiplied by a magnitude.
float signOf (float x) noexcept
{
    return x >= 0.0f ? 1.0f : -1.0f;
}
} // namespace

// Neither source has a buffer of its own, so both read the processed block: the input from channel
// 0, the sidechain from channel 2.
juce::Array<AudioMod::Source> AudioMod::defaultSources()
{
    return { Source { "input", "Input", 0, false, nullptr }, Source { "sidechain", "Sidechain", 2, false, nullptr } };
}

AudioMod::AudioMod()
{
    configureControl (depthParam, {}, "%", 0.0f, 100.0f, 50.0f, 50.0f);
    configureControl (skewParam, {}, {}, -100.0f, 100.0f, 0.0f, 0.0f);
    configureControl (shapeParam, {}, {}, -100.0f, 100.0f, 0.0f, 0.0f);
    configureControl (speedParam, "Time", "ms", 0.0f, 10.0f, 0.0f, 0.0f);
    speedParam.setSkewForCentre (2.5f);

    // The beat grid first: it switches the parameter to the range mode set next.
    stepParam.setBeatQuantisation (3);
    configureControl (stepParam, {}, {}, 0.0f, 0.25f, 0.0f, 0.0f);
    stepParam.setRanges (0.0f, 0.25f);
    stepParam.setChoices ({ "Off", "1/128", "1/64", "1/32", "1/16", "1/8", "1/4" });

    configureControl (logModeParam, "Log Mode", {}, 0.0f, 1.0f, 1.0f, 0.0f);

    kind = audioRate;

    // Only the editors read a state of this kind.
    ownState = ModulatorSupport::makeOwnState (*this);
}

AudioMod::~AudioMod()
{
    // As with the envelope, weak references go null before the state is removed.
    masterReference.clear();
    removeState (ownState.get());
}

//==============================================================================
void AudioMod::setSources (const juce::Array<Source>& newSources)
{
    const juce::SpinLock::ScopedLockType sl (sourceLock);
    sources = newSources;
    // A shorter list may leave the old index past its end, so it is clamped under the same lock:
    // index 3 with two sources becomes 1.
    clampSourceIndex (sourceIndex.load());
}

juce::Array<AudioMod::Source> AudioMod::getSources() const
{
    const juce::SpinLock::ScopedLockType sl (sourceLock);
    return sources;
}

void AudioMod::setSourceIndex (int index)
{
    const juce::SpinLock::ScopedLockType sl (sourceLock);
    clampSourceIndex (index);
}

// Call with sourceLock held: it reads the list and takes no lock itself, as the spin lock cannot
// be taken twice by one thread. An empty list gives 0.
void AudioMod::clampSourceIndex (int index)
{
    sourceIndex.store (juce::jlimit (0, juce::jmax (0, sources.size() - 1), index));
}

AudioMod::Selection AudioMod::select (const juce::AudioBuffer<float>& block) const noexcept
{
    const juce::SpinLock::ScopedTryLockType stl (sourceLock);
    // Rather than wait for a setter, the audio thread uses its last channel, limited to this
    // block's channels, and reads the block instead of a source's buffer.
    if (! stl.isLocked())
        return { juce::jmin (lastSelection.channel, juce::jmax (0, block.getNumChannels() - 1)), nullptr, lastSelection.skip };

    Selection chosen;
    if (! sources.isEmpty())
    {
        const auto& source = sources.getReference (juce::jlimit (0, sources.size() - 1, sourceIndex.load()));
        chosen.buffer = source.buffer.get();
        chosen.skip = source.skip;
        const auto& read = chosen.buffer != nullptr ? *chosen.buffer : block;
        // The first channel is limited to what exists: a source that starts at channel 2 reads
        // channel 1 of a stereo buffer and channel 0 of a mono one.
        chosen.channel = read.getNumChannels() < 2 ? 0 : juce::jmin (source.firstChannel, read.getNumChannels() - 1);
    }
    lastSelection = chosen;
    return chosen;
}

bool AudioMod::isSelectedSourceSkipped() const
{
    const juce::SpinLock::ScopedTryLockType stl (sourceLock);
    if (! stl.isLocked())
        return lastSelection.skip;
    if (sources.isEmpty())
        return false;
    return sources.getReference (juce::jlimit (0, sources.size() - 1, sourceIndex.load())).skip;
}

void AudioMod::clearAudioRateDisplay()
{
    inputPeak = 0.0f;
    outputMin = 0.0f;
    outputMax = 0.0f;
}

//==============================================================================
void AudioMod::processAudioRate (juce::AudioBuffer<float>& buffer, double sampleRate, double bpm)
{
    // Cleared before the early exits, so that a disabled modulator shows zeros and not its last
    // block.
    clearAudioRateDisplay();
    if (! isEnabled() || getType() == none || buffer.getNumSamples() == 0)
        return;

    // Neither the output nor the targets' buffers hold more.
    const int n = juce::jmin (buffer.getNumSamples(), outputSize, ParameterValueObject::audioRateBufferSize);

    const auto source = select (buffer);
    const auto& readBuffer = source.buffer != nullptr ? *source.buffer : buffer;
    if (readBuffer.getNumChannels() == 0)
        return;
    const auto* in = readBuffer.getReadPointer (source.channel);
    // A source's own buffer may be shorter than the block; the missing samples are filled with 0
    // further down.
    const int available = source.buffer != nullptr ? juce::jmin (n, readBuffer.getNumSamples()) : n;
    const bool clampInput = source.buffer == nullptr;

    const auto depth = depthParam.getRealValue() / 100.0f;
    const bool rectify = rangeParam.getRealValue() < 0.5f;
    const auto skew = skewParam.getRealValue();
    const auto time = (double) speedParam.getRealValue();
    const auto shape = (double) shapeParam.getRealValue() / 100.0;
    const bool logMode = logModeParam.getRealValue() > 0.5f;

    // One-pole smoothing factor: 1 ms at 48 kHz gives 1 - exp (-1 / 48), about 0.021 per sample.
    // The floor of 0.001 ms avoids a division by zero when the shape takes one side's time to 0.
    const auto coefficient = [sampleRate] (double ms)
    { return (float) (1.0 - std::exp (-1.0 / (juce::jmax (ms, 0.001) * 0.001 * sampleRate))); };
    float rise = 1.0f, fall = 1.0f;
    if (time > 0.0)
    {
        // The shape moves time from one side to the other: 2 ms with shape 0.5 gives a 3 ms rise
        // and a 1 ms fall.
        rise = coefficient ((1.0 + shape) * time);
        fall = coefficient ((1.0 - shape) * time);
    }

    const auto step = (double) stepParam.getRealValue();
    float hold = 0.0f;
    if (step > 0.0 && bpm > 0.0 && sampleRate > 0.0)
        hold = (float) juce::jmax (1.0, sampleRate * 60.0 / bpm * step);
    if (hold > 0.0f)
    {
        // Held values glide into each other over about 0.5 ms.
        const auto glide = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.0005)));
        rise = juce::jmax (rise, glide);
        fall = juce::jmax (fall, glide);
    }
    // Skew 50 gives exponent 0.5 and lifts 0.25 to 0.5; skew -100 gives 2 and lowers it to 0.0625.
    // At skew 100 the limit of 0.15 keeps the exponent off 0, which would flatten every level to
    // 1.
    const auto exponent = juce::jlimit (0.15f, 2.0f, 1.0f - skew / 100.0f);

    // The block in passes, each setting's branch taken once; only the hold and the rise and
    // fall run sample by sample. A clamped input is finite unless it is not a number.
    auto* out = output.data();
    if (clampInput)
        for (int i = 0; i < available; ++i)
        {
            const auto x = juce::jlimit (-1.0f, 1.0f, in[i]);
            out[i] = x == x ? x : 0.0f;
        }
    else
        for (int i = 0; i < available; ++i)
            out[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
    std::fill (out + available, out + n, 0.0f);

    if (logMode)
        for (int i = 0; i < n; ++i)
        {
            const auto x = out[i];
            // Maps -80 to 0 dB onto 0 to 1 and keeps the sign: 0.1 is -20 dB and gives 0.75. The
            // tiny offset keeps silence away from log10 (0), and the floor turns it into 0.
            out[i] = signOf (x) * (juce::jmax (20.0f * std::log10 (std::abs (x) + 1e-10f), -80.0f) + 80.0f) / 80.0f;
        }

    const auto inputRange = juce::FloatVectorOperations::findMinAndMax (out, n);
    // Measured after log scaling but before rectifying and skew, so it covers both signs.
    const auto peak = juce::jmax (0.0f, -inputRange.getStart(), inputRange.getEnd());

    if (rectify)
        juce::FloatVectorOperations::abs (out, out, n);
    // The power is taken of the magnitude, since a negative base with a fractional exponent is not
    // a number.
    if (skew != 0.0f)
        for (int i = 0; i < n; ++i)
            out[i] = signOf (out[i]) * std::pow (std::abs (out[i]), exponent);

    auto smoothed = smoothedValue;
    // Rise applies when the magnitude grows, whatever the sign: going from 0.2 to -0.6 is a rise,
    // from -0.6 to 0.2 a fall.
    const auto smooth = [&] (float x)
    { return smoothed += (x - smoothed) * (std::abs (x) >= std::abs (smoothed) ? rise : fall); };
    if (hold > 0.0f)
    {
        auto counter = holdCounter, held = heldValue;
        for (int i = 0; i < n; ++i)
        {
            // The counter outlives the block, so a hold of 6000 samples spans several blocks
            // before it takes a new value.
            if (counter <= 0.0f)
            {
                counter = hold;
                held = out[i];
            }
            counter -= 1.0f;
            out[i] = smooth (held);
        }
        holdCounter = counter;
        heldValue = held;
    }
    else if (time > 0.0)
    {
        for (int i = 0; i < n; ++i)
            out[i] = smooth (out[i]);
    }
    smoothedValue = smoothed;

    // Scaling by a positive depth keeps the order: the span is the block's extremes scaled.
    float largest = 0.0f, smallest = 0.0f;
    if (depth > 0.0f)
    {
        const auto outputRange = juce::FloatVectorOperations::findMinAndMax (out, n);
        largest = depth * outputRange.getEnd();
        smallest = depth * outputRange.getStart();
    }
    else
    {
        // A depth of 0 or below can turn the order round, so each sample is scaled before it is
        // compared.
        largest = smallest = depth * out[0];
        for (int i = 1; i < n; ++i)
        {
            largest = juce::jmax (largest, depth * out[i]);
            smallest = juce::jmin (smallest, depth * out[i]);
        }
    }
    // The two-sided span is centred on 0: 0.8 and -0.2 become 0.5 and -0.5.
    if (! rectify)
    {
        const auto mid = (largest + smallest) * 0.5f;
        largest -= mid;
        smallest -= mid;
    }
    inputPeak = peak;
    outputMin = smallest;
    outputMax = largest;
    displayReady = true;

    const LinkReader links (*this);
    for (const auto& link : links)
    {
        auto* param = link.depth != 0.0f ? link.target.get() : nullptr;
        const auto vo = param != nullptr ? param->getValueObject() : nullptr;
        if (vo == nullptr || ! vo->isAudioRate() || vo->getAudioRateInput() == nullptr)
            continue;
        // Adds to the target's buffer rather than replacing it, so several modulators sum. The
        // output itself is not scaled by depth: a link of 0.5 at depth 0.5 adds a quarter of it.
        juce::FloatVectorOperations::addWithMultiply (vo->getAudioRateInput(), output.data(), link.depth * depth, n);
        vo->setAudioRateFed (true);
    }
}

//==============================================================================
void AudioMod::saveState (juce::ValueTree tree)
{
    for (auto* p : { &depthParam, &rangeParam, &syncParam })
        p->saveState (tree);
    tree.setProperty ("sourceIndex", sourceIndex.load(), nullptr);
}

void AudioMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);
    for (auto* p : { &depthParam, &rangeParam, &syncParam })
        p->loadState (tree);
    // Goes through the clamp, so the sources must be set before loading: a saved index of 3
    // becomes 1 while only two are listed.
    setSourceIndex ((int) tree.getProperty ("sourceIndex", sourceIndex.load()));
}
