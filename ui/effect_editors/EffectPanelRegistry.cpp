/*
 * Ties processor types to the components that edit them, so that code asking for a panel need not
 * know the editor classes. One call to registerEffectPanels hands EditorRegistry a generic
 * fallback and then a factory per processor type, some with a part name for a smaller view of the
 * same processor. Nothing is built at that point: a factory allocates its component when it is
 * called, from the processor passed to it. Sizes are set here for some panels and otherwise left
 * to the editor's constructor.
 */
#include "ui/effect_editors/EffectPanelRegistry.h"

#include "core/chain/GainProcessor.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/processor/EditorRegistry.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/ModulatedDelayEffect.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/Vocoder.h"
#include "effects/time/WaveGenProcessor.h"
#include "ui/effect_editors/AmbivoEditor.h"
#include "ui/effect_editors/AudioVisualUI.h"
#include "ui/effect_editors/BitCrusherUI.h"
#include "ui/effect_editors/ChorusUI.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/DelayUI.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/effect_editors/EnvFollowerUI.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/FlangerUI.h"
#include "ui/effect_editors/FlowFilterUI.h"
#include "ui/effect_editors/FIRImpulseFilterUI.h"
#include "ui/effect_editors/GaterMachineUI.h"
#include "ui/effect_editors/GlitchMachineUI.h"
#include "ui/effect_editors/HollowmarkUI.h"
#include "ui/effect_editors/GainUI.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include "ui/effect_editors/MBandCompressorUI.h"
#include "ui/effect_editors/MultiBandEQ_UI.h"
#include "ui/effect_editors/OverdriveUI.h"
#include "ui/effect_editors/SculptaneUI.h"
#include "ui/effect_editors/Reverb_Editor.h"
#include "ui/effect_editors/RingModUI.h"
#include "ui/effect_editors/StereoizerUI.h"
#include "ui/effect_editors/StutterUI.h"
#include "ui/effect_editors/TransferCurve.h"
#include "ui/effect_editors/TremoloUI.h"
#include "ui/effect_editors/VibratoUI.h"
#include "ui/effect_editors/VocoderUI.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/effect_editors/ZestoraProcessorUI.h"
#include "ui/shell/TamberloEditor.h"

namespace
{
constexpr int genericPanelSide = 150;

// An empty panel named after the processor, until the effect's own editor is written.
juce::Component* makePlaceholderPanel (InternalPlugin& processor, int width, int height)
{
    // A new JUCE component is 0 by 0 and would show nothing, so it is sized before it is returned.
    // The pointer is not kept here, and the receiver has to delete the panel.
    auto* panel = new juce::Component (processor.getName());
    panel->setSize (width, height);
    return panel;
}

} // namespace

