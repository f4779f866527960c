/*
 * Builds 106 small vector icons from hand-placed coordinates and hands out copies of them. The
 * helpers turn lines, rings and arcs into filled areas and join these into one path; buildIcons
 * colours each path from the current scheme, keeps it in icons and then copies eleven of them into
 * iconRecords, some under another number. getIcon looks in the records first and falls back on
 * icons, while getTableIcon and getIconPath read icons directly. The scheme, the palette's colour
 * ids and the typefaces have to be ready before buildIcons runs, and it has to run again after a
 * palette change, since colours are fixed at that moment.
 */
#include "ui/widgets/StyleSheet.h"

// The icon table: every shape drawn in code, so it can be recoloured with each palette.

// Named, so that no helper meets a same-named one of another source in a unity build.
namespace iconShapes
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Path;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Records and the icons they copy; a record's number is its own.
constexpr std::pair<int, int> recordSources[] = { { 0, 0 }, { 1, 1 }, { 5, 5 }, { 6, 6 }, { 20, 20 }, { 46, 45 }, { 62, 61 }, { 79, 78 }, { 86, 94 }, { 92, 91 }, { 105, 105 } };
// Number of random points in the line of randomLine, at x = 0 to 39; a closing point at zero
// height follows at x = 41.
constexpr int randomLinePoints = 40;

// Turns a line into the closed area a pen of that thickness would cover, so that an icon's fill
// colour paints it. The pen is centred on the line and has round ends, so the result reaches half
// the thickness beyond the given points: a 2.5 wide line from y = 2 to y = 12 covers 0.75 to
// 13.25. Leave that margin inside the icon's box.
Path stroked (const Path& source, float thickness)
{
    Path out;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (out, source);
    return out;
}

// Joins the points in order and strokes the result; an empty list gives an empty path.
Path polyline (std::initializer_list<juce::Point<float>> points, float thickness, bool closed = false)
{
    Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    // Closing has to come before stroking: the last corner then gets a proper joint, and the edge
    // back to the first point is drawn too.
    if (closed)
        p.closeSubPath();
    return stroked (p, thickness);
}

// The radius is that of the pen's middle, so ring (12.5, 12.5, 10, 2) fills the band between
// radius 9 and 11.
Path ring (float cx, float cy, float r, float thickness)
{
    Path e;
    e.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    return stroked (e, thickness);
}

Path disc (float cx, float cy, float r)
{
    Path e;
    e.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    return e;
}

// Angles are in radians, clockwise from twelve o'clock, so pi / 2 is the right-hand side and pi
// the bottom.
Path arc (float cx, float cy, float r, float from, float to, float thickness)
{
    Path a;
    a.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    return stroked (a, thickness);
}

// The head sits at the second point, so swapping the two points turns the arrow round. The result
// is already a filled area and needs no stroking.
Path arrow (float x1, float y1, float x2, float y2, float thickness, float headWidth, float headLength)
{
    Path p;
    p.addArrow ({ x1, y1, x2, y2 }, thickness, headWidth, headLength);
    return p;
}

// The pen is centred on the rectangle's edge, so the outline spills half its thickness outside x,
// y, w, h. A corner of 0 gives square corners.
Path rectOutline (float x, float y, float w, float h, float thickness, float corner = 0.0f)
{
    Path r;
    if (corner > 0.0f)
        r.addRoundedRectangle (x, y, w, h, corner);
    else
        r.addRectangle (x, y, w, h);
    return stroked (r, thickness);
}

// Takes its path by value, so the caller's own path stays as it was and can be used again for the
// unturned icon, as icons 15 and 16 do.
Path transformed (Path p, const juce::AffineTransform& t)
{
    p.applyTransform (t);
    return p;
}

Path joined (std::initializer_list<Path> parts)
{
    Path p;
    for (const auto& part : parts)
        p.addPath (part);
    return p;
}

// The arc leaves out 0.65 radians on each side of twelve o'clock, a gap of about 74 degrees,
// through which the upright bar passes.
Path power()
{
    return joined ({ arc (12.5f, 13.5f, 8.5f, 0.65f, twoPi - 0.65f, 2.5f), polyline ({ { 12.5f, 2.0f }, { 12.5f, 12.0f } }, 2.5f) });
}

Path loop()
{
    Path p = joined ({ arc (12.5f, 12.5f, 8.0f, 0.35f, pi - 0.35f, 2.0f), arc (12.5f, 12.5f, 8.0f, pi + 0.35f, twoPi - 0.35f, 2.0f) });
    // Heads at the arcs' clockwise ends, pointing on round.
    p.addTriangle (18.0f, 19.5f, 13.0f, 23.5f, 14.5f, 17.0f);
    // The first head turned half a circle about the centre (12.5, 12.5): its corner (18, 19.5)
    // becomes (7, 5.5). Change both together to keep the two halves alike.
    p.addTriangle (7.0f, 5.5f, 12.0f, 1.5f, 10.5f, 8.0f);
    return p;
}

// The box is left open at the top so that the arrow can pass through. Both directions use the same
// shaft with its end points swapped.
Path tray (bool up)
{
    const auto box = polyline ({ { 2.0f, 14.0f }, { 2.0f, 22.0f }, { 23.0f, 22.0f }, { 23.0f, 14.0f } }, 2.0f);
    return joined ({ box, up ? arrow (12.5f, 18.0f, 12.5f, 2.0f, 2.5f, 8.0f, 6.0f) : arrow (12.5f, 2.0f, 12.5f, 18.0f, 2.5f, 8.0f, 6.0f) });
}

