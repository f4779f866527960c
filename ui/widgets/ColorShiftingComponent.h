#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** The base of nearly every panel: at the start of its paint a panel takes its parent's
    palette colours rotated in hue, scaled in saturation and darkened a little, so nested
    panels step gradually in tint and depth. Message thread only.
*/
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    /** Hue rotation (a fraction of a turn) and saturation factor taken from the parent. */
    void setShift (float newHueShift, float newSaturationFactor);

    /** Re-derives this component's colour overrides from its parent; returns at once when
        the parent's 10000 and 10005 give what this component already has. */
    void shiftColoursFromParent();

    /** True only on a window with a native handle, after start-up, once an editor frame has
        painted, and at a non-zero size: off-screen renders and queue reads wait for it. */
    bool isReadyToPaint() const;

    float appliedHueShift = 0.01f;
    float saturationFactor = 1.01f;
    float brightnessFactor = 0.95f;
    float hueShift = 0.02f;

protected:
    std::shared_ptr<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};

/** For a component whose paint starts by filling its bounds with fill: opaque while fill is,
    so its parents skip what lies under it. A change shows from the next frame. */
void keepOpaqueWith (juce::Component& component, juce::Colour fill);

/** The simulated light's strength on a component: its StyleSheet's contrast times the light
    intensity, 0 under another look-and-feel. */
float getLightStrength (const juce::Component& component);

/** Two soft light spots over the component, placed away from a light above its monitor. */
void drawLightSpot (juce::Graphics& g, const juce::Component& component);

/** What drawLightSpot draws on the component at this pixel scale, as one number: equal numbers
    draw equal spots (for a layer that keeps the spot). */
juce::int64 lightSpotKey (const juce::Component& component, float scale);

/** A 1-pixel rounded outline lit from the light's direction. A rectangle of width 0 stands
    for the component's local bounds, which are written back into it. Draws nothing under a
    look-and-feel that is not a StyleSheet (it has no palette to light). */
void drawLightEdge (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float>& area, float cornerSize,
                    float strengthFactor, bool flip);
