/*
 * Paints the slider in layers: the body by its shape, then the link mode overlay, then the dots
 * for linked modulators. The paint method first brings the enabled state and colours up to date
 * and stores the three shades the shape painters read, so those painters rely on being called from
 * it. The knob takes a longer path: its inputs are gathered into one struct, hashed into a key,
 * and drawn again only when that key differs from the kept picture's. Painting also changes
 * members, such as the knob angle, the kept picture and the fading glow, so the number of paints
 * matters.
 */
#include "core/shared/MySharedData.h"
#include "parameters/MidiParam.h"
#include "ui/widgets/BW_Slider.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float sliderPi = juce::MathConstants<float>::pi;
// Angles run clockwise from twelve o'clock, as in juce::Path: the sweep starts at 225 degrees,
// lower left, and covers 270 degrees to end at the lower right.
constexpr float sweepStart = 1.25f * sliderPi;
constexpr float sweepLength = 1.5f * sliderPi;
const juce::Colour learnOrange { 0xffffa500 };
const juce::Colour learnGreen { 0xff008000 };
const juce::Colour recordingRed = juce::Colours::red.withAlpha (0.5f);

// Maps a proportion to its angle on the ring; 0.5 gives 1.25 pi + 0.75 pi = 2 pi, straight up. The
// clamp keeps an out-of-range proportion from running past the ends of the sweep.
float sliderAngleOf (float proportion)
{
    return sweepStart + juce::jlimit (0.0f, 1.0f, proportion) * sweepLength;
}

// The inner proportion is the size of the hole: 0.8 leaves a band as thick as a fifth of the
// radius.
juce::Path ringSegment (juce::Rectangle<float> box, float from, float to, float innerProportion)
{
    juce::Path p;
    p.addPieSegment (box, from, to, innerProportion);
    return p;
}

// A value's arc over a box, made again only when the angle or the box moved.
template <typename Arc>
const juce::Path& followArc (Arc& arc, juce::Rectangle<float> box, float angle, float innerProportion)
{
    // An arc starts with angle -1, which sliderAngleOf cannot return, so the first call builds the
    // path. Only the width is compared because the box is square, and the inner proportion is not
    // compared at all, so one arc must be used with one proportion.
    if (arc.angle != angle || arc.x != box.getX() || arc.y != box.getY() || arc.size != box.getWidth())
    {
        arc.path = ringSegment (box, sweepStart, angle, innerProportion);
        arc.angle = angle;
        arc.x = box.getX();
        arc.y = box.getY();
        arc.size = box.getWidth();
    }
    return arc.path;
}

// Widening through an unsigned 32-bit value keeps the result at zero or above, so no float can
// look like the -1 that KnobLook::key uses for "not shown".
juce::int64 bitsOf (float v) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return (juce::int64) bits;
}

// Reads the software renderer's transform, which the framework keeps protected.
struct TransformReader : juce::LowLevelGraphicsSoftwareRenderer
{
    // Returns false for a context of another renderer, so the knob is then drawn directly and
    // never from an image.
    static bool isOnlyTranslated (juce::LowLevelGraphicsContext& context)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        if (renderer == nullptr)
            return false;
        // Naming the member through the derived class satisfies protected access, yet the
        // pointer's type belongs to the base that declares it, so it can be applied to a plain
        // software renderer. No TransformReader is ever created.
        constexpr auto stackOf = &TransformReader::stack;
        return (renderer->*stackOf)->transform.isOnlyTranslated;
    }
};

// A whole-pixel context: only a translation, which the renderer keeps in whole pixels (any
// other transform, a fractional shift included, is kept as a full one).
bool drawsOnWholePixels (juce::Graphics& g)
{
    return TransformReader::isOnlyTranslated (g.getInternalContext());
}
} // namespace

