/*
 * Prepares a step sequencer to record the parameter the user touches. armTouchRecording makes sure
 * the work happens on the message thread, and armNow finds the sequencer, sets it up and makes
 * sure of one full-depth link.
 */
#include "core/processor/TouchRecording.h"

#include "core/processor/InternalPlugin.h"
#include "parameters/SeqMod.h"

namespace
{
void armNow (InternalPlugin& processor, int parameterIndex)
{
    auto* param = processor.getParamIfExists (parameterIndex);
    // An unknown index and meta parameters are ignored.
    if (param == nullptr || param->isMetaParameter())
        return;

    auto* sequencer = dynamic_cast<SeqMod*> (processor.findOrCreateModulator (AutoMod::sequencer, param).get());
    if (sequencer == nullptr)
        return;

    sequencer->lengthParam.setRealValue (processor.getTouchRecordRate().getRealValue());
    sequencer->syncParam.setRealValue (processor.getTouchRecordOption().getRealValue());
    sequencer->setRecordTarget (param);

    const auto store = param->getValueObject();
    const auto links = sequencer->getLinks();
    for (int i = 0; i < links.size(); ++i)
    {
        // Links are matched by the value object, not the parameter's address, so another parameter
        // sharing that object counts as linked. Such a link is set to depth 1 instead of a second
        // one being added.
        if (auto* linked = links.getReference (i).target.get(); linked != nullptr && linked->getValueObject() == store)
        {
            if (links.getReference (i).depth != 1.0f)
                sequencer->setLinkDepth (i, 1.0f);
            return;
        }
    }
    sequencer->addLink (param, 1.0f);
}
} // namespace

void armTouchRecording (InternalPlugin& processor, int parameterIndex)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        armNow (processor, parameterIndex);
        return;
    }

    juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (&processor), parameterIndex]
                                     {
                                         if (auto* p = weak.get())
                                             armNow (*p, parameterIndex); });
}
