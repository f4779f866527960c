#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

class FFTProcessor;

/** The spectrum of an FFTProcessor as a filled, colour-graded curve with a drifting trail.
    Not a component: its owner sizes it and has it draw into its own painting. The picture is
    built at half size on a thread of its own, "FFT_Render_Thread", at most every 20 ms, and
    published stretched to the full size there, so the owner's paint only blits it.

    The thread owns everything it renders with (its image, the display arrays, the gradient it
    fills with): the message thread only posts a wanted size and colours under `lock`, which
    the thread adopts at the start of a cycle, and copies the published frame out under it. */
class FFTGraphView : public juce::Thread
{
public:
    /** View type, colouring and analysis length ("S", "M", "L"). */
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        explicit GraphOptions (FFTProcessor* fft);
        ~GraphOptions() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void updateButtons();

        FFTProcessor* fft;
        std::function<void (int type, int colour)> onOptionsChanged;
        // Text buttons stand in for the icon buttons of the colour row.
        juce::OwnedArray<juce::TextButton> lengthButtons, typeButtons, colourButtons;
        int type = 0, colour = 0, length = 0;

        static constexpr float lengthsMs[3] = { 50.0f, 100.0f, 250.0f };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphOptions)
    };

    explicit FFTGraphView (FFTProcessor* fft);
    ~FFTGraphView() override;

    void run() override;

    /** Message thread: the size the owner draws at; renders happen at half of it. */
    void setRenderSize (int width, int height);
    void setFillGradient (const juce::ColourGradient& gradient);
    void setStrokeGradient (const juce::ColourGradient& gradient);
    /** While the colouring is "Highlight": the curve in the colour over the band of centre
        +- halfWidth (proportions of the width), a darker tint of it elsewhere. */
    void setHighlightBand (juce::Colour colour, float centre, float halfWidth);
    void setTrailFade (float fade) noexcept { trailFade.store (fade); }
    /** Message thread: blits the newest frame and strokes its outline. */
    void draw (juce::Graphics& g);

    /** One render cycle of the thread's loop (public for benchmarks and tests); false when
        nothing new was drawn. */
    bool renderCycle();

    static int renderSideFor (int fullSide) noexcept { return juce::jlimit (20, 1024, fullSide / 2); }
    static int pointsFor (int renderWidth) noexcept { return juce::jlimit (128, 512, renderWidth); }
    static juce::ColourGradient defaultGradient (float width);

    /** The display values and the count of frames published, for tests. */
    std::vector<float> getHeldValues() const;
    int getNumFramesPublished() const noexcept { return framesPublished.load(); }
    /** The render thread's own sizes (call only where that thread is not running). */
    int getNumPoints() const noexcept { return (int) latest.size(); }
    juce::Rectangle<int> getRenderImageBounds() const { return renderImage.getBounds(); }

    FFTProcessor* fft;
    float maxActivity = 100.0f;
    std::atomic<float> trailFade { 0.9f };
    std::atomic<bool> showDifference { false };
    std::atomic<float> diffMinDb { -24.0f }, diffMaxDb { 24.0f };
    GraphOptions options;

    std::atomic<int> frontIndex { 0 };
    juce::CriticalSection lock;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> active { true };
    std::atomic<int> fullWidth { 300 }, fullHeight { 300 };
    std::atomic<int> renderWidth { 150 }, renderHeight { 150 };

private:
    struct Wanted
    {
        int width = 0, height = 0, fullWidth = 0, fullHeight = 0;
        juce::ColourGradient fill, stroke;
        bool sizeChanged = false, fillChanged = false;
    };

    void adoptWanted();
    /** Where an ARGB picture is not transparent, as a few rectangles. */
    static juce::RectangleList<int> findLitAreas (const juce::Image& image);
    void valuesToPath (juce::Path& path, const std::vector<float>& values, float w, float h) const;

    // Posted by the message thread under `lock`.
    Wanted wanted;
    bool started = false;

    // The render thread's own (the system generator is one object for every thread).
    juce::Image renderImage;
    juce::Random fadeRandom;
    std::vector<float> latest, held, scratch;
    juce::ColourGradient fillGradient;
    float activity = 0.0f;
    int ownWidth = 0, ownHeight = 0;
    std::vector<int> fullColumns, fullRows;
    juce::uint32 lastSeenPush = 0;

    // Published under `lock`.
    juce::Image images[2];
    juce::Path paths[2];
    // The render size each published path was made at, and where each published picture is
    // not transparent (the blit skips the rest).
    juce::Rectangle<int> pathAreas[2];
    juce::RectangleList<int> litAreas[2];
    juce::ColourGradient strokeGradient;
    std::vector<float> publishedHeld;
    std::atomic<int> framesPublished { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
