#pragma once

#include <juce_dsp/juce_dsp.h>

/** Plays one channel of a stored table at a variable, signed speed with linear
    interpolation, and a speed-dependent low-pass against aliasing and images.

    Below 1.0001 times the normal speed the interpolated output is low-passed; above it
    every table sample crossed is low-passed before interpolating (the fast path), so the
    cut-off, a fraction of whatever rate the reader runs at, sits below the new Nyquist.
    The two filters are built with the reader, so reading never allocates; they stay out of
    the signal until the first speed is designed. Audio thread only.
*/
class SpeedReader
{
public:
    SpeedReader();

    /** Both interpolation points take the value, and so do the filters' states once designed. */
    void reset (float value);

    /** One output sample per speed, advancing by each in turn; returns the distance moved.
        Without wrap the indices stick to the table's ends, with it they go round. A read that
        starts where the last one ended (same table, same whole index) goes on seamlessly. */
    double readWithSpeeds (float* out, const float* table, int tableLength, double start,
                           const float* speeds, int numSpeeds, bool wrap);

    /** Both channels of one read: the walk readWithSpeeds takes on each reader, in one loop so
        that the two channels' filters overlap. Readers that are not in step (their last reads,
        points or designs differ) read one after the other. Returns the distance moved. */
    static double readPairWithSpeeds (SpeedReader& first, SpeedReader& second, float* firstOut, float* secondOut,
                                      const float* firstTable, const float* secondTable, int tableLength, double start,
                                      const float* speeds, int numSpeeds, bool wrap);

    /** The same walk at one constant speed; returns numSamples x speed. */
    double readWithSpeed (float* out, const float* table, int tableLength, double start,
                          int numSamples, float speed, bool wrap);

    /** Redesigns the low-pass for a speed magnitude, unless it moved too little to matter. */
    void setSpeed (float speedMagnitude);

    /** Feeds the table samples from the current index up to the target through the low-pass. */
    void advanceTo (int target, const float* table, int tableLength, bool forward, bool wrap);

    void setAntiAliasing (bool shouldFilter) noexcept { antiAlias = shouldFilter; }
    bool isAntiAliasing() const noexcept { return antiAlias; }

    /** The speed of the last design (0 before the first) and its cut-off as a fraction of the rate. */
    double getDesignSpeed() const noexcept { return designSpeed; }
    float getCutoff() const noexcept { return cutoff; }

    static constexpr float fastPathSpeed = 1.0001f;

private:
    struct Point
    {
        int index = 0;
        float value = 0.0f;
    };

    // Where a read ended, so that the next one can tell whether it goes on from there.
    struct ReadEnd
    {
        const float* table = nullptr;
        int length = 0;
        int index = 0;
        bool wrap = false;
        bool antiAlias = false;
    };

    /** Two state-variable low-pass stages in series on one design: the framework's TPT filter
        (resonance 1 / sqrt 2), its step solved for the two new states, so that each state
        is one product sum of the old ones and the input. The TPT form reaches a state
        through seven dependent operations, this one through three; the filter is the same. */
    struct LowPass
    {
        // The design's g, as the framework names it (the rest of the design follows from it),
        // and the step it solves to.
        float g = 0.0f;
        struct Step
        {
            float s1FromS1 = 0.0f, s1FromS2 = 0.0f, s1FromX = 0.0f;
            float s2FromS1 = 0.0f, s2FromS2 = 0.0f, s2FromX = 0.0f;
        } step;
        float s1[2] {}, s2[2] {};

        void design (float cutoffHz, double rate) noexcept;
        void reset (float value) noexcept;
        void snapToZero() noexcept;

        /** One stage's step on its two states; its output is the mean of the old and the new
            second state, as in the TPT form. */
        static float stage (float x, const Step& k, float& s1, float& s2) noexcept
        {
            const auto n1 = (k.s1FromS1 * s1 + k.s1FromS2 * s2) + k.s1FromX * x;
            const auto n2 = (k.s2FromS1 * s1 + k.s2FromS2 * s2) + k.s2FromX * x;
            const auto y = 0.5f * (s2 + n2);
            s1 = n1;
            s2 = n2;
            return y;
        }

        float process (float x) noexcept
        {
            x = stage (x, step, s1[0], s2[0]);
            return stage (x, step, s1[1], s2[1]);
        }

        /** Filters count samples read a step apart from the first; gives the last output
            and leaves the one before it in before. */
        float processRun (const float* first, int count, int stride, float& before) noexcept
        {
            // The samples read cannot alias locals: the states stay in registers.
            const auto k = step;
            float a0 = s1[0], b0 = s2[0], a1 = s1[1], b1 = s2[1];
            float last = before;
            for (int j = 0; j < count; ++j)
            {
                before = last;
                last = stage (stage (first[j * stride], k, a0, b0), k, a1, b1);
            }
            s1[0] = a0;
            s2[0] = b0;
            s1[1] = a1;
            s2[1] = b1;
            return last;
        }
    };

    // What a read carries from sample to sample; a read works on a copy of its own, so the
    // table it reads cannot alias it.
    struct Cursor
    {
        Point previous, next;
        int currentIndex = 0;
        bool lastForward = true;
        LowPass lowPass;
    };

    static int indexFor (int i, int tableLength, bool wrap) noexcept;
    static int endIndexFor (double position, int tableLength, bool wrap) noexcept;
    static void feedTo (Cursor& c, int target, const float* table, int tableLength, bool forward, bool wrap, bool filtering) noexcept;
    void loadPoints (const float* table, int lower, int upper) noexcept;
    bool resumes (const float* table, int tableLength, double start, bool wrap, bool constantSpeed, bool startsForward) const noexcept;
    /** Whether a read from here takes the same steps as the other reader's from there. */
    bool isInStepWith (const SpeedReader& other) const noexcept;

    /** The walk's fast path forwards inside the table from sample k on, with the filters'
        states and the points in locals; stops at the first sample that needs the whole step
        (a new design, a turn, an end of the table) and returns its index. Every lane takes
        the same steps on its own table. */
    template <int lanes, typename SpeedAt>
    static int runForwards (Cursor* c, float* const* out, const float* const* tables, int tableLength, double& p, double& distance,
                            int k, int numSamples, SpeedAt speedAt, bool constantSpeed, float designedFor, bool wrap) noexcept;

    /** One read on each of the readers in step, each with its table and output. */
    template <int lanes, typename SpeedAt>
    static double walk (SpeedReader* const* readers, float* const* out, const float* const* tables, int tableLength, double start,
                        int numSamples, SpeedAt speedAt, bool constantSpeed, bool wrap);

    static constexpr double nominalRate = 48000.0;

    double designSpeed = 0.0;
    float cutoff = 0.0f;
    bool antiAlias = true;
    bool designed = false;
    Cursor cursor;
    ReadEnd lastRead;
};
