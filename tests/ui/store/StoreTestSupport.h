#pragma once

#include "core/shared/MySharedData.h"
#include "online/LibraryManager.h"
#include "shell/ShellEvents.h"
#include "support/LibraryFiles.h"
#include "support/MessagePump.h"
#include "support/TestProcessor.h"
#include "support/WebService.h"
#include "ui/store/PresetBrowserLayout.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
/** A processor that records what the store hands it. */
class StoreProcessor : public TestProcessor
{
public:
    explicit StoreProcessor (const juce::String& name)
        : TestProcessor (0, name)
    {
    }
    void loadAudioFile (const juce::String& path) override { loadedFiles.add (path); }
    void handleDownloadResponse (const API_Adaptor::Response& answer) override { downloads.add (answer.text); }

    juce::StringArray loadedFiles, downloads;
};

/** The page a search request asked for. */
inline int pageOf (const Hit& hit)
{
    return hit.hasField ("page") ? std::stoi (hit.field ("page")) : 0;
}

inline juce::ValueTree makePack (const juce::String& name, int id)
{
    juce::ValueTree pack ("pack");
    pack.setProperty ("name", name, nullptr);
    pack.setProperty ("id", id, nullptr);
    return pack;
}

inline juce::ValueTree makePreset (const juce::String& name, int id, const juce::String& pack = {})
{
    juce::ValueTree item ("object");
    item.setProperty ("name", name, nullptr);
    item.setProperty ("id", id, nullptr);
    if (pack.isNotEmpty())
        item.setProperty ("pack", pack, nullptr);
    return item;
}

/** Delivers the press to the row or tile, then to the columns that listen to their children,
    in the order the framework does. */
inline void pressChild (SearchCols& cols, juce::Component& child, juce::Point<float> at, bool doubleClick = false)
{
    const auto e = pressOn (child, at);
    if (doubleClick)
    {
        child.mouseDoubleClick (e);
        cols.mouseDoubleClick (e);
        return;
    }
    child.mouseDown (e);
    cols.mouseDown (e);
}

/** A browser panel on a processor, sized, with the web service and library ready. */
struct StoreFixture : ::testing::Test
{
    void SetUp() override
    {
        MySharedData::online = true;
        ASSERT_TRUE (waitUntilLoaded (shared->getLibraryManager()));
    }
    void TearDown() override
    {
        client().clearAll();
        MySharedData::online = true;
    }

    /** Pumps the message loop until the path had this many requests: answers reach the
        browser on this thread. */
    bool pumpForHits (const std::string& path, size_t count)
    {
        return pumpUntil ([&]
                          { return scope.service.hitsTo (path).size() >= count; },
                          slowWorkLimitMs);
    }

    API_Adaptor& client() { return shared->getLibraryManager().getWebClient(); }

    std::unique_ptr<PresetBrowserLayout> openPanel (StoreProcessor& processor)
    {
        auto panel = std::make_unique<PresetBrowserLayout> (&processor);
        panel->setSize (PresetBrowserLayout::defaultWidth, PresetBrowserLayout::defaultHeight);
        return panel;
    }

    /** Waits until the client sent all it had queued and the browser's workers are done. */
    bool settle (SearchLayout& browser)
    {
        return pumpUntil ([&]
                          { return client().getNumWaitingRequests() == 0 && ! browser.isBusy(); },
                          slowWorkLimitMs)
               && pumpPostedCalls();
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ServiceScope scope;
    StoreProcessor tamberlo { "Tamberlo" };
    StoreProcessor player { "Sample Player" };
};
} // namespace tamberlo::test
