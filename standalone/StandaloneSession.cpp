#include "standalone/StandaloneSession.h"

#include "core/processor/InternalPlugin.h"
#include "core/processor/TreeStreamWalker.h"
#include "core/shared/SettingsFiles.h"

namespace
{
constexpr const char* sessionExtension = ".session";
} // namespace

StandaloneSession::StandaloneSession (InternalPlugin& processorToKeep, const juce::File& sessionFile)
    : processor (processorToKeep)
    , file (sessionFile)
{
}

StandaloneSession::~StandaloneSession()
{
    stopTimer();
}

juce::File StandaloneSession::fileFor (const juce::String& applicationName)
{
    const auto settings = SettingsFiles::settingsFileFor (applicationName);
    return settings == juce::File() ? juce::File() : settings.withFileExtension (sessionExtension);
}

juce::File StandaloneSession::earlierFileOf (const juce::File& sessionFile)
{
    return sessionFile.getSiblingFile (sessionFile.getFileNameWithoutExtension() + " earlier" + sessionExtension);
}

juce::File StandaloneSession::setAsideFileOf (const juce::File& sessionFile)
{
    return sessionFile.getSiblingFile (sessionFile.getFileNameWithoutExtension() + " damaged" + sessionExtension);
}

bool StandaloneSession::read (const juce::File& source, juce::MemoryBlock& state)
{
    state.reset();
    const auto size = source.getSize();
    if (! source.existsAsFile() || size <= 0 || size > maxStateBytes)
        return false;
    return source.loadFileAsData (state) && (juce::int64) state.getSize() == size;
}

bool StandaloneSession::isWholeState (const juce::MemoryBlock& state) const
{
    // The processor ignores a blob it cannot use without saying so; whether it is one is
    // decided here the same way, so that a refusal can be told and the file kept aside.
    if (state.isEmpty() || ! TreeStreamWalker (state.getData(), state.getSize()).walk())
        return false;
    return processor.carriesSession (juce::ValueTree::readFromData (state.getData(), state.getSize()));
}

StandaloneSession::Restored StandaloneSession::restore()
{
    if (file == juce::File())
        return Restored::nothing;

    juce::MemoryBlock state;
    bool damaged = false;

    if (file.exists())
    {
        if (read (file, state) && isWholeState (state))
        {
            processor.setStateInformation (state.getData(), (int) state.getSize());
            lastKept = state;
            return Restored::saved;
        }

        // Kept for whoever wants to look at it, and out of the way of the next write.
        damaged = true;
        file.moveFileTo (setAsideFileOf (file));
    }

    if (read (getEarlierFile(), state) && isWholeState (state))
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        lastKept = state;
        return damaged ? Restored::earlier : Restored::saved;
    }

    return damaged || getEarlierFile().exists() ? Restored::refused : Restored::nothing;
}

bool StandaloneSession::saveIfChanged()
{
    if (file == juce::File())
        return false;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (state.isEmpty() || state == lastKept)
        return false;

    // The file about to be replaced was read or written whole: it stays as the earlier copy.
    if (file.existsAsFile())
        file.moveFileTo (getEarlierFile());

    if (! SettingsFiles::writeSafely (file, [&state] (juce::OutputStream& out)
                                      { return out.write (state.getData(), state.getSize()); }))
        return false;

    lastKept = state;
    return true;
}
