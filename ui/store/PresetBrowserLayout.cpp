/*
 * Puts a content browser above a one-line box that describes the focused result and can load it.
 * Focusing a valid item fills and shows the box, and the layout then makes room for it. The box's
 * button acts by the kind of the browser's current query: it loads a preset by name, or a clip
 * from a local file, and asks the browser to download a clip that is not there yet. After a load
 * is started from the box, the window content hides itself.
 */
#include "ui/store/PresetBrowserLayout.h"

#include "core/processor/InternalPlugin.h"
#include "online/API_Adaptor.h"

namespace presetbrowserlayout
{
// The first key that exists wins, even if its text is empty: with an empty "title" and a "name" of
// "Bass" the result is empty.
juce::String firstPresent (const juce::ValueTree& tree, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (tree.hasProperty (key))
            return tree.getProperty (key).toString();
    return {};
}

// Skips empty values as well as missing ones, since a missing property reads as empty text. Used
// where the name is needed to load something.
juce::String firstNonEmpty (const juce::ValueTree& tree, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (const auto text = tree.getProperty (key).toString(); text.isNotEmpty())
            return text;
    return {};
}
} // namespace presetbrowserlayout

using namespace presetbrowserlayout;

PropertiesBox::PropertiesBox()
{
    addChildComponent (loadButton);
    loadButton.addListener (this);
}

PropertiesBox::~PropertiesBox()
{
    loadButton.removeListener (this);
}

void PropertiesBox::setItem (const juce::ValueTree& tree)
{
    item = tree;
    // The button shows for items that carry a preset name or a title, or are of type "preset"; for
    // other items the box only describes.
    loadButton.setVisible (item.isValid()
                           && (item.hasProperty ("preset_name") || item.hasProperty ("presetName") || item.hasProperty ("title")
                               || item.hasType ("preset")));
    resized();
    repaint();
}

juce::String PropertiesBox::describe() const
{
    if (item.getNumProperties() == 0)
        return {};
    auto line = firstPresent (item, { "preset_name", "presetName", "title", "name", "pack_name" });
    auto pack = item.getProperty ("pack").toString();
    // The parent's name stands in only when the item has no "pack" property at all; an empty
    // "pack" leaves the pack part out.
    if (! item.hasProperty ("pack") && item.getParent().isValid())
        pack = item.getParent().getProperty ("name").toString();
    const auto by = firstPresent (item, { "producer", "artist", "user" });
    if (pack.isNotEmpty())
        line << "     Pack: " << pack;
    if (by.isNotEmpty())
        line << "     By: " << by;
    return line;
}

void PropertiesBox::resized()
{
    loadButton.setBounds (getWidth() - 110, 5, 100, getHeight() - 10);
}

void PropertiesBox::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    g.fillAll (findColour (10000).brighter (0.04f));
    g.setColour (findColour (10006).withAlpha (0.2f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    if (item.getNumProperties() == 0)
        return;
    g.setColour (findColour (10006));
    g.setFont (juce::Font (12.0f).withExtraKerningFactor (0.075f));
    // With the button shown, the text ends at width - 115, which leaves 5 pixels before the button
    // at width - 110.
    g.drawText (describe(), 15, 0, getWidth() - (loadButton.isVisible() ? 130 : 30), getHeight(), juce::Justification::centredLeft, true);
}

void PropertiesBox::buttonClicked (juce::Button* button)
{
    if (button != &loadButton || processor == nullptr || browser == nullptr)
        return;
    // Null when the box sits in some other parent; loading still works then, and nothing is
    // hidden.
    auto* panel = findParentComponentOfClass<PresetBrowserLayout>();
    const int kind = browser->getClient()->query.kind;
    if (kind == 2)
    {
        // Without a usable name nothing is loaded and the panel stays open.
        const auto name = firstNonEmpty (item, { "preset_name", "presetName", "name" });
        if (name.isEmpty())
            return;
        processor->loadPresetFile (name, false);
        if (panel != nullptr)
            panel->setVisible (false);
    }
    else if (kind == 0 && (item.hasProperty ("download_link") || item.hasProperty ("preview_link")))
    {
        // An owned clip uses its full download, any other its preview. The link is empty when the
        // item lacks the property chosen here, and then only a file found in the library can help.
        const auto link = item.getProperty ((bool) item.getProperty ("owned", false) ? "download_link" : "preview_link").toString();
        // Looks in the library first, then at the local file that belongs to the link, and
        // downloads only when neither exists. The panel stays open during a download.
        auto file = sharedData->getLibraryManager().findClipFile (item);
        if (! file.existsAsFile())
            file = API_Adaptor::urlToLocalFile (link, false);
        if (file.existsAsFile())
        {
            processor->loadAudioFile (file.getFullPathName());
            if (panel != nullptr)
                panel->setVisible (false);
        }
        else if (link.isNotEmpty())
        {
            // Through the browser, so the finished file is handed to this processor.
            browser->downloadToCache (juce::URL (link));
        }
    }
}

//==============================================================================
PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* processorToUse)
    : processor (processorToUse)
    , browser (processorToUse)
{
    addAndMakeVisible (browser);
    propertiesBox.processor = processor;
    // The box keeps a plain pointer to its sibling. It is declared after the browser and so
    // destroyed before it, an order that must stay.
    propertiesBox.browser = &browser;
    addChildComponent (propertiesBox);
    setVisible (true);
    // Without a display there is no screen to centre on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize (defaultWidth, defaultHeight);
    else
        setSize (defaultWidth, defaultHeight);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (true);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    removeChildComponent (&propertiesBox);
}

void PresetBrowserLayout::setFocusedItem (const juce::ValueTree& tree)
{
    if (tree.isValid())
    {
        propertiesBox.setItem (tree);
        propertiesBox.setVisible (true);
    }
    else
    {
        // The box keeps its last item while hidden; only a valid item replaces it.
        propertiesBox.setVisible (false);
    }
    // Showing or hiding a child does not lay out its parent, so this call gives the space to the
    // box or back to the browser.
    resized();
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10000));
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth() - 20;
    // At 550 by 600 the browser is 540 high with the box at y 550; with the box hidden the browser
    // is 580 high.
    if (propertiesBox.isVisible())
    {
        browser.setBounds (10, 10, w, getHeight() - 60);
        propertiesBox.setBounds (10, getHeight() - 50, w, 40);
    }
    else
    {
        browser.setBounds (10, 10, w, getHeight() - 20);
        propertiesBox.setBounds (10, getHeight(), w, 0);
    }
}
