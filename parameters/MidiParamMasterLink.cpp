// The parts of the parameter code that reach the processors: the master processors' parameters
// for master links, and the processor behind a parameter list for its menu.
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "parameters/ParameterHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
bool visitMasterParams (const std::function<bool (MidiParam&)>& visit)
{
    const auto source = ParameterHost::find();
    return source != nullptr && source->visitMasterParams (visit);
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
    // The program's processors are the only parameter lists that are audio processors.
    return dynamic_cast<juce::AudioProcessor*> (list) != nullptr ? list : nullptr;
}