// A new effect needs three things here: its processor header, its editor header and an entry
// below. The full editor type is required because the factory's pointer is converted to a
// juce::Component pointer.
void registerEffectPanels()
{
    // The fallback takes the base type InternalPlugin, so it can serve a processor of any kind; it
    // uses nothing but the name and gives a square of 150 by 150.
    EditorRegistry::setGenericPanel ([] (InternalPlugin& p)
                                     { return makePlaceholderPanel (p, genericPanelSide, genericPanelSide); });

    // The processor type stands twice in each entry, as the template argument and as the lambda's
    // parameter. Change both together when an entry is copied for another effect.
    EditorRegistry::registerPanel<GainProcessor> ([] (GainProcessor& p)
                                                  { return new GainUI (p); });
    EditorRegistry::registerPanel<FlowFilterProcessor> ([] (FlowFilterProcessor& p)
                                                        { return new FlowFilterUI (p); });
    // A second entry for the same processor, told apart from the full panel by its part name.
    // DelayUI uses this graph class for its taps too, but there it also shows the mode box, turns
    // on hover fading and binds the delay's parameters; here the graph stays as its constructor
    // leaves it.
    EditorRegistry::registerPanel<FlowFilterProcessor> ([] (FlowFilterProcessor& p)
                                                        { return new FilterGraph (p); },
                                                        "graph");
    // Calls makeLfoGraph and not takeLfoGraph, because the latter asks the processor for its
    // graph, and that request can lead back to this entry. The shared helper also gives both
    // routes the same bindings for frequency, amplitude and display queue.
    EditorRegistry::registerPanel<WaveGenProcessor> ([] (WaveGenProcessor& p)
                                                     { return EffectPanelParts::makeLfoGraph (p); },
                                                     "graph");
    EditorRegistry::registerPanel<CompressorProcessor> ([] (CompressorProcessor& p)
                                                        { return new CompressorUI (&p); });
    // The part name is a constant of the processor, so whoever asks for the curve can use the same
    // symbol instead of repeating a string, as the "graph" parts do.
    EditorRegistry::registerPanel<CompressorProcessor> ([] (CompressorProcessor& p)
                                                        {
                                                            auto* view = new TransferCurve (&p);
                                                            // Gives the curve a starting size, which the owner
                                                            // can replace with its own layout.
                                                            view->setSize (100, 100);
                                                            return view; },
                                                        CompressorProcessor::transferCurvePart);
    EditorRegistry::registerPanel<AudioVisualAP> ([] (AudioVisualAP& p)
                                                  { return new AudioVisualUI (&p); });
    // The instrument's editor goes through the same registry as the effects, though its header
    // lives with the shell.
    EditorRegistry::registerPanel<TamberloProcessor> ([] (TamberloProcessor& p)
                                                      { return new TamberloEditor (&p); });

    EditorRegistry::registerPanel<MBandCompressorProcessor> ([] (MBandCompressorProcessor& p)
                                                             {
                                                                 auto* panel = new MBandCompressorUI (&p);
                                                                 // The size is set after construction, so the resized
                                                                 // call it causes reaches a completely built panel.
                                                                 // JUCE skips that call when the size is already 400
                                                                 // by 200.
                                                                 panel->setSize (400, 200);
                                                                 return panel; });
    EditorRegistry::registerPanel<EnvFollowerProcessor> ([] (EnvFollowerProcessor& p)
                                                         {
                                                             auto* panel = new EnvFollowerUI (&p);
                                                             panel->setSize (400, 200);
                                                             return panel; });
    EditorRegistry::registerPanel<OverdriveProcessor> ([] (OverdriveProcessor& p)
                                                       { return new OverdriveUI (&p); });
    EditorRegistry::registerPanel<SculptaneAP> ([] (SculptaneAP& p)
                                                { return new SculptaneUI (&p); });
    EditorRegistry::registerPanel<ZestoraProcessor> ([] (ZestoraProcessor& p)
                                                     { return new ZestoraProcessorUI (&p); });
    EditorRegistry::registerPanel<RingModProcessor> ([] (RingModProcessor& p)
                                                     { return new RingModUI (p); });
    // DelayUI keeps the processor's address and unsubscribes from it in its destructor, so the
    // panel must be deleted before its processor.
    EditorRegistry::registerPanel<DelayProcessor> ([] (DelayProcessor& p)
                                                   { return new DelayUI (p); });
    EditorRegistry::registerPanel<ReverbProcessor> ([] (ReverbProcessor& p)
                                                    { return new Reverb_Editor (p); });
    EditorRegistry::registerPanel<FlangerProcessor> ([] (FlangerProcessor& p)
                                                     { return new FlangerUI (p); });
    // The chorus and the vibrato ask under their common base.
    EditorRegistry::registerPanel<ModulatedDelayEffect> ([] (ModulatedDelayEffect& p) -> juce::Component*
                                                         {
                                                             // The one lambda here with a written return type:
                                                             // its branches return different pointer types, from
                                                             // which the compiler could not deduce a common one.
                                                             if (auto* chorus = dynamic_cast<ChorusProcessor*> (&p))
                                                                 return new ChorusUI (*chorus);
                                                             if (auto* vibrato = dynamic_cast<VibratoProcessor*> (&p))
                                                                 return new VibratoUI (*vibrato);
                                                             // Another effect derived from the same base still
                                                             // gets a panel, an empty one of 600 by 300, and not
                                                             // a null pointer.
                                                             return makePlaceholderPanel (p, 600, 300); });
    EditorRegistry::registerPanel<StereoizerProcessor> ([] (StereoizerProcessor& p)
                                                        { return new StereoizerUI (p); });
    EditorRegistry::registerPanel<TremoloProcessor> ([] (TremoloProcessor& p)
                                                     { return new TremoloUI (p); });
    EditorRegistry::registerPanel<Vocoder> ([] (Vocoder& p)
                                            { return new VocoderUI (p); });
    EditorRegistry::registerPanel<AmbivoEQAP> ([] (AmbivoEQAP& p)
                                               { return new AmbivoEditor (p); });
    EditorRegistry::registerPanel<BitCrusherProcessor> ([] (BitCrusherProcessor& p)
                                                        { return new BitCrusherUI (p); });
    EditorRegistry::registerPanel<GraphicEQProcessor> ([] (GraphicEQProcessor& p)
                                                       { return new GraphicEQUI (p); });
    EditorRegistry::registerPanel<MultiBandEQProcessor> ([] (MultiBandEQProcessor& p)
                                                         { return new MultiBandEQ_UI (p); });
    // Like the other factories, this one captures nothing, so it can be called again and again,
    // and each call gives a separate panel for the processor it is handed.
    EditorRegistry::registerPanel<GaterProcessor> ([] (GaterProcessor& p)
                                                   { return new GaterMachineUI (p); });
    EditorRegistry::registerPanel<GlitchProcessor> ([] (GlitchProcessor& p)
                                                    { return new GlitchMachineUI (p); });
    EditorRegistry::registerPanel<HollowmarkProcessor> ([] (HollowmarkProcessor& p)
                                                        { return new HollowmarkUI (p); });
    // No include above is named after ConvolutionProcessor; its declaration arrives through
    // another header, so an include that looks unneeded may be what keeps this entry compiling.
    EditorRegistry::registerPanel<ConvolutionProcessor> ([] (ConvolutionProcessor& p)
                                                         { return new FIRImpulseFilterUI (p); });
    EditorRegistry::registerPanel<StutterProcessor> ([] (StutterProcessor& p)
                                                     { return new StutterUI (p); });
}
