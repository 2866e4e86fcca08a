#include "ui/shell/LaunchHooks.h"

#include <QApplication>
#include <cstdlib>

#include "assistant/HelpStore.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "foundation/OutputBufferFrames.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Queue.h"
#include "ui/help/HelpWindowController.h"
#include "ui/shell/ToolDock.h"

namespace tl {

LaunchHooks::Actions& LaunchHooks::actions() {
    static Actions held{
        [](const std::filesystem::path& target) { HelpStore::shared().exportPDF(target); },
        // Leaves the event loop directly: the quit sequence and its question are not asked.
        [] { QApplication::quit(); },
        [](const std::optional<std::string>& entryID) { HelpWindowController::open(entryID); },
        [](const std::string& name) { return HelpStore::shared().roomEntryID(name); },
        [] { applyAudioBufferFramesAtLaunch(); },
        [] { return AudioUnitValidation::isolateCrashedLoads(); },
        [](const std::vector<std::string>& names) { ToolDock::showQuarantineNotice(names); },
    };
    return held;
}

std::optional<std::filesystem::path> LaunchHooks::helpPdfPath(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--help-pdf") continue;
        if (i + 1 < arguments.size()) return std::filesystem::path(arguments[i + 1]);
        return std::nullopt;
    }
    return std::nullopt;
}

void LaunchHooks::scheduleHelpPdf(const std::vector<std::string>& arguments) {
    const auto path = helpPdfPath(arguments);
    if (!path) return;
    afterOnMain(helpPdfDelay, [target = *path] {
        try {
            actions().exportHelpPDF(target);
        } catch (const std::exception& error) {
            // The program ends all the same; the reason goes to the log rather than a window.
            log("Help", std::string("could not write the help PDF: ") + error.what());
        }
        actions().quitWithoutAsking();
    });
}

void LaunchHooks::scheduleStartupWork() {
    if (const char* help = std::getenv("TONALITH_OPEN_HELP")) {
        afterOnMain(windowDelay, [value = std::string(help)] {
            std::optional<std::string> entry;
            if (!value.empty()) entry = actions().roomEntryID(value);
            actions().openHelp(entry);
        });
    }
    actions().applyAudioBufferAtLaunch();
    std::vector<std::string> isolated = actions().isolateLeftoverLoads();
    if (!isolated.empty())
        afterOnMain(windowDelay, [names = std::move(isolated)] { actions().showQuarantineNotice(names); });
}

}  // namespace tl
