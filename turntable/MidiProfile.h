#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A controller profile: which control of a controller drives which deck parameter, and
    which controls light up as feedback. Built in code (no file format exists yet) and handed
    to MidiProfileHandler::setProfile. */
struct MidiProfile
{
    enum InputFlags : juce::uint16
    {
        invert = 0x0001,
        relativeCentred = 0x0002,
        relativeTwosComplement = 0x0010,
        button = 0x0020,
        toggle = 0x0040,
        incrementDecrement = 0x0100,
        signedAbsolute = 0x0200,
        pickup = 0x0400
    };

    struct Input
    {
        juce::uint8 status = 0, data = 0;
        juce::uint16 flags = 0;
        juce::String target;
        bool shifted = false;
    };

    struct Shift
    {
        juce::uint8 status = 0, data = 0;
        bool held = false;
        bool present = false;
    };

    struct Output
    {
        juce::String control;
        juce::uint8 status = 0, data = 0;
        juce::uint8 onValue = 127, offValue = 0;
        bool continuous = false;
        double onThreshold = 0.5, offThreshold = 0.5;
        // Below every value, so the first feedback always goes out.
        double lastSent = -1.0;
    };

    struct Pickup
    {
        static constexpr double defaultThreshold = 3.0 / 128.0;

        juce::String control;
        double lastTime = -1.0;
        double lastValue = 0.0;
        double threshold = defaultThreshold;
    };

    juce::String name, maker, model, description;
    std::vector<Input> inputs;
    Shift shift;
    std::vector<Output> outputs;
    std::vector<Pickup> pickups;
};
