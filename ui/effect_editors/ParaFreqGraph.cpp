/*
 * Draws an equaliser's response curve, band nodes, soft fills and spectra, and turns mouse input
 * into changes of the bands' parameters. hasNewGraphFrame() compares the picture's inputs with the
 * last ones; renderFrame() then refreshes the curves, settles the dB range and builds
 * curveTransform, in that order, because the drawing after it depends on all three. The result is
 * cached in layers: the fills in half-size images, the bands in bandLayer, and the spectra drawn
 * fresh on a copy of that. Mouse handlers find a band through the same getBandPoints() or
 * valueToY() mapping, so hits follow the shown range.
 */
#include "ui/effect_editors/ParaFreqGraph.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/GraphFrameInputs.h"
#include "ui/effect_editors/PixelOver.h"
#include "ui/widgets/ParameterMenu.h"

#include <cmath>
#include <cstring>

namespace
{
// A normalised level v stands for v * 48 - 24 dB: 0 is -24 dB, 0.5 is 0 dB and 1 is +24 dB.
constexpr float paraDbFloor = -24.0f, paraDbSpan = 48.0f;
constexpr float paraNodeDiameter = 8.0f, paraTargetDiameter = 12.0f;
constexpr int paraBackgroundId = 10034, paraCurveId = 10006, paraHighlightEndId = 10001, paraMonoId = 10020;
constexpr int paraOptionsWidth = 166, paraOptionsHeight = 200;
constexpr int paraFftButtonSide = 20, paraFftButtonFromHeight = 101;
// Indexed directly by options.length, which is why readSpectrumOption() lets nothing but 0, 1 and
// 2 through from the settings.
constexpr float paraLengthsMs[] = { 50.0f, 100.0f, 250.0f };

const juce::Identifier paraDisplayKey { "fft_display" };
const juce::Identifier paraColourKey { "fft_color" };
const juce::Identifier paraLengthKey { "fft_length" };

// A view option from the settings file: 0, 1 or 2, anything else the default.
int readSpectrumOption (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const auto v = tree.getProperty (key);
    if (v.isVoid())
        return fallback;
    // Properties of a tree loaded from XML come back as text, so numbers are accepted in that form
    // too. The match is exact after trimming: "1" counts, "1.0" gives the fallback.
    if (v.isString())
    {
        const auto text = v.toString().trim();
        return text == "0" ? 0 : (text == "1" ? 1 : (text == "2" ? 2 : fallback));
    }
    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
        return fallback;
    // Compared before the cast, so 1.5 gives the fallback instead of being cut down to 1.
    const double x = (double) v;
    return (x == 0.0 || x == 1.0 || x == 2.0) ? (int) x : fallback;
}

// Each pixel of `from` blended over a 2 x 2 block of `onto` at the opacity `alpha`, as the
// context's nearest-pixel stretch to twice the size blends it, without a transformed fill.
void blendDoubled (const juce::Image& from, juce::Image& onto, juce::uint8 alpha)
{
    // The pixels are handled below as whole 32-bit words, which only ARGB images have. With
    // another format `onto` stays as it was.
    if (from.getFormat() != juce::Image::ARGB || onto.getFormat() != juce::Image::ARGB || alpha == 0)
        return;
    // Runs from 2 to 256 here, as an alpha of 0 has returned already. At alpha 254 and 255 the
    // source pixel is used unscaled.
    const auto extra = (juce::uint32) alpha + 1;
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (onto, juce::Image::BitmapData::readWrite);
    const int w = onto.getWidth(), h = onto.getHeight();
    for (int y = 0; y < h; ++y)
    {
        // Rows 0 and 1 read source row 0, rows 2 and 3 source row 1, so `from` must be at least
        // half as large as `onto`, rounded up.
        const auto* in = reinterpret_cast<const juce::uint32*> (src.getLinePointer (y / 2));
        auto* out = reinterpret_cast<juce::uint32*> (dst.getLinePointer (y));
        const auto take = [&] (int x)
        { return extra < 255 ? PixelOver::scaled (in[x / 2], extra) : in[x / 2]; };
        int x = 0;
        // Fully transparent source pixels are skipped, which leaves the two pixels beneath them
        // untouched and saves the blend over empty areas.
        for (; x + 1 < w; x += 2)
            if (in[x / 2] >> 24 != 0)
            {
                const auto p = take (x);
                PixelOver::pair (out + x, p, p, out[x], out[x + 1]);
            }
        // The last column of an odd width has no partner for the pair blend.
        if (x < w && in[x / 2] >> 24 != 0)
            out[x] = PixelOver::one (take (x), out[x]);
    }
}

// A band that is switched off still counts as in use: it keeps its node, can be hit by the mouse
// and takes part in the dB range. Only its fill, curve and highlight go.
bool paraBandInUse (AmbivoEQAP& eq, int b)
{
    return eq.getBand (b).bandSet.load();
}

// Whether a band's parameters still carry other ranges than its model reads them in (a new
// equaliser's peaks take "Res" 0.1 .. 10 as a boost in dB).
bool paraLabelsDiffer (AmbivoEQAP& eq, int b)
{
    for (int k = 0; k < AmbivoEQAP::paramsPerBand; ++k)
    {
        const auto info = eq.getBand (b).getParameterInfo (k);
        const auto& range = eq.getBandParam (b, k).getNormalisableRange();
        // Parameters without a name are left out of the comparison. One differing end of a range
        // is enough to have the whole band refreshed.
        if (info.name.isNotEmpty() && (range.start != info.minimum || range.end != info.maximum))
            return true;
    }
    return false;
}
} // namespace

