#include "ui/shell/LaunchHooks.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>

#include "assistant/ClaudeChatEngine.h"
#include "assistant/HelpStore.h"
#include "assistant/LocalModelStore.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "audio/routing/AudioOutputDevice.h"
#include "foundation/OutputBufferFrames.h"
#include "instruments/FMLibrary.h"
#include "platform/Log.h"
#include "platform/Queue.h"
#include "ui/bugreport/BugReportWindowController.h"
#include "ui/help/HelpWindowController.h"
#include "ui/library/AudioListViewController.h"
#include "ui/preferences/Preferences.h"
#include "ui/preferences/QuitGuard.h"
#include "ui/shell/ToolDock.h"

namespace tl {
namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

LaunchHooks::Actions& LaunchHooks::actions() {
    static Actions held{
        [](const std::filesystem::path& target) { HelpStore::shared().exportPDF(target); },
        [] {
            QuitGuard::setBypass(true);
            // The main window's close is the program's own quit path (the quit sequence).
            if (QMainWindow* window = ToolDock::mainWindow()) window->close();
            else QApplication::quit();
        },
        [](const std::string& name) { return HelpStore::shared().roomEntryID(name); },
        [](const std::optional<std::string>& entryID) { HelpWindowController::open(entryID); },
        [] {
            // On the tab the switch names, when this build has it.
            const auto tab = environmentValue("TONALITH_OPEN_PREFERENCES").value_or("general");
            if (AudioListViewController* list = AudioListViewController::current())
                Preferences::presentAsSheet(*list, QString::fromStdString(tab));
        },
        [] { applyAudioBufferFramesAtLaunch(); },
        [] { AudioOutputDevice::startFollowing(); },
        [] {
            // Reads and caches the user's FM library file; the preset itself is not needed now.
            Queue::named("fm-library-read-ahead").async([] { (void)FMLibrary::load("Tube Lantern"); });
        },
        [] { return ClaudeChatEngine::shared().activeBackend() == ClaudeChatEngine::Backend::vessaLocal; },
        [] { ClaudeChatEngine::shared().prepareLocalModel(false, [](bool) {}); },
        [] { return AudioUnitValidation::isolateCrashedLoads(); },
        [](const std::vector<std::string>& names) { ToolDock::showQuarantineNotice(names); },
        [] { downloadLocalModel(); },
        [] { BugReportWindowController::show(""); },
        [] { LocalModelStore::shared().autoCheckIfDue(); },
    };
    return held;
}

LaunchHooks::Delays& LaunchHooks::delays() {
    static Delays held;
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
    afterOnMain(delays().helpPdf, [target = *path] {
        try {
            actions().exportHelpPDF(target);
        } catch (const std::exception& error) {
            // The program ends all the same; the reason goes to the log, as no window is wanted.
            log("Help", std::string("could not write the help PDF: ") + error.what());
        }
        actions().quitWithoutAsking();
    });
}

void LaunchHooks::scheduleStartupWork() {
    const Actions& run = actions();
    const auto openHelp = environmentValue("TONALITH_OPEN_HELP");
    const bool openPreferences = environmentValue("TONALITH_OPEN_PREFERENCES").has_value();
    const bool downloadModel = environmentValue("TONALITH_DOWNLOAD_MODEL").has_value();
    const bool openBugReport = environmentValue("TONALITH_OPEN_BUG_REPORT").has_value();

    run.applyAudioBufferAtLaunch();
    run.startFollowingOutputDevice();
    run.readAheadFMLibrary();
    afterOnMain(delays().localModel, [] {
        if (actions().localModelIsActiveBackend()) actions().prepareLocalModel();
    });
    std::vector<std::string> isolated = run.isolateLeftoverLoads();

    // Everything shown 2 s after the installation, in one turn so the order holds.
    afterOnMain(delays().windows, [openHelp, openPreferences, isolated, downloadModel, openBugReport] {
        const Actions& later = actions();
        if (openHelp) {
            std::optional<std::string> entry;
            if (!openHelp->empty()) entry = later.roomEntryID(*openHelp);
            later.openHelp(entry);
        }
        if (openPreferences) later.presentSettingsSheet();
        if (!isolated.empty()) later.showQuarantineNotice(isolated);
        if (downloadModel) {
            later.presentSettingsSheet();
            later.downloadLocalModel();
        }
        if (openBugReport) later.openBugReport();
    });
}

void LaunchHooks::scheduleLocalModelChecks() {
    afterOnMain(delays().autoCheck, [] {
        actions().autoCheckLocalModel();
        // Held by the application for the rest of the process; its ticks arrive on the main thread.
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(static_cast<int>(delays().autoCheckRepeat.count()));
        QObject::connect(timer, &QTimer::timeout, [] { actions().autoCheckLocalModel(); });
        timer->start();
    });
}

void LaunchHooks::downloadLocalModel() {
    LocalModelStore& store = LocalModelStore::shared();
    store.offerUpdate([&store] {
        const LocalModelStore::State& state = store.state();
        if (state.kind == LocalModelStore::State::Kind::notInstalled && state.available)
            store.download(*state.available);
        else if (state.kind == LocalModelStore::State::Kind::installed && state.update)
            store.download(*state.update);
    });
}

}  // namespace tl