void BW_Slider::paint (juce::Graphics& g)
{
    auto* p = param.get();
    if (p == nullptr)
    {
        g.fillAll (findColour (10034).withAlpha (0.75f));
        return;
    }

    // Comes before the colours are worked out, since they and the modulation display ask
    // isEnabled().
    setEnabled (p->isActive());
    shiftColoursFromParent(); // the label takes what changes through colourChanged
    if (getWidth() < 5 || getHeight() < 5)
        return;

    const auto vo = p->getValueObject();

    if (! valueMenuMode)
    {
        // A fully transparent colour in the value object counts as none set and falls back to the
        // look's colour.
        const auto base = vo != nullptr && vo->getColour().getAlpha() > 0 ? vo->getColour() : findColour (10005);
        const auto candidate = base.withMultipliedSaturation (1.5f);
        // Each paint starts again from the base colour. The member still holds the last paint's
        // hover, disabled and learn changes, which would otherwise build up from paint to paint.
        if (candidate != mainColour)
            mainColour = candidate;
        auto main = mainColour;
        auto dim = main.withMultipliedBrightness (0.5f);
        auto dimmer = main.withMultipliedBrightness (0.25f);
        // Hovering over a child such as the label counts too. The factors apply on top of the
        // darkening: dim ends at 0.5 * 1.3 = 0.65 of the main brightness.
        if (isMouseOver (true) && isEnabled())
        {
            dim = dim.withMultipliedBrightness (1.3f);
            dimmer = dimmer.withMultipliedBrightness (1.3f);
            main = main.withMultipliedBrightness (1.2f);
        }
        if (! isEnabled())
            main = main.withMultipliedSaturation (0.5f);
        // Without a value object there is nothing to show, so a plain block is drawn and the
        // overlay and dots are skipped.
        if (vo == nullptr)
        {
            g.setColour (findColour (10034).withAlpha (0.5f));
            g.fillRect (2, 2, getWidth() - 4, getHeight() - 4);
            return;
        }
        if (p->isMidiLearning())
        {
            // While learning, green means the parameter has no mapping yet and orange that it has
            // one. The 0.3 blend leaves the slider's own colour recognisable.
            const auto towards = p->getMappings().isEmpty() ? learnGreen : learnOrange;
            main = main.interpolatedWith (towards, 0.3f);
            dim = dim.interpolatedWith (towards, 0.3f);
            dimmer = dimmer.interpolatedWith (towards, 0.3f);
        }
        // Stored before the switch because the shape painters read these members instead of taking
        // colours as arguments.
        mainColour = main;
        dimColour = dim;
        dimmerColour = dimmer;

        const auto w = (float) getWidth(), h = (float) getHeight();
        const auto shape = getShape();
        // Another shape has no use for the knob's image; dropping it also makes keepsKnobPicture()
        // answer false.
        if (shape != Shape::knob)
            keptKnob = {};
        switch (shape)
        {
            case Shape::toggle:
                paintToggle (g, *vo);
                break;
            case Shape::fader:
                paintFader (g, *p, *vo);
                break;
            case Shape::bar:
                paintBar (g, *p, *vo, w, h);
                break;
            case Shape::verticalBar:
            {
                juce::Graphics::ScopedSaveState state (g);
                // Turns the bar a quarter anticlockwise and moves it down by the height, so a
                // point x along the bar lands at h - x: with h = 100, 30 along is drawn at y = 70
                // and the bar grows upwards. Length and thickness are swapped to match. The saved
                // state ends with this case, so the overlay is drawn unrotated.
                g.addTransform (juce::AffineTransform::rotation (-sliderPi / 2.0f).translated (0.0f, h));
                paintBar (g, *p, *vo, h, w);
                break;
            }
            case Shape::knob:
                paintKnob (g, *p, *vo);
                break;
        }
        paintLinkOverlay (g, *p, *vo);
    }
    else if (vo == nullptr)
    {
        // In value menu mode the slider draws no body or overlay, only the dots below, and those
        // only while there is a value object.
        return;
    }
    paintModDots (g);
}

namespace
{
// Everything a knob's picture is drawn from.
struct KnobLook
{
    juce::Rectangle<float> ring;
    float angle = 0.0f, from = 0.0f, to = 1.0f, modulated = 0.0f, light = 0.0f;
    bool restricted = false, showsModulation = false, recorded = false;
    juce::Colour knob, modulation, track, face, lightColour;

