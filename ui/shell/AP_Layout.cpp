/*
 * Arranges a bar, the processor's panel and the rows that open around it, and paints them through
 * one kept picture. Buttons and the menu change toggle states, and resized() turns those into
 * positions and a total height, which the parent learns of through the change of size. Repaints
 * pass through Surface, which notes the areas that went stale; paintFromSurface() redraws those,
 * blends a light over them and puts the result on screen. A timer watches the window's position
 * and the processor's state. In mini mode the panel alone fills the parent.
 */
#include "ui/shell/AP_Layout.h"

#include "core/shared/MySharedData.h"
#include "ui/shell/AboutBox.h"
#include "ui/shell/AudioSettingsLayout.h"
#include "ui/shell/ColorShifter.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/store/AccountUI.h"
#include "ui/store/PresetBrowserLayout.h"
#include "ui/store/PresetSavePanel.h"
#include "ui/widgets/CustomMenuItem.h"
#include "ui/widgets/PixelLayer.h"
#include "ui/widgets/StyleSheet.h"
#include "ui/widgets/WindowVisibility.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
constexpr int barMargin = 6;
constexpr int rowTop = 2;
constexpr int contentInset = 4;
constexpr float panelScale = 1.25f;
constexpr juce::uint32 automationColour = 0xff800080;
constexpr int rackIcon = 85;
constexpr juce::uint32 debugColour = 0xffffa500;
constexpr juce::uint32 menuOnColour = 0xffffd700;
constexpr juce::uint32 adminSwitchColour = 0xffffa500;

void openPanel (const juce::String& title, juce::Component* panel, InternalPlugin* processor)
{
    new Screen (new SettingsWindow (title, panel, panelScale, processor));
}

std::unique_ptr<CustomMenuItem> menuItem (juce::Component& from, int icon, const juce::String& text)
{
    // The menu's icons are the table's own, not the few kept as records.
    const auto* sheet = dynamic_cast<const StyleSheet*> (&from.getLookAndFeel());
    const auto inTable = sheet != nullptr && juce::isPositiveAndBelow (icon, StyleSheet::numIcons);
    return std::make_unique<CustomMenuItem> (inTable ? sheet->icons[(size_t) icon] : juce::DrawablePath(), text, false);
}

// A null parameter counts as off; otherwise any normalised value but 0 is on.
bool isOn (const MidiParam* p)
{
    return p != nullptr && p->getNormalisedValue() != 0.0f;
}
} // namespace

/** Keeps what a repaint invalidates; the layout draws the rest from its surface. */
class AP_Layout::Surface : public juce::CachedComponentImage
{
public:
    explicit Surface (AP_Layout& o)
        : owner (o)
    {
    }

    // JUCE calls this in place of painting the component, so the layout's own paint() runs when
    // paintFromSurface() asks for it.
    void paint (juce::Graphics& g) override { owner.paintFromSurface (g); }
    bool invalidateAll() override
    {
        // A moved window only shifts the light: what lies under it stays.
        if (! owner.repaintingLightOnly)
            owner.surfaceDirty = owner.getLocalBounds();
        // True lets the repaint go on to the window, which the light needs even while the surface
        // is kept as it was.
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        owner.surfaceDirty.add (area.getIntersection (owner.getLocalBounds()));
        return true;
    }
    void releaseResources() override
    {
        owner.surfaceImage = {};
        owner.frameImage = {};
    }

private:
    AP_Layout& owner;
};

