#pragma once

#include "ui/effect_editors/FFTGraphView.h"
#include "ui/widgets/SyncRepaintComponent.h"

class FFTProcessor;

/** A spectrum on a translucent plate, repainted with the display: the view of an analyser that
    editors place above their controls. Message thread; the view renders on its own thread. */
class FFTScope : public SyncRepaintComponent
{
public:
    explicit FFTScope (FFTProcessor* analyser);
    ~FFTScope() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Only when the view's thread published a frame since the last repaint. */
    bool hasNewFrame() override;

    FFTGraphView view;

private:
    int framesShown = -1;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTScope)
};
