/*
 * Exercises single parameters without a processor around them. A proportion goes in and is
 * flipped, quantised, skewed, offset and clamped as configured, and the tests compare the
 * resulting real value with the proportion reported back. Other tests drive the same value from
 * the host, from MIDI and from keys, or share it between two parameters. The last ones load a
 * session that has no saved value and expect the default.
 */
#include "parameters/MidiParam.h"
#include "ParamTestSupport.h"
#include "support/Ranges.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;

namespace
{
} // namespace

TEST (MidiParam, ConstructionSetsIdentityAndRange)
{
    MidiParam p ("Filter Cutoff (Hz)", range (20.0f, 20000.0f));
    EXPECT_EQ (p.getName(), "Filter Cutoff (Hz)");
    EXPECT_EQ (p.getName (100), "Filter Cutoff (Hz)");
    // Spaces and brackets drop out of the identifier, while the parameter ID keeps the name as
    // given.
    EXPECT_EQ (p.getIdentifier().toString(), "FilterCutoffHz");
    EXPECT_EQ (p.getParameterID(), "Filter Cutoff (Hz)");
    EXPECT_EQ (p.getMaxRange().start, 20.0f);
    EXPECT_EQ (p.getCurrentRange().end, 20000.0f);
    EXPECT_TRUE (p.isActive());
    EXPECT_TRUE (p.isAutomatable());
    EXPECT_FALSE (p.isMetaParameter());
    EXPECT_EQ (p.getHostIndex(), -1);

    // Renaming keeps the identifier that saved children are named by.
    p.setName ("Cutoff", true);
    EXPECT_EQ (p.getIdentifier().toString(), "FilterCutoffHz");
    EXPECT_EQ (p.getName (100), "Cutoff");
}

// A fresh value object holds 0, which lies outside 10..20, though the proportion already reads 0.
// The first set therefore has to go through even with an unchanged proportion, turning 0 into 10.
// A later set of the same proportion is skipped, which the 15 written straight to the value object
// reveals by staying put.
TEST (MidiParam, FirstSetOfAnUnchangedProportionPassesOnce)
{
    MidiParam p ("p", range (10.0f, 20.0f));
    ASSERT_EQ (p.getValue(), 0.0f);
    ASSERT_EQ (p.getRealValue(), 0.0f); // a fresh value object holds 0 whatever the range

    p.setValueNormalised (0.0f, true);
    EXPECT_EQ (p.getRealValue(), 10.0f);

    p.getValueObject()->setValue (15.0f, false);
    p.setValueNormalised (0.0f, true);
    EXPECT_EQ (p.getRealValue(), 15.0f);
}

TEST (MidiParam, InvertedParameterStoresTheFlippedProportion)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    p.setInverted (true);
    RecordingParameterListener host;
    p.addListener (&host);

    // 0.25 is flipped to 1 - 0.25 = 0.75 for storage and flipped back on reading, so the host
    // hears the same 0.25 that was set.
    p.setValueNormalised (0.25f, true);
    EXPECT_FLOAT_EQ (p.getValueObject()->getNormalisedValue(), 0.75f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 0.75f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
    ASSERT_EQ (host.values.size(), 1u);
    EXPECT_FLOAT_EQ (host.values[0], 0.25f);
    EXPECT_TRUE (p.isOrientationInverted());

    // A real value set through the inversion lands as that real value.
    p.setRealValue (0.6f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 0.6f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.4f);

    // The listener is declared after the parameter and so is destroyed first; taking it off here
    // keeps the parameter from holding a dangling pointer.
    p.removeListener (&host);
}

