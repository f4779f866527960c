#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** Fades the outer margin of a component's rendered image to transparent, through a mask
    stretched from the shared 128 x 128 edge mask; the mask is rebuilt only when the size or
    the proportion changes. */
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    static constexpr int maximumMargin = 40;

    EdgeFadeFilter();
    ~EdgeFadeFilter() override;

    void applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float alpha) override;

    /** The margin in pixels used for an image of this size. */
    static int marginFor (int width, int height, float proportion);

    /** The single-channel mask of the last image size (null before the first effect). */
    const juce::Image& getMask() const noexcept { return mask; }

    float fadeProportion = 0.03f;

    /** Readies the mask for an image of this size; true when it leaves a rectangle inside as
        it is (getKeptArea), so that only the four strips around it need fading. */
    bool prepareFor (int width, int height);
    juce::Rectangle<int> getKeptArea() const noexcept { return keptArea; }

    /** `area` (within the margin, of an image of the prepared size) of an opaque source, as
        applyEffect would leave it: ARGB, faded by the mask, into `strip` (reused). */
    void fadeArea (const juce::Image& opaqueSource, juce::Rectangle<int> area, juce::Image& strip) const;

    /** Draws an opaque frame of the prepared size at the origin as applyEffect would leave it:
        the kept area as it is (a plain copy), the four strips around it faded. */
    void drawFaded (juce::Graphics& g, const juce::Image& opaqueFrame);

private:
    void buildMask (int width, int height);
    void findKeptRuns();

    juce::Image mask;
    // Per mask row, the run of fully opaque mask pixels that leaves the image as it is.
    juce::Array<int> keepFrom, keepTo;
    int maskWidth = 0, maskHeight = 0;
    juce::Rectangle<int> keptArea;
    juce::Image strips[4];
    float maskProportion = 0.0f;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
