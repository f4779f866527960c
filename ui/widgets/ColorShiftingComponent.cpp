/*
 * Derives a panel's palette from its parent's and paints a simulated light over components. The
 * shift reads the parent's current colours, so a parent has to be shifted before its children for
 * one pass to settle. Spots and edges share the direction from angleTowardsLight and the strength
 * from getLightStrength. A spot is reduced to a key, looked up in a per-thread image cache and
 * blitted, while an edge is worked out and stroked on each call.
 */
#include "ui/widgets/ColorShiftingComponent.h"

#include "core/shared/MySharedData.h"
#include "ui/widgets/ColourLightness.h"
#include "ui/widgets/MonitorArea.h"
#include "ui/widgets/PixelLayer.h"
#include "ui/widgets/StyleSheet.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
// The framework counter starts near zero; windows are not settled before this.
constexpr juce::uint32 startUpMilliseconds = 500;

// Palette ids taken from the parent, in the order they are set.
constexpr int shiftedPaletteIds[] = { 10021, 10001, 10020, 10000, 10002, 10034, 10031, 10032, 10006, 10035, 10005, 10036 };

// Framework ids that take the shift of the parent's value of the same id.
constexpr int shiftedFrameworkIds[] = {
    juce::ComboBox::outlineColourId,
    juce::ListBox::backgroundColourId,
    juce::ListBox::outlineColourId,
    juce::Slider::backgroundColourId,
    juce::Slider::thumbColourId,
    juce::Slider::trackColourId,
    juce::Slider::rotarySliderFillColourId,
    juce::Slider::rotarySliderOutlineColourId,
    juce::Slider::textBoxBackgroundColourId,
    juce::Slider::textBoxHighlightColourId,
    juce::Slider::textBoxOutlineColourId,
};

// Framework text ids that take the shifted parent text colour.
constexpr int textIds[] = { juce::ComboBox::textColourId, juce::ListBox::textColourId, juce::Slider::textBoxTextColourId,
                            juce::TextEditor::textColourId, juce::Label::textColourId };

// The light sits above the monitor's centre, half a monitor height above its top: the screen
// angle from the component towards it.
float angleTowardsLight (const juce::Component& component)
{
    const auto centre = component.getScreenBounds().getCentre();
    const auto monitor = getMonitorAreaOf (component);
    const auto dx = (float) (centre.x - (monitor.getX() + monitor.getWidth() / 2));
    const auto dy = (float) ((int) (-(float) monitor.getHeight() * 0.5f) - centre.y);
    // With dx as the first argument the angle is measured from the vertical: a component straight
    // below the light has dx 0 and a negative dy, which gives pi.
    return std::atan2 (dx, dy);
}
} // namespace

ColorShiftingComponent::ColorShiftingComponent()
    : sharedData (MySharedData::getInstance())
{
}

ColorShiftingComponent::~ColorShiftingComponent() = default;

void ColorShiftingComponent::setShift (float newHueShift, float newSaturationFactor)
{
    // Only stored here: the colours change at the next shiftColoursFromParent, which copies
    // hueShift into appliedHueShift.
    hueShift = newHueShift;
    saturationFactor = newSaturationFactor;
}

void ColorShiftingComponent::shiftColoursFromParent()
{
    appliedHueShift = hueShift;
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    // The factors build up with nesting: at a brightnessFactor of 0.95, a panel three levels down
    // has about 0.86 of the top panel's brightness.
    const auto shift = [this] (juce::Colour c)
    { return c.withRotatedHue (appliedHueShift).withMultipliedSaturation (saturationFactor).withMultipliedBrightness (brightnessFactor); };
    const auto shifted = [&] (int id)
    { return shift (parent->findColour (id)); };

    // These two ids stand for the whole palette, so a parent change that leaves both results alone
    // is not picked up. Returning here also spares the long run of setColour calls, each of which
    // can trigger colourChanged().
    if (findColour (10000) == shifted (10000) && findColour (10005) == shifted (10005))
        return;

    for (auto id : shiftedPaletteIds)
        setColour (id, shifted (id));

    const auto text = shifted (10006);
    const auto brightText = shifted (10007);
    setColour (10006, text);
    setColour (10007, brightText);

    for (auto id : shiftedFrameworkIds)
        setColour (id, shifted (id));

    for (auto id : textIds)
        setColour (id, text);

    // From here on the ids do not take the parent's value of the same id but a shifted palette
    // colour, so editors and labels sit on the panel's own 10000.
    setColour (juce::TextEditor::backgroundColourId, shifted (10000));
    setColour (juce::TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, brightText);
    setColour (juce::TextEditor::focusedOutlineColourId, shifted (10002));
    setColour (juce::TextEditor::outlineColourId, shifted (10020));
    setColour (juce::Label::backgroundColourId, shifted (10000));
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

bool ColorShiftingComponent::isReadyToPaint() const
{
    auto* peer = getPeer();

    // A component has no peer until it sits in a window on the desktop, so a detached panel stops
    // here.
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;

    if (juce::Time::getApproximateMillisecondCounter() <= startUpMilliseconds)
        return false;

    if (! sharedData->graphPaintingAllowed.load())
        return false;

    return getWidth() > 0 && getHeight() > 0;
}

//==============================================================================
void keepOpaqueWith (juce::Component& component, juce::Colour fill)
{
    // Compared first, so a call from every paint changes nothing while the fill's opacity stays
    // the same. An alpha of 254 already counts as not opaque.
    if (component.isOpaque() != fill.isOpaque())
        component.setOpaque (fill.isOpaque());
}

float getLightStrength (const juce::Component& component)
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&component.getLookAndFeel()))
        return sheet->contrast * sheet->lightIntensity;

    return 0.0f;
}