// Returned as a plain closed area, not stroked: icon 64 fills it, icon 20 strokes it to get an
// outline with room for a plus sign.
Path folderShape()
{
    Path p;
    p.startNewSubPath (2.0f, 5.0f);
    p.lineTo (9.0f, 5.0f);
    p.lineTo (11.0f, 8.0f);
    p.lineTo (23.0f, 8.0f);
    p.lineTo (23.0f, 21.0f);
    p.lineTo (2.0f, 21.0f);
    p.closeSubPath();
    return p;
}

Path chevrons (bool right)
{
    const auto p = joined ({ polyline ({ { 4.0f, 4.0f }, { 12.0f, 12.5f }, { 4.0f, 21.0f } }, 2.5f),
                             polyline ({ { 12.0f, 4.0f }, { 20.0f, 12.5f }, { 12.0f, 21.0f } }, 2.5f) });
    // Mirrors by x -> 24 - x. The points run from x = 4 to x = 20, so the mirrored pair covers the
    // same columns and both directions line up.
    return right ? p : transformed (p, juce::AffineTransform::scale (-1.0f, 1.0f).translated (24.0f, 0.0f));
}

// Three sheets, each 3 units further right and up than the one in front. The front one is a solid
// rectangle, the two behind are outlines.
Path pages()
{
    Path front;
    front.addRectangle (3.0f, 8.0f, 14.0f, 15.0f);
    return joined ({ rectOutline (9.0f, 2.0f, 14.0f, 15.0f, 1.5f), rectOutline (6.0f, 5.0f, 14.0f, 15.0f, 1.5f), front });
}

Path house()
{
    return joined ({ polyline ({ { 2.0f, 12.0f }, { 12.5f, 3.0f }, { 23.0f, 12.0f } }, 2.0f), rectOutline (5.5f, 12.0f, 14.0f, 10.0f, 2.0f),
                     rectOutline (11.0f, 16.0f, 3.0f, 6.0f, 1.0f) });
}

// The two shorter lines lie 5.5 units above and below the centre, where a circle of radius 10 is
// about 8.35 units wide to each side; their ends at 4.5 and 20.5 therefore stay inside the ring.
Path globe()
{
    Path meridian;
    meridian.addEllipse (8.0f, 2.5f, 9.0f, 20.0f);
    return joined ({ ring (12.5f, 12.5f, 10.0f, 1.5f), stroked (meridian, 1.2f), polyline ({ { 2.5f, 12.5f }, { 22.5f, 12.5f } }, 1.2f),
                     polyline ({ { 4.5f, 7.0f }, { 20.5f, 7.0f } }, 1.0f), polyline ({ { 4.5f, 18.0f }, { 20.5f, 18.0f } }, 1.0f) });
}

// Three outlined keys with two solid ones on top. A solid key is 0.7 of a key wide and starts at
// 0.65, so its middle falls on the border between two keys: 0.65 + 0.35 = 1. With x = 2 and w = 21
// the first covers 6.55 to 11.45 around the border at 9.
Path keys (float x, float y, float w, float h)
{
    const auto keyW = w / 3.0f;
    Path p;
    for (int i = 0; i < 3; ++i)
        p.addPath (rectOutline (x + keyW * (float) i, y, keyW, h, 1.2f));
    p.addRectangle (x + keyW * 0.65f, y, keyW * 0.7f, h * 0.6f);
    p.addRectangle (x + keyW * 1.65f, y, keyW * 0.7f, h * 0.6f);
    return p;
}

Path magnifier (bool plus)
{
    auto p = joined ({ ring (10.0f, 10.0f, 7.0f, 2.5f), polyline ({ { 15.5f, 15.5f }, { 22.5f, 22.5f } }, 3.5f) });
    // The plus is centred on the ring's own centre (10, 10), not on the middle of the icon box.
    if (plus)
        p.addPath (joined ({ polyline ({ { 10.0f, 6.5f }, { 10.0f, 13.5f } }, 1.5f), polyline ({ { 6.5f, 10.0f }, { 13.5f, 10.0f } }, 1.5f) }));
    return p;
}

// Filter curves in a 30 x 20 box: the area under the response.
Path lowPass()
{
    Path p;
    p.startNewSubPath (1.0f, 20.0f);
    p.lineTo (1.0f, 6.0f);
    p.lineTo (13.0f, 6.0f);
    p.cubicTo (18.0f, 6.0f, 20.0f, 4.0f, 29.0f, 20.0f);
    p.closeSubPath();
    return p;
}

// Symmetric about x = 15, the middle of the box, so it needs no mirrored variant; y grows
// downwards, which puts the peak at y = 3 and the base at y = 20.
Path bandPass()
{
    Path p;
    p.startNewSubPath (1.0f, 20.0f);
    p.cubicTo (10.0f, 19.0f, 11.0f, 3.0f, 15.0f, 3.0f);
    p.cubicTo (19.0f, 3.0f, 20.0f, 19.0f, 29.0f, 20.0f);
    p.closeSubPath();
    return p;
}

// The area is 7 units high on the left and 15 on the right; mirrorFilter swaps the sides.
Path shelf()
{
    Path p;
    p.startNewSubPath (1.0f, 20.0f);
    p.lineTo (1.0f, 13.0f);
    p.lineTo (10.0f, 13.0f);
    p.cubicTo (15.0f, 13.0f, 15.0f, 5.0f, 20.0f, 5.0f);
    p.lineTo (29.0f, 5.0f);
    p.lineTo (29.0f, 20.0f);
    p.closeSubPath();
    return p;
}