ParaFreqGraph::ParaFreqGraph (AmbivoEQAP& e)
    : XY_Graph (&e, 1, 2)
    , eq (&e)
    , options (&e.getOutputAnalyser())
    , inputView (&e.getInputAnalyser())
    , outputView (&e.getOutputAnalyser())
    , diffView (&e.getMatchAnalyser())
{
    diffView.showDifference.store (true);
    // A node stands for what its band applies: its level in the model's own range.
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
        if (paraLabelsDiffer (e, b))
            e.refreshBandParameters (b);
    showNode = false;
    // Set before applySpectrumOptions() runs at the end of the constructor, since colour mode 2
    // takes its gradient from the selected band.
    selectedBand = 0;
    infoButton.setVisible (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    fftButton.setTooltip ("info");
    fftButton.setClickingTogglesState (true);
    fftButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    fftButton.setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (fftButton);
    fftButton.onClick = [this]
    {
        options.setBounds (fftButton.getRight() + 4, fftButton.getY(), paraOptionsWidth, paraOptionsHeight);
        options.setVisible (fftButton.getToggleState());
        options.toFront (false);
    };
    // Added hidden; the button's click handler places it beside the button and shows it.
    addChildComponent (options);

    const auto settings = viewSettings();
    // The options are read before the analysers are set up, because options.length picks the FFT
    // length from the table.
    options.type = readSpectrumOption (settings, paraDisplayKey, 1);
    options.colour = readSpectrumOption (settings, paraColourKey, 2);
    options.length = readSpectrumOption (settings, paraLengthKey, 1);
    options.updateButtons();
    for (auto* analyser : { &e.getInputAnalyser(), &e.getOutputAnalyser(), &e.getMatchAnalyser() })
        analyser->setFftLengthMs (paraLengthsMs[options.length], true);

    options.onOptionsChanged = [this] (int type, int colour)
    { applySpectrumOptions (type, colour); };
    applySpectrumOptions (options.type, options.colour);
}

// Closing the graph in the middle of a drag would otherwise leave a begun parameter gesture
// without its end. The view options are written back here as well.
ParaFreqGraph::~ParaFreqGraph()
{
    endOpenGestures();
    writeSpectrumOptions();
}

juce::ValueTree ParaFreqGraph::viewSettings() const
{
    // Before the processor's settings load, the tree it will load.
    auto settings = eq->getSettingsTree();
    if (! settings.isValid() && sharedData != nullptr)
        settings = sharedData->getSettings (eq->getName());
    return settings;
}

void ParaFreqGraph::writeSpectrumOptions()
{
    auto settings = viewSettings();
    if (! settings.isValid())
        return;
    // No undo manager is passed, so these view choices do not become undo steps.
    settings.setProperty (paraDisplayKey, options.type, nullptr);
    settings.setProperty (paraColourKey, options.colour, nullptr);
    settings.setProperty (paraLengthKey, options.length, nullptr);
}

//==============================================================================
void ParaFreqGraph::bindToBand (int band)
{
    // An index out of range, -1 included, keeps the parameters bound before.
    if (! juce::isPositiveAndBelow (band, AmbivoEQAP::numBands))
        return;
    // Parameter 0 of a band is its frequency and drives x, parameter 1 its level and drives y. Hit
    // testing and drawing rely on the same order.
    xParam = &eq->getBandParam (band, 0);
    yParam = &eq->getBandParam (band, 1);
}

void ParaFreqGraph::selectBand (int band)
{
    // Choosing the same band again tells nobody. mouseDown() sets selectedBand to -1 beforehand,
    // so a press on the band already selected still gets through to the callback and the
    // listeners.
    if (band == selectedBand)
        return;
    selectedBand = band;
    eq->selectBand (band);
    if (onBandSelected)
        onBandSelected();
    if (band != -1)
        bindToBand (band);
    requestRender();
    sendChangeMessage();
}

void ParaFreqGraph::applySpectrumOptions (int type, int colour)
{
    // The views copy their settings from the options member, whereas the arguments pick the fades
    // and gradients below.
    for (auto* view : { &inputView, &outputView, &diffView })
    {
        view->options.type = options.type;
        view->options.colour = options.colour;
        view->options.length = options.length;
    }

    // A fade is set just for the views that renderFrame() draws in the chosen type: the output for
    // 0, input and output for 1, the difference for 2.
    if (type == 0)
        outputView.setTrailFade (0.9f);
    else if (type == 1)
    {
        inputView.setTrailFade (0.0f);
        outputView.setTrailFade (0.5f);
    }
    else if (type == 2)
        diffView.setTrailFade (0.85f);

    if (colour == 0)
    {
        // The base hue is about 0.833; turning it by 0.95 wraps round to about 0.783, a small step
        // backwards.
        const auto base = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (0.45f);
        // Transparent at position 0 and at the turned hue from 0.2 onwards, so only the first
        // fifth blends between the two.
        juce::ColourGradient g (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f), 1.0f, 0.0f, false);
        for (double stop : { 0.2, 0.4, 0.6, 0.8 })
            g.addColour (stop, base.withRotatedHue (0.95f));
        outputView.setFillGradient (g);
        diffView.setFillGradient (g);
    }
    else if (colour == 1)
    {
        const auto c = findColour (paraMonoId).withMultipliedSaturation (0.66f).withBrightness (0.6f);
        const auto make = [c] (juce::Colour stop)
        {
            // Both ends are transparent and the colour is full from 0.05 to 0.95, so the spectrum
            // fades out at its edges.
            juce::ColourGradient g (c.withAlpha (0.0f), 0.0f, 0.0f, c.withAlpha (0.0f), 1.0f, 0.0f, false);
            g.addColour (0.05, stop);
            g.addColour (0.95, stop);
            return g;
        };
        // Half the output's brightness, which keeps the two apart when type 1 draws the output
        // over the input.
        inputView.setFillGradient (make (c.withMultipliedBrightness (0.5f)));
        diffView.setFillGradient (make (c.withMultipliedBrightness (0.5f)));
        outputView.setFillGradient (make (c));
    }
    else if (colour == 2 && juce::isPositiveAndBelow (selectedBand, AmbivoEQAP::numBands))
    {
        const juce::ColourGradient g (eq->getBand (selectedBand).bandColour, 0.0f, 0.0f, findColour (paraHighlightEndId), 1.0f, 0.0f, false);
        for (auto* view : { &inputView, &outputView, &diffView })
            view->setFillGradient (g);
    }
    requestRender();
}

