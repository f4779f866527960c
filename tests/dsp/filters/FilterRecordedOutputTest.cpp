#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "dsp/filters/SaturatedSVF.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double recordRate = 44100.0;
constexpr int recordBlock = 256;
constexpr int modelBlocks = 8;

// A model of a type with fixed tolerances where the type draws them.
std::unique_ptr<FilterTopology> reproducibleModel (int type)
{
    if (type == FilterType::saturated)
        return std::make_unique<SaturatedSVF> (7);
    return createFilter (type);
}

struct ModelRun
{
    int type;
    float resonance, drive, slope;
};

// Noise through one model, its parameters set every sample as the engine sets them. Moving:
// the cutoff sweeps, resonance and slope glide, and the mode steps through the pass modes and
// a shelf; steady: one low-pass setting throughout.
std::vector<float> renderModel (const ModelRun& run, bool moving)
{
    auto model = reproducibleModel (run.type);
    model->prepare ({ recordRate, (juce::uint32) recordBlock, 1 });
    model->setFilterMode (FilterMode::lowPass);
    model->resetControlCounter();

    constexpr int modes[] = { FilterMode::lowPass, FilterMode::highPass, FilterMode::bandPass, FilterMode::peak,
                              FilterMode::lowShelf, FilterMode::notch, FilterMode::lowPass, FilterMode::highShelf };
    juce::Random random (23);
    std::vector<float> out;
    const int total = modelBlocks * recordBlock;
    for (int i = 0; i < total; ++i)
    {
        if (moving && i % recordBlock == 0)
            model->setFilterMode (modes[i / recordBlock]);

        const float t = (float) i / (float) total;
        const float cutoff = moving ? 200.0f * std::exp2 (6.0f * (0.5f + 0.5f * std::sin (12.0f * t))) : 1200.0f;
        const bool shelf = FilterMode::usesShelfSet (model->getFilterMode());
        const float resonance = shelf ? 6.0f : (moving ? run.resonance * (0.4f + 0.6f * t) : run.resonance);
        const float slope = moving ? run.slope + (96.0f - run.slope) * t : run.slope;
        model->setParameters (cutoff, resonance, run.drive, slope);
        out.push_back (model->processSample (0.5f * (random.nextFloat() * 2.0f - 1.0f)));
    }
    return out;
}

// Noise through one model's block step, as the engine runs it between parameter changes.
// Steady: one low-pass setting at a slope for the whole run. Moving: every block takes a new
// mode, cutoff, resonance, drive and slope (a control tick each time, so the stage count
// changes between blocks too).
std::vector<float> renderModelBlocks (int type, float slope, bool moving)
{
    constexpr int blockLength = 128;
    constexpr int blocks = 12;
    auto model = reproducibleModel (type);
    model->prepare ({ recordRate, (juce::uint32) blockLength, 1 });
    model->setFilterMode (FilterMode::lowPass);
    model->resetControlCounter();
    model->setParameters (1000.0f, 0.707f, 25.0f, slope);

    constexpr int modes[] = { FilterMode::lowPass, FilterMode::highPass, FilterMode::bandPass, FilterMode::peak,
                              FilterMode::lowShelf, FilterMode::notch, FilterMode::morphLpBpHp, FilterMode::highShelf,
                              FilterMode::morphLpNotchHp, FilterMode::lowPass, FilterMode::morphShelfPeakShelf, FilterMode::lowPass };
    constexpr float slopes[] = { 12.0f, 96.0f, 30.0f, 48.0f, 12.0f, 72.0f, 24.0f, 60.0f, 18.0f, 84.0f, 36.0f, 96.0f };
    juce::Random random (29);
    std::vector<float> out ((size_t) (blocks * blockLength));
    for (int b = 0; b < blocks; ++b)
    {
        if (moving)
        {
            model->setFilterMode (modes[b]);
            model->resetControlCounter();
            const bool shelf = FilterMode::usesShelfSet (modes[b]);
            model->setParameters (300.0f * std::exp2 (0.5f * (float) b), shelf ? 6.0f - (float) b : 0.5f + 0.4f * (float) b,
                                  10.0f + 7.0f * (float) b, slopes[b]);
        }
        float* data = out.data() + b * blockLength;
        for (int i = 0; i < blockLength; ++i)
            data[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        model->processBlock (data, blockLength);
    }
    return out;
}

// The effect at a model type, stereo noise in; moving changes cutoff, resonance, drive and
// slope every few blocks, so the smoothers glide between them.
std::vector<float> renderEffect (int type, bool moving)
{
    FlowFilterProcessor effect;
    effect.setTopology (type);
    effect.setRateAndBufferSizeDetails (recordRate, recordBlock);
    effect.prepareToPlay (recordRate, recordBlock);

    juce::Random random (31);
    juce::AudioBuffer<float> block (2, recordBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < 24; ++b)
    {
        if (moving && b % 4 == 1)
        {
            const float k = (float) (b % 3);
            const auto set = [&effect] (int offset, float value)
            { effect.getParamIfExists (FlowFilterProcessor::firstFilterParam + offset)->setRealValue (value); };
            set (0, 400.0f * std::exp2 (2.0f * k));
            set (1, 0.8f + 1.5f * (float) (b % 4));
            set (2, 10.0f + 30.0f * k);
            set (3, 12.0f + 12.0f * k);
        }
        fillUniformNoise (block, random, 0.4f);
        effect.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + recordBlock);
        out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + recordBlock);
    }
    effect.releaseResources();
    return out;
}

