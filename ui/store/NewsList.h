#pragma once

#include "online/API_Adaptor.h"
#include "ui/store/ServiceProblemNote.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/ImageBox.h"

/** The "NEWS" page: asks the web service for the news once and shows one row per item, with
    its picture, headline, body and an optional action that downloads a ".zip" package into the
    content library or opens an address in the browser. When the service cannot be reached
    or gives no news, the page says so and offers to ask again. Message thread only.
*/
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    class NewsItem : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     private juce::Timer
    {
    public:
        static constexpr int progressIntervalMs = 100;

        explicit NewsItem (const juce::ValueTree& item);

        /** Downloads a ".zip" action from the service's own host into the library, showing
            its progress on the button until it is installed; opens any other address in the
            browser. An address off https and off the service's own origin does neither. */
        void runAction();

        void buttonClicked (juce::Button*) override { runAction(); }
        void paint (juce::Graphics&) override;
        void resized() override;

        juce::ValueTree item;
        ImageBox picture;
        juce::TextButton actionButton;

    private:
        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    NewsList();
    ~NewsList() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    API_Adaptor client;
    juce::OwnedArray<NewsItem> rows;
    ServiceProblemNote problemNote;

    static constexpr const char* noNewsText = "No news for now";
    static constexpr const char* fetchingText = "Fetching the news...";

private:
    void requestNews();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
