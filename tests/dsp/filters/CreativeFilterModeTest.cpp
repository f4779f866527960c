#include "dsp/filters/CreativeFilter.h"

#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

// A mode set after prepare, with steady values, reaches the models with those values read
// under the new mode: a 9 dB peak boosts by 9 dB at its centre.
TEST (CreativeFilterMode, ModeChangeReappliesTheSteadyValues)
{
    constexpr double rate = 48000.0;
    for (const bool modeBeforePrepare : { true, false })
    {
        SCOPED_TRACE (modeBeforePrepare);
        CreativeFilter filter;
        filter.setCutoff (1000.0f);
        filter.setResonance (9.0f);
        filter.setOrder (12.0f);
        if (modeBeforePrepare)
            filter.setFilterMode (FilterMode::peak);
        filter.prepare ({ rate, 256, 1 });
        filter.setFilterMode (FilterMode::lowShelf);
        filter.setFilterMode (FilterMode::peak);

        const auto db = tamberlo::test::measureSineGainDb ([&] (float x)
                                                           {
                                                               filter.processMono (&x, 1);
                                                               return x; },
                                                           1000.0, rate, 0.05f);
        EXPECT_NEAR (db, 9.0, 0.3);
    }
}

// A boost that glides to a new value ends on that value in the models, whatever control tick
// the glide's last step fell on.
TEST (CreativeFilterMode, GlideEndsOnItsTargetInTheModels)
{
    constexpr double rate = 48000.0;
    for (const float target : { 9.0f, -6.0f, 3.3f })
    {
        SCOPED_TRACE (target);
        CreativeFilter filter;
        filter.setFilterMode (FilterMode::peak);
        filter.setCutoff (1000.0f);
        filter.setResonance (2.0f);
        filter.setOrder (12.0f);
        filter.prepare ({ rate, 256, 2 });
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::dsp::AudioBlock<float> audio (block);
        filter.process (juce::dsp::ProcessContextReplacing<float> (audio));

        filter.setResonance (target);
        for (int i = 0; i < 20; ++i)
        {
            block.clear();
            filter.process (juce::dsp::ProcessContextReplacing<float> (audio));
        }
        const auto db = tamberlo::test::measureSineGainDb ([&] (float x)
                                                           {
                                                               filter.processMono (&x, 1);
                                                               return x; },
                                                           1000.0, rate, 0.05f);
        EXPECT_NEAR (db, target, 0.3);
    }
}
