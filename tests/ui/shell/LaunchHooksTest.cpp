// The launch hooks the dock's installation starts: the help PDF switch, the order of the hooks,
// the environment switches that open Help and the settings sheet, and the plug-in crash notice
// only when a plug-in was left loading. Actions with effects outside the interface (audio devices,
// files, the chat engine) are replaced by recorders; delays are shortened so tests stay quick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <stdexcept>

#include "assistant/HelpStore.h"
#include "assistant/LocalModelStore.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/help/HelpWindowController.h"
#include "ui/preferences/Preferences.h"
#include "ui/shell/LaunchHooks.h"
#include "ui/shell/ToolDock.h"

namespace tl {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or a generous limit passes.
template <typename Done>
bool runUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void shortenDelays() {
    LaunchHooks::Delays& delays = LaunchHooks::delays();
    delays.helpPdf = 10ms;
    delays.windows = 50ms;
    delays.localModel = 150ms;
    delays.autoCheck = 250ms;
    delays.autoCheckRepeat = 100ms;
}

// Every action records its name and does nothing else.
std::vector<std::string>& recordEveryAction() {
    static std::vector<std::string> calls;
    calls.clear();
    auto note = [](const char* name) { return [name] { calls.push_back(name); }; };
    LaunchHooks::Actions& actions = LaunchHooks::actions();
    actions.exportHelpPDF = [](const std::filesystem::path&) { calls.push_back("export help PDF"); };
    actions.quitWithoutAsking = note("quit");
    actions.roomEntryID = [](const std::string& name) {
        calls.push_back("room entry of " + name);
        return std::optional<std::string>("room.tracks");
    };
    actions.openHelp = [](const std::optional<std::string>& entry) { calls.push_back("open help at " + entry.value_or("start")); };
    actions.presentSettingsSheet = note("settings sheet");
    actions.applyAudioBufferAtLaunch = note("buffer size");
    actions.startFollowingOutputDevice = note("follow output device");
    actions.readAheadFMLibrary = note("FM library read-ahead");
    actions.localModelIsActiveBackend = [] {
        calls.push_back("local model is the backend");
        return true;
    };
    actions.prepareLocalModel = note("prepare local model");
    actions.isolateLeftoverLoads = [] {
        calls.push_back("isolate leftover loads");
        return std::vector<std::string>{"mda Delay"};
    };
    actions.showQuarantineNotice = [](const std::vector<std::string>& names) { calls.push_back("notice for " + names.at(0)); };
    actions.downloadLocalModel = note("download local model");
    actions.openBugReport = note("bug report");
    actions.autoCheckLocalModel = note("local model auto check");
    return calls;
}

TEST(LaunchHooks, TheHelpPdfPathFollowsTheFirstSwitch) {
    struct Case { const char* name; std::vector<std::string> arguments; std::optional<std::string> path; };
    const Case cases[] = {
        {"switch and path", {"tonalith", "--help-pdf", "out.pdf"}, "out.pdf"},
        {"a trailing switch is ignored", {"tonalith", "--help-pdf"}, std::nullopt},
        {"no switch", {"tonalith", "out.pdf"}, std::nullopt},
        {"the first switch decides", {"tonalith", "--help-pdf", "a.pdf", "--help-pdf", "b.pdf"}, "a.pdf"},
        {"the program path counts too", {"--help-pdf", "a.pdf"}, "a.pdf"},
        {"a switch written otherwise is no switch", {"tonalith", "--HELP-PDF", "a.pdf"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = LaunchHooks::helpPdfPath(c.arguments);
        EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.path);
    }
}

TEST(LaunchHooks, TheHelpPdfIsWrittenLaterAndTheProgramQuitsEvenWhenTheWriteFails) {
    test::application();
    shortenDelays();
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "the write fails" : "the write succeeds");
        std::vector<std::string>& calls = recordEveryAction();
        LaunchHooks::actions().exportHelpPDF = [&calls, writeFails](const std::filesystem::path& target) {
            calls.push_back("export to " + target.string());
            if (writeFails) throw std::runtime_error("no such folder");
        };
        LaunchHooks::scheduleHelpPdf({"tonalith", "--help-pdf", "/x/help.pdf"});
        EXPECT_TRUE(calls.empty()) << "nothing is written during the installation itself";
        ASSERT_TRUE(runUntil([&] { return calls.size() == 2; }));
        EXPECT_EQ(calls, (std::vector<std::string>{"export to /x/help.pdf", "quit"}));
    }
}

