#include "standalone/BW_Plugin_Standalone_Window.h"

#include "core/shared/MySharedData.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
constexpr int largestSide = 16384;
constexpr int deviceMarkWidth = 120;
// An editor whose own layout rounds its height settles within a few tries.
constexpr int fittingTries = 3;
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

    // In the title bar's free left part, where it covers nothing of the editor.
    deviceMark.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    deviceMark.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe0a040));
    deviceMark.setWantsKeyboardFocus (false);
    deviceMark.onClick = [this]
    {
        if (onDeviceMarkClicked)
            onDeviceMarkClicked();
    };
    Component::addChildComponent (deviceMark);

    // Sized before the editor goes in: the window lays its content out at its own size.
    auto width = minimumWidth, height = minimumHeight;
    if (editor != nullptr)
    {
        const auto border = getContentComponentBorder();
        width = juce::jmax (width, editor->getWidth() + border.getLeftAndRight());
        height = juce::jmax (height, editor->getHeight() + border.getTopAndBottom());
    }
    {
        const juce::ScopedValueSetter<bool> guard (fitting, true);
        centreWithSize (width, height);
    }

    if (editor != nullptr)
    {
        // Not resize-to-fit: the window's own fitting keeps the least size (childBoundsChanged).
        {
            const juce::ScopedValueSetter<bool> guard (fitting, true);
            setContentNonOwned (editor.get(), false);
        }
        editor->resized();

        // A saved size larger than the screen comes back only as large as fits, centred.
        fitInto (getBounds());
        if (getWidth() != width || getHeight() != height)
            centreWithSize (getWidth(), getHeight());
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

juce::Rectangle<int> BW_Plugin_Standalone_Window::workAreaFor (juce::Rectangle<int> bounds)
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
        return display->userArea;
    return {};
}

void BW_Plugin_Standalone_Window::showDeviceMark (bool shown)
{
    deviceMark.setVisible (shown);
    if (shown)
        deviceMark.toFront (false);
}

void BW_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (StyleSheet::firstPaletteColourId));
}

void BW_Plugin_Standalone_Window::resized()
{
    // Whoever changed the size (a drag, the window manager, the maximise button), the editor
    // takes what fits of it; the window then fits around the editor.
    if (! fitting && getContentComponent() != nullptr)
        fitInto (getBounds());
    else
        juce::DocumentWindow::resized();

    const auto border = getBorderThickness();
    deviceMark.setBounds (border.getLeft() + 2, border.getTop(), deviceMarkWidth, getTitleBarHeight());
}

void BW_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void BW_Plugin_Standalone_Window::focusGained (FocusChangeType)
{
    // The window takes the focus when it is activated; the keys are the editor's (its pads, its
    // combos), from the first one on, without a click into it first.
    if (editor != nullptr && editor->isShowing())
        editor->grabKeyboardFocus();
}

void BW_Plugin_Standalone_Window::childBoundsChanged (juce::Component* child)
{
    auto* content = getContentComponent();
    if (child == nullptr || child != content || fitting || content->getWidth() <= 0 || content->getHeight() <= 0)
        return;

    // The editor changed its own size: the window follows, as far as the screen allows.
    const auto border = getContentComponentBorder();
    fitInto (getBounds().withSize (content->getWidth() + border.getLeftAndRight(), content->getHeight() + border.getTopAndBottom()));
}

void BW_Plugin_Standalone_Window::fitInto (juce::Rectangle<int> wanted)
{
    auto* content = getContentComponent();
    if (content == nullptr)
        return;

    const juce::ScopedValueSetter<bool> guard (fitting, true);
    const auto border = getContentComponentBorder();
    const auto area = workAreaFor (wanted);

    // The room for the editor: what was asked, never more than the work area, and never less
    // than what the window's own least size leaves.
    auto roomWidth = wanted.getWidth(), roomHeight = wanted.getHeight();
    if (! area.isEmpty())
    {
        roomWidth = juce::jmin (roomWidth, area.getWidth());
        roomHeight = juce::jmin (roomHeight, area.getHeight());
    }
    roomWidth = juce::jmax (minimumWidth, roomWidth) - border.getLeftAndRight();
    roomHeight = juce::jmax (minimumHeight, roomHeight) - border.getTopAndBottom();

    auto* limits = editor != nullptr && content == editor.get() ? editor->getConstrainer() : nullptr;
    const auto aspect = limits != nullptr ? limits->getFixedAspectRatio() : 0.0;
    auto width = roomWidth, height = roomHeight;
    // The editor may open a little below its own least size (its scale just under 1): the
    // window does not push it up to that.
    const auto leastWidth = limits != nullptr ? juce::jmin (limits->getMinimumWidth(), content->getWidth()) : 0;
    const auto leastHeight = limits != nullptr ? juce::jmin (limits->getMinimumHeight(), content->getHeight()) : 0;
    if (limits != nullptr)
    {
        width = juce::jlimit (leastWidth, juce::jmax (leastWidth, limits->getMaximumWidth()), width);
        height = juce::jlimit (leastHeight, juce::jmax (leastHeight, limits->getMaximumHeight()), height);
    }

    if (aspect > 0.0)
    {
        // The widest editor at its own aspect whose height fits the room; the editor settles
        // its own height from its width (its bar and its scale), so each try asks it.
        for (int attempt = 0; attempt < fittingTries; ++attempt)
        {
            content->setSize (width, juce::roundToInt (width / aspect));
            if (content->getHeight() <= roomHeight || width <= leastWidth)
                break;
            width = juce::jmax (leastWidth, (int) std::floor ((double) width * roomHeight / content->getHeight()));
        }
    }
    else
    {
        content->setSize (width, height);
    }

    auto bounds = wanted.withSize (juce::jmax (minimumWidth, content->getWidth() + border.getLeftAndRight()),
                                   juce::jmax (minimumHeight, content->getHeight() + border.getTopAndBottom()));

    // Moved inside the work area where it fits there, its top-left corner first otherwise.
    if (! area.isEmpty())
        bounds.setPosition (juce::jmax (area.getX(), juce::jmin (bounds.getX(), area.getRight() - bounds.getWidth())),
                            juce::jmax (area.getY(), juce::jmin (bounds.getY(), area.getBottom() - bounds.getHeight())));

    setBounds (bounds);

    // The window's size may not have changed, so nothing laid the content out.
    juce::DocumentWindow::resized();
}
