#include "core/shared/BrowserLauncher.h"

#include <memory>

namespace BrowserLauncher
{
bool isOpenableAddress (const juce::String& address)
{
    static const juce::String scheme ("https://");

    if (!address.startsWith (scheme))
        return false;

    for (auto p = address.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\\')
            return false;
    }

    // The authority runs to the first "/", "?" or "#"; it must be a bare host name with an
    // optional port: no user part ("trusted.com@elsewhere"), no leading "-".
    const auto rest = address.substring (scheme.length());
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);
    const auto host = authority.upToLastOccurrenceOf (":", false, false);
    const auto port = authority.containsChar (':') ? authority.fromLastOccurrenceOf (":", false, false) : juce::String ("443");

    return host.isNotEmpty() && !host.startsWithChar ('-') && !host.startsWithChar ('.')
           && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
           && port.isNotEmpty() && port.containsOnly ("0123456789") && port.length() <= 5;
}

bool openInBrowser (const juce::String& address)
{
    if (!isOpenableAddress (address))
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto process = std::make_shared<juce::ChildProcess>();

    if (!process->start (juce::StringArray { "xdg-open", address }, 0))
        return false;

    // Reap the opener off the calling thread, so that it leaves no zombie behind.
    juce::Thread::launch ([process]
                          { process->waitForProcessToFinish (60000); });
    return true;
#else
    return juce::URL (address).launchInDefaultBrowser();
#endif
}
} // namespace BrowserLauncher
