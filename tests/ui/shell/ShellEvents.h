#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamberlo::test
{
/** A left-button press event on a component at a point of its own, as the framework would
    build it (no display needed). */
inline juce::MouseEvent pressOn (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             position, now, 1, false);
}

/** True when the pixel is painted (not left transparent). */
inline bool isPainted (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() > 0;
}
} // namespace tamberlo::test
