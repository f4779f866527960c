/*
 * Keeps a box's text and popup menu in step with the presets or programs of its target and applies
 * the item the user picks. Change notices and clicks lead to buildMenu, which finds the target
 * afresh and fills text, menu and itemNames by one of two routes, depending on whether the target
 * is an InternalPlugin. Item ids start at 1 and equal the position in itemNames plus one, so menu
 * and itemNames must be filled together. handleMenuResult looks the target up again when the
 * choice arrives, then loads by name or switches by number.
 */
#include "ui/widgets/PresetsComboBox.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/widgets/BW_IconComboBox.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
constexpr int textColourId = 10006;
constexpr int packIconIndex = 46;
const juce::Colour itemColour { 0xffadd8e6 };
// Row 50 is turned by a tenth of the colour circle. Presets count by pack, so one pack shares a
// colour; programs count singly.
constexpr float hueStepPerRow = 1.0f / 500.0f;
const juce::String emptyText { " presets " };

juce::Colour rowColour (int index)
{
    return itemColour.withRotatedHue ((float) index * hueStepPerRow);
}
} // namespace

PresetsComboBox::PresetsComboBox (InternalPlugin* p)
    : processor (p)
{
    if (processor != nullptr)
    {
        processor->addListener (this);
        processor->addChangeListener (this);
    }
    buildMenu();
}

// Listens to the slot alone, not to the processor inside it. Changes that the slot does not
// announce are picked up when a click rebuilds the menu.
PresetsComboBox::PresetsComboBox (PluginReferencer* s)
    : slot (s)
{
    if (slot != nullptr)
        slot->addChangeListener (this);
    buildMenu();
}

// Listeners go first so that none can post another rebuild after the pending one is cancelled.
PresetsComboBox::~PresetsComboBox()
{
    if (processor != nullptr)
    {
        processor->removeChangeListener (this);
        processor->removeListener (this);
    }
    if (slot != nullptr)
        slot->removeChangeListener (this);
    rebuild.cancelPendingUpdate();
    slot = nullptr;
}

// Null when the slot holds no effect. The result can change with the slot's content, so it is
// fetched for each use rather than stored.
juce::AudioProcessor* PresetsComboBox::getTarget() const
{
    if (processor != nullptr)
        return processor;
    if (slot != nullptr)
        if (auto* effect = slot->getEffect())
            return effect->getProcessor();
    return nullptr;
}

void PresetsComboBox::buildMenu()
{
    if (! isReadyToPaint())
        return;

    auto* target = getTarget();
    if (target == nullptr)
    {
        setEnabled (false);
        return;
    }
    // An InternalPlugin hosted in a slot takes this route too and lists presets, not programs.
    if (auto* own = dynamic_cast<InternalPlugin*> (target))
        buildPresetMenu (*own);
    else
        buildProgramMenu (*target);
}

void PresetsComboBox::buildPresetMenu (InternalPlugin& target)
{
    // Asterisks mark a state that differs from the session's. paint looks for the leading one to
    // change the text colour.
    auto name = target.getLoadedPresetName();
    if (! target.getStateTree().isEquivalentTo (target.getSessionStateTree()))
        name = "*" + name + "*";

    text = name;
    menu.clear();
    itemNames.clear();
    setEnabled (true);

    const InternalPlugin::PresetListTryLock lock (target);
    // The text is already set, but the menu has been cleared and stays empty until a later build
    // gets the lock.
    if (! lock.isLocked())
        return;

    if (sharedData->showDebug.load())
        text += " - " + target.getPresetMeta().getProperty ("product_version").toString();

    // The added empty name collects presets without a pack. If it is the only entry there are no
    // named packs, and the menu is left empty.
    auto packs = target.getPacks();
    packs.add ({});
    if (packs.size() == 1)
        return;

    // Every name the list lacks goes in, and the list is sorted, before the first item is made:
    // the items then name the presets they stand for.
    juce::Array<juce::StringArray> presetsOfPack;
    juce::StringArray missing;
    {
        const auto names = target.getPresetNames();
        for (const auto& pack : packs)
        {
            presetsOfPack.add (target.getPresetNamesInPack (pack));
            for (const auto& n : presetsOfPack.getReference (presetsOfPack.size() - 1))
                if (names.indexOf (n, true) < 0)
                    missing.add (n);
        }
    }
    if (! missing.isEmpty())
        target.addMissingPresetNames (missing);

    // Fetched again because adding names may have moved the positions. A text with asterisks or
    // the debug suffix normally matches no name, so current is -1 and no row is ticked.
    const auto names = target.getPresetNames();
    const auto current = names.indexOf (text, false);
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    for (int p = 0; p < packs.size(); ++p)
    {
        juce::PopupMenu sub;
        for (const auto& n : presetsOfPack[p])
        {
            const auto w = names.indexOf (n, true);
            if (w < 0)
                continue;
            // Added before the id is taken, so the id is the new size. Numbering runs on across
            // packs: after a first pack of three, the next pack starts at 4.
            itemNames.add (n);
            sub.addColouredItem (itemNames.size(), n, rowColour (p), true, w == current);
        }
        if (sub.getNumItems() == 0)
            continue;

        std::unique_ptr<juce::Drawable> icon;
        // addSubMenu takes ownership of its icon, hence a copy per pack.
        if (sheet != nullptr)
            icon = sheet->icons[(size_t) packIconIndex].createCopy();
        menu.addSubMenu (packs[p].isEmpty() ? juce::String ("No Pack") : packs[p], sub, true, std::move (icon));
    }
    repaint();
}

