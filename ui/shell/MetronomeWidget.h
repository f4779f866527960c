#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/DisplayTicker.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MySharedData;

/** The beat display of the metronome: one cell per beat of the bar, lit up to the current
    beat of the shared transport. Looks at each shared display tick while showing and repaints
    when the beat it shows changes. */
class MetronomeDisplay : public juce::Component,
                         public DisplayTicker::Client
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    bool displayTick() override;

    /** The beats in the bar the display divides into: a missing or unusable (below 1)
        numerator counts as 4. */
    static int beatsPerBar (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);

private:
    std::shared_ptr<MySharedData> sharedData;
    FrameInputs shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

/** The tempo strip of the top bar: "BPM", a tap-tempo button, the tempo field and the beat
    display. It follows the shared transport's tempo and sets it from taps or typed text,
    limited to 20..300 BPM. Message thread only. */
class MetronomeWidget : public juce::Component,
                        public PacedTimer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    static constexpr double minimumBpm = 20.0;
    static constexpr double maximumBpm = 300.0;
    static constexpr double tapExpiryMs = 2000.0;
    static constexpr int tapButtonX = 25;
    static constexpr const char* bpmText = "BPM";
    static constexpr int refreshMs = 50;
    /** Its width in the bar. */
    static constexpr int barWidth = 160;

    MetronomeWidget();
    ~MetronomeWidget() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void timerCallback() override;

    /** A typed tempo: text that reads as no number (NaN included) gives the minimum, an infinite
        one the maximum. */
    static double bpmFromText (const juce::String& text);

    bool isTapPending() const noexcept { return tapTime != 0.0; }

    /** Milliseconds of the high-resolution clock; replaceable so taps can be timed exactly. */
    std::function<double()> clock = []
    { return juce::Time::getMillisecondCounterHiRes(); };

    juce::Label bpmLabel;
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay display;

private:
    void clearTap();

    std::shared_ptr<MySharedData> sharedData;
    double shownBpm = 120.0;
    double tapTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
