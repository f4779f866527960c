/*
 * Picks the editor component for a modulator from its concrete class first and its type value
 * second, and returns a new component that the caller has to own.
 */
#include "ui/modulation/ModEditors.h"

#include "ui/modulation/ADSRModUI.h"
#include "ui/modulation/AudioModUI.h"
#include "ui/modulation/BlankModUI.h"
#include "ui/modulation/CurveModUI.h"
#include "ui/modulation/EnvFollModUI.h"
#include "ui/modulation/SeqModUI.h"
#include "ui/modulation/WaveGenModUI.h"

juce::Component* createModulatorEditor (AutoMod& modulator)
{
    // The first cast that succeeds wins, so a class derived from another one tested here would
    // have to come before its base.
    if (auto* m = dynamic_cast<ADSRMod*> (&modulator))
        return new ADSRModUI (m);
    if (auto* m = dynamic_cast<WaveGenMod*> (&modulator))
        return new WaveGenModUI (m);
    if (auto* m = dynamic_cast<SeqMod*> (&modulator))
        return new SeqModUI (m);
    if (auto* m = dynamic_cast<EnvFollMod*> (&modulator))
        return new EnvFollModUI (m);
    if (auto* m = dynamic_cast<CurveMod*> (&modulator))
        return new CurveModUI (m);
    if (auto* m = dynamic_cast<AudioMod*> (&modulator))
        return new AudioModUI (m);
    // An empty slot is told by its type, not by a class, hence the place after the casts.
    if (modulator.getType() == AutoMod::none)
        return new BlankModUI (&modulator);
    // A kind edited nowhere else (a MIDI entry): an empty editor keeps its slot steady.
    return new AutoModUI (&modulator);
}
