/*
 * Turns a phase angle into one wave sample, from a precomputed table when one is ready and from a
 * plain formula otherwise. A new wave type is stored and its grid requested from the manager;
 * getWavetable picks the result up later and hands out a default grid meanwhile. makeLookup
 * reduces the settings to a single table row, in which the lookup interpolates. Settings cross
 * threads as separate atomics, while the smoothers and the current grid are plain members.
 */
#include "parameters/WaveGenerator.h"

#include <cmath>

namespace
{
constexpr float piF = juce::MathConstants<float>::pi;
constexpr float initialSampleRate = 44100.0f;
constexpr double phaseRampSeconds = 0.05;
constexpr double initialRateRampSeconds = 0.05;
constexpr double preparedRateRampSeconds = 0.1;
constexpr float maxOvertoneDepth = 100.0f;
constexpr int maxLevel = WavetableGrid::numLevels - 1;

const juce::Identifier waveTypeId ("waveType");
const juce::Identifier volumeId ("volume");
const juce::Identifier panId ("pan");
const juce::Identifier skewId ("skew");
const juce::Identifier depthId ("blepOvertoneDepth");
const juce::Identifier phaseTargetId ("phaseAngleTarget");
const juce::Identifier stereoId ("stereo");
const juce::Identifier hardSyncId ("hardSync");
const juce::Identifier toneOffsetId ("toneOffset");

// A loaded number, or the fallback when the tree has none or it is not finite.
float readFinite (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    if (! tree.hasProperty (key))
        return fallback;
    const auto v = (double) tree.getProperty (key);
    return std::isfinite (v) ? (float) v : fallback;
}

int readWaveType (const juce::ValueTree& tree)
{
    // A missing type loads as 0 (sine) and a fraction is cut, 2.7 to 2. Numbers outside the enum
    // pass through; fallbackShape draws them as a sine.
    const auto v = (double) tree.getProperty (waveTypeId, 0);
    // Only finite values within int convert to one.
    return std::isfinite (v) ? (int) juce::jlimit (-1.0e6, 1.0e6, v) : 0;
}
} // namespace

WaveGenerator::WaveGenerator (std::shared_ptr<WavetableManager> wavetables)
    : manager (std::move (wavetables))
{
    manager->startWhenSafe();
    rateSmoother.reset ((int) std::floor (initialSampleRate * initialRateRampSeconds));
    phaseSmoother.reset ((int) std::floor (initialSampleRate * phaseRampSeconds));
}

WaveGenerator::~WaveGenerator()
{
    masterReference.clear();
}

void WaveGenerator::prepare (float newSampleRate)
{
    // The first block plays the wave's own grid rather than the stand-in sine.
    manager->renderNow (getWaveType());
    sampleRate = newSampleRate;
    phaseSmoother.reset ((int) std::floor (newSampleRate * phaseRampSeconds));
    phaseSmoother.setCurrentAndTargetValue (phaseTarget.load (std::memory_order_relaxed));
    // At 48000 Hz the rate ramp takes 4800 steps. The next line jumps to the target the smoother
    // already had, so no ramp is left running.
    rateSmoother.reset ((int) std::floor (newSampleRate * preparedRateRampSeconds));
    rateSmoother.setCurrentAndTargetValue (rateSmoother.getTargetValue());
}

void WaveGenerator::setFrequency (float radiansPerSample) noexcept
{
    frequency.store (radiansPerSample, std::memory_order_relaxed);
    // The smoother's value is taken at this moment: moving it later leaves the increment alone
    // until the next call.
    phaseIncrement.store (radiansPerSample * rateSmoother.getCurrentValue(), std::memory_order_relaxed);
}

void WaveGenerator::setToneOffset (float semitones) noexcept
{
    toneOffset.store (semitones, std::memory_order_relaxed);
    // 12 semitones double the ratio, -12 halve it.
    toneRatio.store (std::pow (2.0f, semitones / 12.0f), std::memory_order_relaxed);
}

float WaveGenerator::getNextSmoothedPhase() noexcept
{
    const auto target = phaseTarget.load (std::memory_order_relaxed);
    // setPhaseTarget only stores the atomic, and the smoother picks it up here. The ramp is linear
    // and does not take the short way round the circle: 3 to -3 radians passes through 0.
    if (target != phaseSmoother.getTargetValue())
        phaseSmoother.setTargetValue (target);
    return phaseSmoother.getNextValue();
}

void WaveGenerator::setWaveType (int newType)
{
    waveType.store (newType, std::memory_order_relaxed);
    refreshWavetable();
}

//==============================================================================
void WaveGenerator::refreshWavetable()
{
    manager->requestAlgorithmic (getWaveType());
    sendChangeMessage();
}

const std::shared_ptr<WavetableGrid>& WaveGenerator::getWavetable() noexcept
{
    const auto type = getWaveType();
    if (type != currentGridType || currentGridIsStandIn)
    {
        // Every grid handed out here stays referenced by the manager, so replacing ours never
        // frees one on this thread.
        if (const auto* published = manager->findPublished (type))
        {
            currentGrid = *published;
            currentGridIsStandIn = false;
        }
        else if (type != currentGridType)
        {
            currentGrid = manager->getDefaultGrid();
            currentGridIsStandIn = true;
        }
        currentGridType = type;
    }
    return currentGrid;
}

