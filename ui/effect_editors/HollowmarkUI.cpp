/*
 * Builds a panel over a picture of a space and keeps that picture in step with the loaded impulse
 * response. Change messages from the processor lead to updateSpaceImage, which asks the web
 * service and falls back on a cached file or no picture. A click on either toggle button just
 * calls resized, which reads both toggles and sets positions and visibility. File choosers answer
 * later, through a pointer that turns null with the panel. The processor's feedback flag drives
 * both the alert, which polls it by timer, and the volume note drawn over the children.
 */
#include "ui/effect_editors/HollowmarkUI.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "effects/time/HollowmarkProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/ShowingTimer.h"

namespace hollowmark_view
{
const juce::Colour warning (0xffff8c00);
const juce::Colour lowered (0xffffa500);
// Matched as parts of the extension, so they carry no dot; "aif" already covers ".aiff".
const juce::StringArray impulseExtensions { "wav", "aif", "mp3", "aiff" };
const juce::StringArray imageExtensions { "png", "jpg", "jpeg" };
// Appended to a file stem in this order, so they carry the dot; .jpg and .JPG differ on a
// case-sensitive file system.
const juce::StringArray cachedImageExtensions { ".png", ".jpeg", ".jpg", ".JPG" };
constexpr int outParam = 7;

// The extension text from the last dot, tested as it is written (case-sensitive).
bool extensionHasOneOf (const juce::File& file, const juce::StringArray& wanted)
{
    const auto extension = file.getFileExtension();
    // A part match is enough; a file without an extension gives empty text, which matches nothing
    // in the lists.
    for (const auto& w : wanted)
        if (extension.contains (w))
            return true;
    return false;
}

// Registers the panel as listener, so a button set up here must also be in the destructor's list.
void setUpButton (HollowmarkUI& panel, BW_DrawableButton& button, int icon, const juce::String& tooltip)
{
    panel.addAndMakeVisible (button);
    button.addListener (&panel);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button.setIcons (icon, -1, -1, -1, icon, -1, -1, -1);
    button.setTooltip (tooltip);
}
} // namespace hollowmark_view

//==============================================================================
HollowmarkUI::ParamPanel::ParamPanel (HollowmarkProcessor& p)
    : processor (&p)
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    for (auto* slider : sliders)
        slider->forceRotary = true;
}

void HollowmarkUI::ParamPanel::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto base = findColour (GraphColourIds::base);
    const auto h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (base.withAlpha (0.9f), 0.0f, 0.0f, base, 0.0f, h, false));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, h - 2.0f, 4.0f);
    juce::Rectangle<float> area;
    drawLightEdge (g, *this, area, 4.0f, 1.0f, false);
}

void HollowmarkUI::ParamPanel::resized()
{
    const int n = sliders.size();
    const int w = getWidth(), h = getHeight();
    // Fewer than five sliders cannot fill three rows and a square with the last one left out, and
    // n - 2 is a divisor below.
    if (n - 1 <= 3)
        return;
    // With eight sliders and a height of 423, b is 69: the rows start at 0, 69 and 138 and are 65
    // high, which leaves 4 pixels between them.
    const int b = (h - 8) / (n - 2);
    for (int k = 0; k < 3; ++k)
        sliders[k]->setBounds (4, k * b, w - 8, b - 4);
    const int y0 = sliders[2]->getBottom() + 4;
    // In the same example y0 is 207 and e is 52, so the squares end at 415. The divisor 4 is the
    // number of squares that eight sliders give, indices 3 to 6; the last slider gets no place
    // here.
    const int e = (h - y0 - 8) / 4;
    for (int i = 3; i <= n - 2; ++i)
        sliders[i]->setBounds ((w - e) / 2, y0 + (i - 3) * e, e, e);
    EffectPanelParts::hideUnplaced (sliders);
}

//==============================================================================
HollowmarkUI::FeedbackAlert::FeedbackAlert (HollowmarkProcessor& p)
    : processor (&p)
{
}

HollowmarkUI::FeedbackAlert::~FeedbackAlert()
{
    stopTimer();
}

// Asks about the parent, because the alert itself is hidden until feedback is detected and by its
// own state could never start the check.
void HollowmarkUI::FeedbackAlert::updateTimer()
{
    auto* holder = getParentComponent();
    if (holder != nullptr && isOnScreen (*holder))
    {
        // Starting a running timer would begin its interval again, and timerCallback comes through
        // here on each tick.
        if (! isTimerRunning())
            startTimer (timerMs);
    }
    else
    {
        stopTimer();
    }
}

