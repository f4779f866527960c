/*
 * Picks the web address out of a store item, recognises audio names and tells whether an image
 * file arrived whole. The three functions share no state and do not call one another. The image
 * check judges by the first and last bytes and decodes nothing.
 */
#include "online/WebCacheFiles.h"

juce::URL getItemLink (const juce::ValueTree& item)
{
    if (item.hasProperty ("preview_link"))
        return juce::URL (item.getProperty ("preview_link").toString());
    const auto asset = item.getChildWithName ("asset");
    if (asset.isValid())
        return juce::URL (asset.getProperty ("download_link", asset.getProperty ("preview_link", juce::String())).toString());
    return {};
}

bool isAudioFileName (const juce::String& text)
{
    // Only the end counts: "Kick.WAV" passes, "kick.wav?x=1" does not.
    for (const auto* extension : { ".wav", ".aiff", ".aif", ".mp3", ".mp4", ".m4a", ".flac", ".ogg" })
        if (text.endsWithIgnoreCase (extension))
            return true;
    return false;
}

namespace
{
bool readTail (juce::FileInputStream& in, juce::int64 size, int count, juce::uint8* out)
{
    return in.setPosition (size - count) && in.read (out, count) == count;
}
} // namespace

bool isImageFileComplete (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    const auto size = file.getSize();
    if (size < 4)
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    juce::uint8 head[4] {};
    if (in.read (head, 4) != 4)
        return false;

    const auto extension = file.getFileExtension().toLowerCase();
    // The signature outranks the name: JPEG bytes in a .png file are checked as JPEG. With neither
    // signature, the extension decides.
    const bool png = (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
                     || (! (head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) && extension == ".png");
    const bool jpeg = ! png && ((head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) || extension == ".jpg" || extension == ".jpeg");

    if (png)
    {
        if (size < 12)
            return false;
        juce::uint8 tail[12] {};
        if (! readTail (in, size, 12, tail))
            return true;
        // The closing chunk is 12 bytes, with length, type and CRC of 4 each, so its type sits at
        // 4 to 7.
        return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
    }
    if (jpeg)
    {
        juce::uint8 tail[2] {};
        if (! readTail (in, size, 2, tail))
            return true;
        return tail[0] == 0xff && tail[1] == 0xd9;
    }
    return true;
}
