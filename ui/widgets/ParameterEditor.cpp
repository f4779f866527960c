/*
 * Edits one parameter's range and MIDI mappings beside a live list of recent MIDI messages. A
 * message clicked in the monitor becomes its selectedMessage, which the learn button adds to the
 * parameter as a mapping; a click in the mapping list switches that mapping between fine and
 * normal. The parameter may be deleted while the editor is open, so it is fetched and checked at
 * each use, and a timer closes the window once it is gone. Both timers are set up again whenever
 * visibility or the parent hierarchy changes.
 */
#include "ui/widgets/ParameterEditor.h"

#include "core/shared/MySharedData.h"
#include "parameters/MidiParam.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/widgets/ShowingTimer.h"

namespace
{
constexpr int monitorIntervalMs = 100;
constexpr int watchIntervalMs = 100;
const juce::Colour fineColour { 0xff008000 };
} // namespace

//==============================================================================
MidiMonitor::MidiMonitor()
    : sharedData (MySharedData::getInstance())
{
}

MidiMonitor::~MidiMonitor() = default;

void MidiMonitor::visibilityChanged()
{
    updateTimer();
}

void MidiMonitor::parentHierarchyChanged()
{
    updateTimer();
}

void MidiMonitor::updateTimer()
{
    runTimerWhileShowing (*this, *this, monitorIntervalMs);
}

void MidiMonitor::timerCallback()
{
    const auto position = sharedData->getMidiHistoryPosition();
    // Stores the new position and compares the old one in a single step, so each move of the
    // history repaints once.
    if (std::exchange (shownPosition, position) != position)
        repaint();
}

int MidiMonitor::rowAt (int y) noexcept
{
    // Integer division rounds towards zero, so without this test a point just above the top would
    // hit row 0.
    if (y < 0)
        return -1;
    const int row = y / rowPitch;
    return row < numRows ? row : -1;
}

bool MidiMonitor::sameSource (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    // Velocity and controller value do not count, only channel and note or controller number. Any
    // other kind of message, note-offs included, matches nothing.
    if (a.getChannel() != b.getChannel())
        return false;
    if (a.isNoteOn() && b.isNoteOn())
        return a.getNoteNumber() == b.getNoteNumber();
    if (a.isController() && b.isController())
        return a.getControllerNumber() == b.getControllerNumber();
    return false;
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034));
    g.setFont (12.0f);

    // Too low for rows: only the message at index 0 is drawn, across the whole height.
    if (getHeight() < 26)
    {
        g.setColour (findColour (10006));
        g.drawFittedText (sharedData->getRecentMidiMessage (0).getDescription(), getLocalBounds(), juce::Justification::centred, 1);
    }
    else
    {
        for (int r = 0; r < numRows; ++r)
        {
            const auto message = sharedData->getRecentMidiMessage (r);
            // Highlighting goes by source, so every listed message from the picked controller or
            // note lights up, not just the clicked one.
            g.setColour (findColour (sameSource (message, selectedMessage) ? 10005 : 10006));
            g.drawFittedText (message.getDescription(), juce::Rectangle<int> (0, r * rowPitch, getWidth(), rowPitch).reduced (4, 0),
                              juce::Justification::centredLeft, 1);
        }
    }

    g.setColour (findColour (10020));
    g.drawRect (getLocalBounds(), 2);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    // Rows are hit at the pitch they are drawn at; below the last row nothing is picked.
    const int row = rowAt (e.y);
    if (row < 0)
        return;
    selectedMessage = sharedData->getRecentMidiMessage (row);
    repaint();
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* p)
    : param (p)
{
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10034));
    auto* p = param.get();
    if (p == nullptr)
        return;

    g.setFont (12.0f);
    const auto& mappings = p->getMappings();
    for (int i = 0; i < mappings.size(); ++i)
    {
        const auto* entry = mappings.getUnchecked (i);
        g.setColour (entry->fine ? fineColour : juce::Colours::white);
        g.drawFittedText (entry->message.getDescription(), juce::Rectangle<int> (0, 2 + rowPitch * i, getWidth(), 20).reduced (4, 0),
                          juce::Justification::centredLeft, 1);
    }
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr || e.y < 0)
        return;

    const auto& mappings = p->getMappings();
    const int row = e.y / rowPitch;
    if (! juce::isPositiveAndBelow (row, mappings.size()))
        return;

    // The message is copied before the call, since changing the mappings could alter the entry it
    // is read from.
    const auto message = mappings.getUnchecked (row)->message;
    p->setMappingFine (message, ! mappings.getUnchecked (row)->fine);
    repaint();
}