void HollowmarkUI::FeedbackAlert::timerCallback()
{
    // Hiding an ancestor does not call the panel's visibilityChanged, so each tick looks again and
    // stops the timer once the panel is off screen.
    updateTimer();
    const bool detected = processor->isFeedbackDetected();
    if (! isVisible() && detected)
    {
        setVisible (true);
        // Goes above children that resized has raised, without taking the keyboard focus.
        toFront (false);
        repaint();
    }
    else if (isVisible() && ! detected)
    {
        // Cleared elsewhere: an empty alert would still take the panel's clicks.
        setVisible (false);
    }
}

void HollowmarkUI::FeedbackAlert::paint (juce::Graphics& g)
{
    // The flag can clear between two ticks; until the next one hides the alert, it paints nothing.
    if (! processor->isFeedbackDetected())
        return;
    g.setColour (findColour (GraphColourIds::base).withAlpha (0.7f));
    g.fillAll();
    g.setColour (hollowmark_view::warning);
    g.setFont (juce::Font (22.0f));
    g.drawText ("-= Feedback Detected =-", getLocalBounds(), juce::Justification::centred, false);
}

void HollowmarkUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // The flag has to be cleared as well: if it stayed set, the next tick would bring the alert
    // back.
    processor->setFeedbackDetected (false);
    setVisible (false);
}

//==============================================================================
HollowmarkUI::HollowmarkUI (HollowmarkProcessor& p)
    : processor (&p)
    , loadButton ("load", juce::DrawableButton::ImageFitted)
    , imageButton ("art", juce::DrawableButton::ImageFitted)
    , levelMeter (&p.getOutNode(), "Volume")
    , controlsButton ("controls", juce::DrawableButton::ImageFitted)
    , browserButton ("controls", juce::DrawableButton::ImageFitted)
    , browser (&p)
    , feedbackAlert (p)
    , paramPanel (p)
{
    using namespace hollowmark_view;
    // Read once, so a later change of account neither adds nor removes the two tool views of this
    // panel.
    administrator = sharedData->isDeveloperAccount();
    if (administrator)
    {
        // The unique_ptr takes ownership of what is created. Either view may be null, which the
        // loop and resized allow for; they are added hidden, and resized decides whether they
        // show.
        transferView.reset (p.getPush().createTransferCurve());
        impulseEditor.reset (p.getPlayer().createPanel());
        for (auto* view : { transferView.get(), impulseEditor.get() })
            if (view != nullptr)
                addChildComponent (view);
    }

    addAndMakeVisible (levelMeter);
    levelMeter.setParameter (p.getParamIfExists (outParam), true);
    if (auto* slider = levelMeter.getSlider(); slider != nullptr && slider->getName() != "V")
    {
        slider->setName ("V");
        slider->refreshNameLabel();
    }
    levelMeter.setLayoutMode (1);

    addAndMakeVisible (paramPanel);
    paramPanel.setAlpha (0.85f);
    addAndMakeVisible (imageBox);
    imageBox.vignette = true;
    addAndMakeVisible (browser);
    browser.setAlpha (0.9f);

    setUpButton (*this, loadButton, 64, "Load IR\nLoad your own impulse responses!");
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    setUpButton (*this, imageButton, 80, "Image\nAdd an image of the space");
    imageButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff008000));
    setUpButton (*this, controlsButton, 85, "Show Controls");
    // JUCE changes the toggle state before it reports the click, so the resized call in
    // buttonClicked reads the new state.
    controlsButton.setClickingTogglesState (true);
    setUpButton (*this, browserButton, 78, "Show Browser");
    browserButton.setClickingTogglesState (true);

    addChildComponent (feedbackAlert);
    updateSpaceImage();
    // Runs resized, which places the children, so it comes after they are set up.
    setSize (defaultWidth, defaultHeight);
    p.addChangeListener (this);
}

HollowmarkUI::~HollowmarkUI()
{
    // The processor must not go on calling a destroyed listener.
    processor->removeChangeListener (this);
    for (auto* button : { &loadButton, &imageButton, &controlsButton, &browserButton })
        button->removeListener (this);
    // The meter holds a plain pointer to glow, and glow is declared after the meter, so it is
    // destroyed first.
    levelMeter.setComponentEffect (nullptr);
    fileChooser.reset();
}

void HollowmarkUI::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
        openImpulseChooser();
    else if (button == &imageButton)
        openImageChooser();
    else if (button == &controlsButton || button == &browserButton)
        resized();
}

void HollowmarkUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateSpaceImage();
}

