/*
 * Scales a processor's bar and panel to the window as one piece and ties that frame to the saved
 * settings, the host's keys and the shared painting gate. The constructor restores the master's
 * look, derives the size limits from the layout's natural size and opens at the saved width; after
 * that resized() picks between scaling, mini view and natural size. The layout may also change its
 * own size, which comes back through childBoundsChanged() into resized(), so the two have to
 * settle on the same numbers. The destructor detaches the listeners before it saves.
 */
#include "ui/shell/AP_Editor.h"

#include "ui/widgets/WindowVisibility.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "online/LibraryManager.h"
#include "ui/widgets/DisplayRate.h"
#include "ui/widgets/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float maximumContrast = 2.0f;
constexpr int unconstrainedSide = 10000;
constexpr juce::uint32 rendererOnColour = 0xff008000;
const juce::Identifier miniviewProperty { "miniview" };
} // namespace

// A value that is no number, bool or string gives the fallback, and the fallback itself is
// returned unclamped. With limits of 0 and 2 the string " 3.5 " becomes 2, while "abc" becomes the
// fallback.
float AP_Editor::readNumber (const juce::var& value, float fallback, float minimum, float maximum)
{
    if (value.isVoid() || value.isUndefined() || ! (value.isDouble() || value.isInt() || value.isInt64() || value.isString() || value.isBool()))
        return fallback;
    const auto number = value.isString() ? value.toString().trim().getDoubleValue() : (double) value;
    // getDoubleValue() reads text without a number as 0, which would pass for a real setting, so a
    // string needs at least one digit.
    if (value.isString() && ! value.toString().trim().containsAnyOf ("0123456789"))
        return fallback;
    return std::isfinite (number) ? juce::jlimit (minimum, maximum, (float) number) : fallback;
}

void AP_Editor::onBlank()
{
    MessageThreadPoll::displayTick();
    if (auto* peer = getPeer())
        wakeForQueuedWindowEvents (*peer);
}

bool AP_Editor::isColourString (const juce::String& text)
{
    const auto t = text.trim();
    // Eight hexadecimal digits fill the 32 bits of an ARGB colour, as in "ff008000". A prefix such
    // as # or 0x fails the test.
    return t.isNotEmpty() && t.length() <= 8 && t.containsOnly ("0123456789abcdefABCDEF");
}

AP_Editor::AP_Editor (juce::Component* panel, InternalPlugin* processorToUse)
    : juce::AudioProcessorEditor (processorToUse)
    , layout (panel, processorToUse)
    , sharedData (MySharedData::getInstance())
    , processor (processorToUse)
{
    // Before the editor's window exists: it paces its blanks by its display's rate.
    useFallbackRefreshRate();
    addAndMakeVisible (layout);
    sharedData->getLibraryManager().addChangeListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    processor->startUsageSessionOnce();

    auto settings = sharedData->getSettings (processor->getName());
    // The editor has no parent yet, so getLookAndFeel() inside restoreLook() finds a look set on
    // the editor itself or else the default one.
    if (processor->isMasterProcessor() && settings.isValid())
        restoreLook (settings);

    rendererButton.setClickingTogglesState (true);
    rendererButton.setToggleState (false, juce::dontSendNotification);
    rendererButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (rendererOnColour));
    rendererButton.setColour (10020, juce::Colour (rendererOnColour));
    addChildComponent (rendererButton);

    if (layout.getWidth() < AP_Layout::minimumNaturalWidth)
        layout.setSize (AP_Layout::minimumNaturalWidth, layout.getHeight());
    if (layout.getHeight() < AP_Layout::minimumNaturalHeight)
        layout.setSize (layout.getWidth(), AP_Layout::minimumNaturalHeight);

    const auto W = layout.getWidth();
    const auto H = layout.getHeight();
    naturalBounds = { W, H };
    const auto aspect = (double) W / (double) H;
    const auto mini = contentAcceptsMiniView();
    const auto minScale = mini ? minimumMiniScale : 1.0f;
    // W and H cover the bar and the insets as well as the panel. For a layout of 800 by 400 the
    // limits run from 200 by 100 to 2000 by 1000 with the mini view, and start at 800 by 400
    // without it.
    setResizeLimits ((int) (minScale * (float) W), (int) (minScale * (float) H), (int) (maximumScale * (float) W),
                     (int) (maximumScale * (float) H));
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (aspect);

    // A saved width outside the limits (a damaged file, another version) is brought inside them.
    const auto naturalContentWidth = (float) W - 8.0f;
    const auto width = settings.isValid() ? readNumber (settings.getProperty ("width"), naturalContentWidth,
                                                        (float) getConstrainer()->getMinimumWidth(), (float) getConstrainer()->getMaximumWidth())
                                          : naturalContentWidth;
    if (width > 0.0f)
        setSize ((int) width, (int) (width / aspect));

    // With no display listed (headless, or a host that reports none) the tallest user area
    // would be 0 and shrink the editor to nothing.
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    if (! displays.isEmpty())
    {
        int tallest = 0;
        for (const auto& display : displays)
            tallest = juce::jmax (tallest, display.userArea.getHeight());
        // With a tallest user area of 1000 and an aspect of 2, an editor taller than that opens at
        // 1900 by 950.
        if (tallest > 0 && getHeight() > tallest)
            setSize ((int) (aspect * tallestDisplayShare * (double) tallest), (int) (tallestDisplayShare * (float) tallest));
    }
    layout.resized();

    processor->checkForUpdateOnce();

    removeMouseListener (this);
    addMouseListener (this, true);
    startTimer (timerMs);
}

