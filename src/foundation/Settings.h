#pragma once
// The user settings that many parts of the program share: each accessor reads or writes one key
// of the user defaults store (tl::Defaults::standard()) and gives a built-in default when the key
// is absent or holds no number. Also the stored appearance choice and the notifications that
// announce appearance and spectrogram theme changes. Any thread, unless a member says otherwise.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

// The stored appearance choice; its integer is what the store keeps under "appearence".
enum class Appearence : int64_t {
    system = 0,  // follow the appearance of the view in question
    dark = 1,
    light = 2,
};

class Settings {
public:
    Settings() = delete;

    // Posted on the main thread (no sender, no user information) after the spectrogram theme changed.
    static constexpr const char* spectrogramAppearenceThemeChanged = "SpectrogramAppearenceThemeChanged";
    // Posted in this process and, when a session bus is reachable, sent as a D-Bus signal of that
    // member on themeSignalPath / themeSignalInterface, after the stored appearance changed.
    static constexpr const char* interfaceThemeChanged = "AppleInterfaceThemeChangedNotification";
    static constexpr const char* themeSignalPath = "/com/quorlaudio/tonalith";
    static constexpr const char* themeSignalInterface = "com.quorlaudio.tonalith";

    // Seconds; a longer file is not classified.
    static double fileClassificationDurationUpperBound();
    static void setFileClassificationDurationUpperBound(double seconds);

    // The Library player's volume slider runs from 0 to this; the gain is the volume divided by it.
    static double mainPlayerMaxVolumeSlider();
    static double mainPlayerVolume();
    static void setMainPlayerVolume(double volume);

    static bool mainPlayerLoopOn();
    static void setMainPlayerLoopOn(bool on);
    static bool showFileManagerBar();
    static void setShowFileManagerBar(bool show);
    static bool showFavoriteFolders();
    static void setShowFavoriteFolders(bool show);
    static bool showKeyboard();
    static void setShowKeyboard(bool show);
    static bool showModelDetailsAtLaunch();
    static void setShowModelDetailsAtLaunch(bool show);
    static bool showSecondGuesses();
    static void setShowSecondGuesses(bool show);
    static bool enableClassficationOverrides();
    static void setEnableClassficationOverrides(bool enable);

    // Kept per build: a new build starts with the manual not shown.
    static bool nuxDidShowManual();
    static void setNuxDidShowManual(bool show);
    // "nuxDidShowManual=" + the bundle version ("20200101" when the bundle has none).
    static std::string nuxDidShowManualKey();

    static bool nuxDidShowDemoSounds();
    static void setNuxDidShowDemoSounds(bool show);
    static bool automaticallyAddFinderTags();
    static void setAutomaticallyAddFinderTags(bool add);
    static int64_t waveformDisplayStyle();
    static void setWaveformDisplayStyle(int64_t style);
    static bool guessFrequencyOnIgestion();
    static void setGuessFrequencyOnIgestion(bool guess);

    // Nothing when absent; setting nothing removes the key.
    static std::optional<std::filesystem::path> mostRecentCollectionURL();
    static void setMostRecentCollectionURL(const std::optional<std::filesystem::path>& url);
    static std::optional<std::string> waveformCacheFolder();
    static void setWaveformCacheFolder(const std::optional<std::string>& folder);

    static Appearence appearance();
    // Stores the choice, then announces interfaceThemeChanged (in-process on the calling thread).
    static void setAppearence(Appearence appearence);

    // A theme number of the framework's colour maps.
    static int64_t spectrogramAppearence();
    // Stores the theme, then posts spectrogramAppearenceThemeChanged on the main thread.
    static void setSpectrogramAppearence(int64_t theme);

    // Whether to draw dark: the stored choice, or with `system` the view's own look (true for a
    // dark view, false for a light one; none when the view matches neither, which counts as light).
    static bool isDarkMode(std::optional<bool> viewLooksDark);
};

}  // namespace tl