// Takes the panel over and builds the bar. The processor is null here when it is of another class,
// and the code that calls it directly tests for that. The end of the constructor depends on the
// order: setSize() runs resized(), which uses the groups, the quick launch and both rows, so they
// have to exist by then.
AP_Layout::AP_Layout (juce::Component* contentToOwn, juce::AudioPluginInstance* processorToUse)
    : sharedData (MySharedData::getInstance())
    , content (contentToOwn)
    , processor (dynamic_cast<InternalPlugin*> (processorToUse))
{
    if (content != nullptr)
        addAndMakeVisible (*content);

    notificationScreen = std::make_unique<NotificationScreen> (processor);
    addChildComponent (*notificationScreen);
    addChildComponent (metronome);

    enableButton = std::make_unique<BW_Button> (processor != nullptr ? &processor->getEnabledParam() : nullptr);
    liveButton = std::make_unique<BW_Button> (processor != nullptr ? &processor->getLiveParam() : nullptr);
    addAndMakeVisible (*enableButton);
    addAndMakeVisible (*liveButton);

    modRow = std::make_unique<ModRow> (processor);
    addChildComponent (*modRow);

    // This toggle state, like those of the rack and favourites buttons, is what resized() reads to
    // open or close a row.
    automationToolsButton.setClickingTogglesState (true);
    automationToolsButton.setIcons (86, -1, -1, -1, -1, -1, -1, -1);
    automationToolsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (automationColour));
    automationToolsButton.setColour (juce::TextButton::textColourOffId, juce::Colour (automationColour));
    automationToolsButton.setColour (juce::TextButton::textColourOnId, juce::Colour (automationColour).withMultipliedLightness (2.0f));
    automationToolsButton.setTooltip ("Automation & Mods");
    addAndMakeVisible (automationToolsButton);

    effectsRackButton.setClickingTogglesState (true);
    effectsRackButton.setTableIcons (rackIcon, -1, -1, -1, -1, -1, -1, -1);
    effectsRackButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (automationColour));
    effectsRackButton.setTooltip ("Effects Rack");
    // Only a processor with a chain of its own (the master) has a rack to show.
    addChildComponent (effectsRackButton);
    effectsRackButton.setVisible (processor != nullptr && processor->getEffectsHost() != nullptr);
    rackList = std::make_unique<RackList> (processor);
    addChildComponent (*rackList);

    quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
    addChildComponent (*quickLaunch);

    favoritesButton.setClickingTogglesState (true);
    favoritesButton.setIcons (105, -1, -1, -1, -1, -1, -1, -1);

    presetBox = std::make_unique<PresetsComboBox> (processor);

    nextButton.setTooltip ("Next Preset");
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setToggleState (true, juce::dontSendNotification);
    previousButton.setTooltip ("Previous Preset");
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    previousButton.setToggleState (true, juce::dontSendNotification);

    menuButton.setIcons (46, -1, -1, -1, 46, -1, -1, -1);
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (menuOnColour).withAlpha (0.0f));
    menuButton.setToggleState (true, juce::dontSendNotification);

    saveButton.setIcons (20, -1, -1, -1, 20, -1, -1, -1);
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setTooltip ("Save preset");
    saveButton.setToggleState (true, juce::dontSendNotification);

    browseButton.setIcons (79, -1, -1, -1, 79, -1, -1, -1);
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setTooltip ("Browse presets");
    browseButton.setToggleState (true, juce::dontSendNotification);

    refreshButton.setIcons (92, -1, -1, -1, 92, -1, -1, -1);
    refreshButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    refreshButton.setWantsKeyboardFocus (false);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);

    presetGroup = std::make_unique<juce::Component> ("Preset Group");
    presetGroup->addAndMakeVisible (previousButton);
    presetGroup->addAndMakeVisible (*presetBox);
    presetGroup->addAndMakeVisible (nextButton);
    // The store's presets and packs are reached from here and from the main menu.
    presetGroup->addAndMakeVisible (browseButton);
    presetGroup->addAndMakeVisible (saveButton);
    presetGroup->addAndMakeVisible (refreshButton);
    addAndMakeVisible (*presetGroup);

    rightGroup = std::make_unique<juce::Component> ("Right Group");
    rightGroup->addAndMakeVisible (favoritesButton);
    rightGroup->addAndMakeVisible (menuButton);
    addAndMakeVisible (*rightGroup);

    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colour (debugColour));
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (debugColour));

    for (auto* b : std::initializer_list<juce::Button*> { &menuButton, &saveButton, &browseButton, &nextButton, &previousButton, &debugButton })
        b->addListener (this);

    juce::Component::SafePointer<AP_Layout> self (this);
    enableButton->onSelect = [self]
    {
        if (self != nullptr && self->content != nullptr)
            self->content->setEnabled (isOn (self->enableButton->getOrCreateParameter()));
    };
    // A click has already flipped the toggle state by now, so all that is left is to lay out the
    // rows again.
    automationToolsButton.onClick = [self]
    {
        if (self != nullptr)
            self->resized();
    };
    favoritesButton.onClick = automationToolsButton.onClick;
    effectsRackButton.onClick = automationToolsButton.onClick;
    refreshButton.onClick = [self]
    {
        if (self != nullptr && self->processor != nullptr)
            self->processor->reloadCurrentPreset();
    };

    if (processor != nullptr)
        processor->addListener (this);

    setCachedComponentImage (new Surface (*this));
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    startTimer (timerMs);

    // A panel of 800 by 400, if that is at least the minimum, makes the layout 808 wide and
    // barHeight + 404 high. That is the size resized() works out with no row open, so it asks for
    // no second change.
    naturalWidth = (float) juce::jmax (content != nullptr ? content->getWidth() : 0, minimumNaturalWidth);
    naturalHeight = (float) juce::jmax (content != nullptr ? content->getHeight() : 0, minimumNaturalHeight);
    setSize ((int) naturalWidth + 2 * contentInset, (int) (barHeight + naturalHeight) + contentInset);
}

AP_Layout::~AP_Layout()
{
    // The children leaving below repaint the layout: the surface goes before its members.
    setCachedComponentImage (nullptr);
    stopTimer();
    if (processor != nullptr)
        processor->removeListener (this);
    // The shifter is made with new and held by a pointer that turns null when it is deleted
    // elsewhere, so it is deleted here if it is still there.
    if (colorShifter != nullptr)
        delete colorShifter.getComponent();

    tooltips.drop();
    // Deleting a group only detaches its children: its buttons are members of the layout, and
    // presetBox is reset after it.
    presetGroup.reset();
    rightGroup.reset();
    presetBox.reset();
    quickLaunch.reset();
    rackList.reset();
    modRow.reset();
    notificationScreen.reset();
    enableButton.reset();
    liveButton.reset();
    content.reset();
}

ColorShifter* AP_Layout::getColorShifter() const noexcept
{
    return dynamic_cast<ColorShifter*> (colorShifter.getComponent());
}

void AP_Layout::setAutomationToolsToggled (bool on)
{
    automationToolsButton.setToggleState (on, juce::dontSendNotification);
    resized();
}

void AP_Layout::setAutomationToolsVisible (bool visible)
{
    automationToolsButton.setVisible (visible);
}