namespace
{
/** What a light spot depends on; equal keys draw equal pixels. */
struct LightSpotKey
{
    juce::Rectangle<float> bounds;
    // x and y are the larger spot's centre in the component's own coordinates; scale is device
    // pixels per logical pixel.
    float x = 0.0f, y = 0.0f, strength = 0.0f, scale = 1.0f;
    juce::uint32 light = 0;

    bool operator== (const LightSpotKey& other) const noexcept
    {
        // The floats are compared exactly, so moving a component on the screen usually gives a new
        // key, because the light's angle changes with it.
        return bounds == other.bounds && x == other.x && y == other.y && strength == other.strength && scale == other.scale
               && light == other.light;
    }
};

void fillLightSpots (juce::Graphics& g, const LightSpotKey& key)
{
    const auto light = juce::Colour (key.light);
    // Both gradients reach alpha 0 at the rim of their ellipse, so no edge shows. A component 200
    // wide gets a large radius of 120 and a small one of 50.
    const auto largeRadius = 0.6f * key.bounds.getWidth();
    g.setGradientFill (juce::ColourGradient (light.withMultipliedAlpha (0.15f * key.strength), key.x, key.y, light.withAlpha (0.0f),
                                             key.x + largeRadius, key.y, true));
    g.fillEllipse (key.x - largeRadius, key.y - largeRadius, 2.0f * largeRadius, 2.0f * largeRadius);

    const auto smallY = key.y + key.bounds.getHeight() / 6.0f;
    const auto smallRadius = key.bounds.getWidth() / 4.0f;
    // The smaller spot lies a sixth of the height lower and is lighter and a little stronger,
    // which gives the light a brighter core.
    g.setGradientFill (juce::ColourGradient (withMultipliedLightnessKeepingAlpha (light, 1.4f).withMultipliedAlpha (0.2f * key.strength), key.x,
                                             smallY, light.withAlpha (0.0f), key.x + smallRadius, smallY, true));
    g.fillEllipse (key.x - smallRadius, smallY - smallRadius, 2.0f * smallRadius, 2.0f * smallRadius);
}

/** The spots of the last few components, drawn once into images: a frame blends an image
    where it filled two radial gradients. One per thread, as panels paint off the message
    thread too. */
struct LightSpotCache
{
    struct Entry
    {
        LightSpotKey key;
        juce::Image image;
        // Top left corner of the image in the component's coordinates, where drawLightSpot places
        // it.
        juce::Point<int> origin;
        // Spots wholly outside the component draw nothing: an entry with no image.
        bool used = false;
    };

    const Entry& find (const LightSpotKey& key)
    {
        for (const auto& entry : entries)
            if (entry.used && entry.key == key)
                return entry;

        // A miss overwrites the entries in turn, and a hit does not protect an entry: after 24
        // misses each slot has been replaced once.
        auto& entry = entries[next];
        next = (next + 1) % entries.size();
        // The radii and centres must match those in fillLightSpots, or the image would cut the
        // spots off.
        const auto largeRadius = 0.6f * key.bounds.getWidth(), smallRadius = key.bounds.getWidth() / 4.0f;
        const auto large = juce::Rectangle<float> (2.0f * largeRadius, 2.0f * largeRadius).withCentre ({ key.x, key.y });
        const auto small = juce::Rectangle<float> (2.0f * smallRadius, 2.0f * smallRadius).withCentre ({ key.x, key.y + key.bounds.getHeight() / 6.0f });
        // Clipped to the component, this can be empty: a 40 x 40 component straight below the
        // light has its large spot centred at y = -80 with radius 24, which ends at -56. The entry
        // is still kept, so the next lookup with that key is a hit.
        const auto area = large.getUnion (small).getSmallestIntegerContainer().getIntersection (key.bounds.getSmallestIntegerContainer());
        entry.key = key;
        entry.used = true;
        entry.origin = area.getPosition();
        // Made at the device's pixel scale, so a scaled editor blits it without resampling.
        const auto pixels = (area.toFloat() * key.scale).getSmallestIntegerContainer();
        entry.image = area.isEmpty() ? juce::Image() : juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        if (entry.image.isValid())
        {
            juce::Graphics ig (entry.image);
            // Translation first, then scale: with the area at (10, 5) and a scale of 2, the
            // component's point (12, 6) lands on pixel (4, 2).
            ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (key.scale));
            fillLightSpots (ig, key);
        }
        return entry;
    }

