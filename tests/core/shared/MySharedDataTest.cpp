/*
 * Exercises MySharedData and the helpers around it: its lifetime, its settings trees, the bar
 * length in samples, the known plugin list and its file, commands, accounts, MIDI history and
 * stock images. Most tests take an owner with getInstance, act through it and drop it at the end,
 * so that the next test builds a new object. Anything start-up is to read, such as plugins.xml,
 * therefore has to be on disk before the first getInstance. Tests that wait for the list to be
 * written pump messages, because its changes are announced asynchronously. The table tests call
 * static functions and need no object.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "support/MessagePump.h"

#include "core/chain/BuiltInEffectList.h"
#include "core/shared/BrowserLauncher.h"
#include "parameters/ProgramLook.h"

#include <thread>

using tamberlo::test::SharedDataTest;

class MySharedDataTest : public SharedDataTest
{
};

namespace
{
/** A host play head with a chosen metre and tempo, copied into the shared transport. */
class FixedHostPlayHead : public juce::AudioPlayHead
{
public:
    // Only the numerator and tempo vary; the denominator stays 4, and the host always counts as
    // playing.
    FixedHostPlayHead (int numerator, double bpm)
    {
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        info.setBpm (bpm);
        info.setIsPlaying (true);
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

private:
    PositionInfo info;
};

// Leaves out whatever is not given, so a missing tempo reaches the calculation as an empty value,
// which is a different case from a tempo of 0.
juce::Optional<juce::AudioPlayHead::PositionInfo> positionWith (juce::Optional<int> numerator, juce::Optional<double> bpm)
{
    juce::AudioPlayHead::PositionInfo info;
    if (numerator.hasValue())
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { *numerator, 4 });
    if (bpm.hasValue())
        info.setBpm (*bpm);
    return info;
}
} // namespace

//==============================================================================
TEST_F (MySharedDataTest, TwoOwnersShareOneObjectAndAThirdAfterBothGetsANewOne)
{
    auto first = MySharedData::getInstance();
    auto second = MySharedData::getInstance();
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (MySharedData::getExisting().get(), first.get());

    // A mark only the first object carries.
    first->getSettings ("LifetimeProbe").setProperty ("mark", 1, nullptr);
    // Sees when the object dies without keeping it alive, which a third shared pointer would do.
    std::weak_ptr<MySharedData> watcher = first;

    first.reset();
    EXPECT_FALSE (watcher.expired()) << "the second owner keeps it alive";
    second.reset();
    EXPECT_TRUE (watcher.expired()) << "destroyed with its last owner";
    // Asking for the existing object after the last owner has gone must not revive or rebuild it.
    EXPECT_EQ (MySharedData::getExisting(), nullptr);

    auto third = MySharedData::getInstance();
    EXPECT_TRUE (watcher.expired());
    // The fresh object read the file that the old one wrote when it went.
    EXPECT_EQ ((int) third->getSettings ("LifetimeProbe").getProperty ("mark"), 1);
}

TEST_F (MySharedDataTest, GetExistingNeverCreates)
{
    EXPECT_EQ (MySharedData::getExisting(), nullptr);
    // The second call shows that the first one did not quietly create an object.
    EXPECT_EQ (MySharedData::getExisting(), nullptr);
}

TEST_F (MySharedDataTest, ConcurrentCallersGetTheSameObjectThreads)
{
    // The object is built on the message thread (its command manager and look-and-feel
    // need it); other threads then take owners through the holder's lock at the same time.
    std::shared_ptr<MySharedData> a, b;
    // This owner lives through the whole test, so the threads find a finished object and neither
    // of them has to build one.
    auto owner = MySharedData::getInstance();
    std::thread t1 ([&]
                    { a = MySharedData::getInstance(); });
    std::thread t2 ([&]
                    { b = MySharedData::getInstance(); });
    // Joining comes before a and b are read; it makes the threads' writes visible here, so the two
    // pointers need no lock.
    t1.join();
    t2.join();
    EXPECT_EQ (a.get(), owner.get());
    EXPECT_EQ (b.get(), owner.get());
}