//==============================================================================
float ParaFreqGraph::dbToY (float db) const
{
    // Depends on rangeTop and rangeBottom, which can move from one render to the next. A y
    // position is therefore valid only for the range it was computed in and must not be kept
    // across updateRange().
    return ResponseScale::dbToY (db, rangeTop, rangeBottom, (float) getHeight());
}

float ParaFreqGraph::yToValue (float y)
{
    return ResponseScale::yToValue (y, rangeTop, rangeBottom, getHeight());
}

float ParaFreqGraph::valueToY (float v)
{
    return dbToY (v * paraDbSpan + paraDbFloor);
}

float ParaFreqGraph::frequencyToX (float hz)
{
    // Limited first, because the range conversion expects a frequency inside its ends; anything
    // beyond 20 Hz or 20 kHz lands on the graph's edge.
    return valueToX (SharedConstants::spectrumRange().convertTo0to1 (juce::jlimit (20.0f, 20000.0f, hz)));
}

// Gives two positions per band: the node from getRealValue() and getNormalisedValue(), the target
// from getValue(). Where they differ, renderBandLayer() joins them with a line, and mouseDown()
// accepts a press on either.
ParaFreqGraph::BandPoints ParaFreqGraph::getBandPoints (int b)
{
    auto& freq = eq->getBandParam (b, 0);
    auto& res = eq->getBandParam (b, 1);
    BandPoints points;
    points.node = { frequencyToX (freq.getRealValue()), valueToY (res.getNormalisedValue()) };
    // getValue() is normalised, so it is turned into Hz through the parameter's own range before
    // frequencyToX() maps it onto the graph's scale.
    const float hostHz = freq.getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, freq.getValue()));
    points.target = { frequencyToX (hostHz), valueToY (res.getValue()) };
    return points;
}