//==============================================================================
void HollowmarkUI::openImpulseChooser()
{
    // launchAsync returns at once, so the chooser has to live in a member until the user answers;
    // opening another replaces it.
    fileChooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.wav;*.aif;*.aiff;*.mp3", true);
    // The panel may be deleted while the dialog is open; this pointer is then null and the answer
    // is dropped.
    juce::Component::SafePointer<HollowmarkUI> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  if (self != nullptr)
                                      self->impulseChosen (chooser.getResult());
                              });
}

void HollowmarkUI::openImageChooser()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Load Image", juce::File(), "*.png;*.jpeg;*.jpg", true);
    juce::Component::SafePointer<HollowmarkUI> self (this);
    // Cancelling still runs the callback, with an empty File, which imageChosen turns away.
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  if (self != nullptr)
                                      self->imageChosen (chooser.getResult());
                              });
}

void HollowmarkUI::impulseChosen (const juce::File& file)
{
    // A folder can come back from the chooser too, and may well be called "x.wav".
    if (file == juce::File() || ! file.existsAsFile() || ! hollowmark_view::extensionHasOneOf (file, hollowmark_view::impulseExtensions))
        return;

    processor->setImpulseFile (file.getFullPathName());
    clearSpaceImage();
    // Comes before the properties below are written, so that it cannot undo them.
    processor->clearPreset();

    auto meta = processor->getPresetMeta();
    const auto name = file.getFileNameWithoutExtension();
    meta.setProperty ("product_name", processor->getName(), nullptr);
    meta.setProperty ("product_version", processor->getVersionNumber(), nullptr);
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("preset_name", name, nullptr);
    // imageChosen sends a thumbnail only when an id is present; removing it keeps the next picture
    // from going to the entry of the preset loaded before.
    meta.removeProperty ("id", nullptr);

    if (sharedData->isDeveloperAccount())
    {
        // The file the save wrote, not a search by a name made from the chosen file.
        const auto saved = processor->savePresetFile();
        if (saved.existsAsFile())
            processor->getWebClient().uploadPreset (processor->getPresetMeta(), saved, false);
    }
}

void HollowmarkUI::imageChosen (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || ! hollowmark_view::extensionHasOneOf (file, hollowmark_view::imageExtensions))
        return;
    imageBox.setImageUrl (file.getFullPathName());
    const int id = processor->getAssetId();
    // The tree must carry an id and the processor an asset, -1 standing for none; otherwise the
    // picture is just shown in the panel.
    if (processor->getPresetMeta().hasProperty ("id") && id != -1)
        webClient.setClipThumbnail (id, file, false);
}

bool HollowmarkUI::isPlainFileName (const juce::String& name)
{
    // Both kinds of separator are refused on each platform: "hall.jpg" passes, "../hall.jpg" and
    // "a\hall.jpg" do not.
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\");
}

juce::File HollowmarkUI::findCachedImage (const juce::String& presetName)
{
    // The spaces go before the check, since removing them can produce a refused name: ". ." turns
    // into "..". "Large Hall" is looked up as LargeHall.png, then with .jpeg, .jpg and .JPG.
    const auto stem = presetName.removeCharacters (" ");
    if (! isPlainFileName (stem))
        return {};
    const auto folder = SharedConstants::mediaCacheFolder().getChildFile ("30").getChildFile ("Hollowmark");
    for (const auto& extension : hollowmark_view::cachedImageExtensions)
        if (const auto candidate = folder.getChildFile (stem + extension); candidate.existsAsFile())
            return candidate;
    return {};
}

void HollowmarkUI::clearSpaceImage()
{
    // A picture from a file leaves the address empty, where setting an empty one does nothing.
    imageBox.setImageUrl ({});
    if (imageBox.picture.isValid())
        imageBox.setImageFromFile ({});
}

void HollowmarkUI::updateSpaceImage()
{
    if (! isReadyToPaint())
        return;
    const int id = processor->getAssetId();
    if (id == -1)
    {
        clearSpaceImage();
        return;
    }

    // The answer is taken at the next refresh when it has not arrived yet.
    webClient.requestAudioInfo (id, false, true);
    const auto answer = webClient.getResponseFor (API_Adaptor::serviceUrl ("clip/get_audio_info/")).tree;
    auto meta = processor->getPresetMeta();
    // As long as no answer holds a link, the lookup goes on to the cached picture at the end.
    if (answer.hasProperty ("thumb_link"))
    {
        const auto link = answer.getProperty ("thumb_link").toString();
        // The last part of the link becomes a file name in the downloads folder, so it must stay a
        // single name inside it.
        const auto name = juce::URL (link).getFileName();
        if (! isPlainFileName (name))
        {
            clearSpaceImage();
            return;
        }
        const auto local = SharedConstants::userDownloadsFolder().getChildFile (name);
        if (local.existsAsFile())
        {
            imageBox.setImageFromFile (local);
            meta.setProperty ("thumb_fileName", local.getFileName(), nullptr);
        }
        else
        {
            imageBox.setImageUrl (link);
        }
        return;
    }

    const auto cached = findCachedImage (meta.getProperty ("preset_name").toString());
    if (cached.existsAsFile())
        imageBox.setImageFromFile (cached);
    else
        clearSpaceImage();
}

