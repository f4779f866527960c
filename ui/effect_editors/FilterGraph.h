#pragma once

#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/XY_Graph.h"
#include "ui/widgets/BW_IconComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class FlowFilterProcessor;

/** The curve closed down (or up) to a horizontal line: from (curve left, lineY) along the
    curve's first sub-path to (curve right, lineY). */
juce::Path closeCurveToLine (const juce::Path& curve, float lineY);
/** A response or wave curve: filled towards the line, transparent at it, and stroked. */
void drawGraphCurve (juce::Graphics& g, const juce::Component& component, juce::Path curve, float lineY);

/** A grid label of the response graphs and the box it is drawn in. */
struct GridLabel
{
    juce::String text;
    juce::Rectangle<float> box;
    bool level = false;
};
/** Where the grid's labels go: each inside the graph, clear of its buttons and of one another
    (a label without a free place is left out). */
std::vector<GridLabel> layOutResponseGridLabels (XY_Graph& graph, const std::function<float (float)>& dbToY, float rangeTop,
                                                 const juce::Font& font);

/** The frequency grid (50 Hz to 15 kHz) and the 6 dB level grid, with their labels, of the
    response graphs; dbToY places a level. */
void drawResponseGrid (juce::Graphics& g, XY_Graph& graph, const std::function<float (float)>& dbToY, float rangeTop);

/** The level scale of the response graphs: a level in dB to a y under the range rangeTop ..
    rangeBottom (a span below 1 dB counts as 48), and a y back to the normalised resonance
    whose value v stands for v x 48 - 24 dB, clamped to 0..1. */
namespace ResponseScale
{
float dbToY (float db, float rangeTop, float rangeBottom, float height) noexcept;
float yToValue (float y, float rangeTop, float rangeBottom, int height) noexcept;
} // namespace ResponseScale

/** The filter modes a mode box offers: the morph ranges for a model that has them, else the
    seven standard modes; and the icon-table index that shows a mode. */
namespace FilterModeList
{
struct Item
{
    const char* text;
    int id;
};
std::vector<Item> itemsFor (bool morph);
bool typeOffersMorph (int type) noexcept;
int iconFor (int modeId) noexcept;
/** A copy of the look-and-feel's icon of a mode; an empty drawable without the icon table. */
std::unique_ptr<juce::DrawablePath> iconOf (juce::LookAndFeel& look, int modeId);
/** Refills a mode box with these items and their icons, selecting nothing new. */
void fill (BW_IconComboBox& box, juce::LookAndFeel& look, const std::vector<Item>& items);
/** The mode id the box shows, 0 when none. */
int shownMode (const BW_IconComboBox& box) noexcept;
/** Shows the mode without notifying; false when the box does not offer it. */
bool show (BW_IconComboBox& box, int modeId);
} // namespace FilterModeList

/** The magnitude response of a filter stage on the shared frequency axis with the stage's own
    spectrum over it, and a node for cutoff (x) and resonance (y). Two boxes choose the model
    and the mode. */
class FilterGraph : public XY_Graph,
                    public juce::ChangeListener
{
public:
    explicit FilterGraph (FlowFilterProcessor& filter);
    ~FilterGraph() override;

    void syncWithFilter();
    void rebuildModeList();

    void renderGraph() override;
    /** A parameter, the response, the spectrum, the size or a colour moved, or the range still glides. */
    bool hasNewGraphFrame() override;
    /** One render into the back image, without the painting gate (benchmarks). */
    void renderFrame();
    void drawInfoOverlay (juce::Graphics& g) override;
    float yToValue (float y) override;
    float valueToY (float value) override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The mode the mode box shows (0 none), and a choice of one as the user's popup makes it. */
    int getShownMode() const noexcept { return FilterModeList::shownMode (modeBox); }
    void chooseMode (int id);

    /** The y of a level in dB under the current range. */
    float dbToY (float db) const;
    /** The range targets of a render, and its glide step (public for tests). */
    void glideRange (float hi, float lo, bool held);
    const juce::Path& getCurve() const noexcept { return curve; }

    FlowFilterProcessor* filter;
    FFTGraphView fftView;
    BW_IconComboBox modeBox { "mode" };
    juce::ComboBox topologyBox { "topology" };
    int shownTopology = -1;
    bool fadeCombosOnHover = false;
    juce::ComponentAnimator comboAnimator;
    bool showInfoButton = true;
    bool infoVisible = true;
    float rangeTop = 24.0f;
    float rangeBottom = -24.0f;
    int rangeHold = 10;

private:
    int effectiveType() const;
    juce::Path curve;
    FrameInputs pictureInputs;
    juce::Array<double> pictureValues;
    bool rangeSettled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
