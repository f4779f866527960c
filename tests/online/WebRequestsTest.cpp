/*
 * Checks what API_Adaptor sends for each call and what it makes of the answer. A scripted service
 * records the requests, and the tests compare path, form fields in order and file parts with what
 * they expect. The usual path is to set up the service and a UserScope, create a client, make the
 * call, wait for the hit and then read it. Purchases and the usage session also need the message
 * loop pumped, because their results come back through it. Where nothing may be sent, the test
 * first waits for the client's queue and then counts the hits.
 */
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/MessagePump.h"
#include "support/WebService.h"
#include "core/shared/Notices.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace tamberlo::test;

namespace
{
using Fields = std::vector<std::pair<std::string, std::string>>;

// Starts from a default query with only the product set, so a row's expected fields show what its
// own change adds. The empty "search" and page 1 in many rows come from those defaults.
API_Adaptor::SearchQuery queryWith (std::function<void (API_Adaptor::SearchQuery&)> change)
{
    API_Adaptor::SearchQuery q;
    q.product = "Tamberlo";
    change (q);
    return q;
}
} // namespace

// Each builder's path and form, field by field in the order sent.
TEST (WebRequests, EachBuilderSendsItsFieldsInOrder)
{
    ServiceScope scope;
    // One row of the table. userId and email set up the user, with -1 for signed out; call runs on
    // a fresh client; path is where the hit is awaited; fields is the whole form in sending order.
    struct Case
    {
        const char* what;
        int userId;
        const char* email;
        std::function<void (API_Adaptor&)> call;
        std::string path;
        Fields fields;
    };
    // The returned callable holds its own copy of change, since the parameter is gone by the time
    // the row is run.
    const auto clips = [] (std::function<void (API_Adaptor::SearchQuery&)> change)
    { return [change] (API_Adaptor& c)
      { c.searchClips (queryWith (change)); }; };
    // The first two rows fix the tempo limits of the clip search: 79.5 and 84 are left out, 80 and
    // 85 are sent, and whole numbers lose their decimals while 92.5 keeps them. The clip-pack
    // search has no such limit and sends 40. A pack id of 12 displaces the pack name "Drums" in
    // the clip search, while both pack searches drop the pack id altogether. The e-mail field also
    // differs by call: a signed-out clip search omits it, but a signed-out preset search sends it
    // empty.
    const Case cases[] = {
        { "clip search below the tempo bounds", -1, "", clips ([] (auto& q)
                                                               { q.bpmLow = 79.5f; q.bpmHigh = 84.0f; }),
          "audioclip/search_audio/",
          { { "search", "" }, { "page", "1" } } },
        { "clip search at the tempo bounds", -1, "", clips ([] (auto& q)
                                                            { q.bpmLow = 80.0f; q.bpmHigh = 85.0f; }),
          "audioclip/search_audio/",
          { { "search", "" }, { "page", "1" }, { "bpm_low", "80" }, { "bpm_high", "85" } } },
        { "clip search: pack id over name, artist, type, genre, e-mail", 3, "a@b.c", clips ([] (auto& q)
                                                                                            { q.text = "kick"; q.packId = 12; q.packName = "Drums"; q.bpmLow = 92.5f; q.artistName = "Ann"; q.type = "loop"; q.genre = "funk"; }),
          "audioclip/search_audio/",
          { { "search", "kick" }, { "pack_id", "12" }, { "page", "1" }, { "bpm_low", "92.5" }, { "artist", "Ann" }, { "type", "loop" }, { "genre", "funk" }, { "email", "a@b.c" } } },
        { "clip-pack search sends any tempo but 0", -1, "", [] (API_Adaptor& c)
          { c.searchClipPacks (queryWith ([] (auto& q)
                                          { q.bpmLow = 40.0f; q.packId = 4; })); },
          "clip/search_packs/",
          { { "search", "" }, { "searchPlatform", "Tamberlo" }, { "page", "1" }, { "bpm_low", "40" } } },
        { "preset search: no text, still the e-mail", -1, "", [] (API_Adaptor& c)
          { c.searchPresets (queryWith ([] (auto& q)
                                        { q.packId = 12; q.packName = "x"; q.ownedOnly = true; })); },
          "presets/get_presets/",
          { { "product_name", "Tamberlo" }, { "user_email", "" }, { "page", "1" }, { "pack_id", "12" }, { "owned_only", "1" } } },
        { "preset-pack search signed out", -1, "", [] (API_Adaptor& c)
          { c.searchPresetPacks (queryWith ([] (auto& q)
                                            { q.packId = 3; })); },
          "presets/search_packs/",
          { { "search", "" }, { "product_name", "Tamberlo" }, { "page", "1" } } },
        { "a pack's clips name the program, not an application", 3, "a@b.c", [] (API_Adaptor& c)
          { c.searchClipsInPack (8, 2); },
          "audioclip/search_audio/",
          { { "pack", "8" }, { "search", "" }, { "searchPlatform", "Tamberlo" }, { "page", "2" }, { "email", "a@b.c" } } },
        { "a pack's presets", 3, "a@b.c", [] (API_Adaptor& c)
          { c.getPresetsInPack (8); },
          "presets/get_presets/",
          { { "pack_id", "8" }, { "search", "" }, { "page", "1" }, { "user_email", "a@b.c" } } },
        { "preset by id with the placeholder address", 3, "guest@brasswick.com", [] (API_Adaptor& c)
          { c.requestPresetById (5, false); },
          "presets/get_preset/",
          { { "preset_id", "5" } } },
        { "preset by name", 3, "a@b.c", [] (API_Adaptor& c)
          { c.getPresetByName ("Bass", "Tamberlo", false); },
          "presets/get_preset/",
          { { "preset_name", "Bass" }, { "product_name", "Tamberlo" }, { "user_email", "a@b.c" } } },
        { "clip information", 3, "a@b.c", [] (API_Adaptor& c)
          { c.requestAudioInfo (9, false, true); },
          "clip/get_audio_info/",
          { { "id", "9" }, { "owned", "1" }, { "email", "a@b.c" } } },
        { "clip information by file keeps only plain characters", 3, "", [] (API_Adaptor& c)
          { c.requestAudioInfoByFile ("it's #1 k_ck:/=+-.wav", false, "P"); },
          "clip/get_audio_info/",
          { { "pack", "P" }, { "email", "" }, { "filename", "its 1 k_ck:/=+-.wav" } } },
        { "a clip download with id 0 still asks", -1, "", [] (API_Adaptor& c)
          { c.downloadClip (0, {}, false); },
          "clip/get_audio_info/",
          { { "id", "0" } } },
        { "a clip purchase", 3, "a@b.c", [] (API_Adaptor& c)
          { c.purchaseClip (12); },
          "clip/purchase/",
          { { "user_id", "3" }, { "clip_id", "12" } } },
        { "current versions", -1, "", [] (API_Adaptor& c)
          { c.requestCurrentVersions(); },
          "updates/get_all_current_versions/",
          { { "OS", "Windows" } } },
        { "pack by product and name", -1, "", [] (API_Adaptor& c)
          { c.requestPresetPackByName ("Tamberlo", "Bass"); },
          "presets/get_pack/",
          { { "product_name", "Tamberlo" }, { "pack_name", "Bass" } } },
        { "user information", -1, "", [] (API_Adaptor& c)
          { c.requestUserInfo (7, false); },
          "registration/get_user_info/",
          { { "user_id", "7" } } },
        { "user information changes send only values", 3, "a@b.c", [] (API_Adaptor& c)
          {
              juce::ValueTree info ("info");
              info.setProperty ("user_name", "Ann", nullptr);
              // An empty value must not reach the form, so the expected fields hold only the
              // address and the user name.
              info.setProperty ("userHeadline", "", nullptr);
              // Runs the call off the message thread. The join keeps the client, captured by
              // reference, alive for as long as the thread uses it.
              std::thread ([&c, info]
                           { c.setUserInfo (info); })
                  .join();
          },
          "registration/set_user_info/",
          { { "user_email", "a@b.c" }, { "user_name", "Ann" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Several rows share a path, so a hit left from an earlier row would satisfy the wait
        // below and be compared with the wrong fields.
        scope.service.clearHits();
        // Declared before the client so that the user outlives it.
        UserScope user (c.userId, c.email);
        // Gives a signed-in user an address that is present but empty. The row asking for clip
        // information by file depends on it and expects an empty "email" field.
        if (std::string (c.email).empty() && c.userId == 3)
            user.user.setProperty ("email", "", nullptr);
        API_Adaptor client;
        c.call (client);
        // Must stop the test on failure, because the next line takes the first hit without
        // checking that there is one.
        ASSERT_TRUE (scope.service.waitForHits (c.path, 1));
        const auto hit = scope.service.hitsTo (c.path)[0];
        EXPECT_EQ (hit.method, "POST");
        // Compares the whole ordered list, so an extra, missing or moved field fails. In the file
        // name row the apostrophe and the hash sign vanish, while the space, underscore, colon,
        // slash, equals, plus and minus signs stay.
        EXPECT_EQ (hit.fields, c.fields);
    }

    // Refused arguments send nothing.
    scope.service.clearHits();
    {
        UserScope user (3, "a@b.c");
        API_Adaptor client;
        // The lowest accepted id differs by call: clip and user information refuse 0, while a clip
        // download refuses -1 but, as the table shows, still asks for 0.
        client.requestAudioInfo (0, false, false);
        client.purchaseClip (-1);
        client.downloadClip (-1, {}, false);
        client.requestUserInfo (0, false);
        EXPECT_FALSE (client.requestAudioInfoByFile ({}, true, {}).isValid());
        // Sends one marker request, which is the single hit counted below. Without this wait, an
        // empty list could merely mean that nothing had arrived yet.
        waitForQueue (client, scope);
    }
    EXPECT_EQ (scope.service.hits().size(), 1u) << "only the marker";
}

// An upload carries its fields, then its file part; a preset never sends its state or
// ownership, nor empty values, and goes out as an upload even without waiting.
TEST (WebRequests, UploadsCarryTheirFilePart)
{
    ServiceScope scope;
    scope.service.scriptJson ("presets/upload_preset/", R"({"presets": [{"id": 5, "name": "Up"}]})");
    UserScope user (3, "a@b.c");
    const auto presetFile = juce::File::createTempFile (".fx");
    ASSERT_TRUE (presetFile.replaceWithText ("<Preset/>"));

    // "State" and "OWNED" must be dropped in exactly this spelling, and "tags" because it is
    // empty. That leaves the name, the pack and the id of the asset child, which is sent as
    // "asset_id".
    juce::ValueTree preset ("meta");
    preset.setProperty ("name", "Up", nullptr);
    preset.setProperty ("State", "x", nullptr);
    preset.setProperty ("OWNED", true, nullptr);
    preset.setProperty ("tags", "", nullptr);
    preset.setProperty ("pack", "Bass", nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 77, nullptr);
    preset.appendChild (asset, nullptr);

    API_Adaptor client;
    EXPECT_TRUE (client.uploadPreset (preset, presetFile, false).text.isEmpty()) << "not waiting, nothing yet";
    // Lets the first upload arrive before the second starts, so that both are sure to be in the
    // hits counted below.
    ASSERT_TRUE (scope.service.waitForHits ("presets/upload_preset/", 1));
    const auto waited = client.uploadPreset (preset, presetFile, true);
    // The JSON answer becomes a tree in which "presets" is a child holding the array's entries, so
    // the first entry carries the scripted id 5.
    EXPECT_EQ ((int) waited.tree.getChildWithName ("presets").getChild (0).getProperty ("id"), 5) << "the call's own answer";

    const auto hits = scope.service.hitsTo ("presets/upload_preset/");
    ASSERT_EQ (hits.size(), 2u);
    // Both uploads, the one not waited for and the one waited for, must look the same to the
    // service.
    for (const auto& hit : hits)
    {
        EXPECT_EQ (hit.fields, (Fields { { "name", "Up" }, { "pack", "Bass" }, { "asset_id", "77" }, { "user_email", "a@b.c" } }));
        ASSERT_EQ (hit.files.size(), 1u);
        EXPECT_EQ (hit.files[0].name, "preset_file");
        EXPECT_EQ (hit.files[0].contentType, "txt");
        EXPECT_EQ (hit.files[0].content, "<Preset/>");
    }

    // A preset whose asset has no id sends no "asset_id".
    preset.getChildWithName ("asset").removeProperty ("id", nullptr);
    // Waits for the answer, so the request is already recorded on return and the last hit is this
    // one, not one of the two that carried an "asset_id".
    client.uploadPreset (preset, presetFile, true);
    EXPECT_FALSE (scope.service.hitsTo ("presets/upload_preset/").back().hasField ("asset_id"));
    // Deleted only here because all three uploads send this file.
    presetFile.deleteFile();
}

// The purchase's answer decides its outcome and its notice; on the message thread the
// exchange runs on a worker and the outcome comes back here.
TEST (WebRequests, PurchaseOutcomes)
{
    ServiceScope scope;
    // One answer of the service and what must follow from it: bought is the value given to the
    // callback, and notice is the text of the window shown.
    struct Case
    {
        const char* what;
        bool pack;
        const char* answer;
        bool bought;
        const char* notice; // none: no notice at all
    };
    // "Already Owned" counts as bought for a preset, without a notice, but not for a pack, where
    // it is shown as an error. A balance outweighs an error message in the same answer. With
    // neither of the two, whether the answer is an empty object or no JSON at all, the general
    // failure text appears.
    const Case cases[] = {
        { "preset bought", false, R"({"balance": 12, "preset_id": 4})", true, "Purchase Complete!" },
        { "preset already owned", false, R"({"error_message": "Already Owned"})", true, nullptr },
        { "pack already owned", true, R"({"error_message": "Already Owned"})", false, "Already Owned" },
        { "service's own error", false, R"({"error_message": "Card declined"})", false, "Card declined" },
        { "balance and error", true, R"({"balance": 3, "error_message": "x"})", true, "Purchase Complete!" },
        { "no JSON", false, "<html>", false, "Purchase Failed!" },
        { "empty object", true, "{}", false, "Purchase Failed!" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UserScope user (3, "a@b.c");
        scope.service.clearHits();
        const std::string path = c.pack ? "presets/purchase_pack/" : "presets/purchase/";
        scope.service.script (path, { c.answer, 200, c.answer[0] == '<' ? "text/html" : "application/json" });
        // Puts a known text in place and waits until it is the last one shown. Otherwise the row
        // without a notice could not be checked, and a notice from the row before could pass for
        // this one: the last two rows both expect "Purchase Failed!".
        showDisplayWindow ("before");
        pumpUntil ([]
                   { return getLastDisplayWindowText() == "before"; });

        API_Adaptor client;
        // Empty until the callback has run, which tells a refused purchase from one still under
        // way.
        std::optional<bool> outcome;
        const auto began = juce::Time::getMillisecondCounter();
        const bool atOnce = c.pack ? client.purchasePack (9, [&] (bool b)
                                                          { outcome = b; })
                                   : client.purchasePreset (9, [&] (bool b)
                                                            { outcome = b; });
        // On the message thread the return value is false even for a purchase that succeeds; only
        // the callback carries the outcome.
        EXPECT_FALSE (atOnce);
        EXPECT_LT (juce::Time::getMillisecondCounter() - began, 1000u) << "the message thread does not wait";
        ASSERT_TRUE (pumpUntil ([&]
                                { return outcome.has_value(); },
                                slowWorkLimitMs));
        EXPECT_EQ (*outcome, c.bought);
        // The notice may still be waiting as a posted call when the outcome arrives, so the queue
        // is run before the text is read.
        pumpPostedCalls();
        EXPECT_EQ (getLastDisplayWindowText(), c.notice != nullptr ? c.notice : "before");
        const auto hit = scope.service.hitsTo (path).at (0);
        EXPECT_EQ (hit.fields, (Fields { { "user_id", "3" }, { c.pack ? "pack_id" : "preset_id", "9" } }));
        // Limited to answers with a balance, since an already owned preset counts as bought
        // without bringing one. The scripted balances, 12 and 3, are both above 0.
        if (c.bought && std::string (c.answer).find ("balance") != std::string::npos)
            EXPECT_GT ((double) user.user.getProperty ("balance"), 0.0);
    }

    // Signed out: nothing is sent.
    UserScope nobody (-1);
    // Drops the hits of the last row, so that the empty list at the end speaks for this call
    // alone.
    scope.service.clearHits();
    API_Adaptor client;
    std::optional<bool> outcome;
    client.purchasePreset (9, [&] (bool b)
                           { outcome = b; });
    // Checked without pumping: when signed out, the callback must have run before purchasePreset
    // returned. Only the notice is waited for.
    ASSERT_TRUE (outcome.has_value());
    EXPECT_FALSE (*outcome);
    pumpUntil ([]
               { return getLastDisplayWindowText() == "Not Logged In!"; });
    EXPECT_EQ (getLastDisplayWindowText(), "Not Logged In!");
    EXPECT_TRUE (scope.service.hits().empty());
}

// The usage session and the crash report each go out once per process, whichever client asks.
TEST (WebRequests, SessionAndCrashReportOncePerProcess)
{
    ServiceScope scope;
    UserScope nobody (-1);
    // The client looks for its crash report in this file, sends the content and then deletes it.
    const auto crashLog = SharedConstants::userDataRoot().getChildFile ("crashLog");
    ASSERT_TRUE (crashLog.getParentDirectory().createDirectory());
    ASSERT_TRUE (crashLog.replaceWithText ("it crashed"));
    {
        // Two clients and a second product name show that the limit belongs to the process and not
        // to a client or product. It also means this test sees its session and report only if
        // nothing earlier in the same process has started one.
        API_Adaptor first, second;
        first.startUsageSession ("Tamberlo", 9.45f);
        second.startUsageSession ("Tamberlo", 9.45f);
        first.startUsageSession ("Other", 1.0f);
        // The file's disappearance is the sign that the report has gone out.
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! crashLog.exists(); },
                                slowWorkLimitMs))
            << "sent and deleted";
        // Both queues are waited for, so a surplus session from either client would be among the
        // hits by the time they are counted.
        waitForQueue (first, scope);
        waitForQueue (second, scope);
    }
    // Gives the third client a log it could send; that the file survives shows that it did not.
    ASSERT_TRUE (crashLog.replaceWithText ("again"));
    {
        API_Adaptor third;
        third.startUsageSession ("Tamberlo", 9.45f);
        waitForQueue (third, scope);
        pumpPostedCalls();
    }
    EXPECT_TRUE (crashLog.existsAsFile()) << "no second report in this process";
    crashLog.deleteFile();

    const auto sessions = scope.service.hitsTo ("usage/start_session/");
    // Three clients made four calls in all, and one request may come of them.
    ASSERT_EQ (sessions.size(), 1u);
    // Only the names are compared as a whole, because values such as the region depend on the
    // machine.
    EXPECT_EQ (sessions[0].fieldNames(), (std::vector<std::string> { "user_email", "product_name", "version", "OS", "region" }));
    EXPECT_EQ (sessions[0].field ("user_email"), "") << "signed out, still sent";
    // The float nearest to 9.45 is about 9.4499998, so the version must be rounded when it is
    // turned into text.
    EXPECT_EQ (sessions[0].field ("version"), "9.45");
    EXPECT_NE (sessions[0].field ("OS").find ("(64)"), std::string::npos);

    const auto reports = scope.service.hitsTo ("crashlogs/report_crash/");
    ASSERT_EQ (reports.size(), 1u);
    // The report has its own product name and version, not those given to startUsageSession, and a
    // placeholder address where the session sent an empty one. "OS" is compared with itself, which
    // checks its place in the form but accepts any value.
    EXPECT_EQ (reports[0].fields, (Fields { { "product_name", "API" }, { "version", "1" }, { "OS", reports[0].field ("OS") }, { "user_email", "guest@brasswick.com" } }));
    ASSERT_EQ (reports[0].files.size(), 1u);
    EXPECT_EQ (reports[0].files[0].name, "crash_file");
    EXPECT_EQ (reports[0].files[0].contentType, "text/plain");
    EXPECT_EQ (reports[0].files[0].content, "it crashed");
}