// Mirrors by x -> 30 - x. The filter shapes run from x = 1 to x = 29, so a mirrored one keeps the
// same margins in the 30 wide box.
const auto mirrorFilter = juce::AffineTransform::scale (-1.0f, 1.0f).translated (30.0f, 0.0f);

// The line differs on each call, because it draws on the process-wide random generator and moves
// it on. Calling buildIcons again therefore changes this icon's shape as well as its colours.
Path randomLine()
{
    auto& random = juce::Random::getSystemRandom();
    Path p;
    p.startNewSubPath (0.0f, 200.0f * random.nextFloat() - 100.0f);
    for (int j = 1; j < randomLinePoints; ++j)
        p.lineTo ((float) j, 200.0f * random.nextFloat() - 100.0f);
    p.lineTo ((float) randomLinePoints + 1.0f, 0.0f);
    // Stretches width and height separately, so the line's bounds become exactly 200 by 100, the
    // box getIconBox gives for icon 86, whatever heights were drawn.
    p.scaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false);
    return p;
}
} // namespace iconShapes

// The sizes belong to the coordinates used in buildIcons under the same number: moving a shape to
// a larger grid there needs a matching case here, or users scale it wrongly. Numbers without a
// case, including those outside the table, get 25 by 25.
juce::Rectangle<float> StyleSheet::getIconBox (int index)
{
    switch (index)
    {
        case 8:
        case 10:
        case 11:
        case 15:
        case 16:
            return { 40.0f, 40.0f };
        case 5:
        case 6:
        case 45:
            return { 45.0f, 45.0f };
        case 80:
            return { 50.0f, 40.0f };
        case 86:
            return { 200.0f, 100.0f };
        default:
            break;
    }
    if (index >= 95 && index <= 104)
        return { 30.0f, 20.0f };
    return { 25.0f, 25.0f };
}

