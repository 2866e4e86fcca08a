#pragma once
// The work the dock's installation starts at launch, because it is the last start-up step with the
// main window in hand: writing the help as a PDF and quitting ("--help-pdf PATH"), opening Help
// from the environment (TONALITH_OPEN_HELP, acting on presence alone), applying the output buffer
// size once, and the plug-in crash notice. Every delay is counted from the installation and runs
// on the main thread. The actions are replaceable so that tests can watch the order and the
// switches without a whole program. Main thread only.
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
        std::function<void(const std::filesystem::path&)> exportHelpPDF;  // throws tl::Error
        std::function<void()> quitWithoutAsking;
        std::function<void(const std::optional<std::string>& entryID)> openHelp;
        std::function<std::optional<std::string>(const std::string& name)> roomEntryID;
        std::function<void()> applyAudioBufferAtLaunch;
        std::function<std::vector<std::string>()> isolateLeftoverLoads;
        std::function<void(const std::vector<std::string>& names)> showQuarantineNotice;
    };
    // The program's own actions until a test replaces them (before the dock is installed).
    static Actions& actions();

    static constexpr std::chrono::milliseconds helpPdfDelay{500};
    static constexpr std::chrono::milliseconds windowDelay{2000};

    // The path after the first argument (program path included) equal to "--help-pdf"; none when
    // there is no such argument or it is the last one.
    static std::optional<std::filesystem::path> helpPdfPath(const std::vector<std::string>& arguments);

    // Runs first in the installation: when the arguments ask for the help PDF, writes it half a
    // second later and quits without the quit question, whether or not it could be written.
    static void scheduleHelpPdf(const std::vector<std::string>& arguments);
    // Runs later in the installation, after the stored dock state is read: the hooks in their
    // fixed order (the switch that opens Help, the buffer size, the crash notice).
    static void scheduleStartupWork();
};

}  // namespace tl