void AP_Layout::setEffectsRackToggled (bool on)
{
    effectsRackButton.setToggleState (on, juce::dontSendNotification);
    resized();
}

// Moves an item into the bar's centre list, where the order of adding is the order from left to
// right. Its visibility is kept, and a hidden item takes no room until it is shown and the bar is
// laid out again.
void AP_Layout::addCentreItem (juce::Component* item)
{
    if (item == nullptr)
        return;
    centreItems.add (item);
    if (item->getParentComponent() != this)
        addChildComponent (item);
    resized();
}

//==============================================================================
void AP_Layout::layOutBarRow()
{
    // The height of the bar's items, which leaves 2 free above them and 2 below.
    const auto s = (int) barHeight - 4;
    const auto width = getWidth();

    // The preset box takes 19 % of the width, held between 66 and 240: a layout 808 wide gives
    // 153, and one 1400 wide stops at 240.
    const auto w = juce::jmin (juce::jmax ((int) (0.19f * (float) width), 66), 240);
    previousButton.setBounds (0, 0, s, s);
    presetBox->setBounds (s, 0, w, s);
    nextButton.setBounds (s + w, 0, s, s);
    browseButton.setBounds (w + 2 * s, 0, s, s);
    saveButton.setBounds (w + 3 * s + 4, 0, s, s);
    refreshButton.setBounds (w + 4 * s + 4, 0, s, s);
    presetGroup->setSize (w + 5 * s + 4, s);

    favoritesButton.setBounds (0, 0, s, s);
    menuButton.setBounds (s + 4, 0, s, s);
    rightGroup->setSize (2 * s + 4, s);

    centreRects.clearQuick();
    // The sizes are set anew on each run, because the loops below read an item's width as the
    // wanted one and may have clipped it the last time.
    enableButton->setSize (s, s);
    liveButton->setSize (s, s);
    automationToolsButton.setSize (s, s);
    effectsRackButton.setSize (s, s);
    metronome.setSize (MetronomeWidget::barWidth, s);

    int centreWidth = 0;
    for (auto* item : centreItems)
        if (item->isVisible())
            centreWidth += item->getWidth();

    if (centreWidth > 0)
    {
        auto x = centreWidth >= width ? barMargin : (width - centreWidth) / 2;
        for (auto* item : centreItems)
            if (item->isVisible())
            {
                item->setBounds (x, rowTop, item->getWidth(), s);
                centreRects.add (item->getBounds());
                x += item->getWidth();
            }
    }

    // The room left of the centre items ends here: a bar 800 wide with 200 of centre items gives
    // 300, and rightLimit further down becomes 500.
    const auto leftLimit = (width - centreWidth) / 2;
    auto x = barMargin;
    for (auto* item : std::initializer_list<juce::Component*> { enableButton.get(), liveButton.get(), &automationToolsButton, &effectsRackButton, presetGroup.get() })
    {
        if (! item->isVisible())
            continue;
        auto itemWidth = item->getWidth();
        if (itemWidth <= 0)
            break;
        // An item that crosses the limit is cut: at x 280 with a limit of 300, one 150 wide gets
        // 20, and those after it get a width of 0.
        if (centreWidth > 0 && x + itemWidth > leftLimit)
            itemWidth = juce::jmax (0, leftLimit - x);
        item->setBounds (x, rowTop, itemWidth, s);
        x += itemWidth;
    }

    const auto rightLimit = (width + centreWidth) / 2;
    auto right = width - barMargin;
    for (auto* item : std::initializer_list<juce::Component*> { &metronome, rightGroup.get() })
    {
        if (! item->isVisible())
            continue;
        auto itemWidth = item->getWidth();
        if (itemWidth <= 0)
            break;
        auto left = right - itemWidth;
        // This side is filled from the right edge inwards, so the metronome stands outermost. With
        // right at 540 and a limit of 500, an item 60 wide is cut to 40. The jmin keeps the width
        // from turning negative once right has passed the limit.
        if (centreWidth > 0 && left < rightLimit)
            left = juce::jmin (right, rightLimit);
        item->setBounds (left, rowTop, right - left, s);
        right = left;
    }
}

