/*
 * Checks what the effect factory builds for a type id: which ids give an effect, with what name,
 * description and parameters, and whether the built-in list agrees. Each test gets its effects
 * through one helper, whose unique_ptr frees them at the end of their scope and is null where the
 * factory gives nothing. The tests that walk the list pass over such null entries, since a listed
 * effect need not have a class.
 */
#include "core/chain/BuiltInEffectList.h"
#include "core/processor/InternalPlugin.h"
#include "effects/dynamics/GraphicEQProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::unique_ptr<InternalPlugin> build (int typeId)
{
    return std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (typeId));
}
} // namespace

TEST (EffectFactory, BuildsEveryEffectWithAClassUnderItsId)
{
    struct Row
    {
        int typeId;
        const char* name;
    };
    const Row rows[] = {
        { 1, "Envelope Follower" }, { 2, "FlowFilter" }, { 3, "Multiband Compressor" }, { 4, "Delay" }, { 5, "MultiBand EQ" },
        { 6, "Ambivo EQ" }, { 8, "Flanger" }, { 10, "Reverb" }, { 11, "Glitch Machine" }, { 12, "FFT Processor" }, { 15, "Chorus" },
        { 17, "BitCrusher" }, { 18, "Overdrive 5" }, { 19, "Sculptane" }, { 21, "AudioVisual" }, { 31, "Vocoder" },
        { 32, "Chance Gate" }, { 35, "RingMod" }, { 37, "Tremolo" }, { 38, "Vibrato" }, { 39, "Hollowmark" },
        { 40, "Compressor" }, { 41, "Zestora" }, { 42, "Graphic Equalizer" }, { 43, "Gain" }, { 52, "Stutter" },
        { 54, "Stereoizer" },
    };

    for (const auto& row : rows)
    {
        auto effect = build (row.typeId);
        // Ends the whole test at the first missing id, because the lines below dereference the
        // effect.
        ASSERT_NE (effect, nullptr) << row.typeId;
        EXPECT_EQ (effect->getName(), row.name);

        const auto description = effect->getPluginDescription();
        EXPECT_EQ (description.uniqueId, row.typeId) << row.name;
        EXPECT_EQ (description.category, "Native") << row.name;
        EXPECT_EQ (description.pluginFormatName, "custom") << row.name;
        // Compares the framework's own parameter list with the effect's count, so a parameter that
        // is counted but was not added to the processor shows up here.
        EXPECT_EQ (effect->getParameters().size(), effect->getNumParams()) << row.name << ": every parameter registered";
    }
}

TEST (EffectFactory, GivesNothingForIdsWithoutAClass)
{
    // 16 is listed as "Limiter" but has no class; 9 and 36 are only embedded by other effects.
    for (int typeId : { 0, 7, 9, 13, 16, 20, 34, 36, 44, 53, 55, -1, 1000 })
        EXPECT_EQ (build (typeId), nullptr) << typeId;
}

TEST (EffectFactory, GraphicEqualizerHasThirtyOneBands)
{
    auto effect = build (42);
    auto* eq = dynamic_cast<GraphicEQProcessor*> (effect.get());
    // A dynamic_cast of a null pointer is null too, so this one check covers both a missing effect
    // and one of another class.
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getNumBands(), 31);
}

TEST (EffectFactory, ListedBuiltInsBuildTheEffectTheyName)
{
    for (const auto& entry : BuiltInEffectList::getEntries())
    {
        if (auto effect = build (entry.typeId))
        {
            const auto description = effect->getPluginDescription();
            const auto listed = BuiltInEffectList::createDescription (entry);
            EXPECT_EQ (description.uniqueId, listed.uniqueId) << entry.listName;
            EXPECT_EQ (description.category, listed.category) << entry.listName;
        }
    }
}

// A new built-in holds the values its constructor gave in real units, clamped into the range
// it ends with, whatever range and skew came after them: a skew set after the value would
// keep the slider's place and move the value.
TEST (EffectFactory, NewBuiltInsHoldTheRealValuesTheirConstructorsGave)
{
    for (const auto& entry : BuiltInEffectList::getEntries())
    {
        auto effect = build (entry.typeId);
        if (effect == nullptr)
            continue;
        for (int i = 0; i < effect->getNumParams(); ++i)
        {
            auto* param = effect->getParamIfExists (i);
            // NaN leaves no value to compare with: it would pass through the clamp below and fail
            // the comparison.
            if (param == nullptr || std::isnan (param->getGivenRealValue()))
                continue;
            const auto range = param->getCurrentRange();
            // A value given as 150 for a range that ends at 100 is expected to read back as 100.
            const auto meant = juce::jlimit (range.start, range.end, param->getGivenRealValue());
            // A stepped parameter may land up to half a step from the value given. For a range of
            // 0 to 100 with a step of 1 that allows 0.5; with no step, a ten-thousandth of the
            // range remains, here 0.01.
            const auto tolerance = juce::jmax (1.0e-4f * (range.end - range.start), range.interval / 2.0f);
            EXPECT_NEAR (param->getRealValue(), meant, tolerance) << entry.listName << ", " << param->getName (64);
        }
    }
}
