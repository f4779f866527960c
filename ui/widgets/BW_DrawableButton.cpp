/*
 * Looks up eight icons by index in the current StyleSheet and hands them to the framework's
 * button, at once when the indexes are set and through the async updater when the look-and-feel
 * changes.
 */
#include "ui/widgets/BW_DrawableButton.h"

#include "ui/widgets/StyleSheet.h"

BW_DrawableButton::BW_DrawableButton (const juce::String& name, juce::DrawableButton::ButtonStyle style)
    : juce::DrawableButton (name, style)
{
}

BW_DrawableButton::~BW_DrawableButton()
{
    // The framework's images go before the updater, so no rebuild can meet a half-gone button.
    juce::DrawablePath empty;
    // An empty path stands in because setImages expects a normal image that is not null.
    setImages (&empty);
    cancelPendingUpdate();
}

void BW_DrawableButton::setIcons (int normal, int over, int down, int disabled, int normalOn, int overOn, int downOn, int disabledOn)
{
    iconIndex = { normal, over, down, disabled, normalOn, overOn, downOn, disabledOn };
    handleAsyncUpdate();
    // From here on look-and-feel changes rebuild the images; before it there are no indexes to
    // build from.
    iconsSet = true;
}

void BW_DrawableButton::setTableIcons (int normal, int over, int down, int disabled, int normalOn, int overOn, int downOn, int disabledOn)
{
    fromIconTable = true;
    setIcons (normal, over, down, disabled, normalOn, overOn, downOn, disabledOn);
}

void BW_DrawableButton::lookAndFeelChanged()
{
    juce::DrawableButton::lookAndFeelChanged();
    if (iconsSet)
        triggerAsyncUpdate();
}

void BW_DrawableButton::handleAsyncUpdate()
{
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    std::array<std::unique_ptr<juce::DrawablePath>, 8> images;

    // An index of -1, or a look-and-feel that is no StyleSheet, leaves the image null.
    for (size_t i = 0; i < images.size(); ++i)
        if (sheet != nullptr && iconIndex[i] >= 0)
            images[i] = fromIconTable ? sheet->getTableIcon (iconIndex[i]) : sheet->getIcon (iconIndex[i]);

    setImages (images[0].get(), images[1].get(), images[2].get(), images[3].get(), images[4].get(), images[5].get(),
               images[6].get(), images[7].get());
}