void AP_Layout::resized()
{
    if (miniMode)
    {
        if (content != nullptr)
        {
            // The panel takes the parent's whole area while the layout's own bounds and natural
            // size stay, since AP_Editor still measures its scale against them. The bar is not
            // hidden but covered, hence the call to toFront().
            if (auto* parent = getParentComponent())
                content->setBounds (0, 0, parent->getWidth(), parent->getHeight());
            content->toFront (false);
        }
        return;
    }

    const auto s = (int) barHeight - 4;
    presetGroup->setVisible (barVisible);
    rightGroup->setVisible (barVisible);
    if (barVisible)
        layOutBarRow();

    if (sharedData->showDebug.load())
    {
        if (debugButton.getParentComponent() != this)
            addChildComponent (debugButton);
        debugButton.setBounds (getWidth() - 40, 30, 35, s);
        debugButton.setAlwaysOnTop (true);
        debugButton.setVisible (true);
        if (content != nullptr)
            content->resized();
    }
    else
    {
        debugButton.setVisible (false);
    }

    // y and y2 run down the layout: bar, quick launch, panel, mod row, rack. Each open row pushes
    // down what follows and adds its height, with its gaps, to the total.
    auto y = (int) barHeight;
    const auto showQuickLaunch = favoritesButton.getToggleState();
    quickLaunch->setVisible (showQuickLaunch);
    if (showQuickLaunch)
    {
        quickLaunch->setBounds (contentInset, (int) barHeight, getWidth() - 2 * contentInset, PresetQuickLaunch::rowHeight);
        y = quickLaunch->getBottom() + 2;
    }

    auto y2 = y + (int) naturalHeight + contentInset;
    if (content != nullptr)
    {
        // The panel is put back at its natural size on each pass, which also undoes the size it
        // had in mini mode. Moving it calls childBoundsChanged() and so this method again; the
        // nested run finds the panel in place and ends.
        content->setBounds (contentInset, y, (int) naturalWidth, (int) naturalHeight);
        y2 = content->getBottom() + contentInset;
    }

    const auto showModRow = automationToolsButton.getToggleState();
    modRow->setVisible (showModRow);
    if (showModRow)
    {
        modRow->setBounds (contentInset, y2 + 2, getWidth() - 2 * contentInset, modRowHeight);
        y2 = modRow->getBottom() + 2;
    }

    const auto showRack = effectsRackButton.getToggleState();
    rackList->setVisible (showRack);
    if (showRack)
    {
        rackList->setBounds (contentInset, y2 + 2, getWidth() - 2 * contentInset, rackHeight);
        y2 = rackList->getBottom() + 2;
    }

    const auto wantedWidth = (int) naturalWidth + 2 * contentInset;
    // Outside mini mode the size follows from the contents, not from the caller: a width set from
    // outside is turned back to the natural one, and enlarging is left to the parent's transform.
    // The test also ends the recursion, as setSize() runs resized() again.
    if (getHeight() != y2 || getWidth() != wantedWidth)
        setSize (wantedWidth, y2);
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || (child != content.get() && child != quickLaunch.get()))
        return;
    // A panel that changes its own size is followed: that size becomes its natural one.
    if (child == content.get() && ! miniMode)
    {
        // This is skipped in mini mode, where the panel has the window's size and would overwrite
        // the natural one needed on the way back.
        naturalWidth = (float) juce::jmax (content->getWidth(), minimumNaturalWidth);
        naturalHeight = (float) juce::jmax (content->getHeight(), minimumNaturalHeight);
    }
    resized();
}

//==============================================================================
namespace
{
/** Fills target with the window of source enlarged to its size, nearest pixel (what a low-quality drawImage
    gives, without resampling through a transform), with grain (of target's size, if valid) blended over it
    as drawImageAt would, in the same pass. */
void composeOverlay (juce::Image source, juce::Rectangle<int> window, const juce::Image& grain, juce::Image& target)
{
    window = window.getIntersection (source.getBounds());
    if (window.isEmpty())
        return;
    const juce::Image::BitmapData from (source, window.getX(), window.getY(), window.getWidth(), window.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (target, juce::Image::BitmapData::writeOnly);
    // The rows are read and written as four-byte pixels below, so images of any other format are
    // left out.
    if (from.width <= 0 || from.height <= 0 || from.pixelStride != 4 || to.pixelStride != 4)
        return;
    const auto withGrain = grain.isValid() && grain.getBounds() == target.getBounds() && grain.getFormat() == juce::Image::ARGB;
    // Without grain the source stands in, just to give the object something valid to open; nothing
    // is read through it then.
    const juce::Image::BitmapData grainData (withGrain ? grain : source, juce::Image::BitmapData::readOnly);
    std::vector<int> columns ((size_t) to.width);
    // Each target pixel takes the source pixel under its centre. From 400 to 1600 columns, x 0 to
    // 3 give 0.125 to 0.875 and so column 0, and x 1599 gives 399. The table is worked out once
    // and serves all the rows.
    for (int x = 0; x < to.width; ++x)
        columns[(size_t) x] = juce::jmin (from.width - 1, (int) (((double) x + 0.5) * from.width / to.width));
    for (int y = 0; y < to.height; ++y)
    {
        const auto row = juce::jmin (from.height - 1, (int) (((double) y + 0.5) * from.height / to.height));
        auto* line = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
        const auto* sourceLine = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (row));
        for (int x = 0; x < to.width; ++x)
            line[x] = sourceLine[columns[(size_t) x]];
        if (! withGrain)
            continue;
        PixelLayer::blendRow (to.getLinePointer (y), grainData.getLinePointer (y), to.width);
    }
}

} // namespace

void AP_Layout::paint (juce::Graphics& g)
{
    pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    shiftColoursFromParent();
    g.fillAll (findColour (10000));

    if (barVisible && ! miniMode)
    {
        g.setColour (findColour (10001).withAlpha (0.35f));
        g.fillRect (0.0f, 0.0f, (float) getWidth(), barHeight);
        g.setColour (findColour (10020).withAlpha (0.55f));
        // The rectangle runs from y 1 to barHeight + 4, so its lower rounded corners, 4 high, fall
        // below the bar and its sides meet the bar's edge straight.
        for (const auto& r : centreRects)
            g.fillRoundedRectangle ((float) r.getX(), 1.0f, (float) r.getWidth(), barHeight + 3.0f, 4.0f);
        g.setColour (findColour (10002).withAlpha (0.25f));
        g.fillRect (0.0f, barHeight, (float) getWidth(), 1.0f);
    }
}

