#pragma once

#include "parameters/Curve.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <vector>

/** Draws and edits a Curve with the mouse and keys: double-click adds or deletes a point,
    click, shift-click or a rubber band selects, dragging moves the selection or bends the
    segment under the press, Ctrl+C / Ctrl+V copy and paste, Delete or Backspace removes the
    selection. The last point of a curve is never deleted.

    The editor does not own the curve and must be destroyed, or given another curve, before
    the curve goes. Message thread only; the audio thread evaluates the same curve, so every
    write to the points happens under the points' lock and painting only try-locks it to copy
    the points (drawing the previous copy when the lock is busy), never waiting.

    Subclasses draw around the curve through drawBackground, drawCurve and drawOverlay.
*/
class CurveEditor : public SyncRepaintComponent,
                    public juce::ChangeListener,
                    public juce::KeyListener
{
public:
    explicit CurveEditor (Curve* curveToEdit);
    ~CurveEditor() override;

    /** Re-targets the editor: clears the selection and rebuilds the new curve's path over the
        visible range. Nothing for the same curve or none. */
    void setCurve (Curve* newCurve);
    Curve* getCurve() const noexcept { return curve; }

    /** The visible range of the curve's x axis (from becomes to when larger); rebuilds the path. */
    void setXRange (float from, float to);
    float getXFrom() const noexcept { return xFrom; }
    float getXTo() const noexcept { return xTo; }

    const juce::Array<CurvePoint*>& getSelection() const noexcept { return selection; }

    //==============================================================================
    /** Screen position of a curve position, and back, over the component's size. */
    float toScreenX (float curveX) const noexcept;
    float toScreenY (float curveY) const noexcept;
    float toCurveX (float screenX) const noexcept;
    float toCurveY (float screenY) const noexcept;

    /** The first point within 10 pixels in x and y of the position; nullptr when none. */
    CurvePoint* pointAt (juce::Point<float> position) const;
    /** Index of the first segment within 12 pixels of the position; -1 when none. */
    int segmentAt (juce::Point<float> position) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** The segment under the pointer is no longer lit. */
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    /** Only to try again a copy that found the points' lock busy: edits and the curve's change
        messages repaint by themselves. */
    bool hasNewFrame() override { return drawnCopyStale; }

    virtual void drawCurve (juce::Graphics&);
    virtual void drawBackground (juce::Graphics&) { }
    virtual void drawOverlay (juce::Graphics&) { }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** Consumes every key while focused. */
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    static constexpr int backgroundColourId = 10034;
    static constexpr int curveColourId = 10020;
    static constexpr int glowColourId = 10005;
    static constexpr float pointHitPixels = 10.0f;
    static constexpr float segmentHitPixels = 12.0f;

protected:
    /** One point as painting sees it: a copy taken under the points' lock. */
    struct DrawnPoint
    {
        CurvePoint values;
        bool selected = false;
    };

    /** Copies the points when their lock is free at once, otherwise keeps the last copy (true
        when it is fresh); the path, which only this thread writes, is copied every time. */
    bool refreshDrawnCopy();
    const std::vector<DrawnPoint>& getDrawnPoints() const noexcept { return drawnPoints; }
    const juce::Path& getDrawnPath() const noexcept { return drawnPath; }

    /** The effective x scale of the curve: its xScale, or 1 when that is 0 or below. */
    float getCurveScale() const noexcept;

    /** The segment whose screen x range holds the press, or the mouse while it is over the
        editor; -1 when none. Uses the drawn copy. */
    int highlightedSegment() const;

    /** Where the curve is drawn, with the 4-pixel margin: the scale about the centre. */
    juce::AffineTransform marginTransform() const noexcept;

    /** Curve-to-screen transform of the last drawCurve; subclasses may overwrite it there. */
    juce::AffineTransform curveTransform;

    juce::Array<CurvePoint*> selection;
    juce::HashMap<CurvePoint*, juce::Point<float>> dragStart { 101 };
    CurvePoint* pressedPoint = nullptr;
    juce::Point<float> pressPosition { -1.0f, -1.0f };
    /** The press's x, kept through the drag (pressPosition is reset by every edit). */
    float pressX = -1.0f;
    int pressedSegment = -1;
    juce::Rectangle<int> selectionRect;
    bool selecting = false;
    juce::Array<CurvePoint> clipboard;
    float xFrom = 0.0f, xTo = 1.0f;

private:
    Curve* curve = nullptr;
    std::vector<DrawnPoint> drawnPoints;
    juce::Path drawnPath;
    bool drawnCopyStale = false;

    struct ScreenPoint
    {
        CurvePoint* point;
        juce::Point<float> position;
    };
    /** Every point with its screen position, read under the lock. */
    std::vector<ScreenPoint> screenPoints() const;

    void rebuild();
    void moveSelection (const juce::MouseEvent&);
    void bendSegments (const juce::MouseEvent&);
    /** Removes and deletes the points the predicate picks; the last point of the curve stays. */
    void removePoints (const std::function<bool (const CurvePoint*)>& pick);
    void copySelection();
    void pasteClipboard();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
