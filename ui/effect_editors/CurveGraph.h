#pragma once

#include "ui/effect_editors/LevelScatter.h"
#include "ui/widgets/SyncRepaintComponent.h"

class SculptaneAP;
struct CurvePoint;

/** Shows and edits one bank's transfer curve of the transfer-curve effect: output against
    input level, both -60..0 dB. A double-click adds a point (or deletes the selected one), a
    drag moves the selected point or bends the segment under the press, Delete or Backspace
    deletes the selection; every edit rebuilds the effect's gain table at once. Behind the
    curve: a fading scatter of the measured level pairs, two level histograms, and while
    morphing the other bank's curve and the morphed one. Message thread only; the points are
    read and changed under their curve's lock. */
class CurveGraph : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater,
                   public juce::KeyListener
{
public:
    explicit CurveGraph (SculptaneAP* processor);
    ~CurveGraph() override;

    void setBank (int b);
    void rebuildCurvePath();
    float pointX (int i) const;
    float pointY (int i) const;
    /** Point i of the active bank (the last one beyond it) in graph coordinates. */
    juce::Point<float> pointAt (int i) const;

    float levelToX (float levelDb) const noexcept;
    float levelToY (float levelDb) const noexcept;
    float normToLevel (float u) const noexcept;
    /** The morphed curve of Morph's value (empty while morphing is off or at either end). */
    void buildMorphPath();

    void paint (juce::Graphics& g) override;
    /** New level pairs wait, the trail still fades, a parameter, the pointer or the curve moved. */
    bool hasNewFrame() override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;

    /** The selected point's index in the active bank, or -1. */
    int getSelectedIndex() const;

    SculptaneAP* processor;
    CurvePoint* selectedPoint = nullptr;
    int bank = -1;
    juce::Point<float> mouseDownPosition;
    juce::Image trail { juce::Image::ARGB, 400, 400, true };
    /** The image the next step of the trail is drawn into; the two change places each frame. */
    juce::Image spareTrail { juce::Image::ARGB, 400, 400, true };
    juce::Path curvePath, ghostPath, morphPath;
    LevelScatter scatter;
    float minDb = -60.0f, power = 1.5f;
    /** Frames after the last pairs in which the trail is still seen fading. */
    static constexpr int fadingFrames = 60;

private:
    int hitPoint (juce::Point<float> p) const;
    void drawScatter();
    void drawPoints (juce::Graphics& g);
    /** The curves, the points and the grid, over the trail. */
    void drawFront (juce::Graphics& g);
    void setPointFromPointer (CurvePoint& p, juce::Point<float> at) const;
    void removeSelected();
    bool mouseIsDown = false;
    juce::Point<float> pointer { -1.0f, -1.0f };
    int framesSincePairs = fadingFrames + 1;
    int curveVersion = 0;
    juce::Image background, front, composite;
    FrameInputs backgroundInputs, frontInputs;
    juce::Array<double> frontValues;
    FrameInputs shown;
    juce::Array<double> frameValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveGraph)
};