// Overwrites the icons in place and then refills the records from them. Drawables handed out
// earlier are copies and keep their old colours, so whoever holds one has to fetch it again after
// a palette change.
void StyleSheet::buildIcons()
{
    using namespace iconShapes;
    const auto text = scheme.text;
    // Brightness of the text colour, which the named colours below take over so that they stay as
    // readable as the text.
    const auto b = text.getBrightness();
    // Keeps a colour's hue and saturation but replaces its brightness with the text's. Names that
    // differ in brightness alone therefore come out equal: green (0, 128, 0) and darkgreen (0,
    // 100, 0) give one colour, and white, lightgrey and grey give the same grey. Pick another hue,
    // saturation or alpha to tell two icons apart.
    const auto star = [b] (Colour c, float alpha = 1.0f)
    { return c.withAlpha (alpha).withBrightness (b); };
    // "Not set" keeps the framework's default of a drawable: opaque black.
    const juce::FillType none (Colours::black);
    // An outline of no colour of its own takes the fill's, so the icon keeps the text's
    // brightness on a dark surface instead of a black rim.
    const auto outlineOf = [] (Colour fill)
    { return juce::FillType (fill); };

    // Writes all four properties, so nothing of an earlier palette is left behind. The index is
    // not checked; the calls below pass fixed numbers inside the table.
    const auto set = [this] (int index, const Path& path, const juce::FillType& fill, const juce::FillType& stroke, float thickness)
    {
        auto& icon = icons[(size_t) index];
        icon.setFill (fill);
        icon.setStrokeFill (stroke);
        icon.setStrokeThickness (thickness);
        icon.setPath (path);
    };

    // One colour for fill and outline. A thickness of 0, the default, draws no outline, so the
    // stroke colour then has no effect; a larger one fattens the shape by half of it on each side.
    const auto plain = [&] (int index, const Path& path, Colour fill, float thickness = 0.0f)
    { set (index, path, fill, thickness > 0.0f ? outlineOf (fill) : none, thickness); };

    Path p = power();
    plain (0, p, text, 1.0f);
    plain (1, p, star (Colours::gold), 1.0f);

    p.clear();
    p.startNewSubPath (15.0f, 1.0f);
    p.lineTo (5.0f, 14.0f);
    p.lineTo (11.5f, 14.0f);
    p.lineTo (9.0f, 24.0f);
    p.lineTo (20.0f, 10.0f);
    p.lineTo (13.5f, 10.0f);
    p.lineTo (17.0f, 1.0f);
    p.closeSubPath();
    set (2, p, star (Colours::lightblue), star (Colours::lightblue, 0.3f), 2.0f);

    p = disc (12.5f, 12.5f, 8.5f);
    set (3, p, star (Colours::darkred), star (Colours::darkred, 0.5f), 4.0f);
    set (4, p, star (Colours::darkred), star (Colours::red), 4.0f);
    // Drawn on the 45 unit grid: radius 16.5 plus half of the 8 wide outline reaches 20.5 from the
    // centre, which leaves 2 units free on each side.
    p = disc (22.5f, 22.5f, 16.5f);
    set (5, p, star (Colours::lightblue, 0.75f), star (Colours::blue, 0.5f), 8.0f);
    set (6, p, star (Colours::lightblue), star (Colours::blue), 8.0f);

    p.clear();
    p.addQuadrilateral (12.5f, 1.0f, 22.0f, 6.5f, 12.5f, 12.0f, 3.0f, 6.5f);
    p.addPath (polyline ({ { 3.0f, 12.5f }, { 12.5f, 17.5f }, { 22.0f, 12.5f } }, 2.0f));
    p.addPath (polyline ({ { 3.0f, 17.5f }, { 12.5f, 22.5f }, { 22.0f, 17.5f } }, 2.0f));
    plain (7, p, star (Colours::darkred), 2.0f);

    p.clear();
    p.addTriangle (9.0f, 5.0f, 35.0f, 20.0f, 9.0f, 35.0f);
    set (8, p, star (Colours::green), star (Colours::darkgreen), 3.0f);
    set (10, p, star (Colours::green), star (Colours::lightgreen), 3.0f);
    plain (11, p, text.withAlpha (0.5f), 3.0f);

    p.clear();
    p.addRectangle (5.0f, 3.0f, 5.0f, 19.0f);
    p.addRectangle (15.0f, 3.0f, 5.0f, 19.0f);
    plain (9, p, text, 5.0f);

    p = joined ({ ring (12.5f, 12.5f, 10.0f, 2.0f), disc (12.5f, 12.5f, 3.5f) });
    set (12, p, star (Colours::darkgoldenrod), star (Colours::goldenrod), 1.0f);

    p.clear();
    p.addRectangle (4.0f, 4.0f, 17.0f, 17.0f);
    set (13, p, star (Colours::blue), star (Colours::darkblue), 3.0f);
    set (17, p, star (Colours::skyblue), star (Colours::blue), 3.0f);

    p = joined ({ polyline ({ { 5.0f, 5.0f }, { 20.0f, 20.0f } }, 3.0f), polyline ({ { 20.0f, 5.0f }, { 5.0f, 20.0f } }, 3.0f) });
    plain (14, p, star (Colours::red), 3.0f);

    p.clear();
    p.addTriangle (5.0f, 5.0f, 27.0f, 20.0f, 5.0f, 35.0f);
    p.addRectangle (29.0f, 5.0f, 6.0f, 30.0f);
    plain (15, p, star (Colours::green), 5.0f);
    // Mirrors by x -> 40 - x on the 40 unit grid: the bar at 29 to 35 moves to 5 to 11, and the
    // triangle's tip from 27 to 13.
    plain (16, transformed (p, juce::AffineTransform::scale (-1.0f, 1.0f).translated (40.0f, 0.0f)), star (Colours::green), 5.0f);

    plain (18, tray (true), text, 1.0f);
    plain (19, tray (false), text, 1.0f);

    p = joined ({ stroked (folderShape(), 1.5f), polyline ({ { 12.5f, 10.5f }, { 12.5f, 18.5f } }, 2.0f),
                  polyline ({ { 8.5f, 14.5f }, { 16.5f, 14.5f } }, 2.0f) });
    plain (20, p, star (Colours::white), 1.5f);

    p = joined ({ disc (5.0f, 12.5f, 3.0f), disc (20.0f, 5.0f, 3.0f), disc (20.0f, 20.0f, 3.0f),
                  polyline ({ { 5.0f, 12.5f }, { 20.0f, 5.0f } }, 1.5f), polyline ({ { 5.0f, 12.5f }, { 20.0f, 20.0f } }, 1.5f) });
    // The outline is painted over the fill, so on a surface of the background colour it takes half
    // a unit off the edges and makes the shape look finer.
    set (21, p, text, scheme.background, 1.0f);

    p = tray (true);
    // Positive angles turn clockwise on screen, so the upward arrow points right here and left in
    // the next icon. Both turn about the box's centre, which keeps them inside it.
    plain (22, transformed (p, juce::AffineTransform::rotation (pi / 2.0f, 12.5f, 12.5f)), star (Colours::green));
    plain (23, transformed (p, juce::AffineTransform::rotation (-pi / 2.0f, 12.5f, 12.5f)), star (Colours::yellowgreen));

    p = joined ({ polyline ({ { 4.0f, 4.0f }, { 21.0f, 21.0f } }, 4.0f), polyline ({ { 21.0f, 4.0f }, { 4.0f, 21.0f } }, 4.0f) });
    plain (24, p, text, 6.0f);

    p = loop();
    plain (25, p, star (Colours::darkgreen), 3.0f);
    plain (26, p, text, 3.0f);
    plain (27, p, star (Colours::yellowgreen), 3.0f);

    p = joined ({ ring (12.5f, 12.5f, 10.5f, 1.5f), ring (12.5f, 12.5f, 6.5f, 1.5f), disc (12.5f, 12.5f, 2.5f) });
    plain (28, p, text, 2.0f);
    plain (29, p, text, 2.0f);
    plain (30, p, star (Colours::yellowgreen), 2.0f);

    p = joined ({ ring (12.5f, 12.5f, 9.5f, 2.5f), polyline ({ { 5.8f, 5.8f }, { 19.2f, 19.2f } }, 2.5f) });
    plain (31, p, text, 4.0f);
    plain (32, p, star (Colours::red), 3.0f);

    p = polyline ({ { 3.0f, 22.0f }, { 22.0f, 22.0f }, { 22.0f, 3.0f } }, 2.0f, true);
    // Read from the published colour ids, not from the scheme. The ids have to be set before
    // buildIcons runs, or this icon takes the previous palette's colour.
    plain (33, p, findColour (10020), 4.0f);
    plain (34, p, star (Colours::goldenrod), 4.0f);

    p = joined ({ arrow (12.5f, 12.5f, 23.0f, 12.5f, 2.0f, 8.0f, 6.0f), arrow (12.5f, 12.5f, 2.0f, 12.5f, 2.0f, 8.0f, 6.0f) });
    plain (35, p, star (Colours::salmon), 1.0f);

    p = chevrons (true);
    plain (36, p, text, 3.0f);
    plain (37, p, star (Colours::lightblue), 3.0f);
    p = chevrons (false);
    plain (38, p, text, 3.0f);
    plain (39, p, star (Colours::lightblue), 3.0f);

    p = rectOutline (2.5f, 2.5f, 20.0f, 20.0f, 1.5f);
    p.addRectangle (8.0f, 8.0f, 9.0f, 9.0f);
    plain (40, p, text, 1.0f);

    p = joined ({ disc (4.0f, 6.0f, 2.0f), disc (4.0f, 13.0f, 2.0f), polyline ({ { 9.0f, 6.0f }, { 22.0f, 6.0f } }, 2.0f),
                  polyline ({ { 9.0f, 13.0f }, { 22.0f, 13.0f } }, 2.0f), polyline ({ { 4.0f, 22.0f }, { 22.0f, 18.0f } }, 2.0f) });
    plain (41, p, text, 4.0f);
    plain (42, p, star (Colours::gold), 4.0f);

    p = joined ({ rectOutline (2.0f, 3.0f, 6.0f, 19.0f, 1.5f), rectOutline (9.5f, 3.0f, 6.0f, 19.0f, 1.5f), rectOutline (17.0f, 3.0f, 6.0f, 19.0f, 1.5f) });
    plain (43, p, text);
    plain (44, keys (2.0f, 3.0f, 21.0f, 19.0f), text);

    p.clear();
    // Rows are 11 units apart and 5 high; the last ends at 36, which leaves 9 units below, as much
    // as above the first in the 45 unit box.
    for (float y : { 9.0f, 20.0f, 31.0f })
        p.addRoundedRectangle (6.0f, y, 33.0f, 5.0f, 2.0f);
    plain (45, p, star (Colours::lightblue), 1.5f);

    p = pages();
    // getIcon (46) does not give this shape, because record 46 holds a copy of icon 45;
    // getTableIcon (46) and getIconPath (46) do.
    set (46, p, text.withAlpha (0.6f), text.withAlpha (0.33f), 2.0f);
    set (47, p, star (Colours::lemonchiffon), star (Colours::lemonchiffon, 0.5f), 2.0f);

    plain (48, arrow (12.5f, 23.0f, 12.5f, 2.0f, 4.0f, 12.0f, 9.0f), text, 5.0f);
    plain (49, arrow (2.0f, 12.5f, 23.0f, 12.5f, 4.0f, 12.0f, 9.0f), text, 5.0f);
    plain (50, arrow (12.5f, 23.0f, 12.5f, 2.0f, 4.0f, 12.0f, 9.0f), star (Colours::goldenrod), 5.0f);
    plain (51, arrow (12.5f, 2.0f, 12.5f, 23.0f, 4.0f, 12.0f, 9.0f), text, 5.0f);
    plain (52, arrow (12.5f, 2.0f, 12.5f, 23.0f, 4.0f, 12.0f, 9.0f), star (Colours::goldenrod), 5.0f);

    p = house();
    plain (53, p, text.withAlpha (0.6f), 2.0f);
    plain (54, p, star (Colours::lightblue), 2.0f);
    p = globe();
    plain (55, p, text.withAlpha (0.6f), 2.0f);
    plain (56, p, star (Colours::lightblue), 2.0f);

    p.clear();
    p.addStar ({ 12.5f, 12.5f }, 7, 5.0f, 11.0f);
    plain (57, p, star (Colours::lightblue), 2.0f);

    plain (58, keys (3.5f, 5.0f, 18.0f, 15.0f), star (Colours::lightgreen), 1.0f);

    p.clear();
    p.startNewSubPath (2.0f, 9.0f);
    p.lineTo (7.0f, 9.0f);
    p.lineTo (13.0f, 4.0f);
    p.lineTo (13.0f, 21.0f);
    p.lineTo (7.0f, 16.0f);
    p.lineTo (2.0f, 16.0f);
    p.closeSubPath();
    // The waves are centred on pi / 2, the right-hand side, and reach 0.8 radians, about 46
    // degrees, to each side of it.
    p.addPath (arc (13.0f, 12.5f, 5.0f, pi / 2.0f - 0.8f, pi / 2.0f + 0.8f, 1.5f));
    p.addPath (arc (13.0f, 12.5f, 9.0f, pi / 2.0f - 0.8f, pi / 2.0f + 0.8f, 1.5f));
    plain (59, p, star (Colours::salmon), 1.5f);

    p = joined ({ rectOutline (2.5f, 2.5f, 20.0f, 20.0f, 1.5f, 4.0f) });
    // Lines at 9 and 16 split the frame from 2.5 to 22.5 into cells of 6.5, 7 and 6.5 units.
    for (float at : { 9.0f, 16.0f })
    {
        p.addPath (polyline ({ { at, 3.0f }, { at, 22.0f } }, 1.0f));
        p.addPath (polyline ({ { 3.0f, at }, { 22.0f, at } }, 1.0f));
    }
    plain (60, p, star (Colours::lightgrey), 1.0f);

    p.clear();
    p.addRectangle (10.5f, 3.0f, 4.0f, 19.0f);
    p.addRectangle (3.0f, 10.5f, 19.0f, 4.0f);
    set (61, p, text, text, 0.0f);

    p = joined ({ polyline ({ { 7.0f, 7.0f }, { 18.0f, 18.0f } }, 2.5f), polyline ({ { 18.0f, 7.0f }, { 7.0f, 18.0f } }, 2.5f) });
    plain (62, p, star (Colours::lightblue), 2.0f);

    p = joined ({ arrow (21.0f, 4.0f, 5.0f, 20.0f, 4.0f, 11.0f, 8.0f), polyline ({ { 14.0f, 22.5f }, { 22.0f, 22.5f } }, 2.0f) });
    plain (63, p, star (Colours::yellow), 2.0f);

    plain (64, folderShape(), star (Colours::white), 1.5f);

    p = joined ({ polyline ({ { 5.0f, 2.0f }, { 15.0f, 2.0f }, { 21.0f, 8.0f }, { 21.0f, 23.0f }, { 5.0f, 23.0f } }, 1.5f, true),
                  polyline ({ { 15.0f, 2.0f }, { 15.0f, 8.0f }, { 21.0f, 8.0f } }, 1.2f) });
    plain (65, p, star (Colours::white), 1.0f);

    p = joined ({ polyline ({ { 9.0f, 3.0f }, { 16.0f, 3.0f }, { 21.0f, 23.0f }, { 4.0f, 23.0f } }, 1.5f, true),
                  polyline ({ { 12.5f, 20.0f }, { 20.0f, 4.0f } }, 2.0f), disc (16.5f, 11.5f, 2.0f) });
    plain (66, p, star (Colours::gold), 1.33f);

    p.clear();
    p.addRectangle (11.0f, 6.0f, 3.0f, 13.0f);
    plain (67, p, text, 1.2f);

    p = joined ({ arc (12.5f, 11.0f, 5.5f, -pi / 2.0f, pi / 2.0f, 2.5f) });
    // The half circle ends at 12.5 - 5.5 = 7 and 12.5 + 5.5 = 18, both at y = 11; the two short
    // bars carry on from there down into the body.
    p.addPath (polyline ({ { 7.0f, 11.0f }, { 7.0f, 13.0f } }, 2.5f));
    p.addPath (polyline ({ { 18.0f, 11.0f }, { 18.0f, 13.0f } }, 2.5f));
    p.addRoundedRectangle (4.0f, 12.0f, 17.0f, 11.0f, 2.0f);
    plain (68, p, star (Colours::gold), 2.0f);

    p.clear();
    p.addRoundedRectangle (8.0f, 2.0f, 9.0f, 4.0f, 1.0f);
    p.addRectangle (10.0f, 6.0f, 5.0f, 7.0f);
    p.addRoundedRectangle (6.0f, 13.0f, 13.0f, 3.0f, 1.0f);
    p.addPath (polyline ({ { 12.5f, 16.0f }, { 12.5f, 24.0f } }, 1.2f));
    plain (69, transformed (p, juce::AffineTransform::rotation (pi / 4.0f, 12.5f, 12.5f)), text, 1.5f);

    plain (70, disc (12.5f, 12.5f, 5.5f), star (Colours::white));
    plain (71, joined ({ arrow (10.0f, 3.0f, 10.0f, 22.0f, 2.5f, 9.0f, 7.0f), polyline ({ { 15.0f, 20.0f }, { 22.0f, 20.0f } }, 2.0f) }), star (Colours::white));
    plain (72, joined ({ arrow (4.0f, 8.0f, 22.0f, 8.0f, 2.0f, 7.0f, 6.0f), arrow (21.0f, 17.0f, 3.0f, 17.0f, 2.0f, 7.0f, 6.0f) }), star (Colours::white));
    plain (73, joined ({ arrow (8.0f, 22.0f, 8.0f, 3.0f, 2.0f, 7.0f, 6.0f), arrow (17.0f, 3.0f, 17.0f, 22.0f, 2.0f, 7.0f, 6.0f) }), star (Colours::white));

    // The disc is made at the origin so that scaling and turning act about its own centre, and is
    // moved last. Moved first, its position would be scaled as well: x = 8 would become 9.6.
    p = transformed (disc (0.0f, 0.0f, 4.0f), juce::AffineTransform::scale (1.2f, 0.85f).rotated (-0.4f).translated (8.0f, 19.0f));
    p.addRectangle (11.5f, 3.0f, 2.0f, 16.0f);
    p.addPath (polyline ({ { 12.5f, 3.5f }, { 19.0f, 8.0f }, { 19.0f, 11.0f } }, 2.0f));
    plain (74, p, star (Colours::white));
    plain (75, ring (12.5f, 12.5f, 8.0f, 3.0f), star (Colours::white), 2.0f);

    {
        juce::GlyphArrangement glyphs;
        // Needs the sheet's typefaces, so they must be loaded before the icons are built.
        glyphs.addLineOfText (juce::Font (typefaces->regular).withHeight (25.0f), "$", 0.0f, 0.0f);
        p.clear();
        glyphs.createPath (p);
        const auto r = p.getBounds();
        // A glyph's offset and width depend on the typeface, so the shape is centred by its
        // measured bounds: one spanning x = 1 to 13 has its middle at 7 and moves right by 5.5.
        p.applyTransform (juce::AffineTransform::translation (12.5f - r.getCentreX(), 12.5f - r.getCentreY()));
        plain (76, p, star (Colours::green));
    }

    plain (77, polyline ({ { 3.0f, 13.0f }, { 10.0f, 20.0f }, { 22.0f, 5.0f } }, 3.0f), star (Colours::green));
    plain (78, magnifier (false), text, 1.0f);
    plain (79, magnifier (true), text, 1.0f);

    p.clear();
    // With the even-odd rule an area covered twice is left empty and one covered three times is
    // filled again. The large ellipse thus cuts a hole into the body, and the small one inside it
    // shows as a solid lens.
    p.setUsingNonZeroWinding (false);
    p.addRoundedRectangle (2.0f, 10.0f, 46.0f, 28.0f, 4.0f);
    p.addRoundedRectangle (16.0f, 4.0f, 18.0f, 7.0f, 2.0f);
    p.addEllipse (16.0f, 15.0f, 18.0f, 18.0f);
    p.addEllipse (20.0f, 19.0f, 10.0f, 10.0f);
    {
        // An outline with a faint body of its colour: a black body vanishes on the dark surface.
        const auto lens = star (Colours::deepskyblue.withSaturation (0.6f));
        // The fill keeps a quarter of the colour's opacity, while the outline carries it in full.
        set (80, p, lens.withMultipliedAlpha (0.25f), lens, 2.0f);
    }

    p.clear();
    p.addEllipse (2.0f, 10.0f, 10.0f, 10.0f);
    p.addEllipse (7.0f, 4.0f, 12.0f, 12.0f);
    p.addEllipse (13.0f, 9.0f, 10.0f, 11.0f);
    p.addRectangle (7.0f, 13.0f, 11.0f, 7.0f);
    plain (81, p, star (Colours::beige), 2.0f);

    plain (82, joined ({ rectOutline (3.0f, 2.0f, 13.0f, 17.0f, 1.5f), rectOutline (9.0f, 6.0f, 13.0f, 17.0f, 1.5f) }), star (Colours::white), 1.0f);

    p = disc (12.5f, 7.0f, 4.5f);
    p.addRoundedRectangle (3.5f, 13.5f, 18.0f, 10.0f, 5.0f);
    plain (83, p, star (Colours::lightgrey), 1.0f);

    plain (84, polyline ({ { 1.0f, 22.0f }, { 6.0f, 3.0f }, { 11.0f, 11.0f }, { 18.0f, 11.0f }, { 24.0f, 22.0f } }, 1.5f), star (Colours::orange), 1.0f);

    p.clear();
    {
        const float knobs[] = { 15.0f, 6.0f, 11.0f, 17.0f };
        for (int i = 0; i < 4; ++i)
        {
            // The tracks stand at 4, 9.7, 15.4 and 21.1. A knob is 5 wide and centred on its
            // track, so the last one ends at 23.6, still inside the box.
            const auto x = 4.0f + 5.7f * (float) i;
            p.addPath (polyline ({ { x, 3.0f }, { x, 22.0f } }, 1.0f));
            p.addRectangle (x - 2.5f, knobs[i], 5.0f, 3.0f);
        }
    }
    plain (85, p, star (Colours::lightgrey), 2.0f);

    // An open line, so its fill is transparent and the 10 wide stroke alone shows; in a box 200
    // wide that is a twentieth of the width. getIcon (86) hands out a copy of icon 94 instead, so
    // this one is reached through getTableIcon or getIconPath.
    set (86, randomLine(), Colours::transparentBlack, text, 10.0f);

    p.clear();
    p.startNewSubPath (1.5f, 12.5f);
    // 44 steps of half a unit make 22 units, exactly one period. The sine is subtracted because y
    // grows downwards: at i = 11, x is 5.5, the sine is 1 and y is 12.5 - 9 = 3.5, the upper peak.
    for (int i = 1; i <= 44; ++i)
    {
        const auto x = (float) i / 2.0f;
        p.lineTo (1.5f + x, 12.5f - 9.0f * std::sin (twoPi * x / 22.0f));
    }
    plain (87, stroked (p, 1.5f), star (Colours::white), 1.5f);

    p.clear();
    p.addRectangle (5.0f, 5.0f, 15.0f, 15.0f);
    set (88, p, star (Colours::white), star (Colours::white), 2.0f);
    plain (89, disc (12.5f, 12.5f, 4.5f), star (Colours::grey), 1.2f);

    p = joined ({ rectOutline (1.5f, 9.0f, 13.0f, 7.0f, 2.0f, 3.5f), rectOutline (10.5f, 9.0f, 13.0f, 7.0f, 2.0f, 3.5f) });
    // A fifth brighter than the other coloured icons, limited to 1: a text brightness of 0.9 would
    // give 1.08. This replaces the brightness star has just set.
    plain (90, transformed (p, juce::AffineTransform::rotation (-pi / 4.0f, 12.5f, 12.5f)), star (Colours::lightblue, 1.0f).withBrightness (juce::jmin (1.0f, b * 1.2f)), 2.0f);

    p = arc (12.5f, 12.5f, 8.5f, 0.5f, twoPi - 0.2f, 2.5f);
    // The arc stops 0.2 radians short of twelve o'clock; the head sits there and points right, on
    // round in the clockwise direction.
    p.addTriangle (12.0f, 0.5f, 18.0f, 4.0f, 12.0f, 8.0f);
    plain (91, p, star (Colours::lightgreen), 4.0f);

    p.clear();
    p.addRectangle (2.0f, 14.0f, 4.0f, 9.0f);
    p.addRectangle (8.0f, 6.0f, 4.0f, 17.0f);
    p.addRectangle (14.0f, 10.0f, 4.0f, 13.0f);
    p.addRectangle (20.0f, 3.0f, 4.0f, 20.0f);
    plain (92, p, star (Colours::lightgreen), 1.0f);

    p = polyline ({ { 1.0f, 13.0f }, { 3.0f, 8.0f }, { 5.0f, 18.0f }, { 8.0f, 4.0f }, { 11.0f, 20.0f }, { 13.0f, 10.0f }, { 16.0f, 15.0f }, { 18.0f, 6.0f }, { 21.0f, 17.0f }, { 23.0f, 11.0f }, { 24.0f, 13.0f } }, 1.2f);
    plain (93, p, star (Colours::lightgrey, 0.8f), 1.0f);

    p = joined ({ polyline ({ { 2.0f, 2.0f }, { 2.0f, 23.0f }, { 23.0f, 23.0f } }, 1.0f),
                  polyline ({ { 4.0f, 19.0f }, { 9.0f, 11.0f }, { 15.0f, 15.0f }, { 22.0f, 5.0f } }, 1.5f),
                  disc (9.0f, 11.0f, 2.5f), disc (15.0f, 15.0f, 2.5f) });
    plain (94, p, star (Colours::lightblue), 1.0f);

    {
        // Fades the filter shapes out at both sides. The gradient runs from x = 1 to x = 29, so
        // the stops at 0.05 and 0.95 lie at 2.4 and 27.6, and the colour is full between them. The
        // ends are the text colour at zero alpha, not transparent black, so the fade does not
        // darken.
        juce::ColourGradient faded (text.withAlpha (0.0f), 1.0f, 0.0f, text.withAlpha (0.0f), 29.0f, 0.0f, false);
        faded.addColour (0.05, text);
        faded.addColour (0.95, text);
        // Copied after the stops are added, so the outline fades at the same places, at a third of
        // the fill's opacity.
        auto fadedStroke = faded;
        fadedStroke.multiplyOpacity (0.33f);

        const auto filter = [&] (int index, const Path& shape)
        { set (index, shape, faded, fadedStroke, 1.0f); };
        const auto arrowUp = arrow (24.0f, 16.0f, 24.0f, 4.0f, 1.5f, 5.0f, 4.0f);
        const auto arrowDown = arrow (6.0f, 4.0f, 6.0f, 16.0f, 1.5f, 5.0f, 4.0f);

        filter (96, transformed (lowPass(), mirrorFilter));
        filter (95, lowPass());
        filter (97, bandPass());
        // Turned upside down by y -> 23 - y: the peak at 3 goes to 20 and the base at 20 goes to
        // 3, so the shape keeps its place in the box.
        filter (98, transformed (bandPass(), juce::AffineTransform::scale (1.0f, -1.0f).translated (0.0f, 23.0f)));
        filter (100, shelf());
        filter (99, transformed (shelf(), mirrorFilter));
        filter (101, joined ({ lowPass(), arrowUp }));
        filter (102, joined ({ transformed (lowPass(), mirrorFilter), arrowDown }));
        filter (103, joined ({ bandPass(), arrowUp }));
        filter (104, joined ({ shelf(), arrowDown }));
    }

    p.clear();
    // Centred half a unit low, because a five-pointed star reaches further up than down: 11.5
    // above its centre, but about 11.5 * 0.81 = 9.3 below it.
    p.addStar ({ 12.5f, 13.0f }, 5, 5.0f, 11.5f);
    plain (105, p, text, 2.0f);

    // The vector is a public member and may have been resized elsewhere; the loop below indexes it
    // without a check.
    if ((int) iconRecords.size() != numIcons)
        iconRecords.resize ((size_t) numIcons);

    // An empty path is what getIcon takes as "no record", so numbers that recordSources does not
    // name have to be emptied.
    for (auto& record : iconRecords)
        record = {};

    // Runs after all icons are set, since a record is a copy and would otherwise keep the previous
    // palette's shape and colours. The pair { 46, 45 } puts icon 45 into record 46; icon 46 itself
    // stays in icons unchanged.
    for (const auto& [record, source] : iconShapes::recordSources)
    {
        const auto& icon = icons[(size_t) source];
        iconRecords[(size_t) record] = { icon.getPath(), icon.getFill(), icon.getStrokeFill(), icon.getStrokeType().getStrokeThickness() };
    }
}

