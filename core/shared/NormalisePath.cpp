/*
 * Swaps separators with one replace call; on Windows "/Packs/a.fx" becomes "\Packs\a.fx", then
 * "C:\Packs\a.fx".
 */
#include "core/shared/NormalisePath.h"

juce::String normalisePath (const juce::String& path)
{
    const auto separator = juce::File::getSeparatorString();
#if JUCE_WINDOWS
    auto result = path.replace ("/", separator);
    if (result.startsWith (separator))
        result = "C:" + result;
    return result;
#else
    return path.replace ("\\", separator);
#endif
}