void AP_Layout::drawLight (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateOverlay (scale);
    g.setOpacity (1.0f);
    PixelLayer::blit (g, overlayImage, {}, scale);
}

// Brings overlayImage up to date and tells whether it changed, which makes paintFromSurface()
// recompose the whole frame and not just its stale parts. The light and the pixel size are tested
// apart: a move makes a new light but keeps the grain, while a new scale makes new grain and may
// keep the light.
bool AP_Layout::updateOverlay (float scale)
{
    // The light is drawn small: a layout of 808 by 440 uses 404 by 220, and 202 by 110 from a
    // scale of 2 up.
    const auto k = scale >= 2.0f ? 0.25f : 0.5f;
    const auto imageWidth = juce::jmax (1, (int) ((float) getWidth() * k));
    const auto imageHeight = juce::jmax (1, (int) ((float) getHeight() * k));

    const auto redraw = lightDirty || ! lightImage.isValid() || lightWindow.getWidth() != imageWidth || lightWindow.getHeight() != imageHeight;
    if (redraw)
    {
        // Without a display there is no monitor to place the light over: it stays centred.
        juce::Point<float> offset;
        if (auto* top = getTopLevelComponent(); top != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // The offset is half the way from the window's centre to the display's. A user area
            // centred on x 960 and a window centred on 760 give 100, which moves the light to the
            // right.
            if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
                offset = (display->userArea.getCentre() - top->getScreenBounds().getCentre()).toFloat() * 0.5f;
        }

        const auto centre = getLocalBounds().getCentre().toFloat();
        const auto radius = centre * k;

        auto base = findColour (10000).interpolatedWith (findColour (10005), 0.66f);
        base = base.withBrightness (findColour (10021).getBrightness() >= 0.5f ? 1.0f : 0.05f);

        const auto* sheet = dynamic_cast<const StyleSheet*> (&getLookAndFeel());
        const auto contrast = sheet != nullptr ? sheet->contrast : 0.0f;
        const auto width = getWidth();
        // The strength grows with the width: 650 gives 0.25, and from 800 on the contrast decides,
        // with 1 giving 0.5. Below 500 it is 0, and just the faint stop halfway along the gradient
        // remains.
        const auto a = width >= 800 ? 0.25f * contrast + 0.25f : width >= 500 ? (float) (width - 500) * 0.5f / 300.0f
                                                                              : 0.0f;

        // The gradient is radial and clear at its centre. It rises to the full strength a at half
        // the small image's diagonal, so with no shift the corners are lit the most.
        const auto fillLight = [&] (juce::Image& image, juce::Point<float> gradientCentre)
        {
            juce::Graphics lg (image);
            juce::ColourGradient gradient (base.withAlpha (0.0f), gradientCentre, base.withAlpha (a).withRotatedHue (0.05f),
                                           radius + gradientCentre, true);
            gradient.addColour (0.5, base.withAlpha (0.025f));
            gradient.addColour (0.75, base.withAlpha (0.66f * a).withRotatedHue (0.05f));
            lg.setGradientFill (gradient);
            lg.fillAll();
        };

        // A move only shifts the light: it is drawn once with room around it for the shift,
        // and a move takes another window of it.
        const auto reach = (int) std::ceil (radius.getDistanceFromOrigin());
        // The key holds what the field's pixels depend on. The offset is not part of it, since a
        // move reuses the same field.
        const auto fieldKey = PixelLayer::keyOf ({ imageWidth, imageHeight, (juce::int64) base.getARGB(), juce::roundToInt (a * 1.0e6f),
                                                   juce::roundToInt (k * 100.0f) });
        if (! lightField.isValid() || fieldKey != lightFieldKey)
        {
            lightField = juce::Image (juce::Image::ARGB, imageWidth + 2 * reach, imageHeight + 2 * reach, true);
            fillLight (lightField, juce::Point<float> ((float) reach, (float) reach) + centre * k);
            lightFieldKey = fieldKey;
        }
        // Sliding the window against the offset moves the light along with it: an offset of 100 at
        // k 0.5 takes the origin from 231 to 181, so the gradient's centre appears 50 small pixels
        // further right.
        const auto origin = (juce::Point<float> ((float) reach, (float) reach) - offset * k).roundToInt();
        lightWindow = { origin.x, origin.y, imageWidth, imageHeight };
        lightImage = lightField;
        if (! lightField.getBounds().contains (lightWindow))
        {
            // Far from the display's centre the window leaves the field: drawn as it is.
            lightImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
            // Here the shift goes into the gradient's centre instead, and the window becomes the
            // whole image. lightField is kept for later positions that fit it again.
            fillLight (lightImage, (offset + centre) * k);
            lightWindow = lightImage.getBounds();
        }
        lightDirty = false;
    }

    // Made at the context's pixel size and blitted pixel for pixel: under the frame's scale an
    // image of the layout's own size would be resampled on every paint.
    const auto pixels = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    const auto resizedOverlay = overlayImage.getWidth() != juce::jmax (1, pixels.getWidth())
                                || overlayImage.getHeight() != juce::jmax (1, pixels.getHeight()) || overlayScale != scale;
    if (resizedOverlay)
    {
        overlayImage = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()), juce::jmax (1, pixels.getHeight()), true);
        overlayScale = scale;
        // The grain depends on the size alone: tiled once here, blended at each move.
        grainImage = {};
        // A missing noise image or a scale above 2.5 leaves grainImage invalid, and
        // composeOverlay() then draws the light alone.
        const auto& grain = sharedData->getGreyNoiseImage();
        if (grain.isValid() && scale <= 2.5f)
        {
            grainImage = juce::Image (juce::Image::ARGB, overlayImage.getWidth(), overlayImage.getHeight(), true);
            juce::Graphics gg (grainImage);
            // The grain keeps its size in the layout's units.
            if (scale != 1.0f)
                gg.addTransform (juce::AffineTransform::scale (scale));
            gg.setTiledImageFill (grain, 0, 0, scale >= 2.0f ? 0.002f : 0.004f);
            gg.fillAll();
        }
    }
    if (redraw || resizedOverlay)
    {
        // The light is a smooth gradient: the nearest pixel of the small image shows no step.
        composeOverlay (lightImage, lightWindow, grainImage, overlayImage);
    }
    return redraw || resizedOverlay;
}

