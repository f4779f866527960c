#pragma once

#include <vector>

/** One band-limited wavetable: numLevels band limits x numFrames frames x samplesPerFrame.

    Level 0 holds the widest band; each further level keeps half the harmonics of the one
    before (down to the fundamental at the last). Frames run from skew -1 (first) to +1 (last).
    A grid is complete when ready is set; once the manager has published it nobody changes it,
    so any thread may read it for as long as it holds a reference.
*/
struct WavetableGrid
{
    static constexpr int numLevels = 11;
    static constexpr int defaultSamplesPerFrame = 2048;
    static constexpr int maxFrames = 256;

    /** Sizes the grid for a number of frames, every sample zero. */
    void setSize (int frames)
    {
        numFrames = frames;
        data.assign ((size_t) (numLevels * numFrames * samplesPerFrame), 0.0f);
    }

    float* getRow (int level, int frame) noexcept
    {
        return data.data() + (size_t) ((level * numFrames + frame) * samplesPerFrame);
    }

    const float* getRow (int level, int frame) const noexcept
    {
        return data.data() + (size_t) ((level * numFrames + frame) * samplesPerFrame);
    }

    std::vector<float> data;
    int samplesPerFrame = defaultSamplesPerFrame;
    int numFrames = maxFrames;
    bool ready = false;
};