    // Whatever drawKnob reads must be part of this key, or a stale picture stays on screen. Values
    // that are not shown go in as -1, so a change in them causes no redraw. The ring's y and
    // height are left out because paintKnob fixes y at 4 and makes the height equal to the width.
    juce::int64 key() const noexcept
    {
        return PixelLayer::keyOf ({ bitsOf (ring.getX()), bitsOf (ring.getWidth()), bitsOf (angle), restricted ? bitsOf (from) : -1,
                                    restricted ? bitsOf (to) : -1, showsModulation ? bitsOf (modulated) : -1,
                                    showsModulation ? (juce::int64) modulation.getARGB() : -1, recorded ? 1 : 0, bitsOf (light),
                                    (juce::int64) knob.getARGB(), (juce::int64) track.getARGB(), (juce::int64) face.getARGB(),
                                    (juce::int64) lightColour.getARGB() });
    }
};

// Draws back to front from the look and the ready-made arc alone, without asking the slider or the
// parameter; that is what lets the result be kept under the look's key.
void drawKnob (juce::Graphics& g, const KnobLook& look, const juce::Path& valueArc)
{
    const auto ring = look.ring;
    const auto d = ring.getWidth();
    const auto angle = look.angle;
    const auto knobColour = look.knob;

    // The ring: track, value arc, restricted range and modulation.
    g.setColour (look.track);
    g.fillPath (ringSegment (ring, sweepStart, sweepStart + sweepLength, 0.8f));
    g.setColour (look.recorded ? recordingRed : knobColour);
    g.fillPath (valueArc);

    if (look.restricted)
    {
        g.setColour (juce::Colours::yellow.withAlpha (0.3f));
        g.fillPath (ringSegment (ring, sliderAngleOf (look.from), sliderAngleOf (look.to), 0.8f));
    }

    if (look.showsModulation)
    {
        g.setColour (look.modulation.withAlpha (0.5f));
        // The segment runs from the value to the modulated value, in either direction. Its fill
        // reaches in to 0.45 of the radius, and the body drawn later lies over the part within
        // 0.72.
        g.fillPath (ringSegment (ring, angle, sliderAngleOf (look.modulated), 0.45f));
        g.setColour (look.modulation);
        g.strokePath (ringSegment (ring, angle, sliderAngleOf (look.modulated), 0.8f), juce::PathStrokeType (1.0f));
    }

    // The body, turned to the value.
    const auto k = 0.14f * d;
    const juce::Rectangle<float> body (ring.getX() + k, ring.getY() + k, d - 2.0f * k, d - 2.0f * k);
    const auto r = body.getWidth() / 2.0f;
    const auto centre = body.getCentre();
    const auto face = look.face;
    {
        juce::Graphics::ScopedSaveState state (g);
        // Everything in this block is laid out as if the knob pointed straight up and is then
        // turned about the centre, so the pointer lands on the value's angle. The shine comes
        // after the block so that its light stays at the top whatever the value.
        g.addTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));
        g.setGradientFill (juce::ColourGradient (knobColour.interpolatedWith (face, 0.8f).withMultipliedBrightness (0.66f), centre.x, centre.y - 0.45f * r,
                                                 face.withMultipliedBrightness (0.66f), centre.x, centre.y - 0.05f * r, false));
        g.fillEllipse (body);
        g.setColour (face.withMultipliedBrightness (0.85f));
        g.fillEllipse (body.reduced (0.12f * r));
        g.setColour (face.brighter (look.light * 0.5f + 0.15f).withAlpha (0.66f));
        g.drawEllipse (body, 1.2f);
        g.setColour (knobColour);
        g.fillRoundedRectangle (centre.x - 0.06f * r, body.getY() + 0.12f * r, 0.12f * r, 0.28f * r, 0.06f * r);
    }

    // The shine, lit from above the display.
    g.setGradientFill (juce::ColourGradient::vertical (look.lightColour.withAlpha (juce::jlimit (0.0f, 1.0f, look.light * 0.5f + 0.2f)), centre.y - 1.1f * r,
                                                       juce::Colours::black.withAlpha (0.25f), centre.y + 1.1f * r));
    juce::Path shine;
    shine.addPieSegment (body, 0.0f, 2.0f * sliderPi, 0.67f);
    g.fillPath (shine);

    g.setColour (look.recorded ? recordingRed : knobColour.withAlpha (0.4f));
    // Repeats the value as a thin arc on the rim of the body.
    g.fillPath (ringSegment (body, sweepStart, angle, 0.9f));
}
} // namespace

