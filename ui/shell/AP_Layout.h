#pragma once

#include "parameters/PacedTimer.h"
#include "ui/modulation/ModRow.h"
#include "ui/shell/BarStandIns.h"
#include "ui/shell/MetronomeWidget.h"
#include "ui/shell/NotificationScreen.h"
#include "ui/shell/PresetQuickLaunch.h"
#include "ui/shell/RackList.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/HoverTooltips.h"
#include "ui/widgets/PresetsComboBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ColorShifter;

/** The editor frame's one child: the processor's panel under a 28 px bar with the enable and
    "Live" buttons, the "Automation Tools" toggle, the preset group, centre items the processor
    adds, the favourites and menu buttons and the metronome; on demand the quick-launch row
    above the panel, the modulator row and the effects rack below it. Paints the bar, the dimming and glow of a
    switched-off or live processor, a light that follows the window and a grain. Message
    thread only. */
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener,
                  public PacedTimer
{
public:
    enum MenuIds
    {
        accountItem = 1,
        audioMidiItem,
        colorsItem,
        modsItem,
        aboutItem,
        showDebugItem,
        refreshCurrentItem,
        refreshAllItem,
        downloadAllItem,
        exportCurrentItem,
        exportAllItem,
        noGraphPaintingItem,
        noAudioProcessingItem,
        effectsRackItem,
        browsePresetsItem
    };

    static constexpr int timerMs = 100;
    static constexpr int modRowHeight = 150;
    static constexpr int rackHeight = 220;
    static constexpr int minimumNaturalWidth = 300;
    static constexpr int minimumNaturalHeight = 200;
    static constexpr int colorShifterWidth = 210;
    static constexpr int colorShifterHeight = 280;

    AP_Layout (juce::Component* content, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    void setAutomationToolsToggled (bool on);
    void setAutomationToolsVisible (bool visible);
    /** Shows or hides the effects rack under the content (and the modulator row). */
    void setEffectsRackToggled (bool on);
    /** Adds a component to the bar's centre list and as a child (shown or not as it is). */
    void addCentreItem (juce::Component* item);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox*) override { }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }
    void childBoundsChanged (juce::Component* child) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    /** The main menu as it is offered now. */
    juce::PopupMenu buildMainMenu();
    /** What a main-menu choice does; 0 (dismissed) and unknown ids do nothing. */
    void handleMenuResult (int result);
    /** The store's browser of the processor's presets and packs, in an overlay. */
    void openPresetBrowser();

    juce::Component* getContent() const noexcept { return content.get(); }
    InternalPlugin* getProcessor() const noexcept { return processor; }
    ColorShifter* getColorShifter() const noexcept;
    int getActivityState() const noexcept { return activityState; }
    bool isLightDirty() const noexcept { return lightDirty; }
    const juce::Image& getLightImage() const noexcept { return lightImage; }
    /** Marks the light reflection for redrawing at the next paint. */
    void invalidateLight() noexcept { lightDirty = true; }
    /** The bar, the panel and every child as last drawn into the frame's pixels (invalid
        before the layout is first painted inside its frame). */
    const juce::Image& getSurfaceImage() const noexcept { return surfaceImage; }

    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<NotificationScreen> notificationScreen;
    MetronomeWidget metronome;
    std::unique_ptr<BW_Button> enableButton, liveButton;
    std::unique_ptr<ModRow> modRow;
    BW_DrawableButton automationToolsButton { "Automation Tools", juce::DrawableButton::ImageFitted };
    BW_DrawableButton effectsRackButton { "Effects Rack", juce::DrawableButton::ImageFitted };
    std::unique_ptr<RackList> rackList;
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    BW_DrawableButton favoritesButton { "favorites", juce::DrawableButton::ImageFitted };
    float barHeight = 28.0f;
    juce::Array<juce::Component*> centreItems;
    juce::Array<juce::Rectangle<int>> centreRects;
    InternalPlugin* processor;
    bool barVisible = true;
    std::unique_ptr<PresetsComboBox> presetBox;
    juce::TextButton nextButton { ">" }, previousButton { "<" };
    BW_DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    BW_DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    BW_DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    BW_DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::Component> presetGroup, rightGroup;
    juce::TextButton debugButton { "DEBUG" };
    float naturalWidth = 0.0f, naturalHeight = 0.0f;
    HoverTooltips tooltips { *this, 700 };
    bool miniMode = false;

private:
    class Surface;

    void layOutBarRow();
    /** The light reflection and the grain over everything. */
    void drawLight (juce::Graphics& g);
    /** Brings the light and grain image up to date for a context of the given pixel scale;
        true when it changed. */
    bool updateOverlay (float scale);
    /** Drawn inside the frame: the parts invalidated since the last paint are drawn again into
        the kept surface, the light and grain laid over it, and the whole blitted. */
    void paintFromSurface (juce::Graphics& g);
    void drawSeparators (juce::Graphics& g);

    int activityState = 0;
    juce::Image lightImage, overlayImage, grainImage, lightField;
    juce::Rectangle<int> lightWindow;
    juce::int64 lightFieldKey = 0;
    float overlayScale = 0.0f;
    bool lightDirty = true;
    int lastScreenX = 0, lastScreenY = 0;
    float pixelScale = 1.0f;
    // What the layout and its children drew, and that with the light over it, in the frame's
    // pixels; the parts a repaint named are drawn again at the next paint.
    juce::Image surfaceImage, frameImage;
    juce::RectangleList<int> surfaceDirty;
    float surfaceScale = 0.0f;
    bool drawingSurface = false, repaintingLightOnly = false, wasOutOfSight = false;
    // The theme editor deletes itself when it loses the focus; the bar deletes it only if not.
    juce::Component::SafePointer<juce::Component> colorShifter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
