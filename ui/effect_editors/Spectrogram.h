#pragma once

#include "dsp/filters/FFT_History.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** A scrolling picture of a frame history: one column per frame, rows on the shared mel
    frequency axis (20 Hz at the bottom, 800 Hz in the middle, 20 kHz at the top), the
    brightness the chosen per-frame quantity. The picture is a ring: column k always shows
    frame k, and a gold cursor marks where the next frame will be written. Each frame is
    turned into pixels once, from the panel's own copy of it, and the view's whole look
    (backdrop, stretched picture, cursor, grid, light) is kept composed at the view's size:
    new columns recompose only their strip, and a paint is one blit without a transform.

    The mode box fades in while the pointer is over the view. Message thread only.
*/
class Spectrogram : public SyncRepaintComponent
{
public:
    enum Mode
    {
        fftMagnitude = 1,
        fftPhase,
        fftChange,
        melBands,
        melChange,
        cepstrum,
        cepstrumChange
    };

    /** The history outlives the view; nullptr shows nothing but the grid. */
    explicit Spectrogram (FFT_History* history);
    ~Spectrogram() override;

    void paint (juce::Graphics& g) override;
    /** Only when frames wait to be turned into columns. */
    bool hasNewFrame() override;
    /** The new columns and the cursor's way to its new place: the rest of the picture stays. */
    void repaintNewFrame() override;
    void resized() override;
    void colourChanged() override;
    void lookAndFeelChanged() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** Paints the columns of the frames written since the last call (at most one round of the
        ring); returns how many it painted. */
    int paintNewColumns();
    /** Paints column k of a ring of numFrames from a frame and the cepstrum of the frame
        before it (for the cepstrum change). */
    void paintColumn (int k, int numFrames, const FftFrame& frame, const std::vector<float>& previousCepstrum);

    /** The value of a mode for the row at proportion x from the bottom (0 < x <= 1); the
        bins are spaced by rate / bin count, and x = 1 lies past every array's end. */
    static float valueAt (int mode, const FftFrame& frame, const std::vector<float>& previousCepstrum, float x, double rate);
    /** The same for the chosen mode, at the history's rate. */
    float valueAt (const FftFrame& frame, const std::vector<float>& previousCepstrum, float x) const;
    /** The bin nearest the row's frequency; the bin count for x >= 1. */
    static int binIndexAt (int numBins, float x, double rate);

    void drawFrequencyGrid (juce::Graphics& g);
    int getMode() const { return modeBox.getSelectedId(); }
    /** The y of a frequency's grid line in a view of this height. */
    static int gridY (float hz, int height);

    FFT_History* history;
    juce::Image picture;
    juce::ComboBox modeBox;
    int lastColumn = 0;

    static constexpr int maxPictureHeight = 720;
    static constexpr double fadeMs = 150.0;

private:
    void showModeBox (bool shouldShow);
    void buildRowColours();
    /** Rebuilds the bins of each row for a frame of this many bins at this rate. */
    void buildRowBins (int numBins, double rate);
    float rowValue (int mode, const FftFrame& frame, const std::vector<float>& previous, int row) const;
    /** The view's x range of column k of a ring of numFrames, widened by the cursor's reach. */
    juce::Rectangle<int> columnStrip (int k, int numFrames) const;
    /** Brings the composed view up to date: all of it when its size, colours or light
        changed, else the strips new columns or the cursor's move left; returns what changed. */
    juce::RectangleList<int> updateComposed();
    void compose (juce::Rectangle<int> area);
    void buildComposeMaps();
    juce::String overlayKey() const;

    FftFrame current;
    std::vector<float> previousCepstrum;
    int previousIndex = -1;
    // Per picture row: the hue and saturation of the row's colour, and the share of the
    // brightness each channel takes (a colour of fixed hue and saturation scales with it).
    std::vector<float> rowHues, rowSaturations;
    std::vector<std::array<float, 3>> rowChannels;
    // Per picture row: the frame bin it shows, for rowBinsCount bins at rowBinsRate.
    std::vector<int> rowBins;
    int rowBinsCount = -1;
    double rowBinsRate = -1.0;

    // The view as shown, the static layers over the picture (grid, light, edge), what those
    // were drawn for, the strips waiting to be recomposed and where the cursor was drawn.
    juce::Image composed, overlay;
    // For each view column and row the picture's, and the backdrop's colour of each row.
    std::vector<int> columnOf, rowOf;
    std::vector<juce::PixelARGB> backdropRows;
    juce::String composedKey;
    juce::RectangleList<int> dirty;
    // What the blanks asked to repaint since the last paint.
    juce::RectangleList<int> requested;
    int cursorFrame = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};
