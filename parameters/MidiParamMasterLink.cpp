// The parts of the parameter code that walk the processors: the registry of the shared data
// for master links, and the processor behind a parameter list for its menu.
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"

namespace
{
// Calls visit for every parameter of every registered master processor, under the registry
// lock, until it returns true; creates no parameter.
template <typename Visitor>
bool visitMasterParams (Visitor&& visit)
{
    const auto shared = MySharedData::getExisting();
    if (shared == nullptr)
        return false;

    const juce::ScopedLock sl (shared->getRegistryLock());

    for (auto* processor : shared->getRegisteredProcessors())
    {
        if (processor == nullptr || ! processor->isMasterProcessor())
            continue;

        const ObjectWithParamArray& list = *processor;
        for (int i = 0; i < list.getNumParams(); ++i)
            if (auto* p = list.getParamIfExists (i))
                if (visit (*p))
                    return true;
    }

    return false;
}
} // namespace

bool MidiParam::isMasterParam() const
{
    return visitMasterParams ([this] (MidiParam& p)
                              { return &p == this; });
}

void MidiParam::updateMasterLink()
{
    if (isMasterParam())
    {
        // A master parameter keeps a link to a parameter that shares its value, and seeks none.
        auto* linked = masterLink.get();
        if (linked == nullptr || linked->getValueObject().get() != valueObject.load())
            masterLink = nullptr;
        return;
    }

    masterLink = nullptr;

    const auto* store = valueObject.load();
    if (store == nullptr)
        return;

    visitMasterParams ([this, store] (MidiParam& p)
                       {
                           if (&p == this || p.getValueObject().get() != store)
                               return false;
                           masterLink = &p;
                           return true; });
}

ObjectWithParamArray* ObjectWithParamArray::findProcessorListBehind (ObjectWithParamArray* list)
{
    return dynamic_cast<InternalPlugin*> (list) != nullptr ? list : nullptr;
}
