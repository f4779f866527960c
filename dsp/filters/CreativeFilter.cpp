/*
 * Filters one or two channels with a swappable model per channel, smoothing four control values
 * and fading between models when the type changes. Setters leave targets and flags in atomics;
 * takePendingChanges collects them at the start of a block, and processTaken, processMonoTaken or
 * the readyForChain and processChain pair then runs the audio. A new type is built ahead by
 * prepareTypeChange and swapped in by commitTypeChange. Replaced models pass through the retired
 * slots, to be freed outside the audio thread, and a separate display model draws the response
 * from published targets. prepare must run before any audio.
 */
#include "dsp/filters/CreativeFilter.h"

#include "dsp/filters/CleanSVF.h"

#include <cmath>

namespace
{
// At 48 kHz cutoff and resonance glide over 720 samples, drive and slope over 7200.
constexpr double fastRampSeconds = 0.015;
constexpr double slowRampSeconds = 0.15;
// A value has to move further than this from the one last applied before the models are given new
// parameters: 1 Hz for the cutoff, 0.01 for the others.
constexpr float cutoffThreshold = 1.0f;
constexpr float otherThreshold = 0.01f;
constexpr float minCutoff = 20.0f, maxCutoff = 20000.0f;
} // namespace

CreativeFilter::CreativeFilter()
{
    // retire takes a null slot for a free one, so the slots have to start out null.
    for (auto& slot : retired)
        slot.store (nullptr);
    channelModels[0] = createFilter (FilterType::linear);
    channelModels[1] = createFilter (FilterType::linear);
    // Position 1 marks the right channel, as in buildModel; a model with a spread uses it to move
    // the two cutoffs apart.
    channelModels[1]->setChannelPosition (1.0f);
}

CreativeFilter::~CreativeFilter()
{
    // The retired slots and the display model are owning raw pointers, so they are deleted by
    // hand.
    releaseRetiredModels();
    delete displayModel.exchange (nullptr);
}

//==============================================================================
CreativeFilter::Values CreativeFilter::targets() const noexcept
{
    // Four separate loads, not one snapshot: a change made in between may be seen in part, and the
    // next call picks up the rest.
    return { cutoffTarget.load(), resonanceTarget.load(), driveTarget.load(), slopeTarget.load() };
}

void CreativeFilter::snapSmoothers (const Values& v) noexcept
{
    cutoffSmoother.setCurrentAndTargetValue (v.cutoff);
    resonanceSmoother.setCurrentAndTargetValue (v.resonance);
    driveSmoother.setCurrentAndTargetValue (v.drive);
    slopeSmoother.setCurrentAndTargetValue (v.slope);
}

void CreativeFilter::applyToChannels (const Values& v, int numChannels, bool forceTick)
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (auto& model = channelModels[(size_t) ch])
        {
            // After a prepare or reset the slope takes effect at once, not at the next tick.
            if (forceTick)
                model->resetControlCounter();
            // Without the reset counter a model may hold back some of these values until its next
            // control tick.
            model->setParameters (v.cutoff, v.resonance, v.drive, v.slope);
        }
}

std::unique_ptr<FilterTopology> CreativeFilter::buildModel (int type, float position, int blockSize, const Values& v) const
{
    auto model = createFilter (type);
    // Before the first prepare the fade scratch that gives blockSize can be empty, hence the
    // minimum of one sample.
    model->prepare ({ sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 });
    model->reset();
    model->setChannelPosition (position);
    // The mode has to be set before the parameters, because a model may read the same argument as
    // a boost in one mode and a shape in another.
    model->setFilterMode (filterMode.load());
    model->resetControlCounter();
    model->setParameters (v.cutoff, v.resonance, v.drive, v.slope);
    return model;
}

// Takes ownership of a model the audio thread no longer needs and parks it for
// releaseRetiredModels, so that the audio thread normally frees no memory.
void CreativeFilter::retire (std::unique_ptr<FilterTopology> model) noexcept
{
    if (model == nullptr)
        return;

    for (auto& slot : retired)
    {
        // A failed exchange writes the slot's content into expected, so it must be null again for
        // each slot.
        FilterTopology* expected = nullptr;
        if (slot.compare_exchange_strong (expected, model.get()))
        {
            // Given up only once the slot holds the pointer; otherwise the unique_ptr would delete
            // a model the slot still owns.
            model.release();
            return;
        }
    }
    // Every slot full means the message thread has not collected for several changes; the
    // model is freed here rather than lost.
}

