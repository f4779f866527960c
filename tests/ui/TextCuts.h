#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>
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
        const auto clip = getClipBounds();
        if (clip.isEmpty())
            return; // nothing of it would show
        const auto font = getFont();
        glyphs.push_back ({ glyph, font });
        if (auto typeface = font.getTypefacePtr())
        {
            juce::Path outline;
            typeface->getOutlineForGlyph (glyph, outline);
            const auto h = font.getHeight();
            const auto drawn = outline.getBoundsTransformed (juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
            // Antialiasing may spill a pixel; a glyph reaching further out is cut.
            if (! drawn.isEmpty() && ! clip.toFloat().expanded (1.0f).contains (drawn))
                clippedText << characterOf (glyph, font);
        }
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    /** The characters drawn partly outside the clip (the component's visible area): a text cut by its bounds. */
    juce::String clippedText;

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

/** What one component's own painting drew, children left out, within the area of it that shows. */
struct OwnPaint
{
    bool ellipsis = false;
    juce::String text, clipped;
};

inline OwnPaint paintOwn (juce::Component& c, juce::Rectangle<int> visible)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        g.reduceClipRegion (visible);
        c.paint (g);
        c.paintOverChildren (g);
    }
    return { recorder.drewEllipsis(), recorder.drawnText(), recorder.clippedText };
}

/** Which cuts a walk looks for. */
enum class CutKinds
{
    ellipses, // "..." and a name cut to its first letters
    ellipsesAndClipping, // also letters cut by the bounds of the component or of its parents
};

/** Every component shown under the root (itself included) whose own painting cuts a text, with what it drew. */
inline void findCutTexts (juce::Component& c, std::map<juce::String, juce::String>& found, const juce::String& path = {},
                          CutKinds kinds = CutKinds::ellipses, std::optional<juce::Rectangle<int>> visibleArea = {})
{
    if (! c.isVisible() || c.getWidth() <= 0 || c.getHeight() <= 0)
        return;
    const auto visible = visibleArea.value_or (c.getLocalBounds()).getIntersection (c.getLocalBounds());
    if (visible.isEmpty())
        return;
    const auto where = path + "/" + (c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name()));
    const auto own = paintOwn (c, visible);
    const auto name = c.getName().removeCharacters (" ");
    const auto drawn = own.text.removeCharacters (" ");
    if (own.ellipsis || (drawn.isNotEmpty() && drawn.length() < name.length() && name.startsWith (drawn)))
        found[where] = own.text;
    else if (kinds == CutKinds::ellipsesAndClipping && own.clipped.trim().isNotEmpty())
        found[where] = own.text + "\" cut at \"" + own.clipped;
    for (auto* child : c.getChildren())
        findCutTexts (*child, found, where, kinds, visible - child->getPosition());
}

inline juce::String describeCuts (const std::map<juce::String, juce::String>& found)
{
    juce::String text;
    for (const auto& [where, drawn] : found)
        text << where << ": \"" << drawn << "\"\n";
    return text;
}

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