std::unique_ptr<juce::DrawablePath> StyleSheet::getDefaultIcon (int index)
{
    // The default look-and-feel can be another class, so the cast is checked before use.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return sheet->getIcon (index);
    return nullptr;
}

std::unique_ptr<juce::DrawablePath> StyleSheet::getIcon (int index)
{
    if (! juce::isPositiveAndBelow (index, numIcons))
        return nullptr;

    // Restores the full length before indexing, as in buildIcons; added records are empty and lead
    // to the table icon.
    if ((int) iconRecords.size() != numIcons)
        iconRecords.resize ((size_t) numIcons);

    // An index without a record of its own hands out the icon of that number, so every icon
    // a widget names can be drawn; the records keep their own numbers.
    const auto& record = iconRecords[(size_t) index];
    // This is also the path taken before the first buildIcons; getTableIcon then finds an empty
    // shape and returns null.
    if (record.path.isEmpty())
        return getTableIcon (index);

    // A record holds the outline's thickness but not its joint or end style, so the new drawable
    // keeps its own defaults for those.
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (record.path);
    drawable->setFill (record.fill);
    drawable->setStrokeFill (record.strokeFill);
    drawable->setStrokeThickness (record.strokeThickness);
    return drawable;
}

// Copies the whole drawable, so changes the caller makes do not reach the sheet's icon. An icon
// with an empty path, as all have before buildIcons, counts as missing; callers have to check for
// null even with a valid number.
std::unique_ptr<juce::DrawablePath> StyleSheet::getTableIcon (int index) const
{
    if (! juce::isPositiveAndBelow (index, numIcons) || icons[(size_t) index].getPath().isEmpty())
        return nullptr;
    return std::make_unique<juce::DrawablePath> (icons[(size_t) index]);
}

// Reads the icon of that number and ignores the records, so for 46, 62, 79, 86 and 92 the shape is
// not the one getIcon draws. A number outside the table gives an empty path.
juce::Path StyleSheet::getIconPath (int index) const
{
    return juce::isPositiveAndBelow (index, numIcons) ? icons[(size_t) index].getPath() : juce::Path();
}