void CreativeFilter::releaseRetiredModels()
{
    // The exchange empties the slot in one step, so no model is deleted twice and the slot is free
    // at once for the audio thread.
    for (auto& slot : retired)
        delete slot.exchange (nullptr);
}

//==============================================================================
void CreativeFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Keeps prepareTypeChange from building models while the sample rate and the scratch size
    // change.
    const juce::ScopedLock sl (buildLock);
    sampleRate = spec.sampleRate;
    maxBlockSize = (int) juce::jmax ((juce::uint32) 1, spec.maximumBlockSize);
    const auto v = targets();

    // Nothing processes during prepare. Models still fading out belong to the old rate; a
    // change built at the old rate and not yet taken is taken now, with models of this one.
    const bool takePending = typeChangePending.load();
    if (takePending)
    {
        const int type = pendingType.load();
        currentType.store (type);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            incomingModels[ch].reset();
            channelModels[ch] = buildModel (type, (float) ch, maxBlockSize, v);
        }
        // Built at the old rate; the display model is built anew below.
        incomingDisplay.reset();
        responseDirty.store (true);
    }
    else
    {
        for (auto& model : channelModels)
            if (model != nullptr)
                model->prepare (spec);
    }
    for (auto& model : outgoingModels)
        model.reset();
    previousType = currentType.load();
    // At 1 no fade is running.
    fadePosition = 1.0f;

    // A display model of the right type and rate is kept, since a drawing may be using it.
    if (takePending || displayModel.load() == nullptr || std::abs (displaySampleRate - sampleRate) > 0.5)
    {
        auto display = buildModel (currentType.load(), 0.0f, maxBlockSize, v);
        displaySampleRate = sampleRate;
        // Retired instead of deleted, because the message thread may still hold the old pointer.
        retire (std::unique_ptr<FilterTopology> (displayModel.exchange (display.release())));
    }
    // Lowered only now that nothing of the pending change is left to take.
    typeChangePending.store (false);

    // Two channels at least, because crossFade takes both write pointers in stereo. The audio
    // thread relies on this size and never allocates.
    fadeBuffer.setSize (juce::jmax (2, (int) spec.numChannels), maxBlockSize, false, false, false);
    fadeBuffer.clear();
    // The share of the fade covered by one sample: 10 ms at 48 kHz would give 1 / 480. Without a
    // fade time it is 1, and the fade is over after one sample.
    fadeIncrement = fadeTime > 0.0f && sampleRate > 0.0 ? 1.0f / (fadeTime * (float) sampleRate) : 1.0f;

    cutoffSmoother.reset ((int) std::floor (sampleRate * fastRampSeconds));
    resonanceSmoother.reset ((int) std::floor (sampleRate * fastRampSeconds));
    driveSmoother.reset ((int) std::floor (sampleRate * slowRampSeconds));
    slopeSmoother.reset ((int) std::floor (sampleRate * slowRampSeconds));
    // Has to follow the resets above, which set the ramp lengths; the values then start at their
    // targets without a glide.
    snapSmoothers (v);
    applyToChannels (v, 2, true);
    storeLastApplied (v);
}

void CreativeFilter::reset()
{
    const auto v = targets();
    snapSmoothers (v);
    for (auto& model : channelModels)
        if (model != nullptr)
            model->reset();
    applyToChannels (v, 2, true);
    storeLastApplied (v);
}

//==============================================================================
void CreativeFilter::setType (int type)
{
    // Only notes the wish. The audio thread commits pendingType, so prepareTypeChange has to be
    // given the same type, or currentType would not name the models in use.
    if (type != pendingType.load() && type < FilterType::numTypes)
        pendingType.store (type);
}

bool CreativeFilter::prepareTypeChange (int type)
{
    // A prepare on another thread waits, or finds the flag up and builds again at its rate.
    const juce::ScopedLock sl (buildLock);
    // While the flag is up the audio thread may be taking the incoming models.
    if (typeChangePending.load())
        return false;

    releaseRetiredModels();
    const auto v = targets();
    incomingModels[0] = buildModel (type, 0.0f, fadeBuffer.getNumSamples(), v);
    incomingModels[1] = buildModel (type, 1.0f, fadeBuffer.getNumSamples(), v);
    incomingDisplay = buildModel (type, 0.0f, fadeBuffer.getNumSamples(), v);
    displaySampleRate = sampleRate;
    // Raised last: once the audio thread sees the flag, all three models are complete.
    typeChangePending.store (true);
    return true;
}

