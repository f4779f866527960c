#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <vector>

class MidiParam;
class StutterProcessor;

/** The grain stutter's panel: the recorded measure as a waveform to play the effect on with
    the mouse, the "Gate" and "Dynamics" switches, the grain knobs and the thru and stutter
    levels. Message thread only. */
class StutterUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::Button::Listener
{
public:
    static constexpr int defaultWidth = 700;
    static constexpr int defaultHeight = 250;

    /** The measure as it records, drawn from the processor's display levels into an image a
        column per tick; pressing plays a grain at the pointer (x the position, y the size).
        Repaints every 50 ms while showing. */
    class MeasureViewer : public ColorShiftingComponent,
                          public juce::Timer,
                          public juce::ChangeListener
    {
    public:
        explicit MeasureViewer (StutterProcessor& processor);
        ~MeasureViewer() override;

        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void resized() override;
        void paint (juce::Graphics&) override;
        void visibilityChanged() override;
        void parentHierarchyChanged() override;
        void timerCallback() override;

        /** One tick: takes the levels recorded since the last and draws the new columns. */
        void update();
        /** The levels the display queue gave, a stride of the measure each, placed by the
            record position. */
        void takeRecordedLevels();
        /** Draws the image from drawnUpTo to the record position (to the end first when the
            recording wrapped); nothing before a capture or while a column would hold no sample. */
        void drawNewColumns();
        /** The level of samples [from, to) of the measure: the RMS of their strides' levels. */
        float levelOver (int from, int to) const;

        StutterProcessor* processor;
        LockFreeQueue::Ptr queue;
        std::vector<float> levels, scratch;
        int measure = 0, stride = 1, recordPosition = 0;
        int drawnUpTo = 0;
        juce::Image waveImage;
        /** The waveform mirrored at the viewer's size, kept between paints; the columns of
            waveImage drawn since it was made are redrawn into it at the next paint. */
        juce::Image waveLayer;
        juce::Point<float> lastPoint;
        MidiParam *positionParam, *sizeParam, *triggerParam;

        static constexpr int timerMs = 50;

    private:
        void setFromPointer (juce::Point<float> position);
        /** Columns [from, to) of waveImage changed: their part of the layer is stale. */
        void waveChanged (int from, int to);
        void updateWaveLayer();

        juce::Range<int> staleColumns;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasureViewer)
    };

    explicit StutterUI (StutterProcessor& processor);
    ~StutterUI() override;

    void valueChanged (juce::Value&) override { }
    void buttonStateChanged (juce::Button*) override { }
    void buttonClicked (juce::Button*) override { }
    void resized() override;

    StutterProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    AudioLevelIndicator thruMeter, stutterMeter;
    MeasureViewer measureViewer;
    juce::TextButton gateButton { "Gate" }, dynamicsButton { "Dynamics" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
