#pragma once

#include "online/API_Adaptor.h"

namespace tamberlo::test
{
// The requests a web client recorded for one path, in the order they were made.
inline juce::Array<API_Adaptor::Request> requestsTo (const API_Adaptor& client, const juce::String& path)
{
    juce::Array<API_Adaptor::Request> found;
    for (const auto& r : client.getRequests())
        if (r.path == path)
            found.add (r);
    return found;
}
} // namespace tamberlo::test