void CreativeFilter::commitTypeChange (int type)
{
    if (incomingModels[0] == nullptr || incomingModels[1] == nullptr)
        return;

    // fading compares the two types, so a change to the same type swaps the models without a fade.
    previousType = currentType.load();
    currentType.store (type);

    const int mode = filterMode.load();
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // A fade still under way is cut short here: its old model leaves, and the one that was
        // fading in becomes the outgoing one.
        retire (std::move (outgoingModels[ch]));
        outgoingModels[ch] = std::move (channelModels[ch]);
        channelModels[ch] = std::move (incomingModels[ch]);
        // The mode may have changed since the models were built.
        channelModels[ch]->setFilterMode (mode);
    }
    responseDirty.store (true);

    // The new display model is finished here, then published; from then on only the
    // message thread touches it.
    const auto v = targets();
    if (incomingDisplay != nullptr)
    {
        incomingDisplay->setFilterMode (mode);
        incomingDisplay->resetControlCounter();
        incomingDisplay->setParameters (v.cutoff, v.resonance, v.drive, v.slope);
        // The exchange hands the finished model over in one step; the old one is retired because a
        // drawing may still be using it.
        retire (std::unique_ptr<FilterTopology> (displayModel.exchange (incomingDisplay.release())));
    }

    // The incoming models were built with the targets: the smoothers start from them too.
    snapSmoothers (v);
    storeLastApplied (v);
    // Starts the fade: the first frame is all old model.
    fadePosition = 0.0f;
}

//==============================================================================
void CreativeFilter::setCutoff (float hz) { cutoffTarget.store (juce::jlimit (minCutoff, maxCutoff, hz)); }
// Resonance and drive are stored without limits, because their ranges depend on the model: the
// third value is a percentage for one comb and a shape of 0.01..10 for the other.
void CreativeFilter::setResonance (float value) { resonanceTarget.store (value); }
void CreativeFilter::setDrive (float value) { driveTarget.store (value); }

void CreativeFilter::setOrder (float slopeDb)
{
    slopeTarget.store (slopeDb);
    responseDirty.store (true);
}

void CreativeFilter::setFilterMode (int mode)
{
    // The mode is stored before the flag, so whoever sees the flag also reads the new mode.
    filterMode.store (mode);
    modeChanged.store (true);
}

void CreativeFilter::setModulationBuffers (const float* cutoff, const float* resonance, const float* drive, const float* slope, int numSamples)
{
    // Only the pointers are kept, so the buffers must stay valid until the block has been
    // processed. A null pointer leaves that value to its smoother.
    cutoffModulation = cutoff;
    resonanceModulation = resonance;
    driveModulation = drive;
    slopeModulation = slope;
    modulationLength = numSamples;
}

bool CreativeFilter::isSmoothing() const noexcept
{
    return cutoffSmoother.isSmoothing() || resonanceSmoother.isSmoothing() || driveSmoother.isSmoothing() || slopeSmoother.isSmoothing();
}

//==============================================================================
void CreativeFilter::takePendingChanges()
{
    // The flag comes down only once the incoming models are taken: until then the message
    // thread must not build the next ones in their place.
    if (typeChangePending.load())
    {
        commitTypeChange (pendingType.load());
        typeChangePending.store (false);
    }

    // The flag is cleared before the mode is read: a change arriving in between raises it again
    // and is taken in the next block.
    if (modeChanged.exchange (false))
    {
        const int mode = filterMode.load();
        for (auto& model : channelModels)
            if (model != nullptr)
                model->setFilterMode (mode);
        // Values such as a shelf's boost are taken by mode at a control tick: apply them again
        // under the new mode, or a steady band keeps the old mode's reading.
        applyToChannels (last, 2, true);
    }

    const auto v = targets();
    if (snapRequested.exchange (false))
    {
        snapSmoothers (v);
        return;
    }
    // An unchanged target does not restart a ramp, so this can be called for every block.
    cutoffSmoother.setTargetValue (v.cutoff);
    resonanceSmoother.setTargetValue (v.resonance);
    driveSmoother.setTargetValue (v.drive);
    slopeSmoother.setTargetValue (v.slope);
}