TEST (MidiParam, HostHearsOnlyChangesOfTheReportedValue)
{
    MidiParam p ("steps", range (0.0f, 10.0f));
    p.setBeatQuantisation (6); // whole numbers
    p.setValueNormalised (0.5f, true);
    ASSERT_EQ (p.getRealValue(), 5.0f);

    RecordingParameterListener host;
    p.addListener (&host);

    // 5.2 rounds back to 5: the proportion stays 0.5, but the offset moves the real value.
    p.setModulationOffset (0.1f);
    p.setValueNormalised (0.52f, true);
    // The offset is a share of the range: 5 + 0.1 * 10 = 6. Neither getValue nor the host sees it.
    EXPECT_EQ (p.getRealValue(), 6.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    EXPECT_TRUE (host.values.empty());
    EXPECT_TRUE (p.isModulated());

    p.removeListener (&host);
}

TEST (MidiParam, ModulationOffsetIsClampedIntoTheCurrentRange)
{
    MidiParam p ("p", range (0.0f, 10.0f));
    p.setRange (2.0f, 8.0f);
    ASSERT_EQ (p.getMaxRange().end, 10.0f);
    p.setModulationOffset (0.2f);

    // Proportions refer to the maximum range 0..10 and not to the narrowed 2..8: 0.5 gives 5, and
    // the offset adds 0.2 * 10 = 2.
    p.setValueNormalised (0.5f, true);
    EXPECT_FLOAT_EQ (p.getValueObject()->getNormalisedValue(), 0.5f); // without the offset
    EXPECT_FLOAT_EQ (p.getRealValue(), 7.0f); // with it

    p.setValueNormalised (0.7f, true);
    EXPECT_FLOAT_EQ (p.getValueObject()->getNormalisedValue(), 0.7f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 8.0f); // 9 clamped into 2..8
}

TEST (MidiParam, SetRangeWidensAUnitRangeThenNarrows)
{
    MidiParam p ("w", range (0.0f, 1.0f));
    // 0..100 reaches beyond the unit range, so the maximum grows with it. The later 20..50 fits
    // inside, so only the current range changes and the value 10 is pulled up to 20.
    p.setRange (0.0f, 100.0f);
    EXPECT_EQ (p.getMaxRange().start, 0.0f);
    EXPECT_EQ (p.getMaxRange().end, 100.0f);

    p.setRealValue (10.0f);
    ASSERT_FLOAT_EQ (p.getRealValue(), 10.0f);

    p.setRange (20.0f, 50.0f);
    EXPECT_EQ (p.getMaxRange().end, 100.0f);
    EXPECT_EQ (p.getCurrentRange().start, 20.0f);
    EXPECT_EQ (p.getCurrentRange().end, 50.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 20.0f);

    p.setRealValue (70.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 50.0f);

    // A range reaching beyond the maximum widens it again.
    p.setRange (-10.0f, 50.0f);
    EXPECT_EQ (p.getMaxRange().start, -10.0f);
}

TEST (MidiParam, SetRangeClampsAValueAtTheOldBound)
{
    // 96 at the top of 12..96 reads as proportion 1 of 12..48 too; it must still become 48.
    MidiParam p ("s", range (0.0f, 1.0f));
    p.setRange (12.0f, 96.0f);
    p.setRealValue (96.0f);
    p.setRange (12.0f, 48.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 48.0f);

    // The same at the lower bound: 12 at the bottom of 12..48 would read as proportion 0 of 30..48
    // too, and must become 30.
    p.setRealValue (12.0f);
    p.setRange (30.0f, 48.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 30.0f);
}

TEST (MidiParam, SkewKeepsTheProportionAndMovesTheRealValue)
{
    MidiParam p ("p", range (0.0f, 100.0f));
    p.setRealValue (25.0f);

    // 25 in 0..100 is proportion 0.25. The skew leaves that proportion alone, so it is the real
    // value that moves to the new curve.
    p.setSkew (0.5f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
    EXPECT_NEAR (p.getRealValue(), 6.25f, 1.0e-4f); // 100 * 0.25^(1/0.5)

    p.setSkewForCentre (50.0f);
    EXPECT_NEAR (p.getMaxRange().skew, 1.0f, 1.0e-6f);
    EXPECT_NEAR (p.getRealValue(), 25.0f, 1.0e-4f);
    EXPECT_NEAR (p.skewProportion (0.25f), 0.25f, 1.0e-6f);
}

TEST (MidiParam, HostAutomationIsIgnoredWhileAGestureRuns)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    p.beginGesture();
    EXPECT_TRUE (p.isGestureActive());
    // This is the call a host automates through. While a gesture runs its 0.8 is ignored; once the
    // gesture has ended the same call takes effect.
    p.setValue (0.8f);
    EXPECT_EQ (p.getRealValue(), 0.0f);

    p.endGesture();
    EXPECT_FALSE (p.isGestureActive());
    p.setValue (0.8f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 0.8f);
}

// A value told the host late comes back from the host later still: after a host restore set
// the value, that echo must not undo it; without a restore between, the host's value is taken.
TEST (MidiParam, HostEchoOfAValueToldBeforeARestoreIsLeft)
{
    // The expected value is 0.6, the later set, where the echo must be ignored, and 0.3, the echo
    // itself, where it is taken.
    struct Case
    {
        const char* name;
        bool restoreBetween;
        float expectedAfterEcho;
    };
    const Case cases[] = {
        { "restored after the tell", true, 0.6f },
        { "no restore", false, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiParam p ("p", range (0.0f, 1.0f));
        p.setValueNormalised (0.3f, false);
        EXPECT_FLOAT_EQ (p.valueToTellHost(), 0.3f);
        if (c.restoreBetween)
            p.getValueObject()->markHostRestore (1);
        // The order counts: tell, restore, new value, echo. Only with the restore mark after the
        // tell is the returning 0.3 treated as out of date.
        p.setValueNormalised (0.6f, false);

        p.setValue (0.3f);
        EXPECT_FLOAT_EQ (p.getValue(), c.expectedAfterEcho);
        // Anything else the host sets is taken.
        p.setValue (0.8f);
        EXPECT_FLOAT_EQ (p.getValue(), 0.8f);
    }
}

TEST (MidiParam, EffectiveChangesWriteTheStateAndRunTheCallback)
{
    MidiParam p ("p", range (0.0f, 4.0f));
    int calls = 0;
    p.onChange = [&calls]
    { ++calls; };

    // The state keeps the proportion 0.5 and not the real value 2 that it stands for in 0..4.
    p.setValueNormalised (0.5f, false);
    EXPECT_EQ (calls, 1);
    EXPECT_FLOAT_EQ ((float) p.paramState.getProperty ("value"), 0.5f);
    EXPECT_FLOAT_EQ (p.getLastSetValue(), 0.5f);

    p.setValueNormalised (0.5f, false);
    EXPECT_EQ (calls, 1);
}

TEST (MidiParam, WholeNumberQuantisationRoundsEveryValue)
{
    MidiParam p ("p", range (0.0f, 10.0f));
    p.setBeatQuantisation (6);
    // 0.37 * 10 = 3.7 rounds to 4. Both ends count as steps, so 0..10 has 11.
    p.setValueNormalised (0.37f, true);
    EXPECT_EQ (p.getRealValue(), 4.0f);
    EXPECT_EQ (p.getNumSteps(), 11);
    EXPECT_TRUE (p.isDiscrete());
    EXPECT_FALSE (p.isBoolean());
}

TEST (MidiParam, StepsAndKindsForTheHost)
{
    MidiParam toggle ("t", range (0.0f, 1.0f));
    toggle.setBeatQuantisation (9);
    EXPECT_TRUE (toggle.isBoolean());
    EXPECT_EQ (toggle.getNumSteps(), 2);

    MidiParam beat ("b", range (0.0f, 1.0f));
    beat.setQuantisedRange (1, range (0.25f, 4.0f), 0, 0);
    beat.setBeatQuantisation (3);
    EXPECT_TRUE (beat.isDiscrete());
    EXPECT_TRUE (beat.isQuantised());
    // Being discrete does not imply a small step count: this parameter reports 32767, while the
    // unquantised one below gives JUCE's default.
    EXPECT_EQ (beat.getNumSteps(), 32767);
    EXPECT_EQ (beat.getLabel(), "meas");

    MidiParam free ("f", range (0.0f, 1.0f));
    EXPECT_FALSE (free.isDiscrete());
    EXPECT_EQ (free.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
}

TEST (MidiParam, TextsForTheHost)
{
    MidiParam p ("p", range (0.0f, 10.0f));
    p.setUnits ("dB");
    p.setRealValue (5.0f);
    // getText takes a proportion, 0.25 * 10 = 2.5, whereas getValueForText returns a real value,
    // so the result of one cannot be fed straight into the other. The unit is not part of the
    // text.
    EXPECT_EQ (p.getText (0.25f, 100), "2.50");
    EXPECT_EQ (p.getCurrentValueAsText(), "5.00");
    EXPECT_FLOAT_EQ (p.getValueForText ("7.5"), 7.5f); // a real value
    EXPECT_EQ (p.getLabel(), "dB");

    // "meas" is refused while the beat mode is off.
    p.setUnits ("meas");
    EXPECT_EQ (p.getUnits(), "dB");
}

TEST (MidiParam, TriggerModeToggleFromMidi)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    p.triggerMode = 1;

    // A non-zero value flips the parameter whatever its size: 0.4 turns it on and 0.3 turns it
    // off. Zero leaves it alone, so a release does not undo the press.
    p.handleMappedValue (0.0f, 0.0);
    EXPECT_EQ (p.getRealValue(), 0.0f);
    p.handleMappedValue (0.4f, 0.0);
    EXPECT_EQ (p.getRealValue(), 1.0f);
    p.handleMappedValue (0.3f, 0.0);
    EXPECT_EQ (p.getRealValue(), 0.0f);
    p.handleMappedValue (0.0f, 0.0);
    EXPECT_EQ (p.getRealValue(), 0.0f);
    EXPECT_FALSE (p.isGestureActive());
}

TEST (MidiParam, TriggerModeHeldKeepsOneWhileAnyNoteIsHeld)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    p.triggerMode = 2;
    p.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, 1.0f), juce::String()));
    p.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 62, 1.0f), juce::String()));

    feedMidi (p, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) });
    EXPECT_EQ (p.getRealValue(), 1.0f);
    feedMidi (p, { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127) });
    // Letting go of 60 must not drop the value while 62 is still down; the release of the last
    // held note brings 0.
    feedMidi (p, { juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (p.getRealValue(), 1.0f);
    feedMidi (p, { juce::MidiMessage::noteOff (1, 62) });
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

TEST (MidiParam, KeysMappedWithoutModifiersFireWithAnyModifiers)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    EXPECT_FALSE (p.handleKey (juce::KeyPress ('a', {}, 'a'), true)); // nothing mapped

    p.setMappedKey (juce::KeyPress ('a', {}, 'a'));
    EXPECT_TRUE (p.isMapped());

    // The result tells whether the key was used. A match sets 1 on press and 0 on release, while
    // an unmapped key is refused.
    EXPECT_TRUE (p.handleKey (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'A'), true));
    EXPECT_EQ (p.getRealValue(), 1.0f);
    EXPECT_TRUE (p.handleKey (juce::KeyPress ('a', {}, 'a'), false));
    EXPECT_EQ (p.getRealValue(), 0.0f);
    EXPECT_FALSE (p.handleKey (juce::KeyPress ('s', {}, 's'), true));

    // A key restored from its description comes back upper-case; it still fires.
    p.setMappedKey (juce::KeyPress::createFromDescription (juce::KeyPress ('a', {}, 'a').getTextDescription()));
    EXPECT_TRUE (p.handleKey (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'A'), true));
}

