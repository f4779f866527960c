#pragma once

#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class API_Adaptor;
class InternalPlugin;
class SearchLayout;

/** The administrator's look at a tree: one sub-menu per child listing its properties, then
    the tree's own properties. */
void showTreeInfoMenu (const juce::ValueTree& tree);

/** The browser's result area: pack tiles on the left, the selected pack's presets or clips
    on the right. It follows the "results" tree, asks for more pages as the user scrolls, and
    turns presses into selection, previews, downloads, purchases and loads. Message thread.
*/
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener
{
public:
    static constexpr int firstPackLimit = 10;
    static constexpr int packLimitStep = 10;
    static constexpr int rowHeight = 20;
    /** The right edge of a row that fetches, then buys, its item. */
    static constexpr int buyEdgeWidth = 20;

    class PackColumn : public ColorShiftingComponent,
                       public juce::Timer
    {
    public:
        static constexpr int tileGap = 10;
        static constexpr float maxTileHeight = 200.0f;

        /** One pack: artwork or a placeholder, the name and count, and on the selected tile
            "Explore" and the download button. */
        class PackItem : public ColorShiftingComponent,
                         public juce::FileDragAndDropTarget,
                         public juce::Timer
        {
        public:
            explicit PackItem (const juce::ValueTree& packToShow);
            ~PackItem() override;

            void refreshUI();
            void explore();
            /** Whether the pack has local content; computed by the refresh, not by paint. */
            bool isInstalled() const noexcept { return installed; }

            void paint (juce::Graphics&) override;
            void resized() override;
            bool isInterestedInFileDrag (const juce::StringArray&) override;
            void filesDropped (const juce::StringArray&, int, int) override;
            void timerCallback() override;

            juce::String getLabel() const;
            bool isLocalPseudoPack() const;
            /** A pack with a producer, or any pack of the sample player's browser. */
            bool isClipPack() const;
            /** The count of its items as the tile says it: "1 clip", "12 presets". */
            juce::String getCountText (int count) const;

            juce::ValueTree pack;
            juce::String imagePath;
            juce::Image image;
            BW_DrawableButton viewButton { "view", juce::DrawableButton::ImageOnButtonBackground };
            BW_DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };
            API_Adaptor* client = nullptr;
            float height = 100.0f;
            bool selected = false;
            /** The artwork link this tile asked the service for; it asks for a link once. */
            juce::String requestedLink;
            bool waitingForArtwork = false;

        private:
            void refreshNow();
            bool computeInstalled() const;
            juce::File localArtworkFolder() const;
            juce::String productName() const;
            bool downloading() const;

            bool installed = false;
            /** The artwork drawn at the tile's size: made again when either changes. */
            juce::Image artwork, artworkSource;
            juce::Component::SafePointer<PackItem> self;
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
        };

        PackColumn();
        void addPacks (const juce::ValueTree& packs);
        void setSelectedPack (const juce::ValueTree& pack);
        void removeTiles();
        void resized() override;
        void timerCallback() override;
        PackItem* findTile (const juce::ValueTree& pack) const;

        juce::ValueTree selectedPack;
        juce::OwnedArray<PackItem> items;
        int limit = firstPackLimit;
    };

    class PresetColumn : public ColorShiftingComponent
    {
    public:
        /** One preset or clip: a preview icon, the name, tags as badges and a hover glow. */
        class PresetItem : public ColorShiftingComponent,
                           public juce::Timer,
                           public juce::DragAndDropContainer
        {
        public:
            static constexpr int dragThreshold = 10;
            static constexpr int fadeTicks = 50;
            static constexpr int fadeMs = 10;
            /** Tags left of this x are dropped with all before them. */
            static constexpr int tagsLeftLimit = 120;

            explicit PresetItem (const juce::ValueTree& itemToShow);

            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void paint (juce::Graphics&) override;
            void timerCallback() override;

            /** What a drag carries: the path, else the download link, else the preview link. */
            juce::String getDragDescription() const;
            juce::String getLabel() const;
            bool hasAudio() const;
            bool isPlaying() const;
            /** The tag badges as painted, right to left. */
            juce::Array<std::pair<juce::String, juce::Rectangle<float>>> layOutTags() const;

            juce::ValueTree item;
            int fadeCounter = 100;
            bool selected = false;
            /** A purchase of this row's item is running. */
            bool busy = false;

            /** Starts the drag; a hook so tests can see what a drag would carry. */
            static std::function<void (PresetItem&, const juce::String& description)> dragStarter;

        private:
            /** What the row's picture is made of; the picture is kept while it stays. */
            struct Look
            {
                juce::Colour fill, text, accent, badge;
                int icon = 0, width = 0, height = 0;
                bool selected = false, busy = false;
                juce::String label, tags;
                juce::LookAndFeel* lookAndFeel = nullptr;
                bool operator== (const Look&) const;
            };
            void drawRow (juce::Graphics&, const Look&);

            Look shownLook;
            juce::Image picture;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
        };

        void setItems (const juce::ValueTree& list);
        void addItem (const juce::ValueTree& item);
        void clearItems();
        void resized() override;
        PresetItem* findRow (const juce::ValueTree& item) const;

        juce::ValueTree list, selectedItem;
        juce::OwnedArray<PresetItem> items;
    };

    explicit SearchCols (InternalPlugin* ownerToUse);
    ~SearchCols() override;

    void refreshFromResults();
    void fillPresetsIfRoom();
    void fetchItemFile (const juce::ValueTree& item);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void scrollBarMoved (juce::ScrollBar*, double) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    /** True when the bar's visible end reaches within 15 px of its range's end. */
    static bool isAtEnd (const juce::ScrollBar& bar);

    InternalPlugin* owner;
    API_Adaptor* libraryClient = nullptr;
    juce::ValueTree results;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport, presetViewport;

private:
    SearchLayout* getBrowser() const;
    void focus();
    void pressRow (PresetColumn::PresetItem& row, const juce::MouseEvent& e);
    void pressTile (PackColumn::PackItem& tile, const juce::MouseEvent& e);
    void buyOrFetch (PresetColumn::PresetItem& row);
    void requestDownload (const juce::URL& link);
    void hidePanel();

    juce::Component::SafePointer<SearchCols> self;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