// Moves the shown dB range towards hi and lo. Growth is taken at once so that nothing is cut off,
// while shrinking waits for holdRenders renders and then glides, so the scale does not jump about
// during a drag.
void ParaFreqGraph::updateRange (float hi, float lo)
{
    // One edge growing is enough to set both, even if the other one shrinks in the same step.
    if (hi > rangeTop || lo < rangeBottom)
    {
        rangeTop = hi;
        rangeBottom = lo;
        rangeHold = holdRenders;
    }
    else if (hi < rangeTop || lo > rangeBottom)
    {
        // Counted in renders, not in time; hasNewGraphFrame() keeps asking for renders while the
        // range is unsettled, so the count does run down.
        if (rangeHold > 0)
            --rangeHold;
        else
        {
            const auto glide = [] (float& edge, float target)
            {
                // A tenth of the way per render: from 40 towards 30 the edge goes to 39, then
                // 38.1, and arrives after about 66 renders. Without the snap below 0.01 it could
                // approach the target without meeting it, and rangeSettled, which tests for
                // equality, would keep the graph rendering.
                edge = 0.9f * edge + 0.10000002f * target;
                if (std::abs (edge - target) < 0.01f)
                    edge = target;
            };
            glide (rangeTop, hi);
            glide (rangeBottom, lo);
        }
    }
    // Arms the wait again once the target is met, so the next shrink is held back as well.
    if (rangeTop == hi && rangeBottom == lo)
        rangeHold = holdRenders;

    // The difference view gets the same range as the rest of the graph.
    diffView.diffMinDb.store (rangeBottom);
    diffView.diffMaxDb.store (rangeTop);
}

//==============================================================================
void ParaFreqGraph::renderGraph()
{
    if (isReadyToPaint())
        renderFrame();
}

// The inputs that are not parameter values. Both hasNewGraphFrame() and renderFrame() compare
// them, so new state that alters the band picture has to be added here; otherwise a change to it
// would neither ask for a frame nor renew the cached layer. A 32-bit colour fits a double exactly.
void ParaFreqGraph::collectPictureInputs (juce::Array<double>& into)
{
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        auto& band = eq->getBand (b);
        into.addArray ({ band.bandSet.load() ? 1.0 : 0.0, band.bandEnabled.load() ? 1.0 : 0.0, band.useLeft.load() ? 1.0 : 0.0,
                         band.useRight.load() ? 1.0 : 0.0, (double) band.bandColour.getARGB(), (double) band.getShownSlope() });
    }
    into.addArray ({ (double) selectedBand, (double) options.type, (double) options.colour, (double) getWidth(), (double) getHeight(),
                     (double) findColour (paraBackgroundId).getARGB(), (double) findColour (paraCurveId).getARGB() });
}

bool ParaFreqGraph::hasNewGraphFrame()
{
    bool dirty = false;
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        auto& band = eq->getBand (b);
        // A set and enabled band alone counts, since the others have neither a fill nor a curve of
        // their own to update.
        dirty = dirty || (band.bandSet.load() && band.bandEnabled.load() && band.responseDirty.load());
    }
    pictureValues.clearQuick();
    collectParamValues (*eq, pictureValues);
    collectPictureInputs (pictureValues);
    // Counts frames only from the spectra on show, so a hidden analyser does not cause renders.
    const int frames = options.type == 0   ? outputView.getNumFramesPublished()
                       : options.type == 1 ? inputView.getNumFramesPublished() + outputView.getNumFramesPublished()
                                           : diffView.getNumFramesPublished();
    pictureValues.add ((double) frames);
    const bool moved = pictureInputs.changed (pictureValues.getRawDataPointer(), (size_t) pictureValues.size());
    // Stored before the return, so that || cannot skip this check when the inputs have moved.
    const bool node = nodeOrRenderChanged();
    return moved || node || dirty || ! rangeSettled;
}