void PresetsComboBox::buildProgramMenu (juce::AudioProcessor& target)
{
    const auto currentProgram = target.getCurrentProgram();
    const auto programName = target.getProgramName (currentProgram);
    // A hosted VST3 plug-in without a program list reports none, yet plays its current one.
    const auto numPrograms = juce::jmax (1, target.getNumPrograms());
    // An empty program name matches the empty text of a box not yet built: the count tells.
    if (text == programName && itemNames.size() == numPrograms)
        return;

    text = programName;
    menu.clear();
    itemNames.clear();
    setEnabled (true);
    for (int i = 0; i < numPrograms; ++i)
    {
        // Only the row gets the substitute name; text keeps the empty one, which the comparison
        // above relies on.
        auto n = target.getProgramName (i);
        if (n.isEmpty())
            n = "program";
        itemNames.add (n);
        menu.addColouredItem (i + 1, n, rowColour (i), true, i == currentProgram);
    }
    repaint();
}

void PresetsComboBox::handleMenuResult (int result)
{
    if (result < 1)
        return;
    if (auto* target = getTarget())
    {
        if (auto* own = dynamic_cast<InternalPlugin*> (target))
        {
            // The name, not a position in the preset list, decides what is loaded: item 4 loads
            // itemNames[3].
            if (juce::isPositiveAndBelow (result - 1, itemNames.size()))
                own->loadPresetByName (itemNames[result - 1]);
        }
        else if (juce::isPositiveAndBelow (result - 1, juce::jmax (1, target->getNumPrograms())))
        {
            // The limit is at least 1, as in buildProgramMenu, so the single row of a plug-in that
            // reports no programs selects program 0.
            target->setCurrentProgram (result - 1);
        }
    }
    repaint();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // Triggers that arrive before the message thread gets to them merge into one rebuild.
    rebuild.triggerAsyncUpdate();
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    buildMenu();
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    // Rebuilt before showing, so that the popup reflects the target at the time of the click.
    buildMenu();

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (juce::jlimit (minimumItemHeight, maximumItemHeight, getHeight()));

    // The menu outlives this call, and the box may be deleted while it is open; the safe pointer
    // is then null and the choice is dropped.
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<PresetsComboBox> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result); });
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    drawChoiceBackground (g, *this);

    const auto colour = findColour (textColourId);
    g.setFont (juce::Font (12.0f).withExtraKerningFactor (0.075f));
    g.setColour (colour);

    auto shown = emptyText;
    // A box bound to a slot keeps the placeholder; only one bound to a processor draws its text.
    if (processor != nullptr)
    {
        if (text.isEmpty())
            text = emptyText;
        shown = text;
        if (text.startsWith ("*"))
            g.setColour (colour.withRotatedHue (0.1f));
    }
    g.drawText (shown, juce::Rectangle<int> (4, 3, getWidth() - 8, getHeight() - 6), juce::Justification::centred, true);

    // The arrow sits in a square at the right end. At 100 by 20, s is 20 and left is 80, giving a
    // tip at (90, 13) below a base from (86, 9) to (94, 9).
    const auto s = (float) juce::jmin (getWidth(), getHeight());
    const auto left = (float) getWidth() - s;
    juce::Path triangle;
    triangle.addTriangle (left + 0.5f * s, 0.65f * s, left + 0.7f * s, 0.45f * s, left + 0.3f * s, 0.45f * s);
    g.setColour (colour.withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (triangle);
}

void PresetsComboBox::resized()
{
    // setSize calls resized again, but the halved height no longer passes the test: 40 by 30
    // becomes 40 by 20 and stops there.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), getWidth() / 2);
}
