#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

/** The right-click menu of every parameter control and the ids that tie its builders to its
    handlers. Message thread only. */
namespace ParameterMenu
{
enum Ids
{
    modsId = 11,
    invertId = 12,
    midiMapId = 13,
    debugNameId = 1111,
    debugRangesId = 1112,
    debugUnitsId = 1113,
    debugSkewId = 1114,
    debugValueId = 1115,
    debugMasterId = 1117,
    debugToggleId = 1120,
    linkFirstId = 30000,
    linkLastId = 39999,
    pitchFirstId = 40000,
    beatFirstId = 50000,
    baseKeyFirstId = 60000,
    valueFirstId = 200000
};

/** A value menu item's id: trunc (value x 100000 + 100000) + 200000. */
int valueItemId (double realValue) noexcept;
/** The real value of a value menu item's id (any id from 200000 up). */
double valueOfItemId (int id) noexcept;

/** The "Learn" submenu: the learner's rows, then "Midi Map" (13), which opens the MIDI map
    editor. */
juce::PopupMenu buildLearnMenu (MidiParam& param);

/** Learns a MIDI message, learns a key or clears, sets a quantisation or base key, toggles the
    inversion or opens the MIDI map editor: what every control's menu does alike. False for an
    id that is none of these. */
bool applySharedAction (int id, MidiParam& param);
} // namespace ParameterMenu

juce::PopupMenu buildParameterMenu (MidiParam* param, bool debugRows);
juce::PopupMenu buildQuantisationMenu (int current, bool pitch);

/** The handler of a menu that a component other than a slider showed for a parameter. */
void handleParameterMenuResult (int id, MidiParam* param, juce::Component* origin);
