#pragma once
// The work the dock's installation starts at launch, because it is the last start-up step with the
// main window in hand. In order: the help PDF ("--help-pdf PATH": write the help, quit without
// asking); then, later in the installation, Help (TONALITH_OPEN_HELP), the settings sheet
// (TONALITH_OPEN_PREFERENCES), the output buffer size, following the default output device, the FM
// library read-ahead, the local model's preparation, the plug-in crash notice, the local model
// download (TONALITH_DOWNLOAD_MODEL) and the bug report window (TONALITH_OPEN_BUG_REPORT); and
// last the local model's automatic update check, repeated every 6 hours. The environment
// variables act on their presence alone (an empty value counts). Delays are counted from the
// installation and everything runs on the main thread except the read-ahead. The actions and
// delays are replaceable so tests can watch the order and the switches. Main thread only.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class LaunchHooks {
public:
    LaunchHooks() = delete;

    struct Actions {
        std::function<void(const std::filesystem::path&)> exportHelpPDF;  // throws
        std::function<void()> quitWithoutAsking;
        std::function<std::optional<std::string>(const std::string& name)> roomEntryID;
        std::function<void(const std::optional<std::string>& entryID)> openHelp;
        std::function<void()> presentSettingsSheet;  // nothing without a Library list
        std::function<void()> applyAudioBufferAtLaunch;
        std::function<void()> startFollowingOutputDevice;
        std::function<void()> readAheadFMLibrary;  // schedules the read on a worker queue
        std::function<bool()> localModelIsActiveBackend;
        std::function<void()> prepareLocalModel;
        std::function<std::vector<std::string>()> isolateLeftoverLoads;
        std::function<void(const std::vector<std::string>& names)> showQuarantineNotice;
        std::function<void()> downloadLocalModel;  // after the settings sheet
        std::function<void()> openBugReport;
        std::function<void()> autoCheckLocalModel;
    };
    struct Delays {
        std::chrono::milliseconds helpPdf{500};
        std::chrono::milliseconds windows{2000};
        std::chrono::milliseconds localModel{5000};
        std::chrono::milliseconds autoCheck{20000};
        std::chrono::milliseconds autoCheckRepeat{21600 * 1000};  // 6 hours
    };
    // The program's own actions and delays until a test replaces them (before the installation).
    static Actions& actions();
    static Delays& delays();

    // The path after the first argument (program path included) equal to "--help-pdf"; none when
    // there is no such argument or it is the last one.
    static std::optional<std::filesystem::path> helpPdfPath(const std::vector<std::string>& arguments);

    // First in the installation: when the arguments ask for the help PDF, writes it after half a
    // second and quits without the quit question, whether or not it could be written.
    static void scheduleHelpPdf(const std::vector<std::string>& arguments);
    // After the stored dock state is read: the hooks from Help to the bug report window.
    static void scheduleStartupWork();
    // At the end of the installation: the local model's automatic update check.
    static void scheduleLocalModelChecks();

    // The download task: waits for the store's manifest check, then downloads the available
    // model when none is installed, or the update of the installed one; otherwise nothing.
    static void downloadLocalModel();
};

}  // namespace tl
