/*
 * Keeps an ordered list of parameter pointers and lets one list show another's parameters by
 * sharing their value objects. Entries come from the owner or are placeholders, which a second,
 * owning array frees. The index ties it all together: groups are index ranges, menu ids are an
 * index plus a fixed base, and loading and saving walk in index order. Where another thread walks
 * the list under a lock, growForMirroring has to run before mirrorParams, which then finds enough
 * entries and adds none without the lock.
 */
#include "parameters/ObjectWithParamArray.h"

namespace
{
constexpr float groupSaturation = 0.5f;
constexpr float hueStepPerGroup = 0.1f;
constexpr int menuTextColourId = 10006;
} // namespace

ObjectWithParamArray::ObjectWithParamArray() = default;

ObjectWithParamArray::~ObjectWithParamArray()
{
    // Emptied before the placeholders are destroyed, so the list never points at deleted entries.
    parameters.clear();
    groups.clear();
}

int ObjectWithParamArray::getNumParams() const
{
    return parameters.size();
}

ParameterValueObject::Ptr ObjectWithParamArray::getParamValueObject (int index) const
{
    if (auto* p = getParamIfExists (index))
        return p->getValueObject();
    return nullptr;
}

void ObjectWithParamArray::addParam (MidiParam* param)
{
    if (param != nullptr)
        parameters.add (param);
}

void ObjectWithParamArray::addParamsUnder (const juce::CriticalSection& listLock, const juce::Array<MidiParam*>& made)
{
    if (made.isEmpty())
        return;

    const juce::ScopedLock sl (listLock);
    for (auto* p : made)
        addParam (p);
}

MidiParam* ObjectWithParamArray::makePlaceholder (const juce::String& numberedName)
{
    auto* p = new MidiParam (numberedName, juce::NormalisableRange<float> (0.0f, 1.0f));
    // The display name and identifier keep the number; the name is left empty.
    p->setName ({}, false);
    return p;
}

MidiParam* ObjectWithParamArray::createPlaceholder (const juce::String& numberedName)
{
    auto* p = placeholders.add (makePlaceholder (numberedName));
    // Held twice: placeholders owns it, while parameters gives it its index. clearParams drops
    // only the index.
    parameters.add (p);
    return p;
}

// Counts from 1, so index 0 becomes "Parameter1".
juce::String ObjectWithParamArray::mirrorPlaceholderName (int index)
{
    return "Parameter" + juce::String (index + 1);
}

void ObjectWithParamArray::growForMirroring (const ObjectWithParamArray& source, const juce::CriticalSection& listLock)
{
    juce::Array<MidiParam*> made;
    // n is the index each new entry will get, as parameters itself does not grow until the end: 2
    // entries against a source of 5 make Parameter3 to Parameter5.
    for (int n = parameters.size(); n < source.getNumParams(); ++n)
        made.add (placeholders.add (makePlaceholder (mirrorPlaceholderName (n))));
    addParamsUnder (listLock, made);
}

MidiParam* ObjectWithParamArray::getParam (int index)
{
    if (index < 0)
        return nullptr;

    // Asking an empty list for index 2 adds Parameter0, Parameter1 and Parameter2, so the
    // unchecked read below is in range.
    while (parameters.size() <= index)
        createPlaceholder ("Parameter" + juce::String (parameters.size()));

    return parameters.getUnchecked (index);
}

MidiParam* ObjectWithParamArray::getParamIfExists (int index) const
{
    // The array's operator[] checks the range and gives null for a negative or too large index.
    return parameters[index];
}

int ObjectWithParamArray::indexOfParam (const MidiParam* param) const
{
    return parameters.indexOf (const_cast<MidiParam*> (param));
}

void ObjectWithParamArray::addParamGroup (int firstIndex, int lastIndex, const juce::String& name)
{
    groups.add ({ firstIndex, lastIndex, name });
}

juce::String ObjectWithParamArray::getGroupName (int index) const
{
    // Searched from the newest, so a later group overrides an earlier one: with 0 to 9 added first
    // and 3 to 5 second, index 4 gets the second name and index 7 the first.
    for (int i = groups.size(); --i >= 0;)
    {
        const auto& g = groups.getReference (i);
        if (g.first <= index && index <= g.last)
            return g.name;
    }
    return {};
}

