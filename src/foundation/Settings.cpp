#include "foundation/Settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QUrl>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/VersionText.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/NumberText.h"

namespace tl {
namespace {

// The store keeps booleans apart from numbers; both count as numbers here, as they do for the
// settings' readers.
std::optional<nlohmann::json> numberAt(const std::string& key) {
    auto value = Defaults::standard().value(key);
    if (!value || !(value->is_number() || value->is_boolean())) return std::nullopt;
    return value;
}

bool boolSetting(const std::string& key, bool fallback) {
    const auto value = numberAt(key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_float()) return value->get<double>() != 0;
    if (value->is_number_unsigned()) return value->get<uint64_t>() != 0;
    return value->get<int64_t>() != 0;
}

double doubleSetting(const std::string& key, double fallback) {
    const auto value = numberAt(key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return value->get<double>();
}

int64_t integerSetting(const std::string& key, int64_t fallback) {
    const auto value = numberAt(key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
    constexpr double lowest = static_cast<double>(std::numeric_limits<int64_t>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int64_t>::max());
    const double number = std::trunc(value->get<double>());
    if (number <= lowest) return std::numeric_limits<int64_t>::min();
    if (number >= highest) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(number);
}

// The bundle version as text: a number is taken as its text; missing or anything else gives the
// version the first builds had.
std::string bundleVersion() {
    const auto& entries = bundleInfo().entries;
    if (entries.is_object()) {
        const auto found = entries.find("CFBundleVersion");
        if (found != entries.end()) {
            if (found->is_string()) return found->get<std::string>();
            if (found->is_number_integer()) return std::to_string(found->get<int64_t>());
            if (found->is_number()) return shortestNumberText(found->get<double>());
        }
    }
    return "20200101";
}

// Other programs of ours follow the appearance through this signal; without a session bus there
// is no one to tell.
void broadcastThemeChange() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.send(QDBusMessage::createSignal(QString::fromLatin1(Settings::themeSignalPath),
                                        QString::fromLatin1(Settings::themeSignalInterface),
                                        QString::fromLatin1(Settings::interfaceThemeChanged)));
}

}  // namespace

double Settings::fileClassificationDurationUpperBound() { return doubleSetting("fileClassificationDurationUpperBound", 300); }
void Settings::setFileClassificationDurationUpperBound(double seconds) {
    Defaults::standard().setDouble("fileClassificationDurationUpperBound", seconds);
}

double Settings::mainPlayerMaxVolumeSlider() { return 1000000; }
double Settings::mainPlayerVolume() { return doubleSetting("mainPlayerVolume", 1000000); }
void Settings::setMainPlayerVolume(double volume) { Defaults::standard().setDouble("mainPlayerVolume", volume); }

bool Settings::mainPlayerLoopOn() { return boolSetting("mainPlayerLoopOn", true); }
void Settings::setMainPlayerLoopOn(bool on) { Defaults::standard().setBool("mainPlayerLoopOn", on); }
bool Settings::showFileManagerBar() { return boolSetting("showFileManagerBar", false); }
void Settings::setShowFileManagerBar(bool show) { Defaults::standard().setBool("showFileManagerBar", show); }
bool Settings::showFavoriteFolders() { return boolSetting("showFavoriteFolders", false); }
void Settings::setShowFavoriteFolders(bool show) { Defaults::standard().setBool("showFavoriteFolders", show); }
bool Settings::showKeyboard() { return boolSetting("showKeyboard", true); }
void Settings::setShowKeyboard(bool show) { Defaults::standard().setBool("showKeyboard", show); }
bool Settings::showModelDetailsAtLaunch() { return boolSetting("showModelDetailsAtLaunch", false); }
void Settings::setShowModelDetailsAtLaunch(bool show) { Defaults::standard().setBool("showModelDetailsAtLaunch", show); }
bool Settings::showSecondGuesses() { return boolSetting("showSecondGuesses", false); }
void Settings::setShowSecondGuesses(bool show) { Defaults::standard().setBool("showSecondGuesses", show); }
bool Settings::enableClassficationOverrides() { return boolSetting("enableClassficationOverrides", false); }
void Settings::setEnableClassficationOverrides(bool enable) {
    Defaults::standard().setBool("enableClassficationOverrides", enable);
}

std::string Settings::nuxDidShowManualKey() { return "nuxDidShowManual=" + bundleVersion(); }
bool Settings::nuxDidShowManual() { return boolSetting(nuxDidShowManualKey(), false); }
void Settings::setNuxDidShowManual(bool show) { Defaults::standard().setBool(nuxDidShowManualKey(), show); }

bool Settings::nuxDidShowDemoSounds() { return boolSetting("nuxDidShowDemoSounds", false); }
void Settings::setNuxDidShowDemoSounds(bool show) { Defaults::standard().setBool("nuxDidShowDemoSounds", show); }
bool Settings::automaticallyAddFinderTags() { return boolSetting("automaticallyAddFinderTags", false); }
void Settings::setAutomaticallyAddFinderTags(bool add) { Defaults::standard().setBool("automaticallyAddFinderTags", add); }
int64_t Settings::waveformDisplayStyle() { return integerSetting("waveformDisplayStyle", 0); }
void Settings::setWaveformDisplayStyle(int64_t style) { Defaults::standard().setInteger("waveformDisplayStyle", style); }
bool Settings::guessFrequencyOnIgestion() { return boolSetting("guessFrequencyOnIgestion", true); }
void Settings::setGuessFrequencyOnIgestion(bool guess) { Defaults::standard().setBool("guessFrequencyOnIgestion", guess); }

std::optional<std::filesystem::path> Settings::mostRecentCollectionURL() {
    const auto text = Defaults::standard().stringValue("mostRecentCollectionURL");
    if (!text || text->empty()) return std::nullopt;
    if (text->rfind("file://", 0) == 0) {
        const QString local = QUrl(QString::fromStdString(*text)).toLocalFile();
        if (local.isEmpty()) return std::nullopt;
        return std::filesystem::path(local.toStdString());
    }
    return std::filesystem::path(*text);
}

void Settings::setMostRecentCollectionURL(const std::optional<std::filesystem::path>& url) {
    if (!url) Defaults::standard().remove("mostRecentCollectionURL");
    else Defaults::standard().setString("mostRecentCollectionURL", url->string());
}

std::optional<std::string> Settings::waveformCacheFolder() { return Defaults::standard().stringValue("waveformCacheFolder"); }

void Settings::setWaveformCacheFolder(const std::optional<std::string>& folder) {
    if (!folder) Defaults::standard().remove("waveformCacheFolder");
    else Defaults::standard().setString("waveformCacheFolder", *folder);
}

Appearence Settings::appearance() {
    switch (integerSetting("appearence", static_cast<int64_t>(Appearence::dark))) {
    case 0: return Appearence::system;
    case 2: return Appearence::light;
    default: return Appearence::dark;
    }
}

void Settings::setAppearence(Appearence appearence) {
    Defaults::standard().setInteger("appearence", static_cast<int64_t>(appearence));
    NotificationCenter::shared().post(interfaceThemeChanged);
    broadcastThemeChange();
}

int64_t Settings::spectrogramAppearence() { return integerSetting("spectrogramAppearence", 3); }

void Settings::setSpectrogramAppearence(int64_t theme) {
    Defaults::standard().setInteger("spectrogramAppearence", theme);
    postNotificationOnMain(spectrogramAppearenceThemeChanged);
}

bool Settings::isDarkMode(std::optional<bool> viewLooksDark) {
    const Appearence stored = appearance();
    if (stored != Appearence::system) return stored == Appearence::dark;
    return viewLooksDark.value_or(false);
}

}  // namespace tl