TEST_F (MySharedDataTest, SettingsAskedForFromManyThreadsAtOnceThreads)
{
    // Every master's loader asks for its settings from its own thread; two asking for the
    // same name must share one tree, and names asked for at once must all be kept.
    auto shared = MySharedData::getInstance();
    // 8 threads ask for the same 40 names, so 320 calls must end up with only 40 different trees.
    constexpr int numThreads = 8, namesPerThread = 40;
    // The outer vector has its full size before the threads start, and each thread appends only to
    // its own inner vector, so the test itself needs no lock here.
    std::vector<std::vector<juce::ValueTree>> seen (numThreads);
    // Holds every thread back until all have been created; otherwise the early ones could finish
    // before the last one starts and the calls would hardly overlap.
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    // The index is captured by value because the loop goes on changing t while the threads run.
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
                              {
                                  while (! go.load())
                                      std::this_thread::yield();
                                  for (int n = 0; n < namesPerThread; ++n)
                                      seen[(size_t) t].push_back (shared->getSettings ("Concurrent " + juce::String (n)));
                              });
    go = true;
    for (auto& thread : threads)
        thread.join();

    for (int n = 0; n < namesPerThread; ++n)
    {
        SCOPED_TRACE (n);
        const auto again = shared->getSettings ("Concurrent " + juce::String (n));
        // ValueTree's == compares the shared node, not the contents, so two separate trees with
        // equal properties would still fail here.
        for (int t = 0; t < numThreads; ++t)
            EXPECT_EQ (seen[(size_t) t][(size_t) n], again) << "thread " << t << " got a tree of its own";
    }
}