// The engine with every parameter fed at audio rate: a cutoff sweep, a resonance and slope
// ramp and a drive wobble per sample.
std::vector<float> renderModulatedEngine (int type)
{
    CreativeFilter filter;
    filter.setType (type);
    filter.prepareTypeChange (type);
    filter.setFilterMode (FilterMode::lowPass);
    filter.prepare ({ recordRate, (juce::uint32) recordBlock, 2 });

    juce::Random random (41);
    juce::AudioBuffer<float> block (2, recordBlock);
    std::vector<float> cutoff (recordBlock), resonance (recordBlock), drive (recordBlock), slope (recordBlock);
    std::vector<float> out;
    for (int b = 0; b < 16; ++b)
    {
        for (int i = 0; i < recordBlock; ++i)
        {
            const float t = (float) (b * recordBlock + i) / (float) (16 * recordBlock);
            cutoff[(size_t) i] = 300.0f * std::exp2 (5.0f * (0.5f + 0.5f * std::sin (9.0f * t)));
            resonance[(size_t) i] = 0.7f + 3.0f * t;
            drive[(size_t) i] = 20.0f + 10.0f * std::sin (40.0f * t);
            slope[(size_t) i] = 12.0f + 36.0f * t;
        }
        filter.setModulationBuffers (cutoff.data(), resonance.data(), drive.data(), slope.data(), recordBlock);
        fillUniformNoise (block, random, 0.4f);
        juce::dsp::AudioBlock<float> audio (block);
        filter.process (juce::dsp::ProcessContextReplacing<float> (audio));
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + recordBlock);
        out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + recordBlock);
    }
    return out;
}

