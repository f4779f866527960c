#include "standalone/BW_Plugin_Standalone_Window.h"

#include "core/shared/MySharedData.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
constexpr int largestSide = 16384;
} // namespace

BW_Plugin_Standalone_Window::BW_Plugin_Standalone_Window (const juce::String& title, juce::AudioProcessorEditor* editorToOwn)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, false)
    , editor (editorToOwn)
    , sharedData (MySharedData::getInstance())
{
    setTitleBarHeight (titleBarHeightPx);
    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, largestSide, largestSide);
    setWantsKeyboardFocus (true);

    // Sized before the editor goes in: the window lays its content out at its own size.
    auto width = minimumWidth, height = minimumHeight;
    if (editor != nullptr)
    {
        const auto border = getContentComponentBorder();
        width = juce::jmax (width, editor->getWidth() + border.getLeftAndRight());
        height = juce::jmax (height, editor->getHeight() + border.getTopAndBottom());
    }
    centreWithSize (width, height);

    if (editor != nullptr)
    {
        // Not resize-to-fit: the window's own fitting keeps the least size (childBoundsChanged).
        setContentNonOwned (editor.get(), false);
        editor->resized();
    }

    // On the desktop only now: making it resizable there would replace its native window, and
    // the first one would show at a size not yet its own.
    addToDesktop();
    setVisible (true);
}

BW_Plugin_Standalone_Window::~BW_Plugin_Standalone_Window()
{
    clearContentComponent();
    sharedData.reset();
    editor.reset();
}

void BW_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (StyleSheet::firstPaletteColourId));
}

void BW_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void BW_Plugin_Standalone_Window::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == getContentComponent())
        fitAroundContent();
}

void BW_Plugin_Standalone_Window::fitAroundContent()
{
    auto* content = getContentComponent();

    // Setting the window's size lays the content out again, which reports its bounds here.
    if (content == nullptr || fitting || content->getWidth() <= 0 || content->getHeight() <= 0)
        return;

    const juce::ScopedValueSetter<bool> guard (fitting, true);
    const auto border = getContentComponentBorder();
    setSize (juce::jmax (minimumWidth, content->getWidth() + border.getLeftAndRight()),
             juce::jmax (minimumHeight, content->getHeight() + border.getTopAndBottom()));

    // The size did not change (the window already fits), so nothing laid the content out.
    content->setBoundsInset (getContentComponentBorder());
}
