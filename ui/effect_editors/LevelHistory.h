#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class InternalPlugin;

/** The ring slot shown k columns into a draw of `columns` columns that ends at the newest
    point (the one before writePos); never negative, so it never reads before the ring. */
int historyIndex (int writePos, int k, int columns, int length) noexcept;

/** The scrolling history of the dynamics editors: three rings (input level, output level, gain
    change, in dB) one value per column, drained from the processor's queues into an image
    that is moved left by the new columns, so only these are drawn. Message thread only. */
class LevelHistory
{
public:
    enum Trace
    {
        inputTrace,
        outputTrace,
        gainTrace,
        numTraces
    };

    LevelHistory (int initialLength, float initialGain);

    /** Size of the image and the rings: levels refilled with the floor, the gain with gainFill. */
    void resize (int width, int height, float gainFill);

    using Mapping = std::function<float (float)>;

    /** One update: unless paused, drains the queues (when at least minimumWaiting input values
        wait or a full redraw is due), moves the image and builds the new columns' three traces
        into `paths`. Returns the number of columns built (0: nothing to draw). */
    int update (bool paused, int minimumWaiting, LockFreeQueue& in, LockFreeQueue& out, LockFreeQueue& gain,
                const Mapping& levelToY, const Mapping& gainToY);

    /** The ring slot under a pointer at x of a graph `width` wide. */
    int indexUnder (float x, int width) const noexcept;
    float valueAt (Trace t, int index) const noexcept { return rings[t][index]; }

    /** The new columns' traces (open) and the areas under the two level traces, of the last
        update. */
    juce::Path paths[numTraces], inputArea, outputArea;
    juce::Image image { juce::Image::ARGB, 400, 400, true };
    /** When valid (the image's size), what each new column starts from instead of transparency:
        a background that does not change across the graph scrolls along with the columns. */
    juce::Image backdrop;
    juce::Array<float> rings[numTraces];
    int length = 0;
    int writePos = 0;
    float lastY[numTraces] { 100.0f, 100.0f, 100.0f };
    bool fullRedraw = true;

    static constexpr float floorDb = -60.0f;
};

/** The history rate's zoom control: a drag to the right or upwards raises the rate by
    `ratePerPixel` per pixel, within 20..2000; shows the magnifier icon growing with the rate. */
class HistoryZoomButton : public juce::Component
{
public:
    HistoryZoomButton (std::atomic<float>& rate, float ratePerPixel);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    static constexpr float minimumRate = 20.0f, maximumRate = 2000.0f;

    std::atomic<float>& rate;
    const float ratePerPixel;
    float rateAtDown = 0.0f;
};

/** Pieces both history overlays draw the same way. */
namespace HistoryOverlay
{
/** The "i" toggle: light blue in both states, white text, clicks toggle it. */
void setUpInfoToggle (juce::TextButton& toggle, bool on);
/** The separator across the graph at y and its grip. */
void drawSeparator (juce::Graphics& g, juce::Colour lineColour, float width, float y);
/** Grid lines at 0, 1, 3 ... 60 dB below mapped by toY while v <= limit; the doubling rule
    picks the major ones. */
void drawGrid (juce::Graphics& g, juce::Colour colour, float width, float limit, const std::function<float (float)>& toY);
/** Labels at y = toY (v) - 10 for v in 0, 1, 3 ... 60 while v < limit, skipping one that comes
    within 10 px below the last one drawn. */
void drawLabels (juce::Graphics& g, juce::Colour colour, std::initializer_list<int> values, float limit,
                 const std::function<float (int)>& toY, const juce::String& prefix = {});
/** One readout box: a dot at (x, y) and "label value dB" in a rounded box to its right. */
void drawReadout (juce::Graphics& g, juce::Colour box, juce::Colour dot, float x, float y, const juce::String& label, float value);
} // namespace HistoryOverlay

/** What the compressor's and the transfer-curve effect's history graphs share: the history,
    its pause (a button held on the graph or the transport stopped), the separator between the
    gain region (above) and the level region, its drag (only with the info toggle on), the zoom
    control, the info toggle and the readout of the column under the pointer. The toggle and
    the separator are kept in the processor's settings tree. */
class LevelHistoryGraph : public SyncRepaintComponent
{
public:
    using ZoomButton = HistoryZoomButton;

    struct Feeds
    {
        LockFreeQueue::Ptr input, output, gain;
        std::atomic<float>& rate;
        float ratePerPixel;
        float defaultSeparator;
        int minimumWaiting;
    };

    LevelHistoryGraph (InternalPlugin& owner, Feeds feeds);
    ~LevelHistoryGraph() override;

    virtual float levelToY (float levelDb) const noexcept = 0;
    virtual float gainToY (float gainDb) const noexcept = 0;

    /** The history update of every paint; waits for the painting gate unless forced
        (benchmarks). Returns the number of columns drawn. */
    int renderHistory (bool force = false);

    /** New columns wait (while not paused), a full redraw is due, or what the overlay, the
        background or the readouts draw from moved. */
    bool hasNewFrame() override;

    float separatorY() const noexcept { return (float) getHeight() * separator; }
    bool isPaused() const;
    bool isButtonHeld() const noexcept { return buttonHeld; }

    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    static constexpr float minSeparator = 0.1f, maxSeparator = 0.7f;

    InternalPlugin& owner;
    Feeds feeds;
    std::shared_ptr<MySharedData> shared;
    LevelHistory history;
    float separator;
    bool draggingSeparator = false;
    ZoomButton zoomButton;
    juce::TextButton infoButton { "i" };
    /** The pointer's x over the graph, or -1 away from it. */
    float pointerX = -1.0f;
    /** Frames composed from the kept overlay layer where they can be; false draws each one
        the plain way (tests compare the two). */
    bool composeFrames = true;
    /** Frames composed so far. */
    int composedFrames = 0;

protected:
    /** Run before each history update: a subclass may change the backdrop (and ask for a full
        redraw) here. */
    virtual void beforeHistoryUpdate() { }
    /** Values beyond the processor's parameters that a subclass's paint draws from. */
    virtual void addFrameInputs (juce::Array<double>&) { }
    /** Colours the columns the last update built into the history image. */
    virtual void drawHistoryColours() = 0;
    /** Grids, labels and readouts, shown with the info toggle on or a button held. */
    virtual void drawOverlay (juce::Graphics& g) = 0;
    /** The last steps of a paint: the history image, the overlay and the light spot. */
    void drawHistoryAndOverlay (juce::Graphics& g);
    bool nearSeparator (juce::Point<float> p) const;
    /** The IN, OUT and GR boxes of the column under the pointer, while paused. */
    void drawReadouts (juce::Graphics& g);
    /** The gain trace of the new columns, into the history image. */
    void strokeGainTrace (juce::Graphics& g);
    /** The overlay without what follows the pointer or a held button (drawn into the kept layer). */
    virtual void drawStaticOverlay (juce::Graphics&) { }
    /** frame (RGB, the component's size) becomes the history over an opaque base (one colour per
        row, or none when the history is opaque itself) with the overlay (while the info toggle is
        on) and the light blended on it, as drawHistoryAndOverlay draws them; the overlay and the
        light are drawn again only when `layerKey` changes. One pixel per unit. */
    void composeFrame (juce::int64 layerKey, const juce::PixelARGB* rowBase);
    juce::Image frame;

private:
    bool buttonHeld = false;
    juce::Image overlayLayer;
    juce::int64 overlayKey = 0;
    std::vector<juce::uint32> blendRow;
    FrameInputs shown;
    juce::Array<double> frameValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelHistoryGraph)
};