void BW_Slider::paintKnob (juce::Graphics& g, MidiParam& p, ParameterValueObject& vo)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 25.0f || h <= 25.0f)
        return;
    // Leaves 4 pixels above the ring, at least 14 below and at least 4 on each side: a slider 50
    // by 60 gets d = 42. A height just over 25 still gives less than 10, hence the second check.
    const auto d = juce::jmin (h - 18.0f, w - 8.0f);
    if (d < 10.0f)
        return;

    KnobLook look;
    const auto value = p.getValue();
    look.angle = sliderAngleOf (value);
    knobAngle = look.angle;
    look.ring = { w / 2.0f - d / 2.0f, 4.0f, d, d };
    look.knob = mainColour.withMultipliedSaturation (1.5f);
    look.recorded = vo.isRecorded();
    const auto current = p.getCurrentRange(), max = p.getMaxRange();
    look.restricted = current.start != max.start || current.end != max.end;
    if (look.restricted)
    {
        // The ring spans the whole normalisable range, so the real-valued limits of the current
        // range are turned into proportions of it.
        look.from = p.getNormalisableRange().convertTo0to1 (current.start);
        look.to = p.getNormalisableRange().convertTo0to1 (current.end);
    }
    // Compared after clamping, so modulation that cannot move the value shows nothing: at value 1,
    // a modulation of +0.2 is clamped back to 1.
    look.modulated = juce::jlimit (0.0f, 1.0f, value + p.getDisplayModulation());
    look.showsModulation = isEnabled() && look.modulated != value;
    if (look.showsModulation)
        look.modulation = p.getDisplayColour();
    look.track = findColour (10034);
    look.face = findColour (10001);
    look.lightColour = findColour (10036);
    look.light = getLightStrength (*this);
    const auto& arc = followArc (valueArc, look.ring, look.angle, 0.8f);

    // On whole pixels the picture is kept until anything it is drawn from changes; elsewhere
    // a kept image would be resampled, so the knob is drawn directly.
    if (! drawsOnWholePixels (g))
    {
        keptKnob = {};
        drawKnob (g, look, arc);
        return;
    }
    g.setOpacity (1.0f); // a blit takes the opacity of the colour set last
    // The extra pixel around the ring makes room for the modulation outline, whose stroke reaches
    // half a pixel outside it, and for antialiased edges.
    keptKnob.draw (g, look.ring.getSmallestIntegerContainer().expanded (1).getIntersection (getLocalBounds()), look.key(),
                   [&] (juce::Graphics& kg)
                   { drawKnob (kg, look, arc); });
}

bool BW_Slider::keepsKnobPicture() const noexcept
{
    return keptKnob.getImage().isValid();
}

