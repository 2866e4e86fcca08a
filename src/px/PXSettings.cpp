#include "px/PXSettings.h"

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "px/TLUtilities.h"

namespace px {

namespace fs = std::filesystem;

namespace {

constexpr const char* kApplicationSupportFolderKey = "ApplicationSupportFolder";
constexpr const char* kProcessOutputFolderKey = "Process Output Folder";
constexpr const char* kEXSInstrumentFolderKey = "EXS Instrument Folder";
constexpr const char* kFinderLocationKey = "Default Finder Location";
constexpr const char* kDownloadFolderKey = "PXDownloadFolder";
constexpr const char* kAudioUnitPresetsFolderKey = "AudioUnit Presets Folder";
constexpr const char* kNoWarningsKey = "NoWarnings";
constexpr const char* kMaximumTailTimeKey = "Maximum AudioUnit Tail Time";

// Shared by both alerting folders: once a missing-folder alert was shown, no further one comes
// until a new process output folder is chosen.
std::atomic<bool> processOutputFolderMissingWarning{false};

std::mutex& presenterLock()
{
    static std::mutex lock;
    return lock;
}

PXSettings::AlertPresenter& presenter()
{
    static PXSettings::AlertPresenter installed;
    return installed;
}

std::string localized(const char* text)
{
    return QCoreApplication::translate("PXSettings", text).toStdString();
}

void showAlert(const char* message)
{
    const std::string title = localized("Tonalith");
    const std::string text = localized(message);
    PXSettings::AlertPresenter show;
    {
        std::lock_guard guard(presenterLock());
        show = presenter();
    }
    if (show)
        show(title, text);
    else
        tl::log("PXSettings", text);
}

bool isExistingFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// The stored value, whether usable or not.
std::optional<std::string> storedPath(const char* key)
{
    return tl::Defaults::standard().stringValue(key);
}

std::optional<std::string> usableFolder(const char* key)
{
    auto stored = storedPath(key);
    if (stored && isExistingFolder(*stored))
        return stored;
    return std::nullopt;
}

void storeFolder(const char* key, const std::string& path)
{
    std::string standardized = tl::folders::standardized(path).string();
    if (!isExistingFolder(standardized))
        standardized = fs::path(standardized).parent_path().string();
    tl::Defaults::standard().setString(key, standardized);
}

}  // namespace

void PXSettings::setAlertPresenter(AlertPresenter show)
{
    std::lock_guard guard(presenterLock());
    presenter() = std::move(show);
}

tl::Defaults& PXSettings::defaults()
{
    return tl::Defaults::standard();
}

std::string PXSettings::applicationSupportFolder()
{
    const auto stored = storedPath(kApplicationSupportFolderKey);
    if (stored && isExistingFolder(*stored))
        return *stored;
    if (stored) {
        if (!processOutputFolderMissingWarning)
            showAlert("The Application Support Folder set in the Preferences cannot be found.  Please select a new "
                      "folder or Reset.");
        processOutputFolderMissingWarning = true;
    }
    return TLUtilities::userLibraryApplicationSupportFolder();
}

std::optional<std::string> PXSettings::processOutputFolder()
{
    const auto stored = storedPath(kProcessOutputFolderKey);
    if (stored && isExistingFolder(*stored))
        return stored;
    if (stored && !processOutputFolderMissingWarning) {
        makeProcessOutputFolder(TLUtilities::getDesktop());
        showAlert("The Processing Output Folder set in the Preferences cannot be found.  Setting your Desktop as the "
                  "new Processing Output Folder.");
        processOutputFolderMissingWarning = true;
    }
    return std::nullopt;
}

std::optional<std::string> PXSettings::exsInstrumentFolder()
{
    return usableFolder(kEXSInstrumentFolderKey);
}

std::optional<std::string> PXSettings::finderStartupFolder()
{
    return usableFolder(kFinderLocationKey);
}

std::string PXSettings::downloadFolder()
{
    if (auto stored = usableFolder(kDownloadFolderKey))
        return *stored;
    return TLUtilities::getDesktop();
}

void PXSettings::makeEXSInstrumentFolder(const std::string& path)
{
    storeFolder(kEXSInstrumentFolderKey, path);
}

void PXSettings::makeProcessOutputFolder(const std::string& path)
{
    storeFolder(kProcessOutputFolderKey, path);
    processOutputFolderMissingWarning = false;
}

void PXSettings::makeFinderStartupFolder(const std::string& path)
{
    storeFolder(kFinderLocationKey, path);
}

bool PXSettings::storeAudioUnitPresetsInUserFolder()
{
    return tl::Defaults::standard().integerValue(kAudioUnitPresetsFolderKey, 0) != 1;
}

bool PXSettings::showWarnings()
{
    return tl::Defaults::standard().integerValue(kNoWarningsKey, 0) != 1;
}

float PXSettings::maximumTailTime()
{
    return static_cast<float>(tl::Defaults::standard().doubleValue(kMaximumTailTimeKey, 10.0));
}

}  // namespace px
