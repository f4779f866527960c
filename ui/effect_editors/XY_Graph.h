#pragma once

#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MidiParam;
class MySharedData;

/** Makes the shared 128 x 128 edge-fade mask when it is missing. */
void ensureEdgeFadeMask (MySharedData& shared);

/** The base of the editors' graphs: a picture rendered off-screen into one of two images and
    shown by a child canvas repainted in step with the display, and one node that stands for
    two parameters of a processor (x for one, y for the other) which a drag sets. The node is
    drawn with the trail of its audio-rate modulation. Message thread only.

    A graph that stops animating renders once more and then keeps showing that picture. */
class XY_Graph : public ColorShiftingComponent
{
public:
    XY_Graph (InternalPlugin* plugin, int xParamIndex, int yParamIndex);
    ~XY_Graph() override;

    /** Draws the picture into the back image at that image's size. */
    virtual void renderGraph() = 0;
    virtual bool isAnimated();
    /** Asked by the canvas at a blank that may repaint: whether the picture has something new.
        A graph that animates on its own keeps the default. */
    virtual bool hasNewGraphFrame() { return true; }
    virtual void drawInfoOverlay (juce::Graphics&) { }
    virtual float xToValue (float x);
    virtual float yToValue (float y);
    virtual float valueToX (float value);
    virtual float valueToY (float value);

    void drawNodes (juce::Graphics& g);
    /** One node marker at (nx, ny), ny counted upwards from the bottom edge. */
    void drawNodeDot (juce::Graphics& g, float nx, float ny, juce::Colour colour);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** The image renderGraph draws into, and the one on show. */
    juce::Image& getBackImage() noexcept { return images[1 - frontIndex]; }
    juce::Image& getFrontImage() noexcept { return images[frontIndex]; }

    /** A still graph renders once more at its next paint (its content changed). */
    void requestRender() noexcept { renderRequested = true; }

    /** The text the frame-rate readout shows; empty below 1 fps or for a zero interval. */
    static juce::String frameRateText (double secondsSinceLastFrame);

    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        void paint (juce::Graphics& g) override;
        bool hasNewFrame() override { return graph.hasNewGraphFrame(); }

    private:
        XY_Graph& graph;
    };

    juce::WeakReference<InternalPlugin> plugin;
    juce::Time lastFrameTime;
    float fps = 0.0f;
    bool showNode = true;
    juce::WeakReference<MidiParam> xParam, yParam;
    juce::Image images[2];
    juce::uint8 frontIndex = 0;
    bool rendered = false;
    juce::TextButton infoButton { "i" };
    bool showInfo = true;
    /** Whether the last canvas paint rendered (a still graph renders once more, then keeps). */
    bool renderedLastPaint = false;
    GraphCanvas canvas { *this };

protected:
    bool isRenderRequested() const noexcept { return renderRequested; }
    /** What the base draws moved since the last call (the node, its trail, the enablement, the
        info toggle), or a render is requested or still to come. */
    bool nodeOrRenderChanged();
    /** Renders when the picture is wanted anew; the canvas's steps 3 and 7. */
    void paintCanvas (juce::Graphics& g, juce::Component& on);
    void setParamsFromPointer (juce::Point<int> position, bool beginGestures);

private:
    void bindParams (int xParamIndex, int yParamIndex);
    bool lastAnimated = true;
    bool renderRequested = false;
    FrameInputs shownInputs;
    juce::Array<double> frameValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};
