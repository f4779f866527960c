#pragma once

#include "ui/widgets/BW_IconComboBox.h"

/** An icon box of the six waveforms: the item index is the waveform kind (0 sine .. 5 random)
    and the id one more. It keeps itself square. */
class WaveformComboBox : public BW_IconComboBox
{
public:
    explicit WaveformComboBox (const juce::String& name);

    void resized() override;
};