AP_Editor::~AP_Editor()
{
    // The callbacks end first; saveSettings() then reads the size and the look while the editor is
    // still whole.
    stopTimer();
    removeMouseListener (this);
    sharedData->getLibraryManager().removeChangeListener (this);
    saveSettings();
}

void AP_Editor::applySteps (const EditorRegistry::FrameSteps& steps)
{
    if (steps.showMetronome)
    {
        layout.metronome.setVisible (true);
        layout.resized();
    }
    if (auto* content = layout.getContent(); content != nullptr && steps.centreItemName.isNotEmpty())
        for (auto* child : content->getChildren())
            if (child->getName() == steps.centreItemName)
            {
                // The bar shows it in its centre list; it arrives hidden, as the panel's own.
                child->setVisible (false);
                layout.addCentreItem (child);
                // addCentreItem() takes the child out of the panel, which changes the list this
                // loop walks, so the loop has to stop here.
                break;
            }
    if (steps.hideAutomationTools)
        layout.setAutomationToolsVisible (false);
    if (steps.automationToolsOn)
        layout.setAutomationToolsToggled (true);
    if (steps.unconstrained)
        if (auto* constrainer = getConstrainer())
        {
            constrainer->setMaximumSize (unconstrainedSide, unconstrainedSide);
            constrainer->setFixedAspectRatio (0.0);
        }
}

void AP_Editor::restoreLook (juce::ValueTree settings)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    if (sheet == nullptr)
        return;

    const auto seed = settings.getProperty ("UISeedColor", sheet->findColour (10021).toString()).toString();
    const auto contrast = readNumber (settings.getProperty ("contrast"), sheet->contrast, 0.0f, maximumContrast);
    // Settings without a glow contrast take the contrast just read, not the sheet's own.
    const auto glowContrast = readNumber (settings.getProperty ("glowContrast"), contrast, 0.0f, maximumContrast);
    if (isColourString (seed))
        sheet->setSeedColour (juce::Colour::fromString (seed), contrast);

    const auto glow = settings.getProperty ("glowColor", sheet->glowColour.toString()).toString();
    const auto light = settings.getProperty ("lightColor", sheet->lightColour.toString()).toString();
    const auto intensity = readNumber (settings.getProperty ("lightIntensity"), sheet->lightIntensity, 0.0f, 1.0f);

    if (isColourString (glow))
    {
        sheet->glowColour = juce::Colour::fromString (glow);
        // The colour is held twice, in the sheet's field that saveSettings() writes out and under
        // the id that findColour() reads, so both are set together.
        sheet->setColour (10005, sheet->glowColour);
    }
    sheet->glowContrast = glowContrast;
    if (isColourString (light))
    {
        sheet->lightColour = juce::Colour::fromString (light);
        sheet->setColour (10036, sheet->lightColour);
        sheet->lightIntensity = intensity;
        sheet->setColour (10037, juce::Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, intensity));
    }

    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void AP_Editor::saveSettings()
{
    // A ValueTree is a handle to shared data, so writes through this local copy land in the stored
    // settings.
    auto settings = sharedData->getSettings (processor->getName());
    if (! settings.isValid())
        return;

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        settings.setProperty ("UISeedColor", sheet->findColour (10021).toString(), nullptr);
        settings.setProperty ("contrast", sheet->contrast, nullptr);
        settings.setProperty ("glowContrast", sheet->glowContrast, nullptr);
        settings.setProperty ("sat", sheet->seedSaturation, nullptr);
        settings.setProperty ("glowColor", sheet->glowColour.toString(), nullptr);
        settings.setProperty ("lightColor", sheet->lightColour.toString(), nullptr);
        settings.setProperty ("lightIntensity", sheet->lightIntensity, nullptr);
    }
    settings.setProperty ("width", getWidth(), nullptr);
    settings.setProperty ("height", getHeight(), nullptr);
}

