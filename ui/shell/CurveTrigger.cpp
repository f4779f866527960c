#include "ui/shell/CurveTrigger.h"

CurveTrigger::CurveTrigger (MidiParam* param, Curve* curveToShow)
    : TriggerButton (param)
    , curve (curveToShow)
{
    if (curve != nullptr)
    {
        curve->addChangeListener (this);
        takeCurvePath();
    }
}

CurveTrigger::~CurveTrigger()
{
    if (curve != nullptr)
        curve->removeChangeListener (this);
}

void CurveTrigger::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != curve || curve == nullptr)
    {
        TriggerButton::changeListenerCallback (source);
        return;
    }
    takeCurvePath();
}

void CurveTrigger::takeCurvePath()
{
    // The path is written by the curve on the message thread only, as this runs.
    triggerPath = curve->path;
    leftProportion = 1.0f;
    repaint();
}