// Draws in the bar's own coordinates, with the value growing along x from 0 to length; paint
// supplies the rotation for a vertical bar.
void BW_Slider::paintBar (juce::Graphics& g, MidiParam& p, ParameterValueObject& vo, float length, float thickness)
{
    juce::Graphics::ScopedSaveState state (g);
    if (invertDrag)
        g.addTransform (juce::AffineTransform::rotation (sliderPi, length / 2.0f, thickness / 2.0f));

    g.setColour (findColour (10034));
    g.fillRect (0.0f, 0.0f, length, thickness);

    const auto value = p.getValue();
    g.setColour (mainColour.withMultipliedBrightness (0.4f * value + 0.3f));
    g.fillRect (1.5f, 1.5f, juce::jmax (0.0f, (length - 3.0f) * value), juce::jmax (0.0f, thickness - 3.0f));

    // Audio-rate modulation: the live history, or the trail it left.
    const auto u = juce::jlimit (0.0f, 1.0f, value + p.getDisplayModulation());
    const auto tint = vo.getModulationColour().getAlpha() > 0 ? vo.getModulationColour() : juce::Colours::yellow;
    // High and low are offsets from the modulated value u, as proportions of the length. With
    // length 200, u = 0.5 and offsets of 0.1 and -0.1, the strip covers 80 to 120. Parts beyond
    // the ends are cut off.
    const auto strip = [&] (float high, float low, float alpha)
    {
        const auto from = juce::jmax (0.0f, (u + low) * length);
        const auto to = juce::jmin ((u + high) * length, length);
        if (to - from <= 0.0f)
            return;
        g.setColour (tint.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.fillRect (from, 0.0f, to - from, thickness);
    };
    // A trail takes the place of the live history. Each strip is almost transparent, at most 0.03,
    // and the picture comes from many of them overlapping.
    if (trailCount > 0)
    {
        for (int i = 0; i < trailCount; ++i)
            strip (trailMax[(size_t) i], trailMin[(size_t) i], ((float) i / (float) trailCount * 0.025f + 0.005f) * trailAlpha);
    }
    else
    {
        const int n = juce::jmin (historyWriteIndex, historySize);
        for (int i = 0; i < n; ++i)
        {
            // The index is used as a running count, with the modulo choosing the slot, and i goes
            // from oldest to newest so that newer strips are stronger. At a count of 50, n is 48
            // and the slots run from 2 through 47 to 0 and 1.
            const auto slot = (size_t) ((historyWriteIndex - n + i) % historySize);
            strip (modMaxHistory[slot], modMinHistory[slot], (float) i / (float) n * 0.025f + 0.005f);
        }
    }

    // A recorded parameter gets the red bar in place of the modulation, a little shorter than the
    // value bar so that its end stays visible.
    if (vo.isRecorded())
    {
        g.setColour (recordingRed);
        g.fillRect (1.5f, 1.5f, juce::jmax (0.0f, (length - 8.0f) * value), juce::jmax (0.0f, thickness - 3.0f));
    }
    else if (const auto m = p.getDisplayModulation(); m != 0.0f)
    {
        const auto colour = p.getDisplayColour();
        const auto from = value * length, to = u * length;
        // The gradient ends at the unclamped target while the area ends at the clamped one, so
        // modulation past the end is cut off, not squeezed. With length 100, value 0.8 and
        // modulation 0.4, the area is 80 to 100 but the gradient runs to 120.
        juce::ColourGradient gradient (colour.withAlpha (0.0f), from, 0.0f, colour.withAlpha (0.33f), (value + m) * length, 0.0f, false);
        const juce::Rectangle<float> area (juce::jmin (from, to), 1.5f, std::abs (to - from), juce::jmax (0.0f, thickness - 3.0f));
        g.setGradientFill (gradient);
        g.fillRect (area);
        g.drawRect (area, 2.0f);
    }

    g.setGradientFill (juce::ColourGradient::vertical (mainColour.withBrightness (0.0f).withAlpha (0.2f), 0.0f, mainColour.withBrightness (0.8f).withAlpha (0.2f), thickness));
    g.drawRect (-0.5f, -0.5f, length + 1.0f, thickness + 1.0f, 1.0f);
}

void BW_Slider::paintFader (juce::Graphics& g, MidiParam& p, ParameterValueObject&)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto c = p.getValue();
    const auto track = findColour (10034);

    // The wide form shows the value alone; modulation and glow are drawn only in the upright form
    // below.
    if (w > h)
    {
        const juce::Rectangle<float> rail (2.0f, h / 2.0f - 5.0f, w - 4.0f, 10.0f);
        g.setColour (track.withAlpha (0.75f));
        g.fillRoundedRectangle (rail, 5.0f);
        g.setGradientFill (juce::ColourGradient::vertical (track.withAlpha (0.2f), rail.getY(), track.withAlpha (0.05f), rail.getBottom()));
        g.drawRoundedRectangle (rail, 5.0f, 1.0f);
        // Keeps the 12-pixel thumb inside the slider: at w = 100 its left edge goes from 0 to 88,
        // and the value 0.5 puts it at 44.
        const auto x = juce::jlimit (6.0f, w - 6.0f, w * c) - 6.0f;
        const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, h - 2.0f);
        g.setColour (mainColour.withMultipliedBrightness (0.55f));
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient::vertical (mainColour.withMultipliedBrightness (0.7f), thumb.getY(), mainColour.withMultipliedBrightness (0.3f), thumb.getBottom()));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient::vertical (mainColour.withMultipliedBrightness (0.3f), 2.0f, mainColour.withMultipliedBrightness (0.7f), h - 2.0f));
        g.drawRoundedRectangle (x + 1.0f, 2.0f, 10.0f, h - 4.0f, 4.0f, 1.0f);
        return;
    }

    if (h < 28.0f)
        return;
    const auto hl = (float) label.getHeight();
    // The label's height is kept free at the top: h = 120 with a label of 16 gives a rail of 100,
    // from y = 18 to 118.
    const auto railHeight = h - 4.0f - hl;
    if (railHeight >= 20.0f)
    {
        juce::Rectangle<float> rail (w / 2.0f - 3.0f, hl + 2.0f, 6.0f, railHeight);
        g.setColour (track.withAlpha (0.55f));
        g.fillRoundedRectangle (rail, 3.0f);
        drawLightEdge (g, *this, rail, 3.0f, 1.0f, false);
    }
    // Turns a proportion upside down because y grows downwards, and holds the cap's centre 2
    // pixels inside the rail. With those same sizes, 1 gives 20, 0.5 gives 68 and 0 gives 116.
    const auto capAt = [&] (float proportion)
    { return juce::jlimit (hl + 4.0f, h - 4.0f, (1.0f - proportion) * railHeight + hl + 2.0f); };
    const auto pos = capAt (c);
    if (const auto m = p.getDisplayModulation(); m != 0.0f)
    {
        const auto to = capAt (juce::jlimit (0.0f, 1.0f, c + m));
        const auto colour = p.getDisplayColour();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, pos, colour.withAlpha (0.5f), 0.0f, to, false));
        const juce::Rectangle<float> strip (w / 2.0f - 2.0f, juce::jmin (pos, to), 4.0f, std::abs (to - pos));
        g.fillRect (strip);
        g.drawRect (strip, 2.0f);
    }

    // The glow fades per paint, not by time: from 1 it takes about 14 paints to halve, and without
    // repaints it stays as it is.
    glowLevel *= 0.95f;
    const auto a = juce::jmin (glowLevel, 1.0f);
    const auto capBase = findColour (10035).interpolatedWith (glowColour, juce::jlimit (0.0f, 1.0f, glowLevel));
    const auto capColour = capBase.withMultipliedBrightness (0.5f * a + 0.5f).withAlpha (0.3f * a + 0.7f);
    const auto capWidth = 0.4f * w + 2.0f * a, capHeight = 2.0f * a + 7.0f;
    // As a goes from 0 to 1 the cap grows by 2 pixels both ways and becomes brighter and opaque.
    // Since a + 3.5 is half its height, it stays centred on the value, and the same number as
    // corner radius rounds its ends fully.
    const juce::Rectangle<float> cap (w / 2.0f - capWidth / 2.0f, pos - (a + 3.5f), capWidth, capHeight);
    g.setColour (capColour);
    g.fillRoundedRectangle (cap, a + 3.5f);
    g.setColour (capBase.brighter (0.5f));
    g.drawRoundedRectangle (cap, a + 3.5f, 1.0f);
}