//==============================================================================
TEST_F (MySharedDataTest, SamplesPerBarTable)
{
    // The general rule is 60 / bpm x numerator x rate, with the numerator held between 2 and 20. A
    // rate of 0 or a missing time signature skips the formula and gives a flat 44100, while a
    // missing or zero tempo only puts 120 in its place.
    const struct
    {
        double rate;
        juce::Optional<int> numerator;
        juce::Optional<double> bpm;
        int expected;
        const char* why;
    } cases[] = {
        { 44100.0, 4, 120.0, 88200, "60 / 120 x 4 x 44100" },
        { 44100.0, 3, 120.0, 66150, "60 / 120 x 3 x 44100" },
        { 44100.0, 1, 120.0, 44100, "a numerator of 1 counts as 2" },
        { 44100.0, 2, 120.0, 44100, "60 / 120 x 2 x 44100" },
        { 44100.0, 40, 120.0, 441000, "numerators above 20 count as 20" },
        { 48000.0, 4, 90.0, 128000, "60 / 90 x 4 x 48000" },
        { 0.0, 4, 120.0, 44100, "a rate of 0 gives 44100" },
        { 44100.0, {}, 120.0, 44100, "no time signature gives 44100" },
        { 44100.0, 4, {}, 88200, "no tempo counts as 120" },
        { 44100.0, 4, 0.0, 88200, "a tempo of 0 counts as 120 instead of dividing by zero" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        EXPECT_EQ (MySharedData::calculateSamplesPerBar (c.rate, positionWith (c.numerator, c.bpm)), c.expected);
    }

    // No position at all, as opposed to one with empty fields, also gives the flat 44100.
    EXPECT_EQ (MySharedData::calculateSamplesPerBar (44100.0, {}), 44100);
}

TEST_F (MySharedDataTest, SamplesPerBarReadsTheSharedTransportAndRate)
{
    auto shared = MySharedData::getInstance();

    // The device set-up starts at 44100 Hz: 120 bpm in 4/4.
    EXPECT_DOUBLE_EQ (shared->getSampleRate(), 44100.0);
    // 60 / 120 x 4 x 44100 = 88200, before any host has been copied in.
    EXPECT_EQ (shared->getSamplesPerBar(), 88200);

    FixedHostPlayHead threeFour (3, 120.0);
    // Only the metre changes, so the bar shrinks to 60 / 120 x 3 x 44100 = 66150.
    shared->getTransport().copyFromHost (&threeFour);
    EXPECT_EQ (shared->getSamplesPerBar(), 66150);

    // The host's rate takes the place of the device's, and the metre copied before stays: 60 / 120
    // x 3 x 48000 = 72000.
    shared->setHostSampleRate (48000.0f);
    EXPECT_DOUBLE_EQ (shared->getSampleRate(), 48000.0);
    EXPECT_EQ (shared->getSamplesPerBar(), 72000);

    // No host rate and no device rate: the rate of 0 gives 44100.
    shared->setHostSampleRate (0.0f);
    // Both rates have to be cleared, because the set-up still holds the 44100 it started with and
    // a rate other than 0 would go through the 3/4 formula.
    shared->getDeviceSetup().sampleRate = 0.0;
    EXPECT_EQ (shared->getSamplesPerBar(), 44100);
}

//==============================================================================
TEST_F (MySharedDataTest, WithoutPluginsXmlTheKnownListHoldsExactlyTheBuiltInEffects)
{
    auto shared = MySharedData::getInstance();
    const auto types = shared->getKnownPlugins().getTypes();
    const auto& entries = BuiltInEffectList::getEntries();
    // Fatal on a mismatch, since the loop below indexes entries from the size of types.
    ASSERT_EQ (types.size(), (int) entries.size());

    // Each addition goes to the front, so the list holds them in reverse registration order.
    for (int i = 0; i < types.size(); ++i)
    {
        // Maps the reversed order: with 20 entries, i = 0 reads entry 19 (Stereoizer) and i = 19
        // reads entry 0 (Flowfilter).
        const auto& entry = entries[entries.size() - 1 - (size_t) i];
        const auto& type = types.getReference (i);
        SCOPED_TRACE (entry.listName);
        EXPECT_EQ (type.name, entry.listName);
        EXPECT_EQ (type.descriptiveName, entry.listName);
        EXPECT_EQ (type.fileOrIdentifier, entry.listName);
        EXPECT_EQ (type.pluginFormatName, "custom");
        EXPECT_EQ (type.category, "Native");
        EXPECT_EQ (type.manufacturerName, "Brasswick Software");
        EXPECT_EQ (type.uniqueId, entry.typeId);
        EXPECT_EQ (type.deprecatedUid, 0);
        EXPECT_FALSE (type.isInstrument);
        EXPECT_EQ (type.numInputChannels, 2);
        EXPECT_EQ (type.numOutputChannels, 2);
        EXPECT_TRUE (type.version.isEmpty());
        EXPECT_TRUE (BuiltInEffectList::isBuiltIn (type));
    }

    EXPECT_EQ (types.getFirst().name, "Stereoizer");
    EXPECT_EQ (types.getLast().name, "Flowfilter");
    // The same 20 effects again; none of them is marked as an instrument, so the instrument list
    // is empty.
    EXPECT_EQ (shared->getPluginTypes().size(), 20);
    EXPECT_TRUE (shared->getInstrumentTypes().isEmpty());
}

TEST_F (MySharedDataTest, BuiltInListHasTheTwentyRegisteredIdsInOrder)
{
    // Pins both the ids and the order. The id becomes the uniqueId of the description, and the
    // order decides where each effect stands in the known list, so a change to either alters what
    // the list holds.
    const std::pair<int, const char*> expected[] = {
        { 2, "Flowfilter" },
        { 5, "Multi Band EQ" },
        { 40, "Compressor" },
        { 10, "Reverb" },
        { 8, "Flanger" },
        { 37, "Tremolo" },
        { 38, "Vibrato" },
        { 17, "BitCrusher" },
        { 15, "Chorus" },
        { 16, "Limiter" },
        { 4, "Delay" },
        { 11, "Glitch Machine" },
        { 35, "RingMod" },
        { 18, "Overdrive 5" },
        { 43, "Gain" },
        { 42, "Graphic Equalizer" },
        { 6, "Ambivo EQ" },
        { 41, "Zestora" },
        { 52, "Stutter" },
        { 54, "Stereoizer" },
    };

    const auto& entries = BuiltInEffectList::getEntries();
    // The sizes must agree before the loop reads both arrays with one index.
    ASSERT_EQ (entries.size(), std::size (expected));

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].typeId, expected[i].first);
        EXPECT_STREQ (entries[i].listName, expected[i].second);
    }

    // The lookup goes by id, not by position: 16 finds Limiter, which stands at index 9.
    EXPECT_STREQ (BuiltInEffectList::findEntry (16)->listName, "Limiter");
    EXPECT_EQ (BuiltInEffectList::findEntry (1), nullptr); // built by the factory, not listed
    EXPECT_EQ (BuiltInEffectList::findEntry (34), nullptr);
}