void ParaFreqGraph::renderFrame()
{
    auto& image = getBackImage();
    // At least 1, because the scale factors below divide by them and the component may still have
    // no size.
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());

    bool dirty = false;
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        auto& band = eq->getBand (b);
        // Recorded before computeResponseCurves() runs, so that renderFills() later goes by the
        // flags as they stood when this frame began.
        dirtyBands[(size_t) b] = band.bandSet.load() && band.bandEnabled.load() && band.responseDirty.load();
        dirty = dirty || dirtyBands[(size_t) b];
    }
    eq->computeResponseCurves (image.getWidth());
    responsePath = eq->getResponsePath (-1);

    const auto bounds = responsePath.getBounds();
    // Path points are (index, dB): the highest level is the bounds' bottom.
    float hi = juce::jmax (24.0f, bounds.getBottom());
    // The range is never narrower than -24 to 24 dB before headroom. The lower end follows the
    // bands' levels, not the curve's own lowest point.
    float lo = paraDbFloor;
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
        if (paraBandInUse (*eq, b))
        {
            // A tenth beyond the band's level, so its node keeps clear of the edge: a value of 1
            // gives 26.4 dB, a value of 0 gives -26.4 dB.
            const float r = (eq->getBandParam (b, 1).getValue() * paraDbSpan + paraDbFloor) * 1.1f;
            hi = juce::jmax (hi, r);
            lo = juce::jmin (lo, r);
        }
    // Headroom of a tenth of the span. For 24 and -24 dB the top becomes 28.8; for 26.4 and -24 dB
    // it becomes 31.44.
    hi += 0.1f * (hi - lo);
    updateRange (hi, lo);
    rangeSettled = rangeTop == hi && rangeBottom == lo;

    // Keeps the source box at least one unit wide, also for an empty path, so the fit has a width
    // to stretch.
    const float left = bounds.getX(), right = juce::jmax (left + 1.0f, bounds.getRight());
    // Flips dB so that higher levels lie further up, then stretches the range onto the component.
    // With 28.8 to -24 dB on 264 pixels, 0 dB lands at 28.8 / 52.8 * 264 = 144. It has to follow
    // updateRange(), and the curves and fills share it.
    curveTransform = juce::AffineTransform::scale (1.0f, -1.0f)
                         .followedBy (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                          .getTransformToFit ({ left, -rangeTop, right - left, rangeTop - rangeBottom }, { 0.0f, 0.0f, w, h }));

    // The spectra's frame counts are left out on purpose here: when only a spectrum has moved, the
    // cached band layer is reused and just copied.
    layerValues.clearQuick();
    collectParamValues (*eq, layerValues);
    collectPictureInputs (layerValues);
    layerValues.addArray ({ (double) rangeTop, (double) rangeBottom, (double) image.getWidth(), (double) image.getHeight() });
    const bool layerChanged = bandLayerInputs.changed (layerValues.getRawDataPointer(), (size_t) layerValues.size());
    if (dirty || layerChanged || ! bandLayer.isValid() || bandLayer.getBounds() != image.getBounds())
        renderBandLayer (w, h);

    {
        // Whole rows are copied, which needs both images to have the same size and pixel format;
        // renderBandLayer() creates the layer that way. The copy covers the last frame completely,
        // so the back image needs no clearing.
        const juce::Image::BitmapData from (bandLayer, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (image.getWidth() * to.pixelStride));
    }

    juce::Graphics g (image);
    // From here on drawing uses component coordinates, whatever the pixel size of the image.
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / w, (float) image.getHeight() / h));
    // The spectra's pictures are blended at the opacity of the curve drawn before them.
    g.setColour (findColour (paraCurveId).withAlpha (0.66f));
    if (options.type == 0)
        outputView.draw (g);
    else if (options.type == 1)
    {
        inputView.draw (g);
        outputView.draw (g);
    }
    else if (options.type == 2)
        diffView.draw (g);
}

void ParaFreqGraph::renderBandLayer (float w, float h)
{
    const auto& image = getBackImage();
    // Created without clearing, as the next statement fills all of it with the background anyway.
    if (! bandLayer.isValid() || bandLayer.getBounds() != image.getBounds())
        bandLayer = juce::Image (image.getFormat(), image.getWidth(), image.getHeight(), false);
    bandLayer.clear (bandLayer.getBounds(), findColour (paraBackgroundId));
    juce::Graphics g (bandLayer);
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / w, (float) image.getHeight() / h));

    // At least one pixel each way, since an image cannot be empty.
    const int layerW = juce::jmax (1, image.getWidth() / 2), layerH = juce::jmax (1, image.getHeight() / 2);

    const float zeroY = dbToY (0.0f);
    // The fills are blended at the opacity of the last colour set here, as the context blends images.
    juce::Colour lastColour = juce::Colours::black;
    const auto use = [&g, &lastColour] (juce::Colour colour)
    {
        g.setColour (colour);
        lastColour = colour;
    };
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        auto& band = eq->getBand (b);
        if (! band.bandSet.load())
            continue;

        const bool enabled = band.bandEnabled.load();
        // A band that is switched off turns grey and partly transparent but stays visible and can
        // still be picked up.
        auto c = enabled ? band.bandColour : band.bandColour.withSaturation (0.0f).withAlpha (0.66f);
        const auto points = getBandPoints (b);

        const auto nodeBox = juce::Rectangle<float> (paraNodeDiameter, paraNodeDiameter).withCentre (points.node);
        use (c);
        g.drawEllipse (nodeBox, 1.2f);
        use (c.withMultipliedAlpha (0.5f));
        g.fillEllipse (nodeBox);

        c = c.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
        const auto targetBox = juce::Rectangle<float> (paraTargetDiameter, paraTargetDiameter).withCentre (points.target);
        use (c);
        g.drawEllipse (targetBox, 1.6f);
        use (c.withMultipliedAlpha (0.66f));
        g.fillEllipse (targetBox);

        const float d = points.node.getDistanceFrom (points.target);
        // Guards the division that gives the direction when the two points coincide.
        if (d > 0.0f)
        {
            const auto along = (points.target - points.node) / d;
            use (c);
            // Leaves both markers free: at a distance of 30 the line runs from 6 to 16 pixels away
            // from the node. At 20 or less its two ends fall together.
            g.drawLine ({ points.node + along * 6.0f, points.node + along * juce::jmax (6.0f, d - 14.0f) }, 1.0f);
        }

        if (! enabled || b != selectedBand)
            continue;

        // Transformed as a copy, in dB and index units before and in component coordinates after.
        auto path = eq->getResponsePath (b);
        path.applyTransform (curveTransform);
        use (c.withAlpha (0.5f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
        const float s = band.getShownSlope();
        // A larger slope narrows the highlight: 0 gives 0.32, 12 gives 0.28875 and 24 gives
        // 0.2575, taken like the centre as a share of the width.
        const float halfWidth = (1.0f - s / 12.0f * 0.125f) * 0.25f + 0.07f;
        for (auto* view : { &inputView, &outputView, &diffView })
            view->setHighlightBand (c, points.node.x / w, halfWidth);
    }

    // Comes after the nodes, so the fills lie over them, and before the response curve, which
    // stays on top.
    renderFills (w, h, layerW, layerH, zeroY);

    // The direct blend fits only when the layer is exactly twice the fills' size and one component
    // unit is one pixel. A width of 301 gives a half of 150, and twice that is 300, so it takes
    // the scaled drawing below.
    if (bandLayer.getWidth() == 2 * layerW && bandLayer.getHeight() == 2 * layerH && w == (float) bandLayer.getWidth()
        && h == (float) bandLayer.getHeight())
        blendDoubled (fillLayer, bandLayer, lastColour.getAlpha());
    else
    {
        // Low quality means nearest pixel, which keeps both branches looking alike.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (fillLayer, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
    }

    g.setColour (findColour (paraCurveId).withAlpha (0.66f));
    g.strokePath (responsePath, juce::PathStrokeType (1.3f), curveTransform);
}

