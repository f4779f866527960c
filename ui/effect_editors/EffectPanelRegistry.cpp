#include "ui/effect_editors/EffectPanelRegistry.h"

#include "core/chain/GainProcessor.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/processor/EditorRegistry.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/ModulatedDelayEffect.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/Vocoder.h"
#include "effects/time/WaveGenProcessor.h"
#include "ui/effect_editors/AudioVisualUI.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/FlowFilterUI.h"
#include "ui/effect_editors/GainUI.h"
#include "ui/effect_editors/TransferCurve.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/shell/TamberloEditor.h"

namespace
{
constexpr int genericPanelSide = 150;

// An empty panel named after the processor, until the effect's own editor is written.
juce::Component* makePlaceholderPanel (InternalPlugin& processor, int width, int height)
{
    auto* panel = new juce::Component (processor.getName());
    panel->setSize (width, height);
    return panel;
}

template <typename Processor>
void registerPlaceholder (int width, int height)
{
    EditorRegistry::registerPanel<Processor> ([width, height] (Processor& p)
                                              { return makePlaceholderPanel (p, width, height); });
}
} // namespace

void registerEffectPanels()
{
    EditorRegistry::setGenericPanel ([] (InternalPlugin& p)
                                     { return makePlaceholderPanel (p, genericPanelSide, genericPanelSide); });

    EditorRegistry::registerPanel<GainProcessor> ([] (GainProcessor& p)
                                                  { return new GainUI (p); });
    EditorRegistry::registerPanel<FlowFilterProcessor> ([] (FlowFilterProcessor& p)
                                                        { return new FlowFilterUI (p); });
    EditorRegistry::registerPanel<FlowFilterProcessor> ([] (FlowFilterProcessor& p)
                                                        { return new FilterGraph (p); },
                                                        "graph");
    EditorRegistry::registerPanel<WaveGenProcessor> ([] (WaveGenProcessor& p)
                                                     {
                                                         auto* graph = new WaveGeneratorGraph (p.getGenerator());
                                                         graph->xParam = &p.freqParam;
                                                         graph->yParam = &p.ampParam;
                                                         graph->queue = p.getDisplayQueue();
                                                         return graph; },
                                                     "graph");
    EditorRegistry::registerPanel<CompressorProcessor> ([] (CompressorProcessor& p)
                                                        {
                                                            auto* view = new TransferCurve (&p);
                                                            view->setSize (100, 100);
                                                            return view; },
                                                        CompressorProcessor::transferCurvePart);
    EditorRegistry::registerPanel<AudioVisualAP> ([] (AudioVisualAP& p)
                                                  { return new AudioVisualUI (&p); });
    EditorRegistry::registerPanel<TamberloProcessor> ([] (TamberloProcessor& p)
                                                      { return new TamberloEditor (p); });

    registerPlaceholder<MBandCompressorProcessor> (400, 200);
    registerPlaceholder<ZestoraProcessor> (670, 280);
    registerPlaceholder<FlangerProcessor> (600, 300);
    registerPlaceholder<ModulatedDelayEffect> (600, 300);
    registerPlaceholder<ReverbProcessor> (400, 200);
    registerPlaceholder<StereoizerProcessor> (400, 300);
    registerPlaceholder<TremoloProcessor> (600, 300);
    registerPlaceholder<Vocoder> (600, 250);
}
