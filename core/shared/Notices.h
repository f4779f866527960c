#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The short notices the engine gives the user (a load that failed, a scan's progress, an
    upload's answer...).

    Any thread, the audio thread included, hands over a notice: its text is copied into one
    of a fixed number of pre-made slots, without allocating, locking or waiting, and the
    message thread takes the slots in order and gives each to the installed sink (the UI
    shows a window; without one nothing is shown). A notice that finds every slot taken is
    dropped. Texts longer than a slot are cut at a character boundary.
*/
enum class NoticeKind
{
    general,
    loadFailure,
    scanResult,
    upload,
    learn,
    /** A failure the user must acknowledge: the UI shows it as a message box, not a fading
        notice, and it is not the "last display text". */
    alert
};

namespace Notices
{
constexpr int numSlots = 64;
constexpr int slotBytes = 512;

using Sink = std::function<void (NoticeKind, const juce::String&)>;

/** Message thread: the receiver of every notice from now on (empty: none). */
void setSink (Sink sink);

/** Any thread: hands the notice over; false when it was dropped because every slot is taken. */
bool post (NoticeKind kind, const juce::String& text) noexcept;
bool post (NoticeKind kind, const char* text) noexcept;

/** Message thread: gives every waiting notice to the sink now (otherwise it happens on the
    message loop's next turn). */
void deliverPending();
} // namespace Notices

/** Shows a transient notice, from any thread. */
void showDisplayWindow (const juce::String& text);
/** The same for a literal text, which the caller then builds without allocating. */
void showDisplayWindow (const char* text);
void showDisplayWindow (const juce::String& text, NoticeKind kind);

/** The text of the latest notice (alerts aside) that reached the message thread, shown or not. */
juce::String getLastDisplayWindowText();