// Paints in three steps: the stale parts of the surface are redrawn, surface and light are
// combined into frameImage, and that is blitted to the screen. The surface itself stays free of
// the light, so a move of the window costs a new blend but no drawing of the children.
void AP_Layout::paintFromSurface (juce::Graphics& g)
{
    pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto scale = pixelScale;
    const auto pixels = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    const auto width = juce::jmax (1, pixels.getWidth()), height = juce::jmax (1, pixels.getHeight());
    if (! surfaceImage.isValid() || surfaceImage.getWidth() != width || surfaceImage.getHeight() != height || surfaceScale != scale)
    {
        surfaceImage = juce::Image (juce::Image::ARGB, width, height, true);
        frameImage = juce::Image (juce::Image::ARGB, width, height, true);
        surfaceScale = scale;
        surfaceDirty = getLocalBounds();
    }

    // The invalidated parts in whole pixels of the surface, drawn again there alone. A child that
    // changes while it is drawn (one hiding its parts) asks again: that is drawn at once too.
    juce::RectangleList<int> stale;
    // There are two passes at most. What is invalidated during the second waits in surfaceDirty
    // for the next paint, so a child that asks again each time it is drawn cannot hold the loop.
    for (int pass = 0; pass < 2 && ! surfaceDirty.isEmpty(); ++pass)
    {
        juce::RectangleList<int> area;
        // The areas are rounded outwards: at a scale of 1.5 the span from 3 to 5 becomes 4.5 to
        // 7.5 and is taken as 4 to 8. Neighbours may overlap after that, so the list is
        // consolidated below.
        for (const auto& r : surfaceDirty)
            area.addWithoutMerging ((r.toFloat() * scale).getSmallestIntegerContainer().getIntersection (surfaceImage.getBounds()));
        area.consolidate();
        // The list is emptied before the drawing, so that a request a child makes while it draws
        // is kept for the second pass.
        surfaceDirty.clear();
        if (area.isEmpty())
            continue;
        // Without this, translucent parts would build up on what was drawn there before.
        for (const auto& r : area)
            surfaceImage.clear (r);
        juce::Graphics sg (surfaceImage);
        // The area is in surface pixels, so the clip has to be set before the scale is added.
        sg.reduceClipRegion (area);
        if (scale != 1.0f)
            sg.addTransform (juce::AffineTransform::scale (scale));
        const juce::ScopedValueSetter<bool> drawing (drawingSurface, true);
        // This runs paint(), the children and paintOverChildren() directly and not through the
        // Surface, so it does not end up in this method again.
        paintEntireComponent (sg, false);
        stale.add (area);
    }

    // The light over the surface, where either changed.
    if (updateOverlay (scale))
        stale = frameImage.getBounds();
    if (! stale.isEmpty())
    {
        const juce::Image::BitmapData from (surfaceImage, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData light (overlayImage, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (frameImage, juce::Image::BitmapData::writeOnly);
        const auto withLight = overlayImage.getBounds() == frameImage.getBounds() && light.pixelStride == 4;
        for (const auto& r : stale)
            for (int y = r.getY(); y < r.getBottom(); ++y)
            {
                auto* line = to.getPixelPointer (r.getX(), y);
                // The surface is copied over the old frame before the blend; blending onto the
                // frame as it stood would add the light once more at each paint. Four bytes make
                // one ARGB pixel.
                std::memcpy (line, from.getPixelPointer (r.getX(), y), (size_t) r.getWidth() * 4);
                if (withLight)
                    PixelLayer::blendRow (line, light.getPixelPointer (r.getX(), y), r.getWidth());
            }
    }

    g.setOpacity (1.0f);
    PixelLayer::blit (g, frameImage, {}, scale);
    if (barVisible && ! miniMode)
        drawSeparators (g);
}

void AP_Layout::drawSeparators (juce::Graphics& g)
{
    g.setColour (findColour (10002).withAlpha (0.15f));
    const auto separatorBetween = [&] (const juce::Component* left, const juce::Component* right)
    {
        if (left == nullptr || right == nullptr || ! left->isVisible() || ! right->isVisible())
            return;
        // Some of the buttons sit inside the groups, so bounds are converted from the parent's
        // coordinates. A right edge at 100 and a left edge at 104 put the line at 102.
        const auto l = getLocalArea (left->getParentComponent(), left->getBounds());
        const auto r = getLocalArea (right->getParentComponent(), right->getBounds());
        g.fillRect ((float) (l.getRight() + r.getX()) / 2.0f, 5.0f, 1.0f, barHeight - 10.0f);
    };

    separatorBetween (liveButton.get(), &automationToolsButton);

    const juce::Component* lastCentre = effectsRackButton.isVisible() ? &effectsRackButton : &automationToolsButton;
    for (auto* item : centreItems)
        if (item->isVisible())
            lastCentre = item;
    // isVisible() reports a button's own flag and stays true inside a hidden group, so the group
    // is asked, and a null drops the line.
    separatorBetween (lastCentre, presetGroup->isVisible() ? &previousButton : nullptr);
    separatorBetween (presetGroup->isVisible() ? &refreshButton : nullptr, rightGroup->isVisible() ? &favoritesButton : nullptr);
    if (rightGroup->isVisible())
        separatorBetween (&favoritesButton, metronome.isVisible() ? static_cast<juce::Component*> (&metronome) : &menuButton);
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    const auto live = isOn (liveButton->getOrCreateParameter());
    const auto on = isOn (enableButton->getOrCreateParameter());

    if (! on)
    {
        g.setColour (findColour (10034).withAlpha (0.33f));
        g.fillRect (getLocalBounds().withTrimmedTop (24));
    }

    juce::Colour glow;
    // Live wins over off: its colour is used while Live is on, and the enable button's when the
    // processor is merely off. When it is on without Live there is no glow.
    if (live)
        glow = liveButton->getOrCreateParameter()->getValueObject()->getColour();
    else if (! on)
        glow = enableButton->getOrCreateParameter()->getValueObject()->getColour();

    if (live || ! on)
    {
        const auto top = (float) liveButton->getBottom() + 1.0f;
        // The gradient spans from y 0 to the lower edge of the band. The ring around the buttons
        // is drawn with its upper part and the band with its lower end.
        juce::ColourGradient fill (glow.withAlpha (0.25f), 0.0f, 0.0f, glow.withAlpha (0.0f), 0.0f, top + 10.0f, false);
        fill.addColour (0.5, glow);
        fill.addColour (0.7, glow);
        g.setGradientFill (fill);
        g.fillRect (0.0f, top, (float) getWidth(), 10.0f);

        auto ring = enableButton->getBounds().toFloat();
        if (live)
            ring = ring.withRight ((float) liveButton->getRight());
        g.drawRoundedRectangle (ring.expanded (2.0f), 8.0f, 2.25f);
    }

    // Drawn into the surface, the light and the separators come over it at each paint.
    if (drawingSurface)
        return;
    drawLight (g);

    if (barVisible && ! miniMode)
        drawSeparators (g);
}

//==============================================================================
void AP_Layout::timerCallback()
{
    // Out of sight nothing is drawn: a move is seen when the window is back.
    if (! isWindowViewable (*this))
    {
        tooltips.drop();
        wasOutOfSight = true;
        // Returning before the position check leaves lastScreenX and lastScreenY as they were, so
        // a move made meanwhile is noticed on the first tick in sight.
        return;
    }
    // Back in sight, everything is drawn afresh: the kept surface would show stale whatever
    // changed meanwhile without asking for a repaint.
    if (std::exchange (wasOutOfSight, false))
        repaint();
    // 0 stands for on, 1 for off and 2 for Live, with the same precedence as in
    // paintOverChildren(). Polling notices a change whichever way it came.
    int state = 0;
    if (processor != nullptr)
    {
        if (processor->getLiveParam().getRealValue() == 1.0f)
            state = 2;
        else if (processor->getEnabledParam().getRealValue() == 0.0f)
            state = 1;
    }
    if (state != activityState)
    {
        activityState = state;
        repaint();
    }

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        const auto position = top->getScreenPosition();
        if (position.x != lastScreenX || position.y != lastScreenY)
        {
            lastScreenX = position.x;
            lastScreenY = position.y;
            lightDirty = true;
            // repaint() calls invalidateAll() before it returns, so the flag has to last just for
            // this call. The surface is kept and the light alone is made anew.
            const juce::ScopedValueSetter<bool> lightOnly (repaintingLightOnly, true);
            repaint();
        }
    }
}

void AP_Layout::buttonClicked (juce::Button* button)
{
    if (button == &menuButton)
    {
        // The menu stays open without blocking, and the layout may be gone by the time a choice
        // arrives.
        juce::Component::SafePointer<AP_Layout> self (this);
        buildMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                       [self] (int result)
                                       {
                                           if (self != nullptr)
                                               self->handleMenuResult (result);
                                       });
    }
    else if (button == &saveButton)
    {
        openPanel ("Save Preset", new PresetSavePanel (processor), processor);
        resized();
    }
    else if (button == &browseButton)
    {
        openPresetBrowser();
    }
    else if (button == &nextButton && processor != nullptr)
    {
        processor->loadNextPreset();
    }
    else if (button == &previousButton && processor != nullptr)
    {
        processor->loadPreviousPreset();
    }
    repaint();
}