    std::array<Entry, 24> entries;
    size_t next = 0;
};
} // namespace

namespace
{
LightSpotKey makeLightSpotKey (const juce::Component& component, float scale)
{
    const auto bounds = component.getLocalBounds().toFloat();
    // The half turn moves the spot towards the light: straight below it the angle becomes 2 pi, so
    // the centre lies 100 above the component's middle, and right of the monitor's centre it also
    // moves left.
    const auto angle = angleTowardsLight (component) + juce::MathConstants<float>::pi;
    LightSpotKey key;
    key.bounds = bounds;
    key.x = bounds.getX() + bounds.getWidth() / 2.0f + 100.0f * std::sin (angle);
    key.y = bounds.getY() + bounds.getHeight() / 2.0f - 100.0f * std::cos (angle);
    key.strength = getLightStrength (component);
    key.light = component.findColour (10036).getARGB();
    key.scale = scale;
    return key;
}
} // namespace

juce::int64 lightSpotKey (const juce::Component& component, float scale)
{
    const auto key = makeLightSpotKey (component, scale);
    // Strengths of zero and below are folded into one value, because drawLightSpot draws nothing
    // for any of them.
    const float values[] = { key.bounds.getX(), key.bounds.getY(), key.bounds.getWidth(), key.bounds.getHeight(), key.x, key.y,
                             key.strength <= 0.0f ? 0.0f : key.strength, key.scale };
    juce::uint64 h = 1469598103934665603ull ^ key.light;
    for (auto v : values)
    {
        // The bits are copied with memcpy, as reading a float through an integer pointer is
        // undefined behaviour. Multiplying after each xor makes the order count, so swapping width
        // and height normally changes the result.
        juce::uint32 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        h = (h ^ bits) * 1099511628211ull;
    }
    return (juce::int64) h;
}

void drawLightSpot (juce::Graphics& g, const juce::Component& component)
{
    const auto key = makeLightSpotKey (component, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (key.strength <= 0.0f)
        return; // both spots would be transparent

    thread_local LightSpotCache cache;
    // The reference points into the cache and must be used before the next find on this thread,
    // which may overwrite that entry.
    const auto& entry = cache.find (key);
    if (entry.image.isValid())
        PixelLayer::blit (g, entry.image, entry.origin, key.scale);
}

void drawLightEdge (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float>& area, float cornerSize,
                    float strengthFactor, bool flip)
{
    if (area.getWidth() == 0.0f)
        area = component.getLocalBounds().toFloat();

    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (w < 4.0f || h < 4.0f || dynamic_cast<StyleSheet*> (&component.getLookAndFeel()) == nullptr)
        return;

    // Brought from -pi..pi into 0..2 pi, so that both sides of the light lie around pi without a
    // jump: -3.0 becomes about 3.28. The next step scales the distance from pi, and a square keeps
    // 0.33 of it.
    auto screenAngle = angleTowardsLight (component);
    if (screenAngle < 0.0f)
        screenAngle += 2.0f * juce::MathConstants<float>::pi;

    // Bends the light's direction for wide and narrow rectangles.
    const auto angle = juce::MathConstants<float>::pi + (screenAngle - juce::MathConstants<float>::pi) * std::atan2 (w, h) * (0.66f * h / w) / (juce::MathConstants<float>::pi / 2.0f);

    // At an angle of pi the gradient runs straight down from the middle of the top edge to h below
    // it; other angles tilt its end sideways.
    juce::Point<float> start (area.getX() + w / 2.0f, area.getY());
    juce::Point<float> end (start.x + h * std::sin (angle), area.getY() - h * std::cos (angle));

    if (flip)
    {
        // Flipped, the lit end starts at the bottom of the component's bounds, whatever area is,
        // and the gradient runs upwards by the area's height.
        start = { area.getX() + w / 2.0f, (float) component.getLocalBounds().getBottom() };
        end = { start.x + h * std::sin (angle + juce::MathConstants<float>::pi), start.y - h * std::cos (angle + juce::MathConstants<float>::pi) };
    }

    const auto strength = getLightStrength (component) * strengthFactor;
    const auto light = component.findColour (10036);
    const auto fill = component.findColour (10020);
    // At strength 0 this is the plain fill colour, yet the outline is still drawn and fades to the
    // darker shade.
    const auto lit = fill.interpolatedWith (light, 0.25f * strength).brighter (0.15f * strength);
    const auto shade = fill.darker (0.35f);

    juce::ColourGradient gradient (lit, start, shade, end, false);
    // The halfway mix sits at 0.35 instead of 0.5 and full shade is reached at 0.65, which keeps
    // the lit part close to the start.
    gradient.addColour (0.35, lit.interpolatedWith (shade, 0.5f));
    gradient.addColour (0.65, shade);
    gradient.addColour (0.75, shade);
    g.setGradientFill (gradient);
    // The half-pixel inset puts the 1-pixel stroke on whole pixels: for an area from 0 to 100 the
    // path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f),
                            cornerSize, 1.0f);
}
