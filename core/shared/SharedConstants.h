#pragma once

#include <juce_core/juce_core.h>

/** The constants shared by the whole program: the folders of the user data,
    the file extensions, the maker text and the two shared parameter ranges with the
    mel-scale numbers behind them.

    The folders are functions rather than objects built at start-up: static initialisers
    run before main, so a folder built then would not follow the home folder that a test
    program (or a host) sets up before it asks. Each call asks the operating system's
    special folders afresh and creates nothing on disk.

    The shared root lies under the common application-data folder, which a normal user
    may not be able to write: code reads from it and never needs to write there.
*/
namespace SharedConstants
{
//==============================================================================
// Folders

/** The user's application-data folder / "Application Support" / "Brasswick Software". */
juce::File userDataRoot();
/** The common application-data folder / "Application Support" / "Brasswick Software". */
juce::File sharedDataRoot();

juce::File userDownloadsFolder();
juce::File sharedDownloadsFolder();
juce::File userPresetsFolder();
juce::File sharedPresetsFolder();
juce::File libraryFolder();
juce::File settingsFolder();
juce::File updatesFolder();
juce::File mediaCacheFolder();
juce::File layoutsFolder();
juce::File midiMapsFolder();
juce::File userSampleBanksFolder();
juce::File sharedSampleBanksFolder();
juce::File testsFolder();

/** The known plug-in list lies directly in the user data root. */
juce::File knownPluginsFile();
/** The signed-in user's data lies in the settings folder. */
juce::File userFile();
/** Where the sign-in token lies: beside the user data root, never inside it, since packs
    extract into the root. */
juce::File signInFolder();

//==============================================================================
// Texts

inline constexpr const char* makerName = "Brasswick";
inline constexpr const char* manufacturerName = "Brasswick Software";

/** Given for users without an account; matches no administrator entry. */
inline constexpr const char* guestEmail = "guest@tamberlo.invalid";

/** The maker's web site, behind the About box's link. */
inline constexpr const char* makerSiteAddress = "https://www.brasswick.com";

/** The maker's products page that command 208 opens when the settings name none. */
inline constexpr const char* defaultProductsPageAddress = "https://www.brasswick.com/products";

/** ".wav", ".aif", ".aiff", ".flac", ".mp3", in this order. */
const juce::StringArray& audioFileExtensions();
/** ".jpg", ".jpeg", ".png", in this order. */
const juce::StringArray& imageFileExtensions();

//==============================================================================
// Mel scale

/** mel (f) = 2595 x log10 (1 + f / 700). */
double mel (double hz) noexcept;

double melMin() noexcept; // mel (20)
double melCentre() noexcept; // mel (800)
double melMax() noexcept; // mel (20000)
/** Puts 800 Hz at the middle of the spectrum range: ln 0.5 / ln ((centre - min) / (max - min)). */
float melSkew() noexcept;

/** The framework's range-function form; start and end are ignored. */
float buttonSnap (float start, float end, float value);
float convertSpectrumFullRange_Mel (float start, float end, float proportion);
float convertSpectrumNormalized_Mel (float start, float end, float hz);

/** 20 to 20000 Hz on the mel axis, snapped to 0.1 Hz. */
const juce::NormalisableRange<float>& spectrumRange();
/** 0 to 1, snapped to 0 or 1 by buttonSnap. */
const juce::NormalisableRange<float>& buttonRange();
} // namespace SharedConstants