TEST_F (MySharedDataTest, PluginsXmlIsReadAndBuiltInsKeepTheirPlaceInIt)
{
    // A separate list plays the part of an earlier session; only its XML reaches the shared
    // object.
    juce::KnownPluginList fileList;

    juce::PluginDescription hosted;
    hosted.name = "Outside Reverb";
    hosted.pluginFormatName = "VST3";
    hosted.category = "Fx";
    hosted.fileOrIdentifier = "/usr/lib/vst3/OutsideReverb.vst3";
    hosted.uniqueId = 12345;
    hosted.manufacturerName = "Someone";
    fileList.addType (hosted);

    // Starts from the real description and changes one field, so it still counts as the same
    // effect, and the wrong maker shows later whether the entry was refreshed.
    auto staleLimiter = BuiltInEffectList::createDescription (*BuiltInEffectList::findEntry (16));
    staleLimiter.manufacturerName = "Stale";
    fileList.addType (staleLimiter); // goes to the front: [Limiter, Outside Reverb]

    auto xml = fileList.createXml();
    // The folder has to exist before the list can be written, and the file before getInstance
    // reads it.
    ASSERT_TRUE (SharedConstants::userDataRoot().createDirectory());
    ASSERT_TRUE (xml->writeTo (SharedConstants::knownPluginsFile()));

    auto shared = MySharedData::getInstance();
    const auto types = shared->getKnownPlugins().getTypes();
    // 20 built-ins and one hosted plugin; a Limiter listed twice would make 22.
    ASSERT_EQ (types.size(), 21);

    // 19 new built-ins in front, then the file's entries (reading adds each to the front too,
    // so they come back in reverse file order); the built-in already in the file was
    // overwritten where it stood.
    EXPECT_EQ (types[0].name, "Stereoizer");
    EXPECT_EQ (types[18].name, "Flowfilter");
    EXPECT_EQ (types[19].name, "Outside Reverb");
    EXPECT_EQ (types[19].pluginFormatName, "VST3");
    EXPECT_FALSE (BuiltInEffectList::isBuiltIn (types[19]));
    EXPECT_EQ (types[20].name, "Limiter");
    // "Stale" is gone, so the entry from the file was updated from the built-in description.
    EXPECT_EQ (types[20].manufacturerName, "Brasswick Software");
    EXPECT_EQ (types[20].uniqueId, 16);
}

TEST_F (MySharedDataTest, AnUnreadablePluginsXmlLeavesTheBuiltInsOnly)
{
    ASSERT_TRUE (SharedConstants::userDataRoot().createDirectory());
    // The text breaks off inside an attribute, so parsing yields no document. Start-up has to go
    // on as if there were no file.
    ASSERT_TRUE (SharedConstants::knownPluginsFile().replaceWithText ("<KNOWNPLUGINS><PLUGIN name="));
    auto shared = MySharedData::getInstance();
    EXPECT_EQ (shared->getKnownPlugins().getNumTypes(), 20);
}

TEST_F (MySharedDataTest, ChangesOfTheKnownListAreWrittenToPluginsXml)
{
    auto shared = MySharedData::getInstance();
    // Lets the write caused by adding the built-ins happen first, so it is not still pending when
    // the hosted plugin is added.
    tamberlo::test::pumpUntil ([]
                               { return SharedConstants::knownPluginsFile().existsAsFile(); },
                               2000);

    juce::PluginDescription hosted;
    hosted.name = "Outside Delay";
    hosted.pluginFormatName = "VST3";
    hosted.fileOrIdentifier = "/usr/lib/vst3/OutsideDelay.vst3";
    hosted.uniqueId = 777;
    shared->getKnownPlugins().addType (hosted);

    // Waits for the content, not for the file, which may already exist with 20 entries; the 21st
    // is the hosted plugin. The null check covers a moment when the file cannot be parsed.
    ASSERT_TRUE (tamberlo::test::pumpUntil ([]
                                            {
                                                auto xml = juce::parseXML (SharedConstants::knownPluginsFile());
                                                return xml != nullptr && xml->getNumChildElements() == 21; },
                                            2000));

    juce::KnownPluginList reread;
    // Reads the file into a fresh list, which proves that the entry survives the round trip
    // through XML and can be found by its path.
    reread.recreateFromXml (*juce::parseXML (SharedConstants::knownPluginsFile()));
    EXPECT_NE (reread.getTypeForFile ("/usr/lib/vst3/OutsideDelay.vst3"), nullptr);

    // Resetting drops the hosted plugin and leaves the 20 built-ins.
    shared->resetPluginList();
    EXPECT_EQ (shared->getKnownPlugins().getNumTypes(), 20);
}

