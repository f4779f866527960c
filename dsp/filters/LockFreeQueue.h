#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A single-producer single-consumer queue of floats from the audio thread to an editor.

    A juce::AbstractFifo runs over a float ring of the same size. The writer (audio thread)
    never blocks and never allocates: a value that finds no room is dropped. The reader
    (message thread) takes values in order with readBlock, or throws surplus ones away with
    skip. Modulators hold one as their display queue, the channel strip one per channel as
    its scope feed. The fifo keeps one place free, so a queue of n places holds n - 1 values.
*/
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    static constexpr int defaultCapacity = 1000;

    explicit LockFreeQueue (int capacity = defaultCapacity);

    /** Sets the fifo's total size and the ring to n zeroed floats. Call it only while no
        other thread uses the queue (it reallocates). */
    void setCapacity (int n);
    int getCapacity() const noexcept { return fifo.getTotalSize(); }

    /** Audio side: stores one value; returns false (and drops the value) when full. */
    bool writeValue (float value) noexcept;

    /** Audio side: appends a block. Of a block longer than the queue can ever hold only the
        newest capacity - 1 samples count; of those, what finds no room (the newer end) is
        dropped. Returns the number stored. */
    int push (const float* samples, int numSamples) noexcept;

    /** Reader side: the number of values waiting and the room left for the writer. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

    /** Copies up to n waiting values in order into destination and frees them; returns the
        number copied. Does nothing for n <= 0. */
    int readBlock (float* destination, int n) noexcept;

    /** Reader side: moves every waiting value, oldest first, into a circular array of
        ringSize floats from writePosition on, wrapping at its end; when more wait than the
        array holds, the oldest surplus is discarded first. Returns the number copied (the
        caller advances its position by it, modulo ringSize); 0 for a negative position or an
        empty array. */
    int readIntoRing (float* ringArray, int ringSize, int writePosition) noexcept;

    /** Frees up to n waiting values without reading them (surplus values of a slow reader). */
    void skip (int n) noexcept;

    /** Empties the queue; reader side only. */
    void clear() noexcept { skip (getNumReady()); }

private:
    juce::AbstractFifo fifo;
    std::vector<float> ring;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
