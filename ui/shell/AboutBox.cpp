/*
 * Shows a small always-on-top desktop window with a logo, the version text, a site link and a
 * close button. The constructor builds the children before it sizes the window, since sizing runs
 * resized(), which dereferences the link. Painting reuses the logo path made once at construction.
 * The window owns itself: a click on the close button deletes it, so it must be created with new.
 */
#include "ui/shell/AboutBox.h"

#include "core/shared/BrowserLauncher.h"
#include "core/shared/SharedConstants.h"
#include "ui/widgets/NameAndValueLabel.h"

namespace
{
constexpr int siteLinkMargin = 6;
} // namespace

std::function<bool (const juce::String&)> AboutBox::openAddress = &BrowserLauncher::openInBrowser;

void AboutBox::SiteLink::clicked()
{
    // An empty std::function throws when called, so clearing openAddress simply makes the link do
    // nothing.
    if (openAddress)
        openAddress (getURL().toString (true));
}

juce::Path AboutBox::createLogoPath()
{
    // A record seen from above: the disc with its grooves and label, and the tone arm across it.
    juce::Path p;
    p.addEllipse (0.05f, 0.05f, 0.9f, 0.9f);
    p.addEllipse (0.32f, 0.32f, 0.36f, 0.36f);
    // With even-odd filling, areas covered twice become holes: the label, the grooves and the arm
    // where it crosses the solid ring. The spindle dot lies in three shapes, so it is solid again.
    p.setUsingNonZeroWinding (false);
    for (const auto r : { 0.4f, 0.34f, 0.28f })
    {
        juce::Path groove;
        groove.addCentredArc (0.5f, 0.5f, r, r, 0.0f, 0.3f, 5.6f, true);
        juce::PathStrokeType (0.012f).createStrokedPath (groove, groove);
        p.addPath (groove);
    }
    p.addEllipse (0.48f, 0.48f, 0.04f, 0.04f);
    juce::Path arm;
    arm.startNewSubPath (0.95f, 0.08f);
    arm.lineTo (0.9f, 0.55f);
    arm.lineTo (0.66f, 0.78f);
    juce::PathStrokeType (0.035f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (arm, arm);
    p.addPath (arm);
    return p;
}

AboutBox::AboutBox()
{
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    siteLink = std::make_unique<SiteLink> (SharedConstants::manufacturerName, juce::URL (SharedConstants::makerSiteAddress));
    siteLink->addListener (this);
    addAndMakeVisible (*siteLink);

    logo = std::make_unique<juce::DrawablePath>();
    logo->setPath (createLogoPath());

    addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    setVisible (true);
    centreWithSize (defaultWidth, defaultHeight);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
}

AboutBox::~AboutBox()
{
    closeButton.removeListener (this);
    siteLink->removeListener (this);
}

juce::String AboutBox::getVersionText() const
{
    return "v" + juce::String (TAMBERLO_VERSION_STRING);
}

void AboutBox::buttonClicked (juce::Button* button)
{
    // Nothing may touch a member after this. Link clicks also arrive here and are ignored, as
    // SiteLink::clicked() handles them.
    if (button == &closeButton)
        delete this;
}

void AboutBox::resized()
{
    // 145 wide from 122 before the right edge, so 23 pixels hang outside; the name gets 0.8 * (122
    // - 6) = 92.8.
    siteLink->setBounds (getWidth() - 122, 110, 145, 20);
    // The link reaches past the box's edge: its name keeps to the part inside, whole.
    // (The link draws its text unsqueezed: a font that fits four fifths squeezed fits unsqueezed.)
    const auto inside = 0.8f * (float) (getWidth() - siteLink->getX() - siteLinkMargin);
    const juce::Font font (15.0f, juce::Font::bold);
    siteLink->setFont (fontForWholeLine (font, siteLink->getButtonText(), inside).value_or (font.withHeight (8.0f)), false,
                       juce::Justification::centredLeft);
    closeButton.setBounds (getWidth() - 70, getHeight() - 30, 60, 25);
}

void AboutBox::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    g.fillAll (findColour (10000));
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 2.0f, 1.0f, false);

    const auto h = (float) getHeight();
    logo->setFill (findColour (10006));
    // The square is larger than the window is high: at height 200 it is 240 wide from (-40, -20),
    // cropping the logo left, top and bottom.
    logo->drawWithin (g, { -h / 5.0f, -h / 10.0f, 1.2f * h, 1.2f * h }, juce::RectanglePlacement::stretchToFit, logoOpacity);

    g.setColour (findColour (10006));
    g.setFont (juce::Font (11.0f));
    g.drawText (getVersionText(), juce::Rectangle<int> (20, 40, getWidth() - 40, 12), juce::Justification::centredRight, true);
}
