#pragma once

#include <juce_core/juce_core.h>

/** Where the parameters' notices go ("Waiting for Midi", a mapped key...).

    The parameters sit below the process's notice sink, so the sink hands itself over here
    when it is linked in; until then a notice is dropped. Any thread: the hook is a pair of
    plain function pointers, so a literal is passed on without allocating.
*/
namespace ParameterNotices
{
using TextPoster = void (*) (const juce::String&);
using LiteralPoster = void (*) (const char*);

void install (TextPoster text, LiteralPoster literal) noexcept;

void show (const juce::String& text);
void show (const char* text);
} // namespace ParameterNotices