// Noise through a state-variable cascade's block call, a block per setting as the engine
// runs it while nothing glides: every mode at one, two, fractional and eight stages. Moving,
// cutoff, resonance and slope change between blocks and blocks come in odd lengths.
std::vector<float> renderCascadeBlocks (int type, bool moving)
{
    constexpr int modes[] = { FilterMode::lowPass, FilterMode::highPass, FilterMode::bandPass, FilterMode::notch,
                              FilterMode::peak, FilterMode::lowShelf, FilterMode::highShelf, FilterMode::morphLpBpHp };
    constexpr float slopes[] = { 12.0f, 24.0f, 54.0f, 96.0f };
    juce::Random random (17), settings (29);
    std::vector<float> out;
    for (const int mode : modes)
    {
        auto model = createFilter (type);
        model->prepare ({ recordRate, (juce::uint32) recordBlock, 1 });
        model->setFilterMode (mode);
        for (int b = 0; b < 8; ++b)
        {
            const float slope = moving ? 12.0f + 84.0f * settings.nextFloat() : slopes[b / 2];
            const float cutoff = moving ? 100.0f * std::exp2 (7.0f * settings.nextFloat()) : 1500.0f;
            const float resonance = FilterMode::usesShelfSet (mode) ? (moving ? 12.0f * settings.nextFloat() - 6.0f : 6.0f)
                                                                    : (moving ? 0.3f + 4.0f * settings.nextFloat() : 1.5f);
            model->resetControlCounter();
            model->setParameters (cutoff, resonance, 20.0f, slope);
            const int n = moving && b % 3 == 1 ? 97 : recordBlock;
            std::vector<float> block ((size_t) n);
            for (auto& x : block)
                x = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            model->processBlock (block.data(), n);
            out.insert (out.end(), block.begin(), block.end());
        }
    }
    return out;
}
// Noise with non-numbers in it through a model's block call at a slope: the sample step
// clears the model at each and gives 0 there, at a block's first and last samples too.
std::vector<float> renderBlocksWithNonNumbers (int type, float slope)
{
    constexpr int blockLength = 128;
    auto model = reproducibleModel (type);
    model->prepare ({ recordRate, (juce::uint32) blockLength, 1 });
    model->setFilterMode (FilterMode::lowPass);
    model->resetControlCounter();
    model->setParameters (1000.0f, 2.0f, 40.0f, slope);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    juce::Random random (37);
    std::vector<float> out ((size_t) (6 * blockLength));
    for (int b = 0; b < 6; ++b)
    {
        float* data = out.data() + b * blockLength;
        for (int i = 0; i < blockLength; ++i)
            data[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        if (b == 1)
            data[0] = data[37] = data[blockLength - 1] = nan;
        if (b == 3)
            data[blockLength - 3] = nan;
        if (b == 4)
            data[60] = data[61] = nan;
        model->processBlock (data, blockLength);
    }
    return out;
}

struct HardSetting
{
    const char* name;
    int type;
    float cutoff, resonance, drive, slope, level;
};

// Loud noise through a model's block step at one of the settings where its solver works
// hardest (a loop near or past self-oscillation, full drive, a cutoff near the top), then a
// stretch of silence so the ringing that is left shows too.
std::vector<float> renderHardSetting (const HardSetting& setting)
{
    constexpr int blockLength = 128;
    auto model = reproducibleModel (setting.type);
    model->prepare ({ recordRate, (juce::uint32) blockLength, 1 });
    model->setFilterMode (FilterMode::lowPass);
    model->resetControlCounter();
    model->setParameters (setting.cutoff, setting.resonance, setting.drive, setting.slope);

    juce::Random random (43);
    std::vector<float> out ((size_t) (10 * blockLength));
    for (int b = 0; b < 10; ++b)
    {
        float* data = out.data() + b * blockLength;
        for (int i = 0; i < blockLength; ++i)
            data[i] = b < 7 ? setting.level * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        model->processBlock (data, blockLength);
    }
    return out;
}
} // namespace

// Every model on noise, steady and with its parameters and mode moving, against the output
// recorded before their sample loops were made cheaper.
TEST (FilterRecordedOutput, ModelsMatchTheirRecordings)
{
    const ModelRun runs[] = {
        { FilterType::clean, 2.0f, 30.0f, 24.0f },      { FilterType::saturated, 2.0f, 40.0f, 24.0f },
        { FilterType::saturatedStage, 2.0f, 40.0f, 24.0f }, { FilterType::unified, 2.0f, 40.0f, 24.0f },
        { FilterType::oberheim, 2.0f, 40.0f, 24.0f },   { FilterType::korg35, 0.6f, 40.0f, 12.0f },
        { FilterType::biquad, 2.0f, 0.0f, 24.0f },      { FilterType::sallenKey, 2.0f, 40.0f, 50.0f },
        { FilterType::multiPeak, 2.0f, 40.0f, 24.0f },  { FilterType::comb, 2.0f, 40.0f, 12.0f },
        { FilterType::advancedComb, 2.0f, 40.0f, 12.0f }, { FilterType::ladder, 6.0f, 40.0f, 48.0f },
        { FilterType::modernLadder, 6.0f, 40.0f, 36.0f }, { FilterType::linear, 2.0f, 30.0f, 24.0f },
        { FilterType::metamorph, 2.0f, 40.0f, 24.0f },  { FilterType::formant, 2.0f, 40.0f, 24.0f },
        { FilterType::mirror, 2.0f, 40.0f, 24.0f },     { FilterType::skewedMirror, 2.0f, 40.0f, 24.0f },
        { FilterType::morph, 2.0f, 40.0f, 24.0f },
    };
    for (const auto& run : runs)
        for (const bool moving : { false, true })
        {
            const auto name = "filter_model_" + juce::String (run.type) + (moving ? "_moving" : "_steady");
            SCOPED_TRACE (name.toStdString());
            expectMatchesGolden (name, renderModel (run, moving));
        }
}