void ParaFreqGraph::fillBand (juce::Graphics& fills, int b, float w, float h, float zeroY)
{
    auto& band = eq->getBand (b);
    // Called for the bands in turn, so it sorts out the unset and disabled ones itself.
    if (! band.bandSet.load() || ! band.bandEnabled.load())
        return;
    auto c = band.bandColour.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
    if (b != selectedBand)
        c = c.withMultipliedAlpha (0.3f).withMultipliedBrightness (0.6f).withMultipliedSaturation (0.8f);
    // Scaled here rather than by the context: an untransformed radial gradient is the cheap kind.
    const auto toLayer = juce::AffineTransform::scale ((float) fillLayer.getWidth() / w, (float) fillLayer.getHeight() / h);
    auto path = eq->getResponsePath (b);
    path.applyTransform (curveTransform);
    const auto node = getBandPoints (b).node;
    // Lies above the graph by as much as the node is above the 0 dB line, and on the top edge for
    // nodes at or below it. With zeroY at 144, a node at 100 puts the centre at -44, one at 200
    // puts it at 0. The gradient ends at the bottom edge, so for a height of 264 the first radius
    // is 308.
    const juce::Point<float> centre (node.x, juce::jmin (node.y - zeroY, 0.0f));
    juce::ColourGradient fill (c.withAlpha (0.4f), centre.transformedBy (toLayer), c.withAlpha (0.0f),
                               juce::Point<float> (node.x, h).transformedBy (toLayer), true);
    fill.addColour (0.33, c.withAlpha (0.3f));
    fill.addColour (0.66, c.withAlpha (0.075f));
    fills.setGradientFill (fill);
    // The path is in component coordinates and toLayer brings it to half size, matching the
    // gradient points converted above.
    fills.fillPath (path, toLayer);
}

static_assert (AmbivoEQAP::numBands == 10, "the fill caches keep one entry per band");