void AP_Layout::openPresetBrowser()
{
    if (processor != nullptr)
        openPanel (processor->getName() + " Presets", new PresetBrowserLayout (processor), processor);
}

// The menu is built anew for each opening, so the items offered and the ticks match the state of
// that moment.
juce::PopupMenu AP_Layout::buildMainMenu()
{
    juce::PopupMenu menu;
    const auto c0 = findColour (10006);

    menu.addCustomItem (accountItem, menuItem (*this, 53, "My Account"), nullptr, "Account");
    if (processor != nullptr
        && AudioSettingsLayout::isOfferedFor (*processor))
        menu.addCustomItem (audioMidiItem, menuItem (*this, 89, "Audio & Midi"), nullptr, "Audio & Midi");
    menu.addCustomItem (colorsItem, menuItem (*this, 88, "Colors"), nullptr, "Colors");
    menu.addCustomItem (modsItem, menuItem (*this, 94, "Mix Mods"), nullptr, "Mods");
    if (processor != nullptr)
        menu.addCustomItem (browsePresetsItem, menuItem (*this, 79, "Browse Presets"), nullptr, "Browse Presets");
    if (effectsRackButton.isVisible())
        menu.addCustomItem (effectsRackItem, menuItem (*this, rackIcon, "Effects Rack"), nullptr, "Effects Rack");
    menu.addSeparator();
    menu.addColouredItem (aboutItem, "About Brasswick Software", c0);

    if (sharedData->isDeveloperAccount())
    {
        juce::PopupMenu admin;
        admin.addColouredItem (showDebugItem, "Show Debug", c0);
        admin.addColouredItem (refreshCurrentItem, "Refresh Current Preset", c0.withRotatedHue (0.02f));
        admin.addColouredItem (refreshAllItem, "Refresh All Presets", c0.withRotatedHue (0.04f));
        admin.addColouredItem (downloadAllItem, "Download All Pack Presets", c0.withRotatedHue (0.06f));
        admin.addColouredItem (exportCurrentItem, "Export Current", c0.withRotatedHue (0.08f));
        admin.addColouredItem (exportAllItem, "Export All Packs", c0.withRotatedHue (0.10f));
        admin.addColouredItem (noGraphPaintingItem, "No Graph Painting", juce::Colour (adminSwitchColour), true,
                               sharedData->noGraphPainting.load());
        admin.addColouredItem (noAudioProcessingItem, "No Audio Processing", juce::Colour (adminSwitchColour), true,
                               sharedData->noAudioProcessing.load());

        std::unique_ptr<juce::Drawable> icon;
        if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            icon = sheet->getIcon (85);
        menu.addSubMenu ("Admin", admin, true, std::move (icon), false);
    }
    return menu;
}