CreativeFilter::Values CreativeFilter::nextValues (int i) noexcept
{
    // Samples past the end of the modulation buffers fall back to the smoothers.
    const bool inRange = i < modulationLength;
    const auto pick = [&] (const float* modulation, juce::SmoothedValue<float>& smoother)
    { return modulation != nullptr && inRange ? modulation[i] : smoother.getNextValue(); };

    Values v;
    v.cutoff = pick (cutoffModulation, cutoffSmoother);
    v.resonance = pick (resonanceModulation, resonanceSmoother);
    v.drive = pick (driveModulation, driveSmoother);
    v.slope = pick (slopeModulation, slopeSmoother);
    return v;
}

// Compares with the values last applied, not with the previous sample, so small steps add up. A
// glide from 1000 to 1010 Hz over 720 samples moves 0.014 Hz a sample and reaches the models about
// every 72 samples.
bool CreativeFilter::movedPastThresholds (const Values& v) const noexcept
{
    return std::abs (v.cutoff - last.cutoff) > cutoffThreshold || std::abs (v.resonance - last.resonance) > otherThreshold
        || std::abs (v.drive - last.drive) > otherThreshold || std::abs (v.slope - last.slope) > otherThreshold;
}

bool CreativeFilter::holdsSteady() const noexcept
{
    const bool modulated = cutoffModulation != nullptr || resonanceModulation != nullptr || driveModulation != nullptr || slopeModulation != nullptr;
    return ! modulated && ! isSmoothing();
}

void CreativeFilter::applySteadyValues (int numChannels)
{
    // Without modulation or a ramp every sample would read these same values: at most the
    // first would apply them.
    const Values v { cutoffSmoother.getTargetValue(), resonanceSmoother.getTargetValue(), driveSmoother.getTargetValue(),
                     slopeSmoother.getTargetValue() };
    if (movedPastThresholds (v))
    {
        storeLastApplied (v);
        applyToChannels (v, numChannels);
        // Makes settleAfterGlide apply the values once more with a forced tick at the end of the
        // block.
        glideApplied = true;
    }
}

bool CreativeFilter::fading() const noexcept
{
    return fadePosition < 1.0f && currentType.load() != previousType && outgoingModels[0] != nullptr;
}

// Runs the old and the new model side by side over the same input and blends them linearly.
// Neither model is given new parameter values in here.
void CreativeFilter::crossFade (float* const* channels, int numChannels, int n)
{
    // Pieces no longer than the scratch prepared for them; the audio thread never grows it.
    const int piece = numChannels == 1 ? monoFadeScratchSize : fadeBuffer.getNumSamples();

    // With a scratch of 512 samples, a block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < n; start += piece)
    {
        const int count = juce::jmin (piece, n - start);
        float* copies[2] = { numChannels == 1 ? monoScratch.data() : fadeBuffer.getWritePointer (0),
                             numChannels == 1 ? nullptr : fadeBuffer.getWritePointer (1) };

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* data = channels[ch] + start;
            // The old model needs the input too, and the new one overwrites it in place.
            juce::FloatVectorOperations::copy (copies[ch], data, count);
            auto& outgoing = *outgoingModels[(size_t) ch];
            auto& running = *channelModels[(size_t) ch];
            for (int j = 0; j < count; ++j)
            {
                copies[ch][j] = outgoing.processSample (copies[ch][j]);
                data[j] = running.processSample (data[j]);
            }
        }

        for (int j = 0; j < count; ++j)
        {
            // One weight for every channel of a frame.
            const float w = juce::jmin (fadePosition, 1.0f);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float& out = channels[ch][start + j];
                out = (1.0f - w) * copies[ch][j] + w * out;
            }
            // Moves once a frame, after all channels. When the fade ends inside a block, the
            // weight stays at 1 for the rest of it.
            fadePosition += fadeIncrement;
        }
    }
    finishFadeIfDone();
}

void CreativeFilter::finishFadeIfDone()
{
    if (fadePosition >= 1.0f)
    {
        fadePosition = 1.0f;
        // With the types equal again, fading stays false until the next change.
        previousType = currentType.load();
        retire (std::move (outgoingModels[0]));
        retire (std::move (outgoingModels[1]));
    }
}

