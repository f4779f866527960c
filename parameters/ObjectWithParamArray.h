#pragma once

#include "parameters/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The parameter list of a processor, an effect slot or a chain.

    Parameters are addressed by their index, so the order in which the owner adds them fixes
    each index, the host's parameter index and the order of saving. The list does not own the
    parameters its owner adds (they are the owner's members); the placeholder parameters it
    creates itself (getParam, mirrorParams) are its own and go with it. It also names runs of
    indexes as groups and builds the menu in which a control picks the parameter it follows.

    The arrays are not locked: they change only while the owner is built or, for an effect
    slot, on the message thread. An effect slot's audio thread walks the list under the slot
    lock, so a slot adds entries with addParamsUnder or growForMirroring, which make the
    parameters first and hold the lock only while they join the list.
*/
class ObjectWithParamArray
{
public:
    static constexpr int paramMenuFirstId = 30000;

    ObjectWithParamArray();
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() const;
    /** The value object of the parameter at the index; null out of range. */
    virtual ParameterValueObject::Ptr getParamValueObject (int index) const;

    /** Appends one of the owner's parameters; nothing for null. */
    void addParam (MidiParam* param);
    /** Appends parameters made beforehand, holding the lock only while they join the list;
        the caller keeps owning them. */
    void addParamsUnder (const juce::CriticalSection& listLock, const juce::Array<MidiParam*>& made);
    /** Adds the placeholders that mirroring the source would add (see mirrorParams), made
        before the lock is taken; mirrorParams then only shares value objects. */
    void growForMirroring (const ObjectWithParamArray& source, const juce::CriticalSection& listLock);
    /** Forgets every parameter the owner added (placeholders of the list itself stay owned). */
    void clearParams() { parameters.clear(); }

    /** The parameter at the index, creating numbered placeholders up to it when the list is
        shorter; null for a negative index. */
    MidiParam* getParam (int index);
    /** The parameter at the index without creating any; null out of range. */
    MidiParam* getParamIfExists (int index) const;
    int indexOfParam (const MidiParam* param) const;

    void addParamGroup (int firstIndex, int lastIndex, const juce::String& name);
    /** The name of the last group added that holds the index; empty when none does. */
    juce::String getGroupName (int index) const;

    /** Makes this list show the parameters of another one (an effect slot showing the
        processor it holds), sharing their value objects, all but the source's "Enabled";
        the entries left over get neutral stores of their own; a null source resets every one. */
    void mirrorParams (ObjectWithParamArray* source);

    void loadParams (juce::ValueTree tree);
    void saveParams (juce::ValueTree tree);
    void loadMappingStates (juce::ValueTree tree);
    void saveMappingStates (juce::ValueTree tree);

    /** The menu in which a control picks a parameter of the list; item ids are
        paramMenuFirstId + index, and the selected parameter's value object is ticked. */
    static juce::PopupMenu buildParamMenu (ObjectWithParamArray* list, MidiParam* selected);

    /** The parameter list of the program's own processor behind a list: the list itself
        when it is a processor; null otherwise. */
    static ObjectWithParamArray* findProcessorListBehind (ObjectWithParamArray* list);

private:
    struct Group
    {
        int first = 0, last = 0;
        juce::String name;
    };

    MidiParam* createPlaceholder (const juce::String& numberedName);
    static MidiParam* makePlaceholder (const juce::String& numberedName);
    static juce::String mirrorPlaceholderName (int index);
    static void resetParam (MidiParam& param);
    void forEachParam (void (MidiParam::*operation) (juce::ValueTree), const juce::ValueTree& tree);

    juce::Array<Group> groups;
    juce::Array<MidiParam*> parameters;
    juce::OwnedArray<MidiParam> placeholders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObjectWithParamArray)
};
