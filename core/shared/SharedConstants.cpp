/*
 * Builds the program's data paths and the mel-scaled frequency range. Every folder function ends
 * in dataRootUnder, which hangs the maker's folder under the user's or the common application-data
 * location, so a change there moves them all. The spectrum range rests on a pair of conversion
 * functions that must stay inverses of each other; both take their limits and skew from the same
 * cached mel values. Those values, the ranges and the extension lists are function-local statics,
 * built at the first call, so no start-up order between them matters.
 */
#include "core/shared/SharedConstants.h"

#include <cmath>

namespace SharedConstants
{
namespace
{
// On macOS JUCE returns the Library folder for both locations, not the Application Support folder
// inside it, so that step is added by hand.
juce::File dataRootUnder (juce::File::SpecialLocationType location)
{
    return juce::File::getSpecialLocation (location)
        .getChildFile ("Application Support")
        .getChildFile (manufacturerName);
}
} // namespace

juce::File userDataRoot() { return dataRootUnder (juce::File::userApplicationDataDirectory); }
juce::File sharedDataRoot() { return dataRootUnder (juce::File::commonApplicationDataDirectory); }

juce::File userDownloadsFolder() { return userDataRoot().getChildFile ("Downloads"); }
juce::File sharedDownloadsFolder() { return sharedDataRoot().getChildFile ("Downloads"); }
juce::File userPresetsFolder() { return userDataRoot().getChildFile ("Presets"); }
juce::File sharedPresetsFolder() { return sharedDataRoot().getChildFile ("Presets"); }
juce::File libraryFolder() { return userDataRoot().getChildFile ("Library"); }
juce::File settingsFolder() { return userDataRoot().getChildFile ("Settings"); }
juce::File updatesFolder() { return userDataRoot().getChildFile ("Updates"); }
juce::File mediaCacheFolder() { return userDownloadsFolder().getChildFile ("API").getChildFile ("Media"); }
juce::File layoutsFolder() { return userDataRoot().getChildFile ("Layouts"); }
juce::File midiMapsFolder() { return userDataRoot().getChildFile ("Midi Maps"); }
juce::File userSampleBanksFolder() { return userDataRoot().getChildFile ("SampleBanks"); }
juce::File sharedSampleBanksFolder() { return sharedDataRoot().getChildFile ("SampleBanks"); }
juce::File testsFolder() { return userDataRoot().getChildFile ("Tests"); }

juce::File knownPluginsFile() { return userDataRoot().getChildFile ("plugins.xml"); }
juce::File userFile() { return settingsFolder().getChildFile ("user"); }
juce::File signInFolder() { return userDataRoot().getSiblingFile (juce::String (manufacturerName) + " Sign-In"); }

const juce::StringArray& audioFileExtensions()
{
    static const juce::StringArray extensions { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
    return extensions;
}

const juce::StringArray& imageFileExtensions()
{
    static const juce::StringArray extensions { ".jpg", ".jpeg", ".png" };
    return extensions;
}

//==============================================================================
double mel (double hz) noexcept { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

double melMin() noexcept
{
    static const double value = mel (20.0);
    return value;
}

double melCentre() noexcept
{
    static const double value = mel (800.0);
    return value;
}

double melMax() noexcept
{
    static const double value = mel (20000.0);
    return value;
}

float melSkew() noexcept
{
    // The three mel values are about 31.7, 858.9 and 3816.9, so 800 Hz lies 0.2185 of the way
    // along the axis; ln 0.5 / ln 0.2185 is about 0.456, and 0.2185 raised to that power is 0.5.
    static const float value = (float) (std::log (0.5) / std::log ((melCentre() - melMin()) / (melMax() - melMin())));
    return value;
}

// Exactly 0.5 counts as on: 0.5 gives 1, 0.49 gives 0.
float buttonSnap (float, float, float value) { return value >= 0.5f ? 1.0f : 0.0f; }

float convertSpectrumFullRange_Mel (float, float, float proportion)
{
    double p = juce::jlimit (0.0, 1.0, (double) proportion);

    // Undoes the power that convertSpectrumNormalized_Mel applies: a proportion of 0.5 becomes 0.5
    // ^ (1 / 0.456), about 0.2185, which lands on mel 858.9 and so on 800 Hz.
    if (melSkew() != 1.0f)
        p = std::pow (p, 1.0 / (double) melSkew());

    const auto m = melMin() + p * (melMax() - melMin());
    return (float) ((std::pow (10.0, m / 2595.0) - 1.0) * 700.0);
}

float convertSpectrumNormalized_Mel (float, float, float hz)
{
    // Frequencies below 0 Hz clamp like those below 20 Hz instead of leaving log10's domain.
    const auto m = mel (juce::jmax (0.0, (double) hz));
    const auto d = juce::jlimit (0.0, 1.0, (m - melMin()) / (melMax() - melMin()));
    return (float) (melSkew() != 1.0f ? std::pow (d, (double) melSkew()) : d);
}

const juce::NormalisableRange<float>& spectrumRange()
{
    static const juce::NormalisableRange<float> range = []
    {
        juce::NormalisableRange<float> r (20.0f, 20000.0f, convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel);
        // This constructor takes no interval, so the step is set afterwards; as no snap function
        // is given, the range rounds to it by itself.
        r.interval = 0.1f;
        return r;
    }();
    return range;
}

const juce::NormalisableRange<float>& buttonRange()
{
    // The null conversions leave the mapping linear; only the snapping is replaced.
    static const juce::NormalisableRange<float> range (0.0f, 1.0f, nullptr, nullptr, buttonSnap);
    return range;
}
} // namespace SharedConstants