TEST_F (MySharedDataTest, TheOnlyHostedFormatIsVst3)
{
    auto shared = MySharedData::getInstance();
    ASSERT_EQ (shared->getFormatManager().getNumFormats(), 1);
    EXPECT_EQ (shared->getFormatManager().getFormat (0)->getName(), "VST3");
}

//==============================================================================
TEST_F (MySharedDataTest, CommandsManageAndDownloadPlugins)
{
    auto shared = MySharedData::getInstance();

    juce::Array<juce::CommandID> commands;
    shared->getAllCommands (commands);
    // Array equality takes order into account, so 204 has to come before 208.
    EXPECT_EQ (commands, juce::Array<juce::CommandID> ({ 204, 208 }));

    juce::ApplicationCommandInfo manage (204);
    shared->getCommandInfo (204, manage);
    EXPECT_EQ (manage.shortName, "Manage Plugins");
    EXPECT_EQ (manage.description, "Manage the plugin list");
    EXPECT_EQ (manage.categoryName, "General");
    // No flags means that the command is neither disabled nor ticked.
    EXPECT_EQ (manage.flags, 0);

    juce::ApplicationCommandInfo download (208);
    shared->getCommandInfo (208, download);
    EXPECT_EQ (download.shortName, "Download Plugins");
    EXPECT_TRUE (download.description.isEmpty());
    EXPECT_EQ (download.categoryName, "General");

    // Registered with the command manager, whose first target is the shared object.
    auto& manager = shared->getCommandManager();
    ASSERT_NE (manager.getCommandForID (204), nullptr);
    EXPECT_EQ (manager.getNameOfCommand (204), "Manage Plugins");
    EXPECT_EQ (manager.getNameOfCommand (208), "Download Plugins");
    // Without a target the manager would know the command but have nowhere to send it.
    EXPECT_EQ (manager.getFirstCommandTarget (204), shared.get());

    // The window itself is supplied from outside as a callback, so a counter can stand in for it
    // here and no window opens.
    int opened = 0;
    shared->setPluginListWindowOpener ([&opened]
                                       { ++opened; });
    EXPECT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (204)));
    EXPECT_EQ (opened, 1);
    // 205 is not one of the object's commands; false tells the caller that it was not handled.
    EXPECT_FALSE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (205)));
    // 208 is not performed here: it would start a browser. Its address decision is tested below.
}

TEST_F (MySharedDataTest, TheProductsPageComesFromTheSettingsOrTheDefault)
{
    auto shared = MySharedData::getInstance();
    EXPECT_EQ (shared->getProductsPageAddress(), juce::String (SharedConstants::defaultProductsPageAddress));
    // The default has to pass the launcher's own check, or opening the products page would do
    // nothing.
    EXPECT_TRUE (BrowserLauncher::isOpenableAddress (SharedConstants::defaultProductsPageAddress));
}

