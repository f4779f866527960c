#pragma once

#include <juce_events/juce_events.h>

class InternalPlugin;

/** The standalone program's session: the processor's whole state (what a host saves of a
    plug-in) kept in a file beside the program's settings, so that what the user built comes
    back at the next start.

    It is written at quit and, while the program runs, at a steady pace whenever the state
    changed, always through a temporary file and a rename; the file it replaces stays as the
    earlier one. A file that is not a whole state of this processor is refused as a host's
    damaged blob is: set aside under another name, the earlier file is tried, and failing that
    the processor keeps its fresh state. Message thread only.
*/
class StandaloneSession : private juce::Timer
{
public:
    /** A crash loses at most this much of the user's work. */
    static constexpr int savePeriodMs = 15000;
    /** Larger files are refused unread. */
    static constexpr juce::int64 maxStateBytes = 256 * 1024 * 1024;

    static constexpr const char* refusedNotice = "The saved session could not be read: starting with a new one";
    static constexpr const char* earlierNotice = "The saved session could not be read: its earlier copy was restored";

    enum class Restored
    {
        nothing, // no saved session: a first start
        saved,
        earlier, // the saved one was damaged, its earlier copy was whole
        refused // neither could be read
    };

    /** The session of the processor in the given file; nothing is read until `restore`. */
    StandaloneSession (InternalPlugin& processor, const juce::File& file);
    ~StandaloneSession() override;

    /** The session file of an application, beside its settings file. */
    static juce::File fileFor (const juce::String& applicationName);

    const juce::File& getFile() const noexcept { return file; }
    /** The copy the last write replaced. */
    juce::File getEarlierFile() const { return earlierFileOf (file); }
    static juce::File earlierFileOf (const juce::File& sessionFile);
    /** Where a damaged session file is set aside. */
    static juce::File setAsideFileOf (const juce::File& sessionFile);

    /** Hands the saved session to the processor, or the earlier copy when that one is damaged. */
    Restored restore();
    /** Writes the processor's state when it differs from what was last read or written;
        true when it wrote. */
    bool saveIfChanged();
    /** From now on saves at the steady pace. */
    void keepSaving() { startTimer (savePeriodMs); }

private:
    void timerCallback() override { saveIfChanged(); }
    bool isWholeState (const juce::MemoryBlock& state) const;
    static bool read (const juce::File& source, juce::MemoryBlock& state);

    InternalPlugin& processor;
    const juce::File file;
    juce::MemoryBlock lastKept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSession)
};