void ParaFreqGraph::renderFills (float w, float h, int layerW, int layerH, float zeroY)
{
    // The bands' soft fills, drawn at half size and stretched: a radial gradient over most of
    // the graph is the dearest thing a render draws. While one band moves, the fills under it
    // and over it stay in two images and only its own is drawn again.
    fillValues.clearQuick();
    // Inputs shared by all the fills. The selected band is among them because it is coloured
    // differently from the others.
    fillValues.addArray ({ (double) w, (double) h, (double) layerW, (double) layerH, (double) zeroY, (double) selectedBand });
    // The transform changes while the range glides, and this reshapes all the fills, not just one
    // band's.
    for (const float m : { curveTransform.mat00, curveTransform.mat01, curveTransform.mat02, curveTransform.mat10, curveTransform.mat11,
                           curveTransform.mat12 })
        fillValues.add ((double) m);
    const bool common = fillCommonInputs.changed (fillValues.getRawDataPointer(), (size_t) fillValues.size());

    int changed = 0, mover = -1;
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        auto& band = eq->getBand (b);
        const auto node = getBandPoints (b).node;
        fillValues.clearQuick();
        fillValues.addArray ({ band.bandSet.load() ? 1.0 : 0.0, band.bandEnabled.load() ? 1.0 : 0.0, (double) band.bandColour.getARGB(),
                               (double) node.x, (double) node.y });
        for (int k = 0; k < AmbivoEQAP::paramsPerBand; ++k)
            fillValues.add ((double) eq->getBandParam (b, k).getValue());
        // changed() stands first so that it runs for a dirty band too, and || cannot skip the
        // comparison.
        if (fillBandInputs[(size_t) b].changed (fillValues.getRawDataPointer(), (size_t) fillValues.size()) || dirtyBands[(size_t) b])
        {
            ++changed;
            mover = b;
        }
    }

    const bool sized = fillLayer.getWidth() == layerW && fillLayer.getHeight() == layerH;
    // In a drag of band 3, the first frame finds another fillMover and rebuilds the two images
    // without band 3. The following frames find one change, by the same mover, and redraw that
    // fill alone. With no change at all the images are reused as they are.
    if (common || ! sized || changed > 1 || (changed == 1 && mover != fillMover))
    {
        // If none or several have changed, the selected band is the likeliest to move next and is
        // kept apart. With no selection this is -1, and all the fills go into fillsUnder.
        fillMover = changed == 1 ? mover : selectedBand;
        for (auto* layer : { &fillLayer, &fillsUnder, &fillsOver })
            *layer = juce::Image (juce::Image::ARGB, layerW, layerH, true);
        juce::Graphics under (fillsUnder), over (fillsOver);
        for (int b = 0; b < AmbivoEQAP::numBands; ++b)
            if (b != fillMover)
                fillBand (b < fillMover || fillMover < 0 ? under : over, b, w, h, zeroY);
    }

    {
        // Starting from the lower fills also removes the moving band's fill of the previous frame.
        // All three layers are ARGB and of one size, so rows can be copied whole.
        const juce::Image::BitmapData from (fillsUnder, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (fillLayer, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < layerH; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (layerW * to.pixelStride));
    }
    juce::Graphics fills (fillLayer);
    // Lower bands, the mover, then higher bands: the same stacking as drawing them in order of
    // index.
    if (fillMover >= 0)
        fillBand (fills, fillMover, w, h, zeroY);
    fills.drawImageAt (fillsOver, 0, 0);
}

void ParaFreqGraph::drawInfoOverlay (juce::Graphics& g)
{
    // Uses the graph's own mapping, so the grid lines move with the range while it glides.
    drawResponseGrid (g, *this, [this] (float db)
                      { return dbToY (db); }, rangeTop);
}

//==============================================================================
void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    // The button is reset without a notification, so its click handler does not run and the panel
    // has to be hidden here directly.
    options.setVisible (false);
    fftButton.setToggleState (false, juce::dontSendNotification);
    selectedBand = -1;

    const auto p = e.position;
    int hit = -1;
    // Stops at the first hit, so where markers overlap the band with the lower index wins.
    for (int b = 0; b < AmbivoEQAP::numBands && hit < 0; ++b)
    {
        if (! paraBandInUse (*eq, b))
            continue;
        const auto points = getBandPoints (b);
        if (p.getDistanceFrom (points.target) <= hitDistance || p.getDistanceFrom (points.node) <= hitDistance)
            hit = b;
    }

    // A press on empty space only clears the selection. It begins no gesture and changes no
    // parameter.
    if (hit < 0)
    {
        requestRender();
        return;
    }

    selectBand (hit);
    bindToBand (hit);
    // Closes what an earlier press may have left open before gestureX and gestureY are
    // overwritten; after that its gestures could no longer be ended.
    endOpenGestures();
    auto* freq = &eq->getBandParam (hit, 0);
    auto* res = &eq->getBandParam (hit, 1);
    gestureX = freq;
    gestureY = res;
    freq->beginGesture();
    // The press itself already moves the band to the pointer, before any drag.
    freq->setValueNormalised (xToValue (p.x), true);
    res->beginGesture();
    res->setValueNormalised (yToValue (p.y), true);
    // Marks the curve for recomputing; drags and newly added bands do the same.
    eq->getBand (hit).responseDirty.store (true);

    if (e.mods.isRightButtonDown())
    {
        auto menu = buildBandMenu (freq, res);
        // The menu answers later, when the graph may be gone; the safe pointer is then null and
        // the result is dropped.
        juce::Component::SafePointer<ParaFreqGraph> self (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                            [self] (int id)
                            {
                                if (auto* graph = self.getComponent())
                                    graph->handleBandMenuResult (id);
                            });
    }
    requestRender();
    sendChangeMessage();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    // A drag that began on empty space has no band to move, and one with the right button belongs
    // to the menu.
    if (selectedBand == -1 || e.mods.isRightButtonDown())
        return;
    XY_Graph::mouseDrag (e);
    eq->getBand (selectedBand).responseDirty.store (true);
    requestRender();
    sendChangeMessage();
}