void ObjectWithParamArray::resetParam (MidiParam& param)
{
    // The store is replaced, not cleared, because other parameters may still share the old one and
    // must keep their value.
    param.setValueObject (new ParameterValueObject());
    param.setActive (false);
    param.setName ({}, false);
    param.sendChangeMessage();
}

void ObjectWithParamArray::mirrorParams (ObjectWithParamArray* source)
{
    if (source == nullptr)
    {
        for (auto* p : parameters)
            resetParam (*p);
        return;
    }

    while (parameters.size() < source->getNumParams())
        createPlaceholder (mirrorPlaceholderName (parameters.size()));

    // The processor's own on/off switch stays with the slot.
    int j = 0;
    for (int i = 0; i < source->getNumParams(); ++i)
    {
        auto* sourceParam = source->getParamIfExists (i);
        if (sourceParam == nullptr || sourceParam->getName() == "Enabled")
            continue;

        // j falls behind i by one for each entry skipped, so it stays within the size reached
        // above. With "Enabled" at index 0 of a source of 5, source entries 1 to 4 land in 0 to 3
        // and entry 4 is left for the loop below.
        parameters.getUnchecked (j++)->copyFrom (sourceParam, true);
    }

    // Every skipped entry leaves one more at the end unfilled: it would go on sharing the
    // store of whatever the list showed before, so it gets one of its own.
    for (; j < parameters.size(); ++j)
        resetParam (*parameters.getUnchecked (j));
}

void ObjectWithParamArray::forEachParam (void (MidiParam::*operation) (juce::ValueTree), const juce::ValueTree& tree)
{
    // In index order, every parameter given the same tree.
    for (int i = 0; i < parameters.size(); ++i)
        (parameters.getUnchecked (i)->*operation) (tree);
}

void ObjectWithParamArray::loadParams (juce::ValueTree tree) { forEachParam (&MidiParam::loadState, tree); }
void ObjectWithParamArray::saveParams (juce::ValueTree tree) { forEachParam (&MidiParam::saveState, tree); }
void ObjectWithParamArray::loadMappingStates (juce::ValueTree tree) { forEachParam (&MidiParam::loadMappingState, tree); }
void ObjectWithParamArray::saveMappingStates (juce::ValueTree tree) { forEachParam (&MidiParam::saveMappingState, tree); }

juce::PopupMenu ObjectWithParamArray::buildParamMenu (ObjectWithParamArray* list, MidiParam* selected)
{
    juce::PopupMenu menu;
    if (list == nullptr)
        return menu;

    auto* processorList = findProcessorListBehind (list);
    const auto baseColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (menuTextColourId);
    juce::String lastHeader;
    int headerCount = 0;

    for (int i = 0; i < list->getNumParams(); ++i)
    {
        auto* p = list->getParamIfExists (i);
        if (p == nullptr)
            continue;

        // Compares stores, not parameters, so an entry is also ticked when the selected parameter
        // belongs to another list that mirrors it.
        const bool ticked = selected != nullptr && p->getValueObject() == selected->getValueObject();
        // Built from the list index, not the menu position, so skipped entries leave gaps and
        // index 7 is 30007 whatever comes before it.
        const int id = paramMenuFirstId + i;

        if (processorList != nullptr)
        {
            if (p->getName().isEmpty())
                continue;

            const auto group = processorList->getGroupName (i);
            if (group.isEmpty())
            {
                // lastHeader stays as it is, so a group that carries on after an ungrouped entry
                // gets no second header.
                menu.addItem (id, p->getName(), true, ticked);
                continue;
            }

            // A header each time the group changes, so a split group gets two.
            if (group != lastHeader)
            {
                menu.addSectionHeader (group);
                lastHeader = group;
                ++headerCount;
            }

            // The hue turns a tenth of the circle per header shown: 0.1 for the first group, 0.2
            // for the second, and back to the base hue at the tenth.
            const auto colour = baseColour.withSaturation (groupSaturation).withRotatedHue ((float) headerCount * hueStepPerGroup);
            menu.addColouredItem (id, p->getName(), colour, true, ticked);
        }
        else
        {
            // A list that is not a processor gets plain items, without headers or colours, even if
            // it has groups of its own.
            const auto text = p->getName (1024);
            if (text.isNotEmpty())
                menu.addItem (id, text, true, ticked);
        }
    }

    return menu;
}