TEST (MidiParam, KeysMappedWithModifiersNeedExactlyThose)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    const juce::KeyPress mapped ('b', juce::ModifierKeys::ctrlModifier, 0);
    p.setMappedKey (mapped);

    EXPECT_FALSE (p.handleKey (juce::KeyPress ('b', {}, 'b'), true));
    EXPECT_FALSE (p.handleKey (juce::KeyPress ('b', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), true));
    EXPECT_EQ (p.getRealValue(), 0.0f);
    EXPECT_TRUE (p.handleKey (mapped, true));
    EXPECT_EQ (p.getRealValue(), 1.0f);
}

TEST (MidiParam, ToggleKeyFlipsOnPressOnly)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    p.triggerMode = 1;
    p.setMappedKey (juce::KeyPress ('t', {}, 't'));

    EXPECT_TRUE (p.handleKey (juce::KeyPress ('t', {}, 't'), true));
    EXPECT_EQ (p.getRealValue(), 1.0f);
    // The release is still reported as handled although it changes nothing; the next press flips
    // the value back.
    EXPECT_TRUE (p.handleKey (juce::KeyPress ('t', {}, 't'), false));
    EXPECT_EQ (p.getRealValue(), 1.0f);
    EXPECT_TRUE (p.handleKey (juce::KeyPress ('t', {}, 't'), true));
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

