#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

class InternalPlugin;

/** The processor's content under the editor's top bar. Controls inside it reach their
    processor through it (findParentComponentOfClass), for the modulators linked to their
    parameters. This holds the content and the processor; the bar's own controls are added
    on top of it.
*/
class AP_Layout : public ColorShiftingComponent
{
public:
    /** Takes ownership of the content; the processor is held by plain pointer. */
    AP_Layout (juce::Component* content, InternalPlugin* processor);
    ~AP_Layout() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }
    juce::Component* getContent() const noexcept { return content.get(); }

    void resized() override;

private:
    InternalPlugin* processor;
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