void ParaFreqGraph::mouseUp (const juce::MouseEvent&)
{
    // Only the gestures a press began end here: a click on empty space began none.
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    endOpenGestures();
}

// Can be called repeatedly: the pointers are cleared at the end, so a gesture is ended once
// whether the release, the next press or the destructor gets here first.
void ParaFreqGraph::endOpenGestures()
{
    if (auto* x = gestureX.get())
        x->endGesture();
    if (auto* y = gestureY.get())
        y->endGesture();
    gestureX = nullptr;
    gestureY = nullptr;
}

void ParaFreqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const float vx = xToValue (e.position.x), vy = yToValue (e.position.y);
    selectedBand = -1;

    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        if (! paraBandInUse (*eq, b))
            continue;
        auto& res = eq->getBandParam (b, 1);
        // A wider test than an exact hit on the marker: within 0.05 of the normalised frequency
        // and 10 pixels in height of the target. A click at 0.50 finds a band at 0.46 but not one
        // at 0.44.
        if (std::abs (eq->getBandParam (b, 0).getValue() - vx) <= 0.05f && std::abs (valueToY (res.getValue()) - e.position.y) <= 10.0f)
        {
            selectedBand = b;
            bindToBand (b);
            requestRender();
            sendChangeMessage();
            return;
        }
    }

    // Nothing was hit, so the first unused band is switched on at the pointer and selected. When
    // all ten are in use the double click adds nothing, and no band is selected.
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        auto& band = eq->getBand (b);
        if (band.bandSet.load())
            continue;
        band.bandSet = true;
        band.bandEnabled = true;
        band.responseDirty.store (true);
        eq->getBandParam (b, 0).setValueNormalised (vx, true);
        eq->getBandParam (b, 1).setValueNormalised (vy, true);
        selectedBand = b;
        bindToBand (b);
        eq->selectBand (b);
        requestRender();
        sendChangeMessage();
        return;
    }
}

//==============================================================================
juce::PopupMenu ParaFreqGraph::buildBandMenu (MidiParam* frequency, MidiParam* resonance)
{
    // Only the latest menu's ids are valid; routes of an earlier one would point to the wrong
    // items.
    menuRoutes.clear();
    juce::PopupMenu menu;
    // Starts at 1 because a popup menu reports 0 when it is dismissed.
    int nextId = 1;
    const bool debugRows = sharedData != nullptr && sharedData->isDeveloperAccount();
    for (auto* param : { frequency, resonance })
    {
        if (param == nullptr)
            continue;
        auto sub = buildParameterMenu (param, debugRows);
        // Every item, nested ones too, gets an id of this menu and remembers its own.
        for (juce::PopupMenu::MenuItemIterator it (sub, true); it.next();)
        {
            auto& item = it.getItem();
            // Separators and headings have no id, and an entry that opens a submenu is not a
            // choice itself.
            if (item.itemID == 0 || item.subMenu != nullptr)
                continue;
            // Both parameters' menus may use the same ids. If the first has five items they become
            // 1 to 5, and the second continues from 6, with its own ids kept for
            // handleParameterMenuResult().
            menuRoutes[nextId] = { param, item.itemID };
            item.itemID = nextId++;
        }
        menu.addSubMenu (param->getName().substring (0, 10), sub);
    }
    return menu;
}

void ParaFreqGraph::handleBandMenuResult (int id)
{
    const auto route = menuRoutes.find (id);
    // Also taken when the menu was dismissed, as 0 is never given out as an id.
    if (route == menuRoutes.end())
        return;
    // The parameter is checked again, since it may have gone while the menu was open.
    if (auto* param = route->second.param.get())
        handleParameterMenuResult (route->second.itemId, param, this);
}

void ParaFreqGraph::resized()
{
    XY_Graph::resized();
    for (auto* view : { &inputView, &outputView, &diffView })
        view->setRenderSize (getWidth(), getHeight());
    // Placed from infoButton's bounds, so it stays behind the base class's layout.
    fftButton.setBounds (infoButton.getRight(), infoButton.getY(), paraFftButtonSide, paraFftButtonSide);
    // Hidden on graphs less than 101 pixels high.
    fftButton.setVisible (getHeight() >= paraFftButtonFromHeight);
    requestRender();
}