void AP_Layout::handleMenuResult (int result)
{
    switch (result)
    {
        case accountItem:
            openPanel ("My Account", new AccountUI (processor), processor);
            break;
        case audioMidiItem:
            if (processor != nullptr)
                AudioSettingsLayout::showFor (*processor);
            break;
        case colorsItem:
        {
            if (colorShifter != nullptr)
                delete colorShifter.getComponent();
            auto* shifter = new ColorShifter (findColour (10021));
            colorShifter = shifter;
            addAndMakeVisible (shifter);
            shifter->setBounds (getWidth() / 2 - colorShifterWidth / 2, 0, colorShifterWidth, colorShifterHeight);
            shifter->grabKeyboardFocus();
            break;
        }
        case modsItem:
            setAutomationToolsToggled (true);
            break;
        case effectsRackItem:
            setEffectsRackToggled (true);
            break;
        case browsePresetsItem:
            openPresetBrowser();
            break;
        case aboutItem:
            new AboutBox();
            break;
        case showDebugItem:
        {
            if (processor == nullptr)
                break;
            // Read first: the instrument's hook switches debug mode on itself.
            const auto wasOn = sharedData->showDebug.load();
            if (auto* panel = processor->createDebugPanel())
                openPanel ("DEBUG", panel, processor);
            // The opposite of the value read above is stored last, so the outcome is a plain
            // toggle whatever createDebugPanel() did to the flag.
            sharedData->showDebug.store (! wasOn);
            if (content != nullptr)
                content->resized();
            resized();
            break;
        }
        case refreshCurrentItem:
        case refreshAllItem:
        case downloadAllItem:
        case exportCurrentItem:
        case exportAllItem:
            // The distance from the first id is passed on, 0 for the current preset, so
            // renumbering these ids changes what rescanContent() is told.
            if (processor != nullptr)
                processor->rescanContent (result - refreshCurrentItem);
            break;
        case noGraphPaintingItem:
            sharedData->noGraphPainting.store (! sharedData->noGraphPainting.load());
            break;
        case noAudioProcessingItem:
            sharedData->noAudioProcessing.store (! sharedData->noAudioProcessing.load());
            break;
        // A menu closed without a choice returns 0 and ends here.
        default:
            break;
    }
}

//==============================================================================
bool AP_Layout::keyPressed (const juce::KeyPress& key)
{
    return content != nullptr && content->keyPressed (key);
}

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    // While a text field has the focus its keys are typing, and neither the parameters nor the
    // panel are told of them.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // The event does not say which key moved, so each mapped key that is up now is reported as
    // released. A parameter can be told this again for a key that was up already.
    if (processor != nullptr)
        for (int i = 0; i < processor->getNumParams(); ++i)
            if (auto* p = processor->getParamIfExists (i))
                if (const auto key = p->getMappedKey(); key.isValid() && ! key.isCurrentlyDown())
                    p->handleKey (key, false);

    return content != nullptr && content->keyStateChanged (isKeyDown);
}
