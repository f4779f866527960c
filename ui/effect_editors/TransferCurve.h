#pragma once

#include "ui/effect_editors/LevelScatter.h"
#include "ui/widgets/SyncRepaintComponent.h"

class CompressorProcessor;
class MidiParam;

/** A compressor's static transfer function (output against input level) with a fading trail
    of the recent detector level pairs, a ball on the newest pair, the threshold line and two
    level histograms; a drag sets "Threshold" (vertically) and "Ratio" (horizontally) in one
    gesture. Levels above 0 dB are drawn on the top (or right) edge. Message thread only. */
class TransferCurve : public SyncRepaintComponent
{
public:
    explicit TransferCurve (CompressorProcessor* compressor);
    ~TransferCurve() override;

    void paint (juce::Graphics& g) override;
    /** New level pairs wait, the trail still fades, or a parameter moved. */
    bool hasNewFrame() override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The position of a level: 0 at 0 dB and above, 1 at the floor and below. */
    float levelToPosition (float levelDb) const noexcept;
    float levelToY (float levelDb) const noexcept { return levelToPosition (levelDb) * (float) getHeight(); }
    float positionToLevel (float position) const noexcept;

    /** Step 2 of a paint: the curve at the component's size. */
    void buildCurve();
    const juce::Path& getCurve() const noexcept { return curve; }
    juce::Point<float> ballCentre() const noexcept;

    CompressorProcessor* compressor;
    juce::Image images[2];
    bool flag = false;
    LevelScatter scatter;
    float lastInput = 0.0f, lastOutput = 0.0f;
    float floorDb = -60.0f;
    float exponent = 1.5f;
    /** Frames after the last pairs in which the trail is still seen fading. */
    static constexpr int fadingFrames = 60;

private:
    void drainPairs (juce::Image& into, float thresholdY);
    void setFromPointer (juce::Point<float> p);
    MidiParam* param (int index) const;
    juce::Path curve, curveOutline;
    juce::Image background, composite;
    FrameInputs curveInputs;
    juce::Array<double> curveValues;
    int framesSincePairs = fadingFrames + 1;
    FrameInputs shown;
    juce::Array<double> frameValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurve)
};
