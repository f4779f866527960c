#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What a store page shows where the web service did not give it what it asked for: the
    reason (it cannot be reached, or what it answered) and a "Try again" button. Hidden while
    there is no problem. Message thread only.
*/
class ServiceProblemNote : public juce::Component
{
public:
    static constexpr int defaultHeight = 70;

    ServiceProblemNote();

    /** Shows the reason, or hides the note for an empty one. */
    void setProblem (const juce::String& problem);
    juce::String getProblem() const { return reason.getText(); }

    juce::TextButton& getRetryButton() noexcept { return retry; }
    std::function<void()> onRetry;

    void resized() override;

private:
    juce::Label reason;
    juce::TextButton retry { "Try again" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceProblemNote)
};
