#pragma once

#include "parameters/Curve.h"
#include "ui/widgets/TriggerButton.h"

/** The trigger button of one scratch curve: its icon is the curve's own path, redrawn
    whenever the curve changes. The curve must outlive the button. Message thread. */
class CurveTrigger : public TriggerButton
{
public:
    CurveTrigger (MidiParam* param, Curve* curve);
    ~CurveTrigger() override;

    /** A change of the curve copies its path into the icon; other sources go to the button. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Curve* const curve;

private:
    void takeCurvePath();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveTrigger)
};
