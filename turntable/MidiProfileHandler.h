#pragma once

#include "turntable/MidiProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class ControllerOutputSender;
class MidiParam;

/** Applies a controller profile to a deck: each input control moves the deck parameter it
    names (absolute, relative, increment/decrement, button or toggle, with shift and pickup),
    and the controls bound to outputs light up as feedback.

    Threads: process runs on the audio thread and allocates nothing; it try-locks the profile,
    so a block that meets setProfile on the message thread passes its MIDI by. Feedback goes
    through the sender's queue, never to the device from the audio thread. */
class MidiProfileHandler
{
public:
    static constexpr int recentMessageCount = 20;
    static constexpr double pickupPauseSeconds = 0.05;
    static constexpr double feedbackStep = 0.005;

    /** Sets a deck parameter (list index, real value) from the audio thread. */
    using ParameterSetter = std::function<void (int index, float realValue)>;

    MidiProfileHandler (juce::Array<MidiParam*> deckParameters, ParameterSetter setter, ControllerOutputSender* output);
    ~MidiProfileHandler();

    const juce::String& getName() const noexcept { return name; }

    /** Message thread: replaces the profile (null: none) and sets every control it names to 0. */
    void setProfile (std::unique_ptr<MidiProfile> newProfile);
    bool hasProfile() const noexcept { return loaded.load (std::memory_order_acquire); }

    /** Audio thread: the block's messages through the profile, at the given time. */
    void process (const juce::MidiBuffer& midi, double nowSeconds) noexcept;

    /** The stored value 0..127 of a control; 0 for one the profile does not name. */
    float getControlValue (const juce::String& control) const noexcept;
    /** The shift button's held state. */
    bool isShiftHeld() const noexcept;
    /** The latest messages, oldest first (at most recentMessageCount). */
    juce::Array<juce::MidiMessage> getRecentMessages() const;

    /** Audio thread: feedback of a control's value 0..1 to its output entry. */
    void sendFeedback (const juce::String& control, double value) noexcept;

private:
    void handleMessage (const juce::MidiMessage& message, double nowSeconds) noexcept;
    bool pickupSkips (const juce::String& control, double value, double nowSeconds) noexcept;
    void apply (const MidiProfile::Input& entry, double value) noexcept;
    int findControl (const juce::String& control) const noexcept;

    juce::String name { "MidiProfiles" };
    juce::StringArray profileFiles, profileNames;
    std::unique_ptr<MidiProfile> profile;
    std::atomic<bool> loaded { false };
    juce::SpinLock profileLock;
    juce::Array<MidiParam*> parameters;
    ParameterSetter setParameter;
    ControllerOutputSender* output = nullptr;

    std::array<juce::MidiMessage, recentMessageCount> recent;
    int recentCount = 0, recentNext = 0;

    juce::StringArray controlNames;
    juce::Array<float> controlValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiProfileHandler)
};
