/*
 * Switches one panel between three views of the visualiser's data. The scope and the spectrogram
 * are children that updateView() shows or hides, while the spectrum is drawn by paint() and needs
 * the repaint proxy that updateView() creates and drops. The constructor and the box's onChange
 * both go through updateView().
 */
#include "ui/effect_editors/AudioVisualUI.h"

#include "effects/time/AudioVisualAP.h"
#include "ui/widgets/SyncRepaintComponent.h"

AudioVisualUI::AudioVisualUI (AudioVisualAP* p)
    : processor (p)
    , spectrum (&p->getEngine())
    , scope (p)
    , spectrogram (std::make_unique<Spectrogram> (&p->getHistory()))
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (scope);
    addAndMakeVisible (*spectrogram);
    addAndMakeVisible (viewBox);
    viewBox.addItem ("Input", inputView);
    viewBox.addItem ("FFT", spectrumView);
    viewBox.addItem ("Histogram", historyView);
    // Sent without notification; the explicit updateView() below sets the first state.
    viewBox.setSelectedId (inputView, juce::dontSendNotification);
    viewBox.onChange = [this]
    { updateView(); };
    updateView();
    setSize (600, 300);
}

AudioVisualUI::~AudioVisualUI() = default;

void AudioVisualUI::updateView()
{
    const int id = viewBox.getSelectedId();
    // The children follow the choice at once, so a panel that is not yet showing never
    // stacks the scope under the spectrogram; only painting waits for the window.
    scope.setVisible (id == inputView);
    spectrogram->setVisible (id == historyView);
    if (id == spectrumView)
    {
        if (spectrumRepaints == nullptr)
        {
            spectrumRepaints = std::make_unique<SyncRepaintProxy> (*this);
            // The spectrum's thread publishes a frame only for new audio.
            spectrumFramesShown = -1;
            // True only when the published count has moved since the last call; starting from -1
            // makes the first call true even at count 0.
            spectrumRepaints->hasNewFrame = [this]
            {
                const int published = spectrum.getNumFramesPublished();
                if (published == spectrumFramesShown)
                    return false;
                spectrumFramesShown = published;
                return true;
            };
        }
    }
    else
    {
        // Leaving the spectrum ends its repaints.
        spectrumRepaints.reset();
    }
    if (isReadyToPaint())
        repaint();
}

void AudioVisualUI::paint (juce::Graphics& g)
{
    if (viewBox.getSelectedId() == spectrumView)
        spectrum.draw (g);
}

void AudioVisualUI::resized()
{
    viewBox.setBounds (getWidth() / 2 - 30, 4, 60, 17);
    // The spectrum gets its size here because paint() draws it without bounds.
    spectrum.setRenderSize (getWidth(), getHeight());
    spectrogram->setBounds (getLocalBounds());
    scope.setBounds (getLocalBounds());
}
