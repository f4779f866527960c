#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tamberlo::test
{
/** A software renderer that also keeps every glyph drawn through it, with its font. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphRecorder (const juce::Image& image)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
    {
    }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        glyphs.push_back ({ glyph, getFont() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    /** True when three dots in a row were drawn: the framework's mark of a cut text. */
    bool drewEllipsis() const
    {
        int dots = 0;
        for (const auto& [glyph, font] : glyphs)
        {
            dots = glyph == dotGlyph (font) ? dots + 1 : 0;
            if (dots == 3)
                return true;
        }
        return false;
    }

    /** The characters drawn, as far as the font maps them back. */
    juce::String drawnText() const
    {
        juce::String text;
        for (const auto& [glyph, font] : glyphs)
            text << characterOf (glyph, font);
        return text;
    }

private:
    static int dotGlyph (const juce::Font& font)
    {
        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        font.getGlyphPositions (".", glyphNumbers, offsets);
        return glyphNumbers.isEmpty() ? -1 : glyphNumbers[0];
    }

    static juce::String characterOf (int glyph, const juce::Font& font)
    {
        static const juce::String printable (" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        font.getGlyphPositions (printable, glyphNumbers, offsets);
        const auto at = glyphNumbers.indexOf (glyph);
        return at >= 0 && at < printable.length() ? juce::String::charToString (printable[at]) : juce::String ("?");
    }

    std::vector<std::pair<int, juce::Font>> glyphs;
};

/** True when the drawing, done into an image of that size, cuts a text to "...". */
inline bool drawsEllipsis (const std::function<void (juce::Graphics&)>& draw, int width, int height)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        draw (g);
    }
    return recorder.drewEllipsis();
}
} // namespace tamberlo::test