bool AP_Editor::contentAcceptsMiniView() const
{
    const auto* content = layout.getContent();
    return content != nullptr && (bool) content->getProperties().getWithDefault (miniviewProperty, false);
}

//==============================================================================
void AP_Editor::paint (juce::Graphics&)
{
    if (! sharedData->editorPainted.load())
        sharedData->editorPainted.exchange (true);
    if (! sharedData->graphPaintingAllowed.load())
        sharedData->graphPaintingAllowed.exchange (true);
}

void AP_Editor::parentHierarchyChanged()
{
    // The flag lives in the shared data, so moving one editor holds back the graphs of the others
    // too, until an editor paints again.
    sharedData->graphPaintingAllowed.exchange (false);
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

void AP_Editor::resized()
{
    if (layout.getWidth() <= 0 || layout.getHeight() <= 0)
        return;

    // The layout's proportions change with the rows that are open, so the ratio is refreshed on
    // each pass.
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) layout.getWidth() / (double) layout.getHeight());

    // The width alone sets the scale: an editor 1200 wide over a layout 800 wide gives 1.5.
    const auto s = (float) getWidth() / (float) layout.getWidth();
    if (s >= scaledThreshold)
    {
        layout.miniMode = false;
        layout.setTransform (juce::AffineTransform::scale (s, s));
        layout.resized();
        const auto h = (float) (layout.getY() + layout.getHeight()) * s + 4.0f;
        // At a scale of 1.5 a layout 400 high asks for 604. setSize() comes back into this method,
        // and the second pass finds the same height and stops.
        if (getHeight() != (int) h)
            setSize (getWidth(), (int) h);
    }
    else if (contentAcceptsMiniView())
    {
        // The mode has to be set before layout.resized(), which then gives the panel the editor's
        // whole area and leaves the layout's own size alone, so that s can still be measured
        // against it.
        layout.miniMode = true;
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        layout.miniMode = false;
        layout.setTransform ({});
        layout.resized();
        setSize (layout.getWidth(), layout.getHeight());
    }

    if (sharedData->showDebug.load())
    {
        rendererButton.setBounds (15, 40, 60, 30);
        rendererButton.setVisible (true);
        rendererButton.toFront (false);
    }
    layout.invalidateLight();
}

//==============================================================================
bool AP_Editor::isLiveOn() const
{
    return processor->getLiveParam().getRealValue() == 1.0f;
}

// Presses on any child reach here too (the frame listens to all of them). A press on the frame
// itself arrives twice, as the component's own event and as its listener's: the press is
// taken once.
void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    if (livePress || ! isLiveOn())
        return;
    livePress = true;
    auto& enabled = processor->getEnabledParam();
    enabled.beginGesture();
    // setValue drops values while a gesture runs; this one must reach the host and the engine.
    enabled.setValueNormalised (1.0f, true);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    // livePress decides here, not the parameter: if Live is switched off during the press, the
    // gesture is still ended.
    if (! livePress)
        return;
    livePress = false;
    auto& enabled = processor->getEnabledParam();
    enabled.setValueNormalised (0.0f, true);
    enabled.endGesture();
}

bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    // The panel has the first say. Of what it leaves, a key described as "A" is kept here, while
    // "spacebar" or "ctrl + S" is longer than one character and goes on to the host.
    if (layout.keyPressed (key))
        return true;
    // Plain characters stay here: hosts would take them as their own shortcuts.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown)
{
    return layout.keyStateChanged (isKeyDown);
}