void BW_Slider::paintToggle (juce::Graphics& g, ParameterValueObject& vo)
{
    // The name is drawn here directly when there is height for it, so the label would show it
    // twice.
    label.setVisible (false);
    auto area = getLocalBounds().toFloat();
    if (getHeight() >= 25)
    {
        g.setColour (findColour (10006).withMultipliedAlpha (0.7f));
        g.setFont (10.0f);
        g.drawFittedText (getName(), 0, 0, getWidth(), 10, juce::Justification::centred, 1);
        area.removeFromTop (12.0f);
    }
    area = area.reduced (2.0f);
    // Exact comparison works because a toggle's value is a whole 0 or 1; anything else shows as
    // off.
    const bool on = vo.getValue() == 1.0f;
    const auto icon = on ? vo.getOnIcon() : vo.getOffIcon();
    if (area.isEmpty())
        return;
    if (icon.isEmpty())
    {
        // A switch without icons still shows its state: a lit pill with its knob at the right
        // when on, a dim one with the knob at the left when off.
        const float ph = juce::jmin (area.getHeight(), area.getWidth() / 2.0f, 14.0f);
        // The pill is twice as wide as high and at most 14 high: an area of 40 by 20 gives 28 by
        // 14, with a knob 10 across.
        const auto pill = area.withSizeKeepingCentre (2.0f * ph, ph);
        g.setColour (on ? mainColour : dimmerColour);
        g.fillRoundedRectangle (pill, ph / 2.0f);
        g.setColour (dimColour);
        g.drawRoundedRectangle (pill, ph / 2.0f, 1.0f);
        const auto knob = juce::Rectangle<float> (ph, ph).reduced (2.0f).withCentre ({ on ? pill.getRight() - ph / 2.0f : pill.getX() + ph / 2.0f, pill.getCentreY() });
        g.setColour (findColour (10006).withMultipliedAlpha (on ? 1.0f : 0.6f));
        g.fillEllipse (knob);
        return;
    }
    const auto bounds = icon.getBounds();
    // Icons are shrunk to fit but never enlarged: one of 40 by 20 in an area of 20 by 20 is scaled
    // by 0.5. The small minimum avoids dividing by zero when an icon is a flat line.
    const auto scale = juce::jmin (1.0f, area.getWidth() / juce::jmax (1.0e-3f, bounds.getWidth()), area.getHeight() / juce::jmax (1.0e-3f, bounds.getHeight()));
    const auto placed = icon.getTransformToScaleToFit (area.withSizeKeepingCentre (bounds.getWidth() * scale, bounds.getHeight() * scale), true);
    juce::Path shape (icon);
    shape.applyTransform (placed);
    g.setFillType (vo.getColourFill());
    g.fillPath (shape);
    g.setFillType (vo.getOutlineFill());
    g.strokePath (shape, juce::PathStrokeType (1.75f));
}

