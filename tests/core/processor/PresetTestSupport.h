#pragma once

#include "core/shared/MySharedData.h"
#include "online/LibraryManager.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
// A master test processor with three knobs, in a fresh pair of preset roots.
class PresetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SharedConstants::userPresetsFolder().deleteRecursively();
        SharedConstants::sharedPresetsFolder().deleteRecursively();
        processor = std::make_unique<TestProcessor> (3, "Test");
        processor->loadDefaultPresetOnPrepare = false;
        processor->setAsMasterProcessor (true);
        pumpUntil ([this] { return ! processor->getLoader().isThreadRunning(); });
        processor->getWebClient().clearRequests();
    }

    void TearDown() override
    {
        processor.reset();
        SharedConstants::userPresetsFolder().deleteRecursively();
        auto shared = MySharedData::getInstance();
        shared->getUserData().removeProperty ("email", nullptr);
        shared->getUserData().removeProperty ("id", nullptr);
        shared->setAdministratorAccounts ({});
    }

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

    juce::Array<API_Adaptor::Request> requestsTo (const juce::String& path) const
    {
        juce::Array<API_Adaptor::Request> found;
        for (const auto& r : processor->getWebClient().getRequests())
            if (r.path == path)
                found.add (r);
        return found;
    }

    std::unique_ptr<TestProcessor> processor;
};
} // namespace tamberlo::test