TEST (BrowserLauncherTest, OnlyHttpsAddressesWithAHostAreOpened)
{
    // The scheme must be lower-case https, and a host must follow it. A port needs digits after
    // its colon, and only digits. An "@" is refused in front of the path or query, where it would
    // make the text before it a user name and what follows the real host, but accepted inside a
    // query. Spaces, quotes and line breaks are refused, and a leading space is not trimmed away.
    const struct
    {
        const char* address;
        bool openable;
    } cases[] = {
        { "https://www.brasswick.com/products", true },
        { "https://www.brasswick.com/products?x=1&y=2#top", true },
        { "https://shop.example.com:8443/a/b", true },
        { "http://www.brasswick.com/products", false },
        { "HTTPS://www.brasswick.com", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com", false },
        { "https://", false },
        { "https:///path-only", false },
        { "https://www.brasswick.com/$(touch /tmp/pwned)", false },
        { "https://www.brasswick.com/a b", false },
        { "https://www.brasswick.com/\"; rm -rf ~; \"", false },
        { "https://www.brasswick.com/\nsecond line", false },
        { "https://www.brasswick.com@evil.example/", false },
        { "https://-oProxyCommand=x/", false },
        { "https://www.brasswick.com:443/", true },
        { "https://www.brasswick.com:44x3/", false },
        { "https://www.brasswick.com:/", false },
        { "https://user:pw@www.brasswick.com/", false },
        { "https://www.brasswick.com?q=a@b", true },
        { " https://www.brasswick.com", false },
        { "", false },
        { "www.brasswick.com", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (BrowserLauncher::isOpenableAddress (c.address), c.openable);
    }
}

TEST (BrowserLauncherTest, ARefusedAddressStartsNothing)
{
    // The refusal comes back as false.
    EXPECT_FALSE (BrowserLauncher::openInBrowser ("http://www.brasswick.com"));
    EXPECT_FALSE (BrowserLauncher::openInBrowser ("$(reboot)"));
}

//==============================================================================
TEST (AdministratorAccountTest, TheWholeAddressMustMatchIgnoringCase)
{
    // The padded entry shows that list entries are trimmed, and the empty one that an empty
    // address does not match it.
    const juce::StringArray admins { "dev@brasswick.com", "  lead@brasswick.com ", "" };

    const struct
    {
        const char* email;
        bool admin;
    } cases[] = {
        { "dev@brasswick.com", true },
        { "DEV@Brasswick.COM", true },
        { " dev@brasswick.com ", true },
        { "lead@brasswick.com", true },
        { "xdev@brasswick.com", false },
        { "dev@brasswick.com.attacker.example", false },
        { "mydev@brasswick.company", false },
        { "dev@brasswick", false },
        { "brasswick.com", false },
        { "", false },
        { "@", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.email);
        EXPECT_EQ (MySharedData::isAdministratorAddress (c.email, admins), c.admin);
    }

    // An empty list makes nobody an administrator.
    EXPECT_FALSE (MySharedData::isAdministratorAddress ("dev@brasswick.com", {}));
}

TEST_F (MySharedDataTest, DeveloperAccountFollowsTheSignedInAddress)
{
    auto shared = MySharedData::getInstance();
    // The guest address is listed on purpose, to show that being on the list is not enough for it.
    shared->setAdministratorAccounts ({ "dev@brasswick.com", SharedConstants::guestEmail });

    // The placeholder of a user without an account never counts, even when listed.
    EXPECT_FALSE (shared->isDeveloperAccount());

    // The answer follows the current property at each call, so no new object is needed after
    // signing in; the changed case also has to match.
    shared->getUserData().setProperty ("email", "Dev@Brasswick.com", nullptr);
    EXPECT_TRUE (shared->isDeveloperAccount());

    // Contains the whole listed address between "not" and ".evil", so a search for a substring
    // would wrongly accept it.
    shared->getUserData().setProperty ("email", "notdev@brasswick.com.evil", nullptr);
    EXPECT_FALSE (shared->isDeveloperAccount());
}

//==============================================================================
TEST_F (MySharedDataTest, WithoutTheUiNoLookAndFeelIsInstalled)
{
    auto shared = MySharedData::getInstance();
    // Asking for the style sheet has to be harmless in a program without the user interface: no
    // default look appears.
    shared->ensureStyleSheet();
    EXPECT_EQ (ProgramLook::findDefault(), nullptr);
}

TEST_F (MySharedDataTest, MidiHistoryStartsWithTwentyNoteOnsAndWraps)
{
    auto shared = MySharedData::getInstance();

    // The ring is filled from the start, so a reader finds a valid message in every slot before
    // anything has been played.
    for (const auto& m : shared->getMidiHistory())
    {
        EXPECT_TRUE (m.isNoteOn());
        EXPECT_EQ (m.getChannel(), 1);
        EXPECT_EQ (m.getNoteNumber(), 1);
    }

    // 21 messages go into 20 slots. The values run from 0 to 20, so the last one wraps round and
    // replaces value 0 in slot 0, slot 1 still holds value 1, and the next position is 21 - 20 =
    // 1.
    for (int i = 0; i < 21; ++i)
        shared->addToMidiHistory (juce::MidiMessage::controllerEvent (2, 7, i));

    EXPECT_EQ (shared->getMidiHistoryPosition(), 1);
    EXPECT_EQ (shared->getMidiHistory()[0].getControllerValue(), 20);
    EXPECT_EQ (shared->getMidiHistory()[1].getControllerValue(), 1);

    // SysEx messages are not kept, so the position stays where it was.
    const juce::uint8 sysex[] = { 1, 2, 3 };
    shared->addToMidiHistory (juce::MidiMessage::createSysExMessage (sysex, 3));
    EXPECT_EQ (shared->getMidiHistoryPosition(), 1);
}

// The editors' monitor reads the ring while the audio thread writes it: every entry read is
// a whole message the writer put there (or the start fill), never a torn one.
TEST_F (MySharedDataTest, MidiHistoryThreadsReadWholeMessagesWhileTheAudioThreadWrites)
{
    auto shared = MySharedData::getInstance();
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
                           // The value is always the controller number plus 1, for example number
                           // 79 with value 80, so a mixture of two messages can be recognised.
                           // Numbers run from 0 to 119 and values from 1 to 120, within MIDI's 7
                           // bits.
                           for (int i = 0; i < 20000; ++i)
                               shared->addToMidiHistory (juce::MidiMessage::controllerEvent (1 + i % 16, i % 120, (i % 120) + 1));
                           done = true; });

    int torn = 0, reads = 0;
    // The second condition forces at least one sweep, even if the writer finishes before this
    // thread first looks.
    while (! done.load() || reads == 0)
    {
        for (int r = 0; r < MySharedData::midiHistorySize; ++r)
        {
            // Index 0 is the newest message and higher indices go back in time; while the writer
            // runs, the same index can give a different message at each read.
            const auto m = shared->getRecentMidiMessage (r);
            ++reads;
            // A controller must keep the number-plus-one pairing; anything else must be the start
            // fill of note 1 on channel 1.
            if (m.isController())
                torn += m.getControllerValue() == m.getControllerNumber() + 1 ? 0 : 1;
            else if (! (m.isNoteOn() && m.getNoteNumber() == 1 && m.getChannel() == 1))
                ++torn;
        }
    }
    // After the join this thread is the only writer, so the exact checks below cannot be
    // disturbed.
    audio.join();
    EXPECT_EQ (torn, 0) << reads << " reads";

    shared->addToMidiHistory (juce::MidiMessage::pitchWheel (3, 9000));
    EXPECT_TRUE (shared->getRecentMidiMessage (0).isPitchWheel());
    EXPECT_EQ (shared->getRecentMidiMessage (0).getPitchWheelValue(), 9000);
    // The pitch wheel message pushed the writer's last one back to index 1. That was i = 19999,
    // and 19999 % 120 = 79.
    EXPECT_EQ (shared->getRecentMidiMessage (1).getControllerNumber(), 19999 % 120);
}

