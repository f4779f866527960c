#pragma once

#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/XY_Graph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>

class AmbivoEQAP;
class MidiParam;

/** The band graph of a parametric equaliser: the combined response, each band's own response
    as a tinted fill, a node per band in use, and the input, output or input-versus-output
    spectrum. A double click adds a band, a click selects one, a drag moves it (frequency across,
    resonance or boost up and down), a right click opens its two parameters' menus.

    The parametric editor and the compressor's detector equaliser show it. Message thread; the
    spectra render on their own threads. */
class ParaFreqGraph : public XY_Graph,
                      public juce::ChangeBroadcaster
{
public:
    explicit ParaFreqGraph (AmbivoEQAP& eq);
    ~ParaFreqGraph() override;

    /** Makes a band the one under edit (-1 none); binds the node to its parameters and tells
        the equaliser. Nothing for the band already selected. */
    void selectBand (int band);
    void applySpectrumOptions (int type, int colour);

    void renderGraph() override;
    /** A band, a parameter, the range or a shown spectrum moved, or a render is due. */
    bool hasNewGraphFrame() override;
    /** One render into the back image, without the painting gate (benchmarks). */
    void renderFrame();
    void drawInfoOverlay (juce::Graphics& g) override;
    float yToValue (float y) override;
    float valueToY (float value) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void resized() override;

    /** The y of a level in dB under the current range. */
    float dbToY (float db) const;
    /** The x of a frequency on the shared axis. */
    float frequencyToX (float hz);

    struct BandPoints
    {
        juce::Point<float> node, target;
    };
    /** A band's node (current values) and the point of its host-visible values. */
    BandPoints getBandPoints (int band);

    /** Step 3 and 4 of a render: the range's targets, then its jump or glide. */
    void updateRange (float hi, float lo);

    /** The right-click menu of two parameters: each parameter's menu as a sub-menu, every item
        renumbered and recorded in `menuRoutes` with its parameter and its own id. */
    juce::PopupMenu buildBandMenu (MidiParam* frequency, MidiParam* resonance);
    /** Hands a result of that menu to its own parameter's handler; ids without a route do nothing. */
    void handleBandMenuResult (int id);

    struct MenuRoute
    {
        juce::WeakReference<MidiParam> param;
        int itemId = 0;
    };
    std::map<int, MenuRoute> menuRoutes;

    AmbivoEQAP* eq;
    int selectedBand = 0;
    juce::TextButton fftButton { "fft" };
    juce::Path responsePath;
    FFTGraphView::GraphOptions options;
    std::function<void()> onBandSelected;
    FFTGraphView inputView, outputView, diffView;
    float rangeTop = 24.0f;
    float rangeBottom = -24.0f;
    int rangeHold = 30;
    /** The drawing transform of the last render: path points (index, dB) to graph pixels. */
    juce::AffineTransform curveTransform;

    static constexpr float hitDistance = 16.0f;
    static constexpr int holdRenders = 30;

private:
    void bindToBand (int band);
    juce::ValueTree viewSettings() const;
    void writeSpectrumOptions();
    void endOpenGestures();

    /** The bands' nodes, fills and curves over the background, at the back image's size. */
    void renderBandLayer (float w, float h);
    /** The soft fills of the bands into fillLayer; fillBand draws one band's. */
    void renderFills (float w, float h, int layerW, int layerH, float zeroY);
    void fillBand (juce::Graphics& fills, int band, float w, float h, float zeroY);
    /** What the band layer and the spectra draw from, after the values of every parameter. */
    void collectPictureInputs (juce::Array<double>& into);

    juce::WeakReference<MidiParam> gestureX, gestureY;
    juce::Image fillLayer;
    // The fills of the bands under and over the one that moves (fillMover, -1 none: all under).
    juce::Image fillsUnder, fillsOver;
    int fillMover = -1;
    std::array<FrameInputs, 10> fillBandInputs;
    FrameInputs fillCommonInputs;
    juce::Array<double> fillValues;
    std::array<bool, 10> dirtyBands {};
    // Redrawn only when a band, the range or the size changes; a frame copies it under the spectra.
    juce::Image bandLayer;
    FrameInputs bandLayerInputs, pictureInputs;
    juce::Array<double> layerValues, pictureValues;
    bool rangeSettled = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
