#pragma once

#include "core/processor/InternalPlugin.h"
#include "parameters/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Minimal forms of the bar's parts that are still being built elsewhere: each keeps the name
    and constructor the bar uses, so the real class replaces it here and nowhere else. */

/** A toggle bound to one parameter: a click flips it inside a gesture. */
class BW_Button : public juce::TextButton
{
public:
    explicit BW_Button (MidiParam* parameterToUse)
        : param (parameterToUse)
    {
        setClickingTogglesState (false);
        setButtonText (param != nullptr ? param->getName (8) : juce::String());
    }

    MidiParam* getParam() const noexcept { return param; }

    void clicked() override
    {
        if (param == nullptr)
            return;
        param->beginGesture();
        param->setValueNormalised (param->getNormalisedValue() != 0.0f ? 0.0f : 1.0f, true);
        param->endGesture();
    }

private:
    MidiParam* param;
};

class PresetsComboBox : public juce::ComboBox
{
public:
    explicit PresetsComboBox (InternalPlugin* processorToUse)
        : processor (processorToUse)
    {
        if (processor != nullptr)
            setText (processor->getLoadedPresetName(), juce::dontSendNotification);
    }

    InternalPlugin* processor;
};

/** Panels that open from the bar, each on the processor. */
struct ProcessorPanelStandIn : juce::Component
{
    ProcessorPanelStandIn (InternalPlugin* processorToUse, int width, int height)
        : processor (processorToUse)
    {
        setSize (width, height);
    }
    InternalPlugin* processor;
};

struct NotificationScreen : ProcessorPanelStandIn
{
    explicit NotificationScreen (InternalPlugin* p)
        : ProcessorPanelStandIn (p, 0, 0)
    {
    }
};
struct ModRow : ProcessorPanelStandIn
{
    explicit ModRow (InternalPlugin* p)
        : ProcessorPanelStandIn (p, 0, 0)
    {
    }
};
struct AccountUI : ProcessorPanelStandIn
{
    explicit AccountUI (InternalPlugin* p)
        : ProcessorPanelStandIn (p, 300, 400)
    {
    }
};
struct PresetSavePanel : ProcessorPanelStandIn
{
    explicit PresetSavePanel (InternalPlugin* p)
        : ProcessorPanelStandIn (p, 300, 400)
    {
    }
};
struct PresetBrowserLayout : ProcessorPanelStandIn
{
    explicit PresetBrowserLayout (InternalPlugin* p)
        : ProcessorPanelStandIn (p, 300, 400)
    {
    }
};

/** Opens nothing yet. */
struct AboutBox
{
    static void show() { }
};
struct AudioSettingsLayout
{
    static void showWindow() { }
};
