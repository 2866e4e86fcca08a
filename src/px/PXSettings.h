#pragma once
// The framework's folders and switches in the user defaults store: application support, process
// output, EXS instruments, the file-manager start-up folder, downloads, and the recovery when a
// stored folder has disappeared (one alert until a new output folder is chosen). Meant for the
// main thread: the missing-folder alert goes through the presenter the interface installs.
#include <functional>
#include <optional>
#include <string>

namespace tl {
class Defaults;
}

namespace px {

class PXSettings {
public:
    // Shows a titled alert to the person; installed by the interface. Without one the message is
    // written to the log.
    using AlertPresenter = std::function<void(const std::string& title, const std::string& message)>;
    static void setAlertPresenter(AlertPresenter presenter);

    static tl::Defaults& defaults();

    // The stored "ApplicationSupportFolder" when it names an existing folder, else the program's
    // own data folder (~/.local/share/Tonalith, created when missing).
    static std::string applicationSupportFolder();
    // The stored "Process Output Folder" when it names an existing folder; nothing otherwise. A
    // stored folder that has disappeared is replaced by the Desktop (with one alert).
    static std::optional<std::string> processOutputFolder();
    static std::optional<std::string> exsInstrumentFolder();
    static std::optional<std::string> finderStartupFolder();
    // The stored "PXDownloadFolder", else the Desktop.
    static std::string downloadFolder();

    // Store a path, standardised; a path that is not an existing folder stores its parent.
    static void makeEXSInstrumentFolder(const std::string& path);
    // Also re-arms the missing-folder alert.
    static void makeProcessOutputFolder(const std::string& path);
    static void makeFinderStartupFolder(const std::string& path);

    static bool storeAudioUnitPresetsInUserFolder();
    static bool showWarnings();
    // Seconds; 10 when unset.
    static float maximumTailTime();
};

}  // namespace px