TEST (MidiParam, KeyLearningMapsTheNextPressAndShowsIt)
{
    MidiParam p ("p", range (0.0f, 1.0f));
    p.setKeyLearning (true);
    const juce::KeyPress key ('k', juce::ModifierKeys::altModifier, 0);

    // The learning press is consumed: it becomes the mapping, ends learning and is written as text
    // to the mapping tree under the parameter's identifier.
    EXPECT_TRUE (p.handleKey (key, true));
    EXPECT_FALSE (p.isKeyLearning());
    EXPECT_EQ (p.getMappedKey(), key);
    EXPECT_EQ (p.getRealValue(), 0.0f); // learning does not drive the value
    EXPECT_EQ (p.getMappingTree().getChildWithName (p.getIdentifier()).getProperty ("mappedKey").toString(), key.getTextDescription());
    // The window text is polled because it may appear only after the message loop has run.
    EXPECT_TRUE (pumpUntil ([&]
                            { return getLastDisplayWindowText() == "Mapped Key: " + key.getTextDescription(); }));
}

TEST (MidiParam, AliasSharesTheSourceValue)
{
    MidiParam source ("Drive", range (0.0f, 10.0f));
    source.persistenceMode = 1;
    source.valueFormat = "1/";
    MidiParam alias ("", &source);

    EXPECT_EQ (alias.getValueObject(), source.getValueObject());
    EXPECT_EQ (alias.getIdentifier().toString(), "Drive");
    EXPECT_EQ (alias.persistenceMode.load(), 1);
    EXPECT_EQ (alias.valueFormat, "1/");

    alias.setRealValue (4.0f);
    EXPECT_FLOAT_EQ (source.getRealValue(), 4.0f);

    // A null source is accepted: the alias gets the identifier "invalid" and is inactive.
    MidiParam orphan ("", nullptr);
    EXPECT_EQ (orphan.getIdentifier().toString(), "invalid");
    EXPECT_FALSE (orphan.isActive());
}