//==============================================================================
ParameterEditor::ParameterEditor (MidiParam* p)
    : mappingList (p)
    , param (p)
{
    if (p != nullptr)
    {
        const auto max = p->getMaxRange();
        const auto current = p->getCurrentRange();
        // An empty or reversed range is not handed to the slider, which keeps its default one.
        if (max.end > max.start)
            rangeSlider.setRange (max.start, max.end);
        rangeSlider.setMinAndMaxValues (current.start, current.end, juce::dontSendNotification);
        shownMappings = p->getMappings().size();
    }

    rangeSlider.onDragStart = [this]
    { draggingRange = true; };
    // The thumbs' changes arrive asynchronously: the release takes the last one too.
    rangeSlider.onDragEnd = [this]
    {
        // Must run before the flag is cleared, because rangeChanged ignores anything outside a
        // drag.
        rangeChanged();
        draggingRange = false;
    };
    rangeSlider.onValueChange = [this]
    { rangeChanged(); };
    learnButton.onClick = [this]
    { learnSelected(); };

    addAndMakeVisible (rangeSlider);
    addAndMakeVisible (learnButton);
    addAndMakeVisible (monitor);
    addAndMakeVisible (mappingList);
    setSize (420, 400);
}

ParameterEditor::~ParameterEditor() = default;

void ParameterEditor::resized()
{
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, getWidth() / 2 - 8, 200);
    mappingList.setBounds (getWidth() / 2, 120, getWidth() / 2 - 8, 200);
}

std::pair<double, double> ParameterEditor::limitRangeProportions (double lower, double upper) noexcept
{
    // Keeps the lower end below the upper: 0.5 and 0.5 become 0.5 and 0.51, while 0 and 0.05
    // become 0 and 0.1. The lower limit of 0.99 leaves room for the 0.01 step, so the upper end
    // stays within 1.
    const auto p = juce::jlimit (0.0, 0.99, lower);
    auto q = juce::jlimit (0.1, 1.0, upper);
    if (p >= q)
        q = p + 0.01;
    return { p, q };
}

void ParameterEditor::rangeChanged()
{
    // Only the user's drag restricts the range; setting the thumbs from code does not.
    auto* p = param.get();
    if (p == nullptr || ! draggingRange)
        return;

    // Thumb positions are taken as proportions of the slider, limited, and then mapped onto the
    // parameter's maximum range. The range is set only if the two ends still differ as floats.
    const auto [lower, upper] = limitRangeProportions (rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()),
                                                       rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
    const auto max = p->getMaxRange();
    const auto from = max.convertFrom0to1 ((float) lower);
    const auto to = max.convertFrom0to1 ((float) upper);
    if (from < to)
        p->setRange (from, to);
    repaint();
}

void ParameterEditor::learnSelected()
{
    auto* p = param.get();
    const auto& message = monitor.selectedMessage;
    // Only note-ons and controllers can be learned; with nothing suitable picked in the monitor
    // the button does nothing.
    if (p == nullptr || ! (message.isNoteOn() || message.isController()))
        return;

    p->addMapping (MidiMapEntry (message, juce::String()));
    // Counted here so that the next timer tick does not take the new mapping for an outside
    // change.
    shownMappings = p->getMappings().size();
    mappingList.repaint();
}

void ParameterEditor::visibilityChanged()
{
    updateTimer();
}

void ParameterEditor::parentHierarchyChanged()
{
    updateTimer();
}

void ParameterEditor::updateTimer()
{
    runTimerWhileShowing (*this, *this, watchIntervalMs);
}

void ParameterEditor::timerCallback()
{
    auto* p = param.get();
    if (p == nullptr)
    {
        stopTimer();
        // The callback may delete this editor, and with it the member that holds the callback. It
        // is therefore moved to a local first, and no member is touched after the call.
        if (auto gone = std::move (onParameterGone))
            gone();
        return;
    }

    // Mappings added or removed elsewhere are noticed by their count alone.
    if (p->getMappings().size() != shownMappings)
    {
        shownMappings = p->getMappings().size();
        mappingList.repaint();
    }
    updateTimer();
}

//==============================================================================
void openParameterEditor (MidiParam& param)
{
    auto* editor = new ParameterEditor (&param);
    auto* window = new SettingsWindow ("Parameter", editor, 1.25f);
    // If the window has already been closed, the safe pointer gives null and the delete does
    // nothing.
    juce::Component::SafePointer<SettingsWindow> safeWindow (window);
    // The screen deletes itself with its window; a detached window goes on its own.
    editor->onParameterGone = [safeWindow]
    { delete safeWindow.getComponent(); };
    new Screen (window);
}