// Every model's block step, the road the engine takes while parameters hold, at the slopes
// the benchmarks run and with its settings moving between blocks.
TEST (FilterRecordedOutput, ModelBlocksMatchTheirRecordings)
{
    for (int type = 0; type < FilterType::numTypes; ++type)
    {
        for (const float slope : { 12.0f, 48.0f, 96.0f })
        {
            const auto name = "filter_block_" + juce::String (type) + "_steady_" + juce::String ((int) slope);
            SCOPED_TRACE (name.toStdString());
            expectMatchesGolden (name, renderModelBlocks (type, slope, false));
        }
        const auto name = "filter_block_" + juce::String (type) + "_moving";
        SCOPED_TRACE (name.toStdString());
        expectMatchesGolden (name, renderModelBlocks (type, 24.0f, true));
    }
}

TEST (FilterRecordedOutput, FlowFilterEffectMatchesItsRecordings)
{
    for (const int type : { FilterType::linear, FilterType::ladder, FilterType::oberheim })
        for (const bool moving : { false, true })
        {
            const auto name = "flow_filter_" + juce::String (type) + (moving ? "_moving" : "_steady");
            SCOPED_TRACE (name.toStdString());
            expectMatchesGolden (name, renderEffect (type, moving));
        }
}

TEST (FilterRecordedOutput, AudioRateModulatedEngineMatchesItsRecordings)
{
    for (const int type : { FilterType::linear, FilterType::ladder })
    {
        const auto name = "flow_filter_" + juce::String (type) + "_audio_rate";
        SCOPED_TRACE (name.toStdString());
        expectMatchesGolden (name, renderModulatedEngine (type));
    }
}

TEST (FilterRecordedOutput, CascadeBlocksMatchTheirRecordings)
{
    for (const int type : { FilterType::clean, FilterType::linear, FilterType::saturatedStage, FilterType::unified,
                            FilterType::metamorph })
        for (const bool moving : { false, true })
        {
            const auto name = "cascade_blocks_" + juce::String (type) + (moving ? "_moving" : "_steady");
            SCOPED_TRACE (name.toStdString());
            expectMatchesGolden (name, renderCascadeBlocks (type, moving));
        }
}

TEST (FilterRecordedOutput, BlocksWithNonNumbersMatchTheirRecordings)
{
    for (const int type : { FilterType::saturatedStage, FilterType::unified, FilterType::metamorph, FilterType::formant,
                            FilterType::mirror, FilterType::skewedMirror, FilterType::saturated, FilterType::oberheim,
                            FilterType::advancedComb, FilterType::ladder, FilterType::modernLadder })
        for (const float slope : { 24.0f, 96.0f })
        {
            const auto name = "filter_block_nan_" + juce::String (type) + "_" + juce::String ((int) slope);
            SCOPED_TRACE (name.toStdString());
            expectMatchesGolden (name, renderBlocksWithNonNumbers (type, slope));
        }
}

TEST (FilterRecordedOutput, SolvedModelsAtHardSettingsMatchTheirRecordings)
{
    const HardSetting settings[] = {
        { "ladder_self_oscillating", FilterType::ladder, 2000.0f, 10.0f, 100.0f, 48.0f, 1.0f },
        { "ladder_top_cutoff", FilterType::ladder, 20000.0f, 8.0f, 60.0f, 24.0f, 2.0f },
        { "ladder_quiet_low", FilterType::ladder, 60.0f, 9.0f, 0.0f, 36.0f, 0.01f },
        { "modern_ladder_self_oscillating", FilterType::modernLadder, 2000.0f, 10.0f, 100.0f, 48.0f, 1.0f },
        { "modern_ladder_top_cutoff", FilterType::modernLadder, 20000.0f, 8.0f, 60.0f, 24.0f, 2.0f },
        { "oberheim_driven", FilterType::oberheim, 3000.0f, 10.0f, 100.0f, 24.0f, 2.0f },
        { "oberheim_top_cutoff", FilterType::oberheim, 20000.0f, 4.0f, 50.0f, 12.0f, 1.0f },
        { "saturated_driven", FilterType::saturated, 3000.0f, 10.0f, 100.0f, 24.0f, 2.0f },
        { "saturated_top_cutoff", FilterType::saturated, 20000.0f, 4.0f, 50.0f, 12.0f, 1.0f },
        { "metallic_ringing", FilterType::advancedComb, 4000.0f, 100.0f, 10.0f, 5.0f, 1.0f },
    };
    for (const auto& setting : settings)
    {
        const auto name = juce::String ("filter_hard_") + setting.name;
        SCOPED_TRACE (name.toStdString());
        expectMatchesGolden (name, renderHardSetting (setting));
    }
}
