#include "core/shared/SettingsFiles.h"

#include "core/shared/SharedConstants.h"

namespace SettingsFiles
{
juce::File settingsFileFor (const juce::String& applicationName)
{
    if (applicationName.isEmpty())
        return {};

    const auto folder = SharedConstants::settingsFolder();
    const auto file = folder.getChildFile (juce::File::createLegalFileName (applicationName + settingsExtension));

    // createLegalFileName removes separators; "." and ".." followed by the extension are
    // ordinary names, but the check keeps the guarantee independent of that detail.
    if (file.getParentDirectory() != folder)
        return {};

    return file;
}

bool writeSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    if (!target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile(), writeBufferSize);

        if (!out.openedOk())
            return false;

        if (!writer (out))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // The TemporaryFile deletes its file when it goes out of scope, whether or not the
    // rename happened.
    return temporary.overwriteTargetFileWithTemporary();
}

bool writeTree (const juce::ValueTree& tree, const juce::File& target)
{
    return writeSafely (target, [&tree] (juce::OutputStream& out)
                        {
                            tree.writeToStream (out);
                            return true; });
}

juce::ValueTree readTree (const juce::File& source)
{
    if (!source.existsAsFile())
        return {};

    juce::FileInputStream in (source);

    if (!in.openedOk())
        return {};

    return juce::ValueTree::readFromStream (in);
}

bool writeXml (const juce::XmlElement& xml, const juce::File& target)
{
    return writeSafely (target, [&xml] (juce::OutputStream& out)
                        {
                            xml.writeTo (out);
                            return true; });
}
} // namespace SettingsFiles