TEST(LaunchHooks, TheDocksInstallationRunsEveryHookInItsOrder) {
    test::ScopedEnv help("TONALITH_OPEN_HELP", "Tracks");
    test::ScopedEnv preferences("TONALITH_OPEN_PREFERENCES", "");
    test::ScopedEnv download("TONALITH_DOWNLOAD_MODEL", "");
    test::ScopedEnv bugReport("TONALITH_OPEN_BUG_REPORT", "0");
    test::application();
    shortenDelays();
    std::vector<std::string>& calls = recordEveryAction();
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* library = new QWidget(window.centralWidget());
    window.show();
    ToolDock::installIn(window, *library);
    // At once, during the installation: the audio set-up, the read-ahead and the store's check.
    EXPECT_EQ(calls, (std::vector<std::string>{"buffer size", "follow output device", "FM library read-ahead",
                                               "isolate leftover loads"}));
    ASSERT_TRUE(runUntil([&] { return calls.size() >= 16; }));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "buffer size", "follow output device", "FM library read-ahead", "isolate leftover loads",
                         // 2 s
                         "room entry of Tracks", "open help at room.tracks", "settings sheet", "notice for mda Delay",
                         "settings sheet", "download local model", "bug report",
                         // 5 s
                         "local model is the backend", "prepare local model",
                         // 20 s, then every 6 hours
                         "local model auto check", "local model auto check", "local model auto check"}));
}

TEST(LaunchHooks, NoPluginLeftLoadingShowsNoNotice) {
    test::application();
    shortenDelays();
    std::vector<std::string>& calls = recordEveryAction();
    LaunchHooks::actions().isolateLeftoverLoads = [] { return std::vector<std::string>{}; };
    LaunchHooks::scheduleStartupWork();
    LaunchHooks::scheduleLocalModelChecks();
    ASSERT_TRUE(runUntil([&] { return !calls.empty() && calls.back() == "local model auto check"; }));
    for (const auto& call : calls) EXPECT_EQ(call.rfind("notice", 0), std::string::npos) << call;
}

TEST(LaunchHooks, TheHelpSwitchOpensHelpAtTheRoomItNamesElseAtItsStart) {
    test::application();
    shortenDelays();
    static const HelpStore store = HelpStore::fromCorpus(R"({"entries": [
        {"id": "app.start", "title": "Welcome", "room": "library"},
        {"id": "room.tracks", "title": "Tracks", "room": "tracks"}]})");
    struct Case { const char* value; std::optional<std::string> entry; };
    const Case cases[] = {{"", std::nullopt}, {"tracks", "room.tracks"}, {"Nowhere", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TONALITH_OPEN_HELP=") + c.value);
        test::ScopedEnv help("TONALITH_OPEN_HELP", c.value);
        std::vector<std::string>& calls = recordEveryAction();
        LaunchHooks::Actions& actions = LaunchHooks::actions();
        actions.roomEntryID = [](const std::string& name) { return store.roomEntryID(name); };
        bool opened = false;
        actions.openHelp = [&opened](const std::optional<std::string>& entry) {
            HelpWindowController::open(entry);
            opened = true;
        };
        LaunchHooks::scheduleStartupWork();
        ASSERT_TRUE(runUntil([&] { return opened; }));
        ASSERT_NE(HelpWindowController::window(), nullptr);
        EXPECT_TRUE(HelpWindowController::window()->isVisible());
        EXPECT_EQ(HelpWindowController::shownEntry(), c.entry);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "settings sheet"), 0);
    }
}

TEST(LaunchHooks, DownloadingWithNoModelAvailableShowsOnlyTheSettingsSheet) {
    test::ScopedEnv download("TONALITH_DOWNLOAD_MODEL", "");
    test::application();
    shortenDelays();
    QMainWindow window;
    window.show();
    // The program's own sheet action needs the Library list: without one it shows nothing.
    LaunchHooks::actions().presentSettingsSheet();
    QApplication::processEvents();
    EXPECT_TRUE(window.findChildren<Preferences*>().isEmpty());
    recordEveryAction();
    LaunchHooks::Actions& actions = LaunchHooks::actions();
    actions.presentSettingsSheet = [&window] { Preferences::presentAsSheet(window); };
    bool checked = false;
    actions.downloadLocalModel = [&checked] {
        LaunchHooks::downloadLocalModel();
        // Queued behind the download task's manifest check, so it runs once that has finished.
        LocalModelStore::shared().offerUpdate([&checked] { checked = true; });
    };
    LaunchHooks::scheduleStartupWork();
    ASSERT_TRUE(runUntil([&] { return checked; }));
    QApplication::processEvents();
    EXPECT_EQ(LocalModelStore::shared().state().kind, LocalModelStore::State::Kind::notInstalled);
    std::vector<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget != &window) shown.push_back(widget);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(dynamic_cast<Preferences*>(shown.front()), nullptr);
    EXPECT_EQ(shown.front()->parentWidget(), &window);
}

}  // namespace
}  // namespace tl
