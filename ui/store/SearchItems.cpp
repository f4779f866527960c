/*
 * Draws and runs the single pack tiles and the single preset or clip rows of the result area. A
 * tile's refresh gathers what its painting needs (artwork from the cache, the service or a local
 * pack folder, and whether the pack is installed), and a timer repeats it while a download or
 * artwork is pending. A row paints from a kept picture that is redrawn only when something visible
 * in it changes. Rows also start previews and drags, while tiles start and stop pack downloads.
 * Library trees are read under the library's lock.
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"
#include "online/WebCacheFiles.h"
#include "ui/store/SearchCols.h"
#include "ui/store/SearchLayout.h"
#include "ui/widgets/ImageDecoding.h"
#include "ui/widgets/StyleSheet.h"

namespace searchitems
{
// How often a tile looks again while it waits for artwork.
constexpr int refreshMs = 500;
// After a click on the download button the tile looks again sooner, so that the new state and the
// progress show quickly.
constexpr int afterClickMs = 100;
const char* const previewExtensions[] = { ".wav", ".aif", ".aiff", ".flac", ".mp3" };

// True only for a file that exists on disk and has one of the extensions above; a path left behind
// by a deleted file fails the first test.
bool isPreviewFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    for (const auto* extension : previewExtensions)
        if (file.getFileExtension() == extension)
            return true;
    return false;
}

// The extra spacing is a share of the font height: 0.9 px at 12. layOutTags() measures with the
// same font that drawRow() paints tags with, so changing one without the other would misfit the
// badges.
juce::Font kerned (float height, int style = juce::Font::plain)
{
    return juce::Font (height, style).withExtraKerningFactor (0.075f);
}

// Marks the cache: refreshNow() deletes or downloads artwork only for files below this folder.
juce::File downloadsFolder()
{
    return SharedConstants::userDataRoot().getChildFile ("Downloads");
}

// Draws nothing when the look-and-feel is not a StyleSheet or has no icon at this index. Icons are
// shrunk to fit but never enlarged.
void drawIcon (juce::Graphics& g, juce::Component& c, int index, juce::Rectangle<float> area, float opacity)
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&c.getLookAndFeel()))
        if (auto icon = sheet->getIcon (index))
            icon->drawWithin (g, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, opacity);
}

// The two outlines use the same colours in opposite order, which gives a bevelled rim. The
// gradient points are computed from the size alone, so they fit a rectangle placed at the origin,
// as mouseDrag() passes it. Sizes are held at zero or above for very small rectangles.
void drawShadedPanel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    g.setColour (c);
    g.fillRoundedRectangle (r.getX() + 1, r.getY() + 1, juce::jmax (0.0f, r.getWidth() - 2), juce::jmax (0.0f, r.getHeight() - 2), 4.0f);
    const auto c1 = c.withMultipliedBrightness (1.35f).withRotatedHue (r.getX() / 15000.0f);
    const auto c2 = c.withMultipliedBrightness (0.75f).withRotatedHue (r.getRight() / 15000.0f);
    const auto w = r.getWidth(), h = r.getHeight();
    g.setGradientFill ({ c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true });
    g.drawRoundedRectangle (r.getX() + 1.5f, r.getY() + 1.5f, juce::jmax (0.0f, w - 3), juce::jmax (0.0f, h - 3), 4.0f, 1.5f);
    g.setGradientFill ({ c2, 0.2f * w, 0.2f * h, c1, 0.9f * w, 0.9f * h, true });
    g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), 4.0f, 1.5f);
}
} // namespace searchitems

using namespace searchitems;
using StoreTile = SearchCols::PackColumn::PackItem;
using StoreRow = SearchCols::PresetColumn::PresetItem;

//==============================================================================
StoreTile::PackItem (const juce::ValueTree& packToShow)
    : pack (packToShow)
{
    viewButton.setTooltip ("Explore");
    viewButton.setIcons (41, -1, -1, -1, 42, -1, -1, -1);
    viewButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgoldenrod);
    viewButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
    viewButton.setColour (10020, juce::Colours::gold);
    downloadButton.setTooltip ("Download");
    downloadButton.setIcons (19, -1, -1, -1, 14, -1, -1, -1);
    addAndMakeVisible (viewButton);
    addAndMakeVisible (downloadButton);

    viewButton.onClick = [this]
    { explore(); };
    // One button does both jobs: it stops while this pack is downloading and installs otherwise.
    downloadButton.onClick = [this]
    {
        auto& library = sharedData->getLibraryManager();
        if (downloading())
            library.stopPackDownload();
        else
            library.installPack (productName(), pack.getProperty ("id", -1), getLabel(), LibraryManager::archiveLinkOf (pack));
        // Lays the buttons out for the new state at once, then starts the timer that follows the
        // download until it ends.
        resized();
        startTimer (afterClickMs);
    };

    client = &sharedData->getLibraryManager().getWebClient();
    // Must come before refreshUI(), which captures this pointer. The refresh is posted, so it runs
    // after addPacks() has put the tile into its column, where productName() can find the browser
    // among the parents.
    self = this;
    refreshUI();
}

StoreTile::~PackItem() = default;

// The library is asked each time rather than a flag kept here, so the tile also follows a download
// that ends by itself.
bool StoreTile::downloading() const
{
    return sharedData->getLibraryManager().isDownloadingPack (pack.getProperty ("id", -1));
}

juce::String StoreTile::getLabel() const
{
    // Static identifiers spare the string lookup on each call; painting asks for the label every
    // time.
    static const juce::Identifier nameId ("name"), packNameId ("pack_name");
    const auto name = pack.getProperty (nameId).toString();
    return name.isNotEmpty() ? name : pack.getProperty (packNameId).toString();
}

bool StoreTile::isClipPack() const
{
    // The presence of the property decides, so an empty producer still makes a clip pack.
    return pack.hasProperty ("producer") || productName() == LibraryManager::clipProduct();
}

juce::String StoreTile::getCountText (int count) const
{
    // A clip pack holds clips, whatever its list is called.
    const auto noun = isClipPack() ? juce::String ("clip") : juce::String ("preset");
    // Only exactly 1 takes the singular; 0 gives "0 presets".
    return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
}

// These two tiles count as installed and show neither buttons nor an item count. The test uses
// "name" alone, not the fallback in getLabel().
bool StoreTile::isLocalPseudoPack() const
{
    static const juce::Identifier nameId ("name");
    const auto name = pack.getProperty (nameId).toString();
    return name == "All" || name == "User";
}

// Paging is reset first, so the query starts at page 1. A preset pack without an id sends no
// request. Called by the button and by SearchCols::fillPresetsIfRoom().
void StoreTile::explore()
{
    client->query.page = 1;
    client->query.pages = 1;
    if (isClipPack())
        client->searchClipsInPack (pack.getProperty ("id", -1), 1);
    else if (pack.hasProperty ("id"))
        client->getPresetsInPack (pack.getProperty ("id"));
}

// The pack's own "plugin" wins over the browser's product. The result is empty when the pack names
// none and the tile is not inside a browser; callers then skip the product's folders.
juce::String StoreTile::productName() const
{
    const auto plugin = pack.getProperty ("plugin").toString();
    if (plugin.isNotEmpty())
        return plugin;
    if (auto* browser = findParentComponentOfClass<SearchLayout>())
        return browser->getProductName();
    return {};
}

// Finds a folder that may hold a picture for the pack. For clips this is the pack's own sample
// folder, or else the folder of the first library entry of that pack whose file still exists. For
// presets the shared root is tried before the user's. An empty File means none was found.
juce::File StoreTile::localArtworkFolder() const
{
    const auto name = getLabel();
    if (isClipPack())
    {
        const auto folder = PresetNaming::childWithin (SharedConstants::userDataRoot(), { "Samples", name });
        if (folder.isDirectory())
            return folder;
        auto& library = sharedData->getLibraryManager();
        // Held through the whole loop, so the entries cannot be changed by other holders of the
        // lock while they are walked.
        const juce::ScopedLock sl (library.getLock());
        for (const auto& entry : library.getLibraryRoot().getChildWithName ("Samples"))
            if (entry.getProperty ("pack").toString() == name)
                if (const juce::File file (entry.getProperty ("path").toString()); file.existsAsFile())
                    return file.getParentDirectory();
        return {};
    }
    const auto product = productName();
    if (product.isEmpty())
        return {};
    for (const auto& root : { SharedConstants::sharedDataRoot(), SharedConstants::userDataRoot() })
        if (const auto folder = PresetNaming::childWithin (root, { "Presets", product, name }); folder.isDirectory())
            return folder;
    return {};
}

// Any one hit is enough: a preset folder, a preset in the library, a sample folder or a sample in
// the library. It touches the disk and takes a lock, so refreshNow() stores the answer for
// paint().
bool StoreTile::computeInstalled() const
{
    if (isLocalPseudoPack())
        return true;
    const auto name = getLabel();
    auto& library = sharedData->getLibraryManager();
    const auto product = productName();
    if (product.isNotEmpty())
    {
        for (const auto& root : { SharedConstants::sharedDataRoot(), SharedConstants::userDataRoot() })
            if (PresetNaming::childWithin (root, { "Presets", product, name }).isDirectory())
                return true;
        // Released at the end of this block, before the folder check below; the last lookup takes
        // the lock anew.
        const juce::ScopedLock sl (library.getLock());
        if (library.getPresetsTree (product).getChildWithProperty ("pack", name).isValid())
            return true;
    }
    if (PresetNaming::childWithin (SharedConstants::userDataRoot(), { "Samples", name }).isDirectory())
        return true;
    const juce::ScopedLock sl (library.getLock());
    return library.getLibraryRoot().getChildWithName ("Samples").getChildWithProperty ("pack", name).isValid();
}

void StoreTile::refreshUI()
{
    // Posted: property changes may come in bursts, and the tile may go before the call runs.
    juce::MessageManager::callAsync ([weak = self]
                                     {
                                         if (weak != nullptr)
                                             weak->refreshNow(); });
}

// Brings the tile up to date in a fixed order: button state, artwork from its link, local artwork
// as a fallback, then the installed flag and the layout. It can run repeatedly, from the timer and
// from property changes, and does not decode a picture again that is already loaded from the same
// path.
void StoreTile::refreshNow()
{
    downloadButton.setToggleState (downloading(), juce::dontSendNotification);
    auto link = pack.getProperty ("image_link").toString();
    if (link.isEmpty())
        link = pack.getProperty ("artwork_link").toString();
    // Worked out afresh on each pass; if it stays false and no pack download runs, timerCallback()
    // stops the timer.
    waitingForArtwork = false;
    if (link.isNotEmpty())
    {
        const auto file = API_Adaptor::urlToLocalFile (link, false);
        const auto path = file.getFullPathName();
        // A link may resolve to a file outside the cache. Such a file is shown if it exists, but
        // is neither deleted nor fetched.
        const bool inCache = file.isAChildOf (downloadsFolder());
        // A truncated picture is dropped and fetched again, but a tile asks for a link once:
        // a service that keeps sending a bad one is not asked without end.
        if (inCache && file.existsAsFile() && ! isImageFileComplete (file))
            file.deleteFile();
        if (! file.existsAsFile())
        {
            if (inCache && requestedLink != link)
            {
                client->downloadToCache (link);
                requestedLink = link;
            }
            // Still waiting only while the client has something running or unanswered. Once a
            // request has ended without producing the file, the polling ends too.
            waitingForArtwork = requestedLink == link && (client->isDownloading (path) || client->hasUnansweredRequests());
        }
        else if (client->isDownloading (path))
        {
            // The file exists but its transfer is still running, so decoding is left to a later
            // tick.
            waitingForArtwork = true;
        }
        else if (imagePath != path || ! image.isValid())
        {
            // One that does not decode leaves the cache, and the placeholder stays.
            image = ImageDecoding::readCachedFile (file);
            // Cleared on failure, so the path always belongs to the picture held.
            imagePath = image.isValid() ? path : juce::String();
        }
    }
    // Local artwork also fills in while a download is pending. Its path differs from the cache
    // path, so the downloaded picture replaces it when it arrives.
    if (! image.isValid())
    {
        const auto folder = localArtworkFolder();
        if (folder.isDirectory())
        {
            const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg");
            if (! found.isEmpty())
            {
                image = ImageDecoding::readFile (found.getFirst());
                imagePath = image.isValid() ? found.getFirst().getFullPathName() : juce::String();
            }
        }
    }
    if (waitingForArtwork)
        startTimer (refreshMs);
    // Set before repaint(), because the placeholder icon depends on it.
    installed = computeInstalled();
    resized();
    repaint();
}

void StoreTile::timerCallback()
{
    // Refreshes first and decides afterwards, so the pass that sees the end of a download still
    // updates the tile. While a download runs, the repaint in each pass also moves the progress
    // bar.
    refreshNow();
    if (! downloading() && ! waitingForArtwork)
        stopTimer();
}

void StoreTile::resized()
{
    // The buttons are a sixth of the width but at most 30 px: 150 gives 25, and from 180 on it is
    // 30.
    const int s = juce::jmin (getWidth() / 6, 30);
    const bool busy = downloading();
    viewButton.setBounds (getWidth() / 2 - s - 2, getHeight() - s - 4, s, s);
    const int d = busy ? 20 : s;
    // In a tile 200 px wide the view button covers 68 to 98 and the download button 102 to 132.
    // During a download the view button is hidden and the other, now 20 px, moves to the middle at
    // 90.
    downloadButton.setBounds (busy ? getWidth() / 2 - 10 : getWidth() / 2 + 2, getHeight() - s - 4, d, d);
    if (isLocalPseudoPack())
    {
        viewButton.setVisible (false);
        downloadButton.setVisible (false);
        return;
    }
    auto* column = findParentComponentOfClass<SearchCols::PackColumn>();
    // Asks the column and not the tile's own selected flag, so setSelectedPack() has to store the
    // pack before it calls this.
    const bool isSelected = column != nullptr && column->selectedPack == pack;
    viewButton.setVisible (isSelected && ! busy);
    downloadButton.setVisible (isSelected);
}

void StoreTile::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto label = getLabel();
    const auto text = findColour (10006);
    // The gradient lies behind tiles without artwork and behind the two local ones; the faint icon
    // is drawn only for a real pack and tells installed from not installed.
    if (isLocalPseudoPack() || ! image.isValid())
    {
        const auto panel = findColour (10001);
        g.setGradientFill ({ panel.withAlpha (0.8f), w / 2, h / 2, panel.withAlpha (0.4f), w, h, true });
        g.fillAll();
        if (! isLocalPseudoPack())
            if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            {
                auto icon = sheet->getIconPath (installed ? 64 : 55);
                const float side = juce::jmin (w, h) * 0.45f;
                if (! icon.isEmpty())
                {
                    icon.applyTransform (icon.getTransformToScaleToFit (juce::Rectangle<float> (side, side).withCentre ({ w / 2, h / 2 }), true));
                    g.setColour (text.withAlpha (0.15f));
                    g.strokePath (icon, juce::PathStrokeType (1.2f));
                }
            }
    }
    // Artwork fills a square as wide as the tile, centred vertically. A tile of 200 by 100 puts it
    // at y = -50, so the middle half shows, and growing to 200 uncovers the rest.
    if (image.isValid())
    {
        // The artwork is resampled once per size and image, then blitted unscaled.
        const juce::Rectangle<int> area (0, (int) ((h - w) / 2), (int) w, (int) w);
        if (! (artworkSource == image) || artwork.getWidth() != area.getWidth() || artwork.getHeight() != area.getHeight())
        {
            artworkSource = image;
            // The size is kept at 1 or more, since an image cannot be created with an empty side.
            artwork = juce::Image (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
            juce::Graphics ag (artwork);
            ag.drawImageWithin (image, 0, 0, area.getWidth(), area.getHeight(),
                                juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        }
        g.setOpacity (selected ? 0.9f : 0.66f);
        g.drawImageAt (artwork, area.getX(), area.getY());
    }
    g.setColour (text);
    g.setFont (kerned (18.0f, juce::Font::bold));
    g.drawFittedText (label, getLocalBounds(), juce::Justification::centred, 1);
    if (! isLocalPseudoPack())
    {
        int count = pack.getProperty ("preset_count", 0);
        // Without a stated count the presets present in the tree are counted instead.
        if (count == 0)
            count = pack.getChildWithName ("presets").getNumChildren();
        g.setFont (kerned (10.0f, juce::Font::italic));
        // Placed at the top of the artwork square, not of the tile. At 200 by 200 that is y = 4;
        // at 200 by 100 it is -46, outside the tile, so the count appears only as the tile opens.
        g.drawText (getCountText (count), juce::Rectangle<float> (4, h / 2 - w / 2 + 4, w / 2, 10),
                    juce::Justification::centredLeft, true);
    }
    if (downloading())
    {
        g.fillAll (findColour (10034).withAlpha (0.85f));
        g.setColour (text);
        g.setFont (kerned (14.0f, juce::Font::italic));
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred, false);
        const float p = sharedData->getLibraryManager().getDownloadProgress();
        g.setColour (text.withBrightness (p * 0.6f + 0.3f));
        g.drawRect (juce::Rectangle<float> (10, h / 2 + 10, w - 20, 15), 1.5f);
        // The bar keeps 3 px from its frame on each side. At a width of 200 and half the progress
        // it is 180 * 0.5 - 6 = 84 px; near zero the result is held at 0 instead of going
        // negative.
        g.fillRect (juce::Rectangle<float> (13, h / 2 + 13, juce::jmax (0.0f, juce::jmax (0.0f, (w - 20) * p) - 6), 9));
    }
    drawLightSpot (g, *this);
    // Darkens the strip behind the buttons so that they stand out from the artwork. Child
    // components are painted after their parent, so the buttons stay on top.
    if (downloadButton.isVisible())
    {
        const auto top = (float) downloadButton.getY();
        g.setGradientFill ({ juce::Colours::transparentBlack, 0, top - 10, juce::Colours::black.withAlpha (0.66f), 0, top + 10, false });
        g.fillRect (juce::Rectangle<float> (0, top - 10, w, h - (top - 10)));
    }
    juce::Rectangle<float> area = getLocalBounds().toFloat();
    drawLightEdge (g, *this, area, 4.0f, selected ? 1.0f : 0.66f, false);
}

bool StoreTile::isInterestedInFileDrag (const juce::StringArray&)
{
    return sharedData->isDeveloperAccount();
}

void StoreTile::filesDropped (const juce::StringArray& files, int, int)
{
    // The account is checked again at the drop. Only the first file is used, and its name has to
    // end in png, jpg or jpeg.
    if (! sharedData->isDeveloperAccount() || files.isEmpty())
        return;
    const auto& path = files[0];
    if (! (path.endsWith ("png") || path.endsWith ("jpeg") || path.endsWith ("jpg")))
        return;
    const int id = pack.getProperty ("id", -1);
    auto url = API_Adaptor::serviceUrl (isClipPack() ? "clips/pack/update/" : "presets/pack/update/")
                   .withParameter ("id", juce::String (id))
                   .withFileToUpload ("pack_image", juce::File (path), "image");
    // A file travels only with an upload request.
    client->queueRequest (url, API_Adaptor::uploadRequest, {});
    // The pack's record is requested after the upload has been queued, by the call that suits its
    // kind.
    if (isClipPack())
        client->requestClipPackInfo (id);
    else
        client->requestPresetPack (id);
}

//==============================================================================
std::function<void (StoreRow&, const juce::String&)> StoreRow::dragStarter;

StoreRow::PresetItem (const juce::ValueTree& itemToShow)
    : item (itemToShow)
{
}

juce::String StoreRow::getLabel() const
{
    static const juce::Identifier titleId ("title"), nameId ("name");
    // A title that is present wins even when it is empty; the name is used only when there is no
    // title property.
    return item.hasProperty (titleId) ? item.getProperty (titleId).toString() : item.getProperty (nameId).toString();
}

juce::String StoreRow::getDragDescription() const
{
    for (const auto* key : { "path", "download_link", "preview_link" })
        if (const auto text = item.getProperty (key).toString(); text.isNotEmpty())
            return text;
    return {};
}

bool StoreRow::hasAudio() const
{
    static const juce::Identifier pathId ("path"), previewLinkId ("preview_link");
    return isAudioFileName (item.getProperty (pathId).toString()) || isAudioFileName (item.getProperty (previewLinkId).toString());
}

bool StoreRow::isPlaying() const
{
    auto* player = sharedData->getPreviewPlayer();
    // Without a player, or with a silent one, no row counts as playing.
    if (player == nullptr || ! player->isPlaying())
        return false;
    const auto name = player->getPlayingName();
    const auto link = getItemLink (item);
    // The player may report a link or a local path. Links are compared without their parameters,
    // so the same address with different parameters still matches; a path is compared with the
    // item's cache file.
    if (name.startsWith ("http"))
        return juce::URL (name).toString (false) == link.toString (false);
    return juce::File::isAbsolutePath (name) && name == API_Adaptor::urlToLocalFile (link.toString (true), false).getFullPathName();
}

void StoreRow::mouseDown (const juce::MouseEvent& e)
{
    // Only the leftmost 20 px, where the icon sits, start a preview. The same press also reaches
    // SearchCols::mouseDown(), which selects the row.
    if (e.x < 20)
    {
        juce::File file (item.getProperty ("path").toString());
        // The item's own file comes first, then its cache file. If neither is playable on disk,
        // the link itself is played, provided it is an allowed one.
        if (! isPreviewFile (file))
            file = API_Adaptor::urlToLocalFile (getItemLink (item).toString (true), false);
        auto* player = sharedData->getPreviewPlayer();
        const auto link = getItemLink (item);
        if (player != nullptr)
        {
            if (isPreviewFile (file))
                player->playFile (file.getFullPathName());
            else if (! link.isEmpty() && API_Adaptor::isAllowedLink (link.toString (true)))
                player->play (link);
        }
    }
    repaint();
}

void StoreRow::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the mouse moves, so the second test prevents a new drag from
    // starting on top of the running one.
    if (e.getDistanceFromDragStart() < dragThreshold || isDragAndDropActive())
        return;
    const auto description = getDragDescription();
    if (dragStarter)
    {
        dragStarter (*this, description);
        return;
    }
    juce::Image dragImage (juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g (dragImage);
        drawShadedPanel (g, { 0, 0, 200, 20 }, findColour (10001));
        g.setColour (findColour (10006));
        g.drawText (getLabel(), juce::Rectangle<int> (4, 4, 192, 12), juce::Justification::centredLeft, true);
        g.setColour (findColour (10020));
        g.drawRect (0, 0, 200, 20, 1);
    }
    // The row is its own drag container. The last argument lets the drag leave this window.
    startDragging (description, this, juce::ScaledImage (dragImage, 1.0), true);
}

// Places badges from the right edge, last tag first. In a row 300 px wide, two tags with 20 px of
// text each get 28 px badges at x = 268 and 236. Blank tags take no space.
juce::Array<std::pair<juce::String, juce::Rectangle<float>>> StoreRow::layOutTags() const
{
    juce::Array<std::pair<juce::String, juce::Rectangle<float>>> badges;
    const auto text = item.getProperty ("tags").toString();
    if (text.isEmpty())
        return badges;
    juce::StringArray tags;
    // Commas inside quotes do not split a tag; the quotes themselves are removed below.
    tags.addTokens (text, ",", "\"");
    const auto font = kerned (10.0f);
    const float y = ((float) getHeight() - 16.0f) / 2.0f;
    float x = (float) getWidth() - 4.0f;
    for (int i = tags.size(); --i >= 0;)
    {
        const auto t = tags[i].trim().unquoted().trim();
        if (t.isEmpty())
            continue;
        const float tw = font.getStringWidthFloat (t);
        x -= tw + 8.0f;
        // Stops instead of trying a shorter tag further on, so the tags shown are always an
        // unbroken run at the end of the list.
        if (x < (float) tagsLeftLimit)
            break;
        badges.add ({ t, { x, y, tw + 8.0f, 16.0f } });
        x -= 4.0f;
    }
    return badges;
}

// Each field has to be compared here. One left out would let paint() keep showing an old picture
// after that value changed.
bool StoreRow::Look::operator== (const Look& o) const
{
    return fill == o.fill && text == o.text && accent == o.accent && badge == o.badge && icon == o.icon && width == o.width
           && height == o.height && selected == o.selected && busy == o.busy && label == o.label && tags == o.tags
           && lookAndFeel == o.lookAndFeel;
}

void StoreRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 10)
        return;
    auto colour = findColour (10001).withMultipliedBrightness (0.75f);
    if (selected)
        colour = colour.withMultipliedBrightness (2.0f);
    else if (isMouseOver())
    {
        // While the mouse is over the row each paint sets the counter back to 0, and the timer
        // keeps repainting. Once the mouse has left, the counter runs up and the glow fades, so no
        // separate exit event is needed.
        fadeCounter = 0;
        startTimer (fadeMs);
        colour = colour.withMultipliedBrightness (1.5f);
    }
    else if (fadeCounter < fadeTicks)
        colour = colour.withMultipliedBrightness (1.5f - (float) fadeCounter * 0.5f / (float) fadeTicks);
    // Every second row is darker. The stripes follow the child order in the column, not the
    // position on screen.
    if (auto* parent = getParentComponent(); parent != nullptr && parent->getIndexOfChildComponent (this) % 2 == 0)
        colour = colour.withMultipliedBrightness (0.75f);

    static const juce::Identifier tagsId ("tags"), assetId ("asset"), previewLinkId ("preview_link");
    // Holds all that drawRow() depends on. Anything new it draws has to be added here and to the
    // comparison, or the row will not be redrawn when it changes.
    Look look;
    look.fill = colour;
    look.text = findColour (10006);
    look.accent = findColour (10005);
    look.badge = findColour (10020);
    // 1 + the icon's index, and negative for the dimmed preview icon.
    if (hasAudio())
        look.icon = 1 + (isPlaying() ? 10 : 8);
    else if (isAudioFileName (item.getChildWithName (assetId).getProperty (previewLinkId).toString()))
        look.icon = -(1 + 8);
    look.width = w;
    look.height = h;
    look.selected = selected;
    look.busy = busy;
    look.label = getLabel();
    look.tags = item.getProperty (tagsId).toString();
    look.lookAndFeel = &getLookAndFeel();

    // A row changes only when one of these does: it is drawn once and then blitted.
    if (! (picture.isValid() && look == shownLook))
    {
        // An opaque row is kept without alpha: copied, not blended.
        picture = juce::Image (look.fill.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
        juce::Graphics pg (picture);
        drawRow (pg, look);
        shownLook = look;
    }
    g.drawImageAt (picture, 0, 0);
}

void StoreRow::drawRow (juce::Graphics& g, const Look& look)
{
    const int w = look.width, h = look.height;
    g.fillAll (look.fill);
    if (look.selected)
    {
        // A hovered row is lighter too: the selected one also carries the accent's bar and rim.
        g.setColour (look.accent);
        g.fillRect (0, 0, 3, h);
        g.setColour (look.accent.withAlpha (0.5f));
        g.drawRect (0, 0, w, h, 1);
    }

    const auto text = look.text;
    g.setColour (text);
    g.setFont (kerned (12.0f));
    // The right 130 px are kept clear of the label. With a width of 300 and a height of 20 it runs
    // from 4 to 170, or from 20 to 170 when an icon stands before it.
    juce::Rectangle<int> labelArea (4, 0, w - 134, h);
    const auto iconArea = juce::Rectangle<float> (4, 4, (float) h - 8, (float) h - 8);
    if (look.icon != 0)
    {
        // Undoes the encoding made in paint(): 9 and -9 both mean icon 8, the first at 0.75
        // opacity and the second at 0.5.
        drawIcon (g, *this, std::abs (look.icon) - 1, iconArea, look.icon > 0 ? 0.75f : 0.5f);
        labelArea = { h, 0, w - 130 - h, h };
    }
    // A half-transparent label shows that a purchase of this item is running.
    g.setColour (look.busy ? text.withAlpha (0.5f) : text);
    g.drawText (look.label, labelArea, juce::Justification::centredLeft, true);

    g.setFont (kerned (10.0f));
    for (const auto& [tag, badge] : layOutTags())
    {
        g.setColour (look.badge.withAlpha (0.6f));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (text.withAlpha (0.2f));
        g.drawRoundedRectangle (badge, 3.0f, 1.0f);
        g.setColour (text.withAlpha (0.8f));
        g.drawText (tag, badge, juce::Justification::centred, true);
    }
}

void StoreRow::timerCallback()
{
    // The timer ends itself once the fade is over, so a resting row causes no repaints.
    if (fadeCounter >= fadeTicks)
    {
        stopTimer();
        return;
    }
    ++fadeCounter;
    repaint();
}
