#pragma once

#include <atomic>

/** Keeps the audio thread's parameter writes away from a state load.

    A load rewrites value stores, ranges and state trees without a lock, and parameters of
    different processors share stores, so the gate is one for the whole process. The audio
    thread opens a Writer around the writes it makes (mapped MIDI, modulation commits) and
    leaves them out while the Writer reports closed; a loader holds a Load while it applies a
    state. Neither side blocks the audio thread: a Load waits only for the Writers that were
    already inside, and a Writer never waits.
*/
class ParameterWriteGate
{
public:
    /** Audio thread: open while no load runs; the writes it guards go inside its lifetime. */
    class Writer
    {
    public:
        Writer() noexcept;
        ~Writer();
        bool isOpen() const noexcept { return open; }

    private:
        bool open;
    };

    /** Loader: from construction until destruction no Writer opens. */
    class Load
    {
    public:
        Load();
        ~Load();
    };

private:
    // Sequentially consistent on both sides: either a Writer sees the load, or the Load sees
    // the Writer and waits for it.
    static std::atomic<int> loads;
    static std::atomic<int> writers;
};