void BW_Slider::paintLinkOverlay (juce::Graphics& g, MidiParam& p, ParameterValueObject& vo)
{
    if (! sharedData->isLinkMode())
        return;

    auto* selected = sharedData->getSelectedModulator();
    // With an audio-rate modulator selected, a parameter that is not audio-rate is darkened and
    // returns early, so it gets no hover highlight.
    if (selected != nullptr && selected->getType() == AutoMod::audioRate && ! vo.isAudioRate())
    {
        g.fillAll (juce::Colours::black.withAlpha (0.5f));
        return;
    }

    const bool hovered = isMouseOver (true);
    juce::Colour fill;
    if (hovered)
        fill = sharedData->getLinkColour().withAlpha (0.3f);
    else if (vo.hasModLinks())
    {
        const auto tint = vo.getModulationColour();
        // Yellow, also the fallback tint in paintBar, counts as no tint of its own and leaves the
        // display colour unmixed.
        fill = (tint == juce::Colours::yellow ? p.getDisplayColour() : p.getDisplayColour().interpolatedWith (tint, 0.3f)).withAlpha (0.3f);
    }
    else
        fill = juce::Colours::white.withAlpha (0.125f);
    g.fillAll (fill);
    if (hovered)
    {
        g.setColour (sharedData->getLinkColour());
        g.drawRect (getLocalBounds(), 1);
    }
}

void BW_Slider::paintModDots (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool knob = ! valueMenuMode && ! isToggle() && h * 1.8f > w;
    // Beside a knob the dots line up with the ring's right edge, using the same diameter as
    // paintKnob: 50 by 60 gives 21 + 25 - 3 = 43. Otherwise they sit at the slider's right edge.
    const auto x = knob ? juce::jmin (h - 18.0f, w - 8.0f) / 2.0f + w / 2.0f - 3.0f : w - 3.0f;
    for (int i = 0; i < modColours.size(); ++i)
    {
        const auto y = 7.5f * (float) i + 3.0f;
        // Dots that would not fit whole are left out: a height of 30 holds four, the last one at y
        // = 25.5.
        if (y + 3.0f > h)
            break;
        g.setColour (modColours.getReference (i).withAlpha (0.9f));
        g.fillEllipse (x, y, 3.0f, 3.0f);
    }
}
