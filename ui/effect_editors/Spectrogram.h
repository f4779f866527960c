#pragma once

#include "dsp/filters/FFT_History.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A scrolling picture of a frame history: one column per frame, rows on the shared mel
    frequency axis (20 Hz at the bottom, 800 Hz in the middle, 20 kHz at the top), the
    brightness the chosen per-frame quantity. The picture is a ring: column k always shows
    frame k, and a gold cursor marks where the next frame will be written. Each frame is
    turned into pixels once, from the panel's own copy of it; a paint only blits the picture.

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

    FftFrame current;
    std::vector<float> previousCepstrum;
    int previousIndex = -1;
    // Per picture row: the hue and saturation of the row's colour.
    std::vector<float> rowHues, rowSaturations;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};