//==============================================================================
void HollowmarkUI::resized()
{
    const int w = getWidth(), h = getHeight();
    imageBox.setBounds (0, 0, w, h);
    imageBox.toBack();
    imageBox.setOpaque (true);

    controlsButton.setBounds (4, 4, 25, 25);
    const bool controls = controlsButton.getToggleState();
    paramPanel.setVisible (controls);
    levelMeter.setVisible (controls);
    const int y = controlsButton.getBottom() + 4;
    // A default panel of 920 by 460 gives a knob column of 115 by 423.
    paramPanel.setBounds (4, y, w / 8, h - y - 4);

    browserButton.setBounds (w - 24, 4, 20, 20);
    browserButton.setAlwaysOnTop (true);
    const int by = browserButton.getBottom() + 4;
    // At a width of 920 the browser starts at 644 and is 276 wide. The load button is placed from
    // these bounds, so they are set first.
    browser.setBounds ((int) (0.7 * w), by, (int) (0.3 * w), h - by - 4);
    loadButton.setBounds (browser.getX(), browser.getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);
    const bool browsing = browserButton.getToggleState();
    browser.setVisible (browsing);
    loadButton.setVisible (browsing);

    // The account was read at construction, but the debug switch is read on each layout, so
    // changing it takes effect at the next resized.
    const bool tools = administrator && sharedData->showDebug.load();
    imageButton.setBounds (w / 2 - 140, h - 34, 30, 30);
    imageButton.setVisible (tools);
    if (tools)
        imageButton.toFront (false);
    if (transferView != nullptr)
    {
        transferView->setBounds (100, h - 100, 100, 100);
        transferView->setVisible (tools);
    }
    if (impulseEditor != nullptr)
    {
        impulseEditor->setBounds (300, 50, 300, 300);
        impulseEditor->setVisible (tools);
    }

    feedbackAlert.setBounds (0, 0, w, h);
    // Placed even while hidden: paintOverChildren may show the meter with the controls off and
    // puts its text beside these bounds. At 920 by 460 they are x 123, y 306, 25 wide and 149
    // high.
    levelMeter.setBounds (paramPanel.getRight() + 4, 2 * h / 3, 25, h / 3 - 4);
    levelMeter.toFront (false);
}

void HollowmarkUI::paint (juce::Graphics& g)
{
    g.setColour (findColour (GraphColourIds::base).withAlpha (0.5f));
    g.fillRect (0, 0, 70, getHeight());
}

void HollowmarkUI::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto path = processor->getPlayer().getSavedPath();
    // An empty path is not reported. The absolute test comes first because juce::File expects an
    // absolute path; a relative one counts as not loaded.
    if (path.isNotEmpty() && ! (juce::File::isAbsolutePath (path) && juce::File (path).exists()))
    {
        clearSpaceImage();
        const juce::Rectangle<int> box (w / 2 - 200, h / 2 - 20, 400, 40);
        g.setColour (findColour (GraphColourIds::base).withAlpha (0.7f));
        g.fillRect (box);
        g.setColour (hollowmark_view::warning);
        g.setFont (juce::Font (22.0f));
        g.drawText ("-= Not Loaded =-", box, juce::Justification::centred, false);
    }

    if (processor->isFeedbackDetected())
    {
        glow.setGlowProperties (3.0f, hollowmark_view::lowered);
        if (levelMeter.getComponentEffect() != &glow)
            levelMeter.setComponentEffect (&glow);
        // Shows the meter even with the controls toggled off; after the flag clears it stays until
        // the next resized applies the toggle again.
        levelMeter.setVisible (true);
        g.setColour (hollowmark_view::lowered);
        g.setFont (juce::Font (15.0f));
        g.drawText ("Volume lowered", juce::Rectangle<int> (levelMeter.getRight() + 4, levelMeter.getBottom() - 20, 100, 20),
                    juce::Justification::centredLeft, false);
    }
    else if (levelMeter.getComponentEffect() != nullptr)
    {
        levelMeter.setComponentEffect (nullptr);
    }
}