float WaveGenerator::fallbackShape (int type, float a) noexcept
{
    // The formulas expect an angle in 0..2 pi. At pi / 2 the falling ramp gives 0.5, the rising
    // one -0.5 and the triangle 0. random and unknown types take the sine.
    switch (type)
    {
        case fallingRamp:
            return 1.0f - a / piF;
        case risingRamp:
            return a / piF - 1.0f;
        case triangle:
            return a < piF ? -1.0f + 2.0f * a / piF : 3.0f - 2.0f * a / piF;
        case square:
            return a < piF ? 1.0f : -1.0f;
        default:
            return std::sin (a);
    }
}

float WaveGenerator::renderSample (const WavetableGrid* grid, float angle, float pitchRatio) const noexcept
{
    return makeLookup (grid, pitchRatio) (angle);
}

WaveGenerator::Lookup WaveGenerator::makeLookup (const WavetableGrid* grid, float pitchRatio) const noexcept
{
    Lookup lookup;
    lookup.warp = getSkew();
    // At any ratio other than exactly 1 the skew still picks the frame below but no longer bends
    // the angle read from the row.
    lookup.warpsLookup = pitchRatio == 1.0f;
    lookup.waveType = getWaveType();
    if (grid == nullptr || ! grid->ready || grid->numFrames <= 0 || grid->samplesPerFrame <= 0)
        return lookup;

    // Both positions are truncated; the comparisons also send a value that is not a number to 0.
    const auto frames = grid->numFrames;
    // Skew -1 to 1 spans the frames: with 5 of them, 0 picks frame 2 and 0.5 picks frame 3.
    const auto framePosition = (lookup.warp + 1.0f) * 0.5f * (float) (frames - 1);
    const auto frame = framePosition > 0.0f ? (int) juce::jmin ((float) (frames - 1), framePosition) : 0;

    const auto octaves = pitchRatio > 1.0f ? std::log2 (pitchRatio) : 0.0f;
    // Each octave up costs two levels. The default depth of 50 gives 5; a pitch ratio of 4, two
    // octaves, leaves 1. Ratios below 1 add nothing.
    const auto levelPosition = getOvertoneDepth() * 10.0f / maxOvertoneDepth - 2.0f * octaves;
    const auto level = levelPosition > 0.0f ? juce::jmin ((float) maxLevel, levelPosition) : 0.0f;

    lookup.row = grid->getRow ((int) level, frame);
    lookup.size = grid->samplesPerFrame;
    lookup.sizeAsFloat = (float) lookup.size;
    // A read spans whole - 1 to whole + 2, so a row of 2048 has 2045 indices that need no wrap.
    // Without the floor at 0, a size below 3 would become a huge unsigned count.
    lookup.straightReads = (unsigned) juce::jmax (0, lookup.size - 3);
    return lookup;
}

float WaveGenerator::getSample (float angle, float pitchRatio) const
{
    const auto grid = manager->getGrid (WavetableManager::getAlgorithmicName (getWaveType()));
    return renderSample (grid.get(), angle, pitchRatio);
}

//==============================================================================
void WaveGenerator::saveState (juce::ValueTree tree) const
{
    tree.setProperty (waveTypeId, getWaveType(), nullptr);
    tree.setProperty (volumeId, getVolume(), nullptr);
    tree.setProperty (panId, getPan(), nullptr);
    tree.setProperty (skewId, getSkew(), nullptr);
    tree.setProperty (depthId, getOvertoneDepth(), nullptr);
    tree.setProperty (phaseTargetId, getPhaseTarget(), nullptr);
    tree.setProperty (stereoId, isStereo(), nullptr);
    // No hard-sync setting is kept; readers of older files expect the key.
    tree.setProperty (hardSyncId, true, nullptr);
    tree.setProperty (toneOffsetId, 12.0f * std::log2 (getToneRatio()), nullptr);
}

void WaveGenerator::loadState (juce::ValueTree tree)
{
    waveType.store (readWaveType (tree), std::memory_order_relaxed);
    refreshWavetable();

    // A value that is not finite reads as the default; the others are kept in range, so the
    // frame, level and ratio computed from them stay defined.
    setVolume (juce::jlimit (0.0f, 1.0f, readFinite (tree, volumeId, getVolume())));
    setPan (juce::jlimit (0.0f, 1.0f, readFinite (tree, panId, getPan())));
    // Absent keys differ: volume, pan and phase target keep their present values, while skew,
    // depth, stereo and tone offset return to fixed ones.
    setSkew (juce::jlimit (-1.0f, 1.0f, readFinite (tree, skewId, 0.0f)));
    setOvertoneDepth (juce::jlimit (0.0f, maxOvertoneDepth, readFinite (tree, depthId, defaultOvertoneDepth)));
    setPhaseTarget (readFinite (tree, phaseTargetId, getPhaseTarget()));
    setStereo ((bool) tree.getProperty (stereoId, false));
    setToneOffset (juce::jlimit (-maxToneOffset, maxToneOffset, readFinite (tree, toneOffsetId, 0.0f)));

    // The type is the one requested above; this second call tells listeners again now that the
    // other settings are stored.
    refreshWavetable();
}
