#pragma once

#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <memory>

class AudioNode;
class MidiParam;

/** The two-channel level meter beside the editors' controls: the RMS of one node's left and
    right channel as two bars, a falling peak marker per channel and a red tint near the top.
    It carries a fader for one parameter (normally the node's "Volume"), whose range in dB is
    the meter's scale, and makes the fader glow when the level reaches it.

    The node is held by plain pointer: its owner re-points the meter (setSource, nullptr for
    none) before the node goes. Repainted on the display's refresh; each paint moves the
    peak holds. Message thread only; the levels are read without a lock.
*/
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    AudioLevelIndicator (AudioNode* source, const juce::String& name);
    ~AudioLevelIndicator() override;

    /** A new fader for the parameter; with adoptRange the meter's scale becomes its range. */
    void setParameter (MidiParam* param, bool adoptRange);
    /** Shows another node (its "Volume" on the fader); nullptr: an empty meter, no fader. */
    void setSource (AudioNode* node);
    /** 0 shows the meter alone; any other value with its fader. */
    void setLayoutMode (juce::uint8 mode);

    void paint (juce::Graphics&) override;
    void resized() override;
    /** When a level moved, or a falling peak marker has still a pixel to go. */
    bool hasNewFrame() override;

    /** The bars, holds, tint and the fader's glow, as a paint while showing draws them. */
    void drawMeter (juce::Graphics&);

    /** A linear level's place on the scale, 0 (bottom) .. 1 (top). */
    float toPosition (float level) const noexcept;
    /** The overload tint's alpha at a peak position: 0 up to 0.975, 0.33 at the top. */
    static float overloadAlpha (float peakPosition) noexcept;

    AudioNode* getSource() const noexcept { return source; }
    BW_Slider* getSlider() const noexcept { return slider.get(); }

    float floorDb = -80.0f;
    float topDb = 0.0f;
    juce::ColourGradient levelGradient;
    juce::uint8 layoutMode = 1;
    double peakHold[2] {};

    static constexpr float silenceDb = -100.0f;
    static constexpr float overloadStart = 0.975f;
    static constexpr float maxOverloadAlpha = 0.33f;
    static constexpr double holdKeep = 0.95;
    static constexpr int minimumFaderWidth = 10;
    static constexpr int minimumFaderHeight = 30;

private:
    AudioNode* source = nullptr;
    FrameInputs shown;
    std::unique_ptr<BW_Slider> slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
