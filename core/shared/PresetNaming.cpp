/*
 * Turns raw names into display text and into paths that stay inside a given root. childWithin
 * sends each component through toFileNameComponent and then checks the joined result, while
 * deletion goes through isInsidePresetRoots first.
 */
#include "core/shared/PresetNaming.h"

#include "core/shared/SharedConstants.h"

juce::String toDisplayName (const juce::String& text)
{
    juce::String result;
    bool atWordStart = true;
    juce::juce_wchar last = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (last))
        {
            result << ' ';
            // Marks the space as written, so in "my Cool" the word-start branch below does not add
            // a second one.
            last = ' ';
        }

        if (juce::CharacterFunctions::isWhitespace (c) || c == '_')
        {
            // last keeps the letter before the gap, so a run such as "a__b" gives one space: "A
            // B".
            atWordStart = true;
            continue;
        }

        if (atWordStart)
        {
            if (result.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (last))
                result << ' ';
            result << juce::String::charToString (juce::CharacterFunctions::toUpperCase (c));
            atWordStart = false;
        }
        else
        {
            result << juce::String::charToString (c);
        }
        last = c;
    }
    return result;
}

namespace PresetNaming
{
juce::String toFileNameComponent (const juce::String& name)
{
    // Decoded first, so an escaped separator or dot cannot slip through as text.
    auto decoded = juce::URL::removeEscapeChars (name);
    auto legal = juce::File::createLegalFileName (decoded.removeCharacters ("/\\"));
    legal = legal.trim();
    // Trimmed on each turn, because a blank may hide the next dot: ". .a" becomes ".a", then "a".
    while (legal.startsWithChar ('.'))
        legal = legal.substring (1).trimStart();
    return legal;
}

juce::File childWithin (const juce::File& root, const juce::StringArray& components)
{
    auto file = root;
    for (const auto& c : components)
    {
        const auto part = toFileNameComponent (c);
        if (part.isEmpty())
            return {};
        file = file.getChildFile (part);
    }
    // An empty list leaves the root itself, which is not its own child, so the result is invalid.
    return file.isAChildOf (root) ? file : juce::File();
}

bool isInsidePresetRoots (const juce::File& file)
{
    return file.isAChildOf (SharedConstants::userPresetsFolder()) || file.isAChildOf (SharedConstants::sharedPresetsFolder());
}

bool deleteInsidePresetRoots (const juce::File& file)
{
    // existsAsFile keeps folders from being deleted and makes a missing file return false.
    return isInsidePresetRoots (file) && file.existsAsFile() && file.deleteFile();
}
} // namespace PresetNaming
