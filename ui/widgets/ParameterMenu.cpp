/*
 * Builds a parameter's popup menu and turns the id of the chosen item back into a call on the
 * parameter. The builders put the choice into the id itself, as a first id plus a scale mask, beat
 * mode or key index, and applySharedAction subtracts the same first id to recover it, so nothing
 * has to be remembered while the menu is open. handleParameterMenuResult keeps the "Mods" item to
 * itself because it needs the component the menu came from, and passes other ids on. A new id must
 * stay out of the quantisation and base key ranges, or it would be taken for one of those.
 */
#include "ui/widgets/ParameterMenu.h"

#include "parameters/MidiParam.h"
#include "parameters/ParameterNotices.h"
#include "ui/modulation/ModLinkViewer.h"
#include "ui/shell/AP_Layout.h"
#include "ui/widgets/CustomMenuItem.h"
#include "ui/widgets/ParameterEditor.h"
#include "ui/widgets/StyleSheet.h"

#include <cmath>

namespace
{
// One row of a quantisation menu. The mask is added to the menu's first id, so it must stay below
// 10000 to keep clear of the next range.
struct Scale
{
    const char* name;
    int mask;
};

// Twelve-bit masks in which bit n stands for the note n semitones above the base key. Major is
// 2741 = 1 + 4 + 16 + 32 + 128 + 512 + 2048, the semitones 0, 2, 4, 5, 7, 9 and 11.
constexpr Scale pitchScales[] = {
    { "none", 1 },
    { "semis", 4095 },
    { "major", 2741 },
    { "minor", 1453 },
    { "maj pent", 661 },
    { "min pent", 1193 },
    { "maj blue", 669 },
    { "min blue", 1257 },
    { "spanish", 1459 },
    { "gypsy", 2483 },
    { "mixolydian", 1717 },
    { "dorian", 1709 },
    { "phrygian", 1451 },
    { "locrian", 2773 },
    { "whole tone", 1365 },
    { "diminished", 2925 },
    { "half Dim", 1755 },
    { "Mel Minor Asc", 2733 },
};

// Here the mask field holds a plain mode number, not a set of bits.
constexpr Scale beatTypes[] = { { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 }, { "common", 5 }, { "all ints", 6 } };

// The position is the key number that setBaseKey receives, so the order matters.
constexpr const char* baseKeys[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

const juce::Colour baseKeyColour { 0xffadd8e6 };

// Null when the default look and feel is not a StyleSheet; callers that dereference the icon must
// check first.
std::unique_ptr<juce::DrawablePath> menuIcon (int index)
{
    if (auto* look = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return look->getIcon (index);
    return nullptr;
}

juce::String orInvalid (const juce::String& s)
{
    return s.isEmpty() ? juce::String ("invalid") : s;
}

// Read-outs for debugging. applySharedAction returns false for their ids, so a caller that wants
// the toggle to act handles debugToggleId itself.
void addDebugRows (juce::PopupMenu& menu, MidiParam& param)
{
    const auto vo = param.getValueObject();
    const auto current = param.getCurrentRange();
    const auto max = param.getMaxRange();
    menu.addItem (ParameterMenu::debugNameId, param.getName().substring (0, 10) + "(" + orInvalid (param.getIdentifier().toString()) + ")");
    menu.addItem (ParameterMenu::debugRangesId, "range: [" + juce::String (current.start) + " " + juce::String (current.end) + "] / ["
                                                    + juce::String (max.start) + " " + juce::String (max.end) + "]");
    menu.addItem (ParameterMenu::debugUnitsId, "units: " + param.getUnits());
    menu.addItem (ParameterMenu::debugSkewId, "skew: " + juce::String (param.getNormalisableRange().skew));
    menu.addItem (ParameterMenu::debugValueId, "val: " + juce::String (param.getRealValue()) + " Prop: " + juce::String (param.getNormalisedValue()));
    if (auto* master = param.getMasterParam())
        menu.addItem (ParameterMenu::debugMasterId, "master: " + orInvalid (master->getIdentifier().toString()));
    menu.addItem (ParameterMenu::debugToggleId, "DEBUG Param", true, vo != nullptr && vo->isDebug());
    menu.addSeparator();
}
} // namespace

namespace ParameterMenu
{
// 0.5 becomes 50000 + 100000 + 200000 = 350000. Digits past the fifth decimal are cut off, and a
// value below -1 would land under valueFirstId, among the other ids.
int valueItemId (double realValue) noexcept
{
    return (int) (realValue * 100000.0 + 100000.0) + valueFirstId;
}

// Undoes valueItemId to within its step of 0.00001: 350000 gives 150000 / 100000 - 1 = 0.5.
double valueOfItemId (int id) noexcept
{
    return (double) (id - valueFirstId) / 100000.0 - 1.0;
}

juce::PopupMenu buildLearnMenu (MidiParam& param)
{
    juce::PopupMenu learn;
    param.addLearnMenuItems (learn);
    learn.addSeparator();
    learn.addItem (midiMapId, "Midi Map");
    return learn;
}

// Fixed ids are matched first, then the ranges. Link and value ids fall through to false, which
// leaves them to the caller.
bool applySharedAction (int id, MidiParam& param)
{
    switch (id)
    {
        case MidiLearner::addMidiTriggerId:
        case MidiLearner::clearTriggersId:
        case MidiLearner::addKeyboardTriggerId:
            param.handleLearnMenuResult (id);
            return true;
        case invertId:
            param.setInverted (! param.isInverted());
            return true;
        case midiMapId:
            openParameterEditor (param);
            return true;
        default:
            break;
    }

    // 50003 sets beat mode 3, 42741 the pitch mask 2741 and 60005 the key 5. The upper bounds keep
    // value ids, from 200000 up, from being read as keys.
    if (id >= beatFirstId && id < baseKeyFirstId)
        param.setBeatQuantisation (id - beatFirstId);
    else if (id >= pitchFirstId && id < beatFirstId)
        param.setPitchQuantisation (id - pitchFirstId);
    else if (id >= baseKeyFirstId && id < baseKeyFirstId + 10000)
        param.setBaseKey ((id - baseKeyFirstId) % 12);
    else
        return false;
    return true;
}
} // namespace ParameterMenu

juce::PopupMenu buildQuantisationMenu (int current, bool pitch)
{
    juce::PopupMenu menu;
    if (pitch)
    {
        for (const auto& scale : pitchScales)
            menu.addItem (ParameterMenu::pitchFirstId + scale.mask, scale.name, true, current == scale.mask);
    }
    else
    {
        // An unset beat mode may be zero or negative, and both tick "none"; other rows need an
        // exact match.
        for (const auto& type : beatTypes)
            menu.addItem (ParameterMenu::beatFirstId + type.mask, type.name, true, type.mask == 0 ? current <= 0 : current == type.mask);
    }
    return menu;
}

juce::PopupMenu buildParameterMenu (MidiParam* param, bool debugRows)
{
    juce::PopupMenu menu;
    if (param == nullptr)
        return menu;

    const auto vo = param->getValueObject();

    if (debugRows)
        addDebugRows (menu, *param);

    menu.addSubMenu ("Learn", ParameterMenu::buildLearnMenu (*param), true, menuIcon (58));

    if (vo != nullptr)
    {
        // Each submenu appears only if its range mode is enabled, and the longer titles are used
        // only when both are there to tell apart.
        const auto& beat = vo->getRangeMode (ParameterValueObject::beatMode);
        const auto& pitch = vo->getRangeMode (ParameterValueObject::pitchMode);
        const bool hasBeat = beat.enabled != 0, hasPitch = pitch.enabled != 0;

        if (hasBeat)
            menu.addSubMenu (hasPitch ? "Beat Quantization" : "Quantization", buildQuantisationMenu (vo->getBeatQuantisation(), false), true, menuIcon (60));
        if (hasPitch)
        {
            menu.addSubMenu (hasBeat ? "Pitch Quantization" : "Quantization", buildQuantisationMenu (vo->getPitchQuantisation(), true), true, menuIcon (60));
            if (pitch.baseKeyMenu != 0)
            {
                juce::PopupMenu keys;
                // The hue moves by 0.02 per key, from 0 at C to 0.22 at B.
                for (int k = 0; k < 12; ++k)
                    keys.addColouredItem (ParameterMenu::baseKeyFirstId + k, baseKeys[k], baseKeyColour.withRotatedHue (0.02f * (float) k), true, pitch.baseKey == k);
                menu.addSubMenu ("Base Key", keys);
            }
        }
    }

    // The item's constructor is given a drawable, not a pointer, so an empty path stands in when
    // there is no icon.
    auto modsIcon = menuIcon (94);
    menu.addCustomItem (ParameterMenu::modsId, std::make_unique<CustomMenuItem> (modsIcon != nullptr ? *modsIcon : juce::DrawablePath(), "Mix Mods", false), nullptr, "Mods");

    if (param->getName().substring (0, 10).equalsIgnoreCase ("Crossfade"))
    {
        // Both branches use invertId, so the handler need not know which wording was shown.
        menu.addItem (ParameterMenu::invertId, "Hamster Style (inverted)", true, param->isInverted());
    }
    else
    {
        auto invertIcon = menuIcon (35);
        menu.addCustomItem (ParameterMenu::invertId, std::make_unique<CustomMenuItem> (invertIcon != nullptr ? *invertIcon : juce::DrawablePath(), "Invert", param->isInverted()), nullptr, "Invert");
    }
    return menu;
}

void handleParameterMenuResult (int id, MidiParam* param, juce::Component* origin)
{
    // A popup menu reports 0 when it is dismissed without a choice.
    if (id <= 0 || param == nullptr)
        return;

    if (id == ParameterMenu::modsId)
    {
        // The viewer needs the processor, which is reached through the layout enclosing origin.
        // Without an origin, a layout or a processor the choice does nothing.
        auto* layout = origin != nullptr ? origin->findParentComponentOfClass<AP_Layout>() : nullptr;
        if (layout != nullptr && layout->getProcessor() != nullptr)
        {
            const auto mouse = juce::Desktop::getMousePosition() - juce::Point<int> (10, 10);
            ModLinkViewer::open (*layout->getProcessor(), *param, origin, { mouse.x, mouse.y, 0, 0 }, false);
        }
        return;
    }

    ParameterMenu::applySharedAction (id, *param);
}
