#pragma once

#include "parameters/WavetableGrid.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The process-wide renderer and store of band-limited wavetables.

    Oscillators ask for a table by name ("ALG_" and the wave type for formula tables); a
    missing table is queued once and rendered on "WavetableRenderThread", then published in
    the map (and, for formula tables, in a per-type slot) and announced with a change message.
    Until then lookups give the built-in one-frame sine. Published grids are never removed or
    changed, so a reference taken on any thread stays valid.

    Threads: requests and map lookups run on the message thread or a loader, under the queue
    lock and the map's read lock. The audio thread uses findPublished only: one atomic load,
    no lock, no allocation. The render thread is stopped cooperatively and joined, at the
    latest when JUCE shuts down (the instance itself is a function-local static that outlives
    the message manager).
*/
class WavetableManager : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    struct RenderRequest
    {
        juce::String name;
        bool isAlgorithmic = true;
        int type = 0;
        juce::String file;
    };

    /** True when a render should stop early (the thread is exiting). */
    using StopCheck = std::function<bool()>;

    static constexpr int algorithmicFrames = 65;
    static constexpr int fftOrder = 11;

    /** The one manager of the process, created on first use; owners never delete it. */
    static std::shared_ptr<WavetableManager> getInstance();

    /** A manager of its own (the process uses getInstance); its thread is not started. */
    WavetableManager();
    ~WavetableManager() override;

    /** The first call posts the start of the render thread to the message thread. */
    void startWhenSafe();
    /** Asks the render thread to finish and waits for it; a later start runs it again. */
    void stopRendering();

    static juce::String getAlgorithmicName (int waveType);

    /** The grid stored under the name, or the default sine grid. Takes the read lock. */
    std::shared_ptr<WavetableGrid> getGrid (const juce::String& name) const;
    /** Queues the formula grid of a wave type unless it is rendered or already queued. */
    void requestAlgorithmic (int waveType);
    /** Renders and publishes the formula grid of a wave type on the calling thread unless it
        is published already, so a processor's preparation has its grid before its first
        block. Never on the audio thread: it allocates and takes a while. */
    void renderNow (int waveType);
    /** Queues a grid cut from an audio file under the name, unless it is there or queued. */
    void requestFile (const juce::String& name, const juce::File& file);
    int getNumQueued() const;

    /** Audio thread: the published formula grid of the wave type, or null while none is. */
    const std::shared_ptr<WavetableGrid>* findPublished (int waveType) const noexcept;
    const std::shared_ptr<WavetableGrid>& getDefaultGrid() const noexcept { return defaultGrid; }

    /** The renderers, on the calling thread. They return false when stopped early, leaving
        the rest zero; such a grid is never published. */
    static bool renderAlgorithmic (int waveType, WavetableGrid& grid, const StopCheck& shouldStop);
    static bool renderFromFile (const juce::File& file, WavetableGrid& grid, const StopCheck& shouldStop);
    /** One frame of sine in every level: the default grid and the grid of unreadable files. */
    static void fillWithSine (WavetableGrid& grid);

private:
    // Formula grids of types 0..5 have a slot each; every other type renders silence, so
    // they share the last.
    static constexpr int numPublishedSlots = 7;
    static int slotOf (int waveType) noexcept;

    void run() override;
    void enqueue (RenderRequest request);
    bool takeRequest (RenderRequest& request);
    bool isStored (const juce::String& name) const;
    void publish (const RenderRequest& request, std::shared_ptr<WavetableGrid> grid);

    juce::ReadWriteLock mapLock;
    juce::CriticalSection queueLock;
    std::map<juce::String, std::shared_ptr<WavetableGrid>> grids;
    std::vector<RenderRequest> queue;
    std::shared_ptr<WavetableGrid> defaultGrid;
    std::atomic<bool> startRequested { false };

    // Written once per slot by the render thread before its mark; read after the mark.
    std::array<std::shared_ptr<WavetableGrid>, numPublishedSlots> publishedGrids;
    std::array<std::atomic<bool>, numPublishedSlots> publishedMarks {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (WavetableManager)
    JUCE_DECLARE_NON_COPYABLE (WavetableManager)
};