TEST (MidiParam, CopyFromNothingResetsTheParameter)
{
    MidiParam source ("s", range (0.0f, 1.0f));
    MidiParam p ("p", range (0.0f, 1.0f));
    p.copyFrom (&source, true);
    EXPECT_EQ (p.getValueObject(), source.getValueObject());
    EXPECT_EQ (p.getName(), "s");
    EXPECT_TRUE (p.isActive());

    // Copying from null replaces the shared value object, empties the name and deactivates the
    // parameter. The identifier is still "p" at the end, although the name went to "s" and then to
    // nothing.
    p.copyFrom (nullptr, true);
    EXPECT_NE (p.getValueObject(), source.getValueObject());
    EXPECT_FALSE (p.isActive());
    EXPECT_TRUE (p.getName().isEmpty());
    EXPECT_EQ (p.getIdentifier().toString(), "p");
}

TEST (MidiParam, SetChoicesSetsTheChoiceFlag)
{
    MidiParam p ("p", range (0.0f, 4.0f));
    EXPECT_FALSE (p.hasChoices());
    p.setChoices ({ "1/4", "1/2", "1" });
    EXPECT_TRUE (p.hasChoices());
    EXPECT_EQ (p.getChoices()[2], "1");
}

// A skewed parameter without a saved value must load at its default as the user gave it:
// the default is kept as a linear proportion, so the skewed proportion has to come from the
// range's own conversion of the real default. (Raising the linear proportion to 1/skew, as
// the old loader did, brought this gain back at about +21.5 dB.)
TEST (MidiParam, SkewedDefaultLoadsAtTheRealDefault)
{
    const float defaults[] = { 0.0f, -100.0f, -24.0f, 12.0f, 24.0f };

    for (const auto dB : defaults)
    {
        SCOPED_TRACE (dB);
        MidiParam gain ("Gain", range (-100.0f, 24.0f));
        gain.setSkewForCentre (0.0f);
        gain.setDefault (dB, false);
        // Moved away from all the defaults first, so that the load itself has to bring the value
        // back.
        gain.setRealValue (-50.0f);

        juce::ValueTree session ("session");
        gain.loadState (session);

        // Compared exactly, with the range ends -100 and 24 among the cases, so the conversion
        // there and back must not leave a rounding error.
        EXPECT_EQ (gain.getRealValue(), dB);
        EXPECT_EQ (gain.getCurrentValueAsText(), juce::String (dB, 2));
    }

    // 0 dB sits at the centre the skew was made for.
    MidiParam gain ("Gain", range (-100.0f, 24.0f));
    gain.setSkewForCentre (0.0f);
    gain.setDefault (0.0f, false);
    gain.loadState (juce::ValueTree ("session"));
    // Linearly, 0 dB lies at 100 / 124, about 0.81 of the range; with the skew it is 0.5, which is
    // the proportion to load.
    EXPECT_NEAR (gain.getValue(), 0.5f, 1.0e-5f);
}

TEST (MidiParam, SkewedDefaultOfAnInvertedParameter)
{
    MidiParam gain ("Gain", range (-100.0f, 24.0f));
    gain.setSkewForCentre (0.0f);
    gain.setDefault (-6.0f, false);
    // Inversion is switched on after the default is set, and loading must still give the real -6
    // and not its mirror image in the range.
    gain.setInverted (true);
    gain.loadState (juce::ValueTree ("session"));
    EXPECT_EQ (gain.getRealValue(), -6.0f);
}
