#pragma once

#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "online/LibraryManager.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "support/SharedPresetsTurn.h"
#include "support/TestProcessor.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
// A master test processor with three knobs, in a fresh pair of preset roots, with a fresh
// shared object whose library has read its (empty) index files.
class PresetFixture : public SharedDataTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (sharedPresetsTurn.enter (slowWorkLimitMs));
        // An earlier test's notice may still hold its shared object for a moment.
        pumpUntil ([] { return MySharedData::getExisting() == nullptr; }, slowWorkLimitMs);
        SharedDataTest::SetUp();
        if (HasFatalFailure())
            return;
        SharedConstants::sharedPresetsFolder().deleteRecursively();
        processor = std::make_unique<TestProcessor> (3, "Test");
        processor->loadDefaultPresetOnPrepare = false;
        processor->setAsMasterProcessor (true);
        // The library's reader replaces whole index trees: entries added before it ends are lost.
        ASSERT_TRUE (pumpUntil ([this] { return library().isLoaded(); }, slowWorkLimitMs));
        // The start-up's posted work (the plugin list file, the library's news and the load it
        // starts) is over before the test looks.
        pumpPostedCalls();
        ASSERT_TRUE (pumpUntil ([this] { return ! processor->isBusy(); }, slowWorkLimitMs));
        web.service.clearHits();
    }

    void TearDown() override
    {
        processor.reset();
        pumpPostedCalls();
        SharedConstants::sharedPresetsFolder().deleteRecursively();
        SharedDataTest::TearDown();
        sharedPresetsTurn.exit();
    }

    LibraryManager& library() { return processor->getSharedData()->getLibraryManager(); }

    static juce::File userFile (const juce::String& pack, const juce::String& name)
    {
        return SharedConstants::userPresetsFolder().getChildFile ("Test").getChildFile (pack).getChildFile (name + ".fx");
    }

    // A valid preset file: root "Preset" with the properties given, an asset and a session.
    static juce::File writePreset (const juce::File& file, const juce::String& name, float knob0 = 0.5f,
                                   const juce::NamedValueSet& extra = {})
    {
        juce::ValueTree preset ("Preset");
        preset.setProperty ("name", name, nullptr);
        preset.setProperty ("product_name", "Test", nullptr);
        for (const auto& p : extra)
            preset.setProperty (p.name, p.value, nullptr);
        preset.appendChild (juce::ValueTree ("asset"), nullptr);
        preset.appendChild (juce::ValueTree ("asset"), nullptr);
        juce::ValueTree session ("Test");
        session.setProperty ("Knob_0", knob0, nullptr);
        preset.appendChild (session, nullptr);
        file.getParentDirectory().createDirectory();
        preset.createXml()->writeTo (file);
        return file;
    }

    // What reached the service on a path, once the processor's queue has been served.
    std::vector<Hit> requestsTo (const juce::String& path)
    {
        waitForQueue (processor->getWebClient(), web);
        return web.service.hitsTo (path.toStdString());
    }

    // The answer a path gives, stored by the processor's client and handled as it arrives.
    void answer (const juce::String& path, const juce::String& json)
    {
        web.service.scriptJson (path.toStdString(), json.toStdString());
        processor->getWebClient().sendRequest (path, {}, true);
        pumpPostedCalls();
    }

    // The file's bytes arrive as a download of the path into the web cache (the file goes).
    void arrive (const juce::File& file, const juce::String& pathBelowBase)
    {
        web.service.script (pathBelowBase.toStdString(), { file.loadFileAsString().toStdString(), 200, "application/octet-stream" });
        file.deleteFile();
        processor->getWebClient().downloadToCache (web.link (pathBelowBase.toStdString()));
        waitForDownload (pathBelowBase);
    }

    // The preset file's bytes arrive as the service's preset download into the same file.
    void arrivePreset (const juce::File& file, const juce::String& name)
    {
        scriptPresetDownload (file);
        processor->getWebClient().downloadPreset (name, "Test", {});
        waitForDownload ("presets/download_preset/");
    }

    void scriptPresetDownload (const juce::File& file)
    {
        web.service.script ("presets/download_preset/", { file.loadFileAsString().toStdString(), 200, "application/octet-stream" });
        file.deleteFile();
    }

    void waitForDownload (const juce::String& path)
    {
        EXPECT_TRUE (web.service.waitForHits (path.toStdString(), 1));
        EXPECT_TRUE (pumpUntil ([this] { return ! processor->getWebClient().isDownloading(); }, slowWorkLimitMs));
        pumpPostedCalls();
        web.service.clearHits();
    }

    SharedPresetsTurn sharedPresetsTurn;
    ServiceScope web;
    std::unique_ptr<TestProcessor> processor;
};
} // namespace tamberlo::test
