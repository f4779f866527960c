#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/EdgeFadeFilter.h"

#include <functional>

/** Paces repaints on vertical blanks: a blank repaints when at least 1 / maxRepaintRate
    seconds have passed since the last repaint it allowed. */
struct RepaintPacer
{
    static constexpr float defaultMaxRepaintRate = 40.0f;

    /** True (and remembered) when a blank at this time, in seconds, should repaint. */
    bool shouldRepaint (double nowSeconds) noexcept;

    /** Whether a repaint would be allowed at this time, without remembering it. */
    bool isDue (double nowSeconds) const noexcept;

    double lastRepaintTime = 0.0;
    float maxRepaintRate = defaultMaxRepaintRate;
};

/** What a frame shows, folded into one number: a display repaints only when the values it draws
    from differ from those of its last frame. */
class FrameInputs
{
public:
    /** True when these values differ from those of the last call (always at the first). */
    bool changed (std::initializer_list<double> values) noexcept { return changed (values.begin(), values.size()); }
    bool changed (const double* values, size_t count) noexcept;

    /** The next call reports a change whatever it is given. */
    void reset() noexcept { known = false; }

private:
    juce::uint64 last = 0;
    bool known = false;
};

/** The vertical-blank time in seconds. The framework's blank callback carries no time, so it
    is read from the high-resolution counter when the callback runs. */
double getVBlankTimeSeconds() noexcept;

/** A panel repainted on the display's vertical blank, at most 40 times a second, never while
    disabled or while its window cannot be seen, and only when `hasNewFrame` says that what it
    shows has changed. Subclasses may install `edgeFade` on themselves to fade their edges. */
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** What each vertical blank does; true when it repainted. */
    bool onVerticalBlank (double nowSeconds);

    /** Asked at a blank that may repaint: whether what the component shows has changed since its
        last frame. A display that animates on its own keeps the default. */
    virtual bool hasNewFrame() { return true; }

    /** Repaints for a new frame: what changed, by default the whole component. */
    virtual void repaintNewFrame() { repaint(); }

    EdgeFadeFilter edgeFade;
    RepaintPacer pacer;

private:
    juce::VBlankAttachment vblank;
    std::shared_ptr<MySharedData> repaintSharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};

/** The same pacing for a component that cannot derive from SyncRepaintComponent; it also
    stops while the developer switch "No Graph Painting" is on. Owned by the component. */
class SyncRepaintProxy
{
public:
    explicit SyncRepaintProxy (juce::Component& targetComponent);
    ~SyncRepaintProxy();

    /** What each vertical blank does; true when it repainted the target. */
    bool onVerticalBlank (double nowSeconds);

    RepaintPacer pacer;
    /** When set, asked at a blank that may repaint: whether the target shows something new. */
    std::function<bool()> hasNewFrame;

private:
    juce::Component* target;
    std::shared_ptr<MySharedData> sharedData;
    juce::VBlankAttachment vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintProxy)
};