void CreativeFilter::publishDisplayTargets() noexcept
{
    const auto v = targets();
    shownCutoff.store (v.cutoff);
    shownResonance.store (v.resonance);
    shownDrive.store (v.drive);
    shownSlope.store (v.slope);
    shownMode.store (filterMode.load());
    // Counted up last, with release order: a reader that sees the new serial also sees the values
    // stored above. These are the targets, so the curve shows where a glide will end.
    shownSerial.fetch_add (1, std::memory_order_release);
}

void CreativeFilter::settleAfterGlide (int numChannels)
{
    // Models take some values (a shelf's boost, the slope) only at their control ticks; a glide
    // that ends between two ticks would leave them on a value from its middle.
    const bool modulated = cutoffModulation != nullptr || resonanceModulation != nullptr || driveModulation != nullptr || slopeModulation != nullptr;
    // While a ramp still runs glideApplied stays set, and a later block does the settling.
    if (! glideApplied || modulated || isSmoothing())
        return;
    const Values v { cutoffSmoother.getCurrentValue(), resonanceSmoother.getCurrentValue(), driveSmoother.getCurrentValue(),
                     slopeSmoother.getCurrentValue() };
    applyToChannels (v, numChannels, true);
    storeLastApplied (v);
    glideApplied = false;
}

void CreativeFilter::finishBlock (bool modulated, int numSamples, int numChannels, bool applyToModels)
{
    if (modulated)
    {
        // The smoother was not read while its buffer supplied the values; this moves it to where
        // it would have been by now.
        if (cutoffModulation != nullptr) cutoffSmoother.skip (numSamples);
        if (resonanceModulation != nullptr) resonanceSmoother.skip (numSamples);
        if (driveModulation != nullptr) driveSmoother.skip (numSamples);
        if (slopeModulation != nullptr) slopeSmoother.skip (numSamples);

        if (applyToModels)
        {
            const Values v { cutoffSmoother.getCurrentValue(), resonanceSmoother.getCurrentValue(),
                             driveSmoother.getCurrentValue(), slopeSmoother.getCurrentValue() };
            // Brings the models back from the last modulated value to the smoothed one.
            applyToChannels (v, numChannels);
            storeLastApplied (v);
        }
    }

    publishDisplayTargets();
    responseDirty.store (true);
    // Modulation holds for one block and has to be set again for the next.
    cutoffModulation = resonanceModulation = driveModulation = slopeModulation = nullptr;
    modulationLength = 0;
}

void CreativeFilter::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    takePendingChanges();
    processTaken (context);
}

