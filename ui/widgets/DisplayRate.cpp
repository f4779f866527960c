#include "ui/widgets/DisplayRate.h"

void useFallbackRefreshRate()
{
    // The desktop owns its list of displays as a mutable object and hands it out read-only;
    // the list is rebuilt when the displays change, and each editor opened asks again.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        if (display.verticalFrequencyHz.value_or (0.0) < 1.0)
            display.verticalFrequencyHz = fallbackRefreshRateHz;
}
