#include "core/instrument/InstrumentClipState.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>


namespace
{
// A clip long enough that reading it into every player takes the loader a while.
juce::File writeLongClip (double seconds)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("teardown-clip", ".wav", false);
    constexpr int rate = 44100, chunk = 1 << 16;
    juce::AudioBuffer<float> audio (2, chunk);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < chunk; ++i)
            audio.setSample (ch, i, std::sin ((float) i * 0.01f) * 0.5f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    for (juce::int64 written = 0; writer != nullptr && written < (juce::int64) (seconds * rate); written += chunk)
        writer->writeFromAudioSampleBuffer (audio, 0, chunk);
    return file;
}

} // namespace

// A host closing a project while the instrument still loads it: the teardown asks the loader
// to stop and every long step of it looks, so the host is not held up. Shown by what the load
// got done, not by a clock: a step that ignored the request would finish its clip (ten minutes
// in every player) before the stop returned.
TEST (TamberloProcessorTeardown, DestroyingDuringALoadStopsItsLongSteps)
{
    constexpr double clipSeconds = 600.0;
    const auto clip = writeLongClip (clipSeconds);
    ASSERT_TRUE (clip.existsAsFile());

    struct Moment
    {
        const char* what;
        std::function<bool (TamberloProcessor&)> reached;
    };
    const Moment moments[] = {
        { "the loader has started", [] (TamberloProcessor& p)
          { return p.getLoader().isThreadRunning(); } },
        { "a player reads its clip",
          [] (TamberloProcessor& p)
          {
              for (int i = 0; i < p.getNumSamplePlayers(); ++i)
                  if (p.getSamplePlayer (i)->isClipLoading())
                      return true;
              return false;
          } },
    };

    for (const auto& moment : moments)
    {
        SCOPED_TRACE (moment.what);
        // As the plug-in runs it: the players then run at twice the host's rate and convert
        // the clip as well.
        auto processor = std::make_unique<TamberloProcessor>();
        processor->setAsMasterProcessor (true);
        processor->prepareToPlay (44100.0, 512);
        const auto blob = tamberlo::test::hostStateWithClips (*processor, clip);
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                                { return moment.reached (*processor); },
                                                tamberlo::test::slowWorkLimitMs));

        // The teardown's own first step.
        processor->stopLoaderThread();
        EXPECT_FALSE (processor->getLoader().isThreadRunning());
        EXPECT_TRUE (processor->getSamplePlayer (TamberloProcessor::numPlayers - 1)->getClipPath().isEmpty())
            << "the load went on to the last player";
        for (int i = 0; i < processor->getNumSamplePlayers(); ++i)
            EXPECT_LT ((double) processor->getSamplePlayer (i)->getClipLength(), clipSeconds * 44100.0) << "player " << i << " read its whole clip";

        processor.reset();
        tamberlo::test::pumpMessages (20);
    }
    clip.deleteFile();
}