void CreativeFilter::processTaken (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    // Channels beyond the second are left as they are.
    const int numChannels = juce::jmin ((int) block.getNumChannels(), 2);
    const int n = (int) block.getNumSamples();
    if (numChannels == 0)
        return;

    float* channels[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    if (fading())
    {
        crossFade (channels, numChannels, n);
        return;
    }

    if (numChannels == 1)
    {
        processMonoTaken (channels[0], n);
        return;
    }

    auto& left = *channelModels[0];
    auto& right = *channelModels[1];
    if (holdsSteady())
    {
        applySteadyValues (2);
        // A false result has to mean that neither samples nor models were touched, because the two
        // calls below run over the same block.
        if (! left.processPair (right, channels[0], channels[1], n))
        {
            left.processBlock (channels[0], n);
            right.processBlock (channels[1], n);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const auto v = nextValues (i);
            if (movedPastThresholds (v))
            {
                storeLastApplied (v);
                applyToChannels (v, 2);
                glideApplied = true;
            }
            channels[0][i] = left.processSample (channels[0][i]);
            channels[1][i] = right.processSample (channels[1][i]);
        }
    }
    settleAfterGlide (2);

    // A NaN in a recursive filter's state stays there, so the last sample stands for the block. If
    // it is bad in either channel, both are silenced.
    if (n > 0 && (! std::isfinite (channels[0][n - 1]) || ! std::isfinite (channels[1][n - 1])))
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (channels[ch], n);

    const bool modulated = cutoffModulation != nullptr || resonanceModulation != nullptr || driveModulation != nullptr || slopeModulation != nullptr;
    finishBlock (modulated, n, 2, true);
}

// To be called after takePendingChanges. On true the values are already applied, as processChain
// expects; on false the caller goes on with processTaken.
bool CreativeFilter::readyForChain()
{
    if (fading() || ! holdsSteady())
        return false;
    applySteadyValues (2);
    return true;
}

bool CreativeFilter::processChain (CreativeFilter* const* filters, int count, float* left, float* right, int numSamples)
{
    FilterTopology* lefts[CleanSVF::maxChainLength];
    FilterTopology* rights[CleanSVF::maxChainLength];
    // The arrays above hold no more than this many models.
    if (count <= 0 || count > CleanSVF::maxChainLength)
        return false;
    for (int k = 0; k < count; ++k)
    {
        lefts[k] = filters[k]->channelModels[0].get();
        rights[k] = filters[k]->channelModels[1].get();
    }
    // If the chain fails on a non-number the models are restored but the samples are not, so the
    // caller needs its own copy of the input to run the bands singly.
    if (! CleanSVF::pairsAsChain (lefts, rights, count)
        || ! CleanSVF::processChainOfPairs (lefts, rights, count, left, right, numSamples))
        return false;

    // The rest of a steady block's course in processTaken; the last samples were finite.
    for (int k = 0; k < count; ++k)
    {
        filters[k]->settleAfterGlide (2);
        // No modulation to account for: readyForChain turns down a filter that has any.
        filters[k]->finishBlock (false, numSamples, 2, true);
    }
    return true;
}

void CreativeFilter::processMono (float* samples, int numSamples)
{
    takePendingChanges();
    processMonoTaken (samples, numSamples);
}

void CreativeFilter::processMonoTaken (float* samples, int numSamples)
{
    if (fading())
    {
        float* channels[1] = { samples };
        crossFade (channels, 1, numSamples);
        return;
    }

    auto& model = *channelModels[0];
    if (holdsSteady())
    {
        applySteadyValues (1);
        model.processBlock (samples, numSamples);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = nextValues (i);
            if (movedPastThresholds (v))
            {
                storeLastApplied (v);
                // Only the first channel's model runs in mono, so only it gets the values.
                applyToChannels (v, 1);
                glideApplied = true;
            }
            samples[i] = model.processSample (samples[i]);
        }
    }
    settleAfterGlide (1);

    if (numSamples > 0 && ! std::isfinite (samples[numSamples - 1]))
        juce::FloatVectorOperations::clear (samples, numSamples);

    const bool modulated = cutoffModulation != nullptr || resonanceModulation != nullptr || driveModulation != nullptr || slopeModulation != nullptr;
    // The model is not moved back after modulation here. The next steady block finds the
    // difference from the last applied values and applies the smoothed ones.
    finishBlock (modulated, numSamples, 1, false);
}

//==============================================================================
float CreativeFilter::getMagnitudeForFrequency (float hz, float rate)
{
    auto* display = displayModel.load (std::memory_order_acquire);
    // Before the first prepare there is no display model, and the channel's own model answers.
    if (display == nullptr)
        return channelModels[0] != nullptr ? channelModels[0]->getMagnitudeForFrequency (hz, rate) : 1.0f;

    const auto serial = shownSerial.load (std::memory_order_acquire);
    // A curve asks for many frequencies in a row; the parameters are set only when the model or
    // the published values have changed.
    if (display != displayApplied || serial != displaySerialApplied)
    {
        displayApplied = display;
        displaySerialApplied = serial;
        // Zero means no block has published values yet, and the model keeps those it was built
        // with.
        if (serial != 0)
        {
            const int mode = shownMode.load();
            if (display->getFilterMode() != mode)
                display->setFilterMode (mode);
            display->resetControlCounter();
            display->setParameters (shownCutoff.load(), shownResonance.load(), shownDrive.load(), shownSlope.load());
        }
    }
    return display->getMagnitudeForFrequency (hz, rate);
}

void CreativeFilter::updateDisplayModel (float cutoff, float resonance, float drive, float slope)
{
    if (auto* display = displayModel.load (std::memory_order_acquire))
    {
        // These values last until the next block publishes its targets, which
        // getMagnitudeForFrequency then applies in their place.
        display->resetControlCounter();
        display->setParameters (cutoff, resonance, drive, slope);
    }
}

FilterParameterInfo CreativeFilter::getParameterInfo (int index) const
{
    // Descriptions depend only on the type: a model of the active type gives them without
    // touching the models the audio thread runs.
    return getParameterInfoForType (index, getActiveType(), filterMode.load());
}

FilterParameterInfo CreativeFilter::getParameterInfoForType (int index, int type, int mode)
{
    // Builds a whole model just to read its table, so this allocates and does not belong on the
    // audio thread.
    return createFilter (type)->getParameterInfo (index, mode);
}