TEST_F (MySharedDataTest, StockImagesAreARoundedGlowAndTwoNoiseTiles)
{
    auto shared = MySharedData::getInstance();
    const auto& glow = shared->getGlowImage();
    EXPECT_EQ (glow.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (glow.getWidth(), 128);
    // (64, 64) is the middle of the 128-pixel image, and (0, 0) its extreme corner.
    EXPECT_GT (glow.getPixelAt (64, 64).getAlpha(), 200); // the innermost rectangle is opaque
    EXPECT_EQ (glow.getPixelAt (0, 0).getAlpha(), 0); // outside the rounded corner

    EXPECT_EQ (shared->getColourNoiseImage().getFormat(), juce::Image::ARGB);
    EXPECT_EQ (shared->getColourNoiseImage().getWidth(), 128);
    // Full alpha means that the colour noise hides whatever lies beneath it unless it is drawn
    // with reduced opacity.
    EXPECT_EQ (shared->getColourNoiseImage().getPixelAt (5, 5).getAlpha(), 255);
    EXPECT_EQ (shared->getGreyNoiseImage().getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (shared->getGreyNoiseImage().getWidth(), 256);
}

TEST_F (MySharedDataTest, ConstructionOpensNoAudioDevice)
{
    auto shared = MySharedData::getInstance();
    // These are only the values of the set-up structure; reading them needs no device to be open.
    EXPECT_EQ (shared->getDeviceSetup().sampleRate, 44100.0);
    EXPECT_EQ (shared->getDeviceSetup().bufferSize, 512);
    // Building the object alone does not count as loading the settings.
    EXPECT_FALSE (shared->areSettingsLoaded());
}
