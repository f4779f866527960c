#include "core/shared/Notices.h"
#include "parameters/MessageThreadPoll.h"
#include "parameters/ParameterNotices.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

namespace
{
/** A bounded queue of fixed-size text slots for many writers and one reader (the message
    thread). Each slot's sequence number says whose turn it is, so no writer waits for another. */
class NoticeQueue
{
public:
    NoticeQueue()
    {
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i].sequence.store (i, std::memory_order_relaxed);
    }

    template <typename Copier>
    bool push (NoticeKind kind, Copier&& copyText) noexcept
    {
        auto pos = writePos.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& slot = slots[pos % slots.size()];
            const auto seq = slot.sequence.load (std::memory_order_acquire);
            const auto diff = (std::intptr_t) seq - (std::intptr_t) pos;
            if (diff == 0)
            {
                if (writePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    slot.kind = kind;
                    copyText (slot.text.data(), (int) slot.text.size());
                    slot.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = writePos.load (std::memory_order_relaxed);
            }
        }
    }

    void setSink (Notices::Sink newSink) { sink = std::move (newSink); }

    void deliver()
    {
        for (;;)
        {
            auto& slot = slots[readPos % slots.size()];
            if (slot.sequence.load (std::memory_order_acquire) != readPos + 1)
                return;

            const auto kind = slot.kind;
            const auto text = juce::String::fromUTF8 (slot.text.data());
            slot.sequence.store (readPos + slots.size(), std::memory_order_release);
            ++readPos;

            if (kind != NoticeKind::alert)
            {
                const juce::ScopedLock sl (lastTextLock);
                lastText = text;
            }
            if (sink)
                sink (kind, text);
        }
    }

    juce::String getLastText() const
    {
        const juce::ScopedLock sl (lastTextLock);
        return lastText;
    }

private:
    struct Slot
    {
        std::atomic<size_t> sequence { 0 };
        NoticeKind kind = NoticeKind::general;
        std::array<char, (size_t) Notices::slotBytes> text {};
    };

    std::array<Slot, (size_t) Notices::numSlots> slots;
    std::atomic<size_t> writePos { 0 };
    size_t readPos = 0;
    Notices::Sink sink;

    juce::CriticalSection lastTextLock;
    juce::String lastText;
};

// Made before main, so the first notice (maybe on the audio thread) allocates nothing.
NoticeQueue noticeQueue;

/** Takes the notices on the message thread. Waking the message loop from the audio thread
    would allocate (the loop's message list grows from empty), so notices posted elsewhere wait
    for the next poll; one posted on the message thread goes out on the loop's next turn.
    Made on the message thread and gone with the framework, so a new run makes a new one. */
class NoticePoller : private MessageThreadPoll::Client,
                     private juce::AsyncUpdater,
                     public juce::DeletedAtShutdown
{
public:
    NoticePoller() { startPolling(); }
    ~NoticePoller() override
    {
        stopPolling();
        cancelPendingUpdate();
        clearSingletonInstance();
    }

    void deliverSoon() { triggerAsyncUpdate(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (NoticePoller)

private:
    void poll() override { noticeQueue.deliver(); }
    void handleAsyncUpdate() override { noticeQueue.deliver(); }
};

JUCE_IMPLEMENT_SINGLETON (NoticePoller)

bool onMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// Message thread only.
NoticePoller& poller()
{
    return *NoticePoller::getInstance();
}
} // namespace

namespace Notices
{
void setSink (Sink sink)
{
    JUCE_ASSERT_MESSAGE_THREAD
    noticeQueue.setSink (std::move (sink));
    if (onMessageThread())
        poller();
}

template <typename Copier>
bool postAndWake (NoticeKind kind, Copier&& copyText) noexcept
{
    const auto posted = noticeQueue.push (kind, copyText);
    if (posted && onMessageThread())
        poller().deliverSoon();
    return posted;
}

bool post (NoticeKind kind, const juce::String& text) noexcept
{
    return postAndWake (kind, [&text] (char* dest, int bytes)
                        { text.copyToUTF8 (dest, (size_t) bytes); });
}

bool post (NoticeKind kind, const char* text) noexcept
{
    return postAndWake (kind, [text] (char* dest, int bytes)
                        {
                           // Validated UTF-8, so a long text is cut between characters.
                           const juce::CharPointer_UTF8 source (text != nullptr ? text : "");
                           juce::CharPointer_UTF8 (dest).writeWithDestByteLimit (source, (size_t) bytes); });
}

void deliverPending()
{
    JUCE_ASSERT_MESSAGE_THREAD
    poller();
    noticeQueue.deliver();
}
} // namespace Notices

void showDisplayWindow (const juce::String& text)
{
    Notices::post (NoticeKind::general, text);
}

void showDisplayWindow (const char* text)
{
    Notices::post (NoticeKind::general, text);
}

namespace
{
// The parameters sit below this sink and reach it through their own hook.
const bool parameterNoticesInstalled = []
{
    ParameterNotices::install (showDisplayWindow, showDisplayWindow);
    return true;
}();
} // namespace

void showDisplayWindow (const juce::String& text, NoticeKind kind)
{
    Notices::post (kind, text);
}

juce::String getLastDisplayWindowText()
{
    // Asked on the message thread, whatever waits has reached it.
    if (onMessageThread())
        Notices::deliverPending();
    return noticeQueue.getLastText();
}
