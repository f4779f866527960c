#pragma once

#include "online/API_Adaptor.h"
#include "support/LoopbackService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tamberlo::test
{
// A loopback service that is the web client's base address while the scope lives.
struct ServiceScope
{
    ServiceScope()
        : previous (API_Adaptor::getServiceAddress())
    {
        EXPECT_TRUE (API_Adaptor::setServiceAddress (service.base()));
    }
    ~ServiceScope() { API_Adaptor::setServiceAddress (previous); }

    juce::String link (const std::string& pathBelowBase) const { return service.link (pathBelowBase); }
    juce::String mediaLink (const std::string& rest) const { return service.link ("Media/" + rest); }

    LoopbackService service;
    juce::String previous;
};

// A hit's fields as the pairs of one form, for comparing whole forms.
inline juce::StringPairArray fieldsOf (const Hit& hit)
{
    juce::StringPairArray fields;
    for (const auto& [key, value] : hit.fields)
        fields.set (juce::String (key), juce::String (value));
    return fields;
}

inline juce::StringPairArray fieldsFrom (std::initializer_list<std::pair<const char*, juce::String>> pairs)
{
    juce::StringPairArray fields;
    for (const auto& [key, value] : pairs)
        fields.set (key, value);
    return fields;
}

// Waits until the worker has served everything queued before: a marker request is served
// after them, and its answer stored.
inline void waitForQueue (API_Adaptor& client, ServiceScope& scope)
{
    static std::atomic<int> marker { 0 };
    const auto count = scope.service.hitsTo ("marker/").size();
    client.queueRequest (API_Adaptor::serviceUrl ("marker/").withParameter ("n", juce::String (++marker)), API_Adaptor::textRequest, {});
    ASSERT_TRUE (scope.service.waitForHits ("marker/", count + 1));
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (client.getResponseFor (API_Adaptor::serviceUrl ("marker/")).time == 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);
    // The marker's answer is the test's, not the consumer's.
    client.removeResponse (client.getResponseFor (API_Adaptor::serviceUrl ("marker/")));
}

// The signed-in user for the requests of one scope, and the previous one afterwards.
struct UserScope
{
    explicit UserScope (int id, const juce::String& email = {})
    {
        if (id != -1)
            user.setProperty ("id", id, nullptr);
        if (email.isNotEmpty())
            user.setProperty ("email", email, nullptr);
        API_Adaptor::setUserTree (user);
    }
    ~UserScope() { API_Adaptor::setUserTree (previous); }

    juce::ValueTree previous = API_Adaptor::getUserTree();
    juce::ValueTree user { "userData" };
};
} // namespace tamberlo::test
