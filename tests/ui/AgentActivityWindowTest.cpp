// The Agent Activity window and its view over an activity log of the test's own: the header's
// driving indicator and its time-since text, the rows, following new calls, and the one window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <ctime>

#include "mcp/AgentActivityLog.h"
#include "platform/DateText.h"
#include "platform/Defaults.h"
#include "platform/HostClock.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/agent/AgentActivityView.h"
#include "ui/agent/AgentActivityWindow.h"

namespace tl {
namespace {

using namespace std::chrono_literals;

// A wall clock the test moves by hand.
class ManualClock {
public:
    explicit ManualClock(WallClock::time_point start) : now_(std::make_shared<WallClock::time_point>(start)) {
        auto now = now_;
        setNowSourceForTesting([now] { return *now; });
    }
    ~ManualClock() { setNowSourceForTesting(nullptr); }
    void set(WallClock::time_point time) { *now_ = time; }

private:
    std::shared_ptr<WallClock::time_point> now_;
};

const WallClock::time_point kStart = *parseIso8601("2026-03-01T14:05:09Z");

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(AgentActivityView, AnEmptyLogShowsTheHintAndNoCalls) {
    test::application();
    AgentActivityLog log(std::nullopt);
    AgentActivityView view(log);
    EXPECT_EQ(view.statusLabel()->text(), "no external calls this session");
    EXPECT_EQ(view.countLabel()->text(), "0 calls");
    EXPECT_FALSE(view.externalActive());
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_FALSE(view.hintLabel()->isHidden());
    EXPECT_EQ(view.hintLabel()->text(),
              QString::fromUtf8("Tool calls appear here as they happen \u2014 Vessa's and any external agent's "
                                "(Claude Code, scripts) via the MCP port."));
    EXPECT_TRUE(view.table()->isHidden());
}

TEST(AgentActivityView, TheIndicatorLightsForEightSecondsAfterAnOutsideCall) {
    test::application();
    ManualClock clock(kStart);
    AgentActivityLog log(std::nullopt);
    AgentActivityView view(log);
    log.append("external", "library_search", "query: kick", true, 40);
    log.append("vessa", "library_search", "", true, 12);
    settle();
    EXPECT_EQ(view.countLabel()->text(), "2 calls");

    struct Case {
        std::chrono::milliseconds after;
        bool active;
        const char* text;
    };
    const Case cases[] = {
        {-2000ms, true, "EXTERNAL AGENT DRIVING"},   // a clock that went back still counts as driving
        {7500ms, true, "EXTERNAL AGENT DRIVING"},
        {8000ms, false, "external idle \u2014 last call 8s ago"},
        {125000ms, false, "external idle \u2014 last call 2m ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.count());
        clock.set(kStart + c.after);
        view.tick();
        EXPECT_EQ(view.externalActive(), c.active);
        EXPECT_EQ(view.statusLabel()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(view.statusLabel()->font().bold(), c.active);
    }
    // A call from another source, even "External", does not light it.
    log.append("External", "ping", "", true, 1);
    settle();
    view.tick();
    EXPECT_FALSE(view.externalActive());
}

TEST(AgentActivityView, TimeSinceIsCutToWholeUnits) {
    struct Case {
        std::chrono::milliseconds elapsed;
        const char* text;
    };
    const Case cases[] = {
        {0ms, "0s ago"},        {59900ms, "59s ago"}, {60000ms, "1m ago"},  {3599000ms, "59m ago"},
        {3600000ms, "1h ago"}, {7300000ms, "2h ago"}, {-1500ms, "-1s ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AgentActivityView::agoText(kStart, kStart + c.elapsed), c.text);
    }
}

TEST(AgentActivityView, AfterARestartTheLastOutsideCallComesFromTheFile) {
    test::application();
    ManualClock clock(kStart + 90s);
    test::TempFolder folder;
    test::writeText(folder / "activity.json",
                    R"([{"time":"2026-03-01T14:05:09Z","source":"external","tool":"ping","summary":"","ok":true,"durationMs":3},)"
                    R"({"time":"2026-03-01T14:05:10Z","source":"vessa","tool":"ping","summary":"","ok":true,"durationMs":2}])");
    AgentActivityLog log(folder / "activity.json");
    AgentActivityView view(log);
    EXPECT_EQ(view.statusLabel()->text(), QString::fromUtf8("external idle \u2014 last call 1m ago"));
    EXPECT_EQ(view.countLabel()->text(), "0 calls");
    EXPECT_EQ(view.model()->rowCount(), 2);
    EXPECT_TRUE(view.hintLabel()->isHidden());
}

TEST(AgentActivityView, RowsShowTimeSourceToolSummaryAndDuration) {
    test::application();
    test::ScopedEnv zone("TZ", "UTC");
    ::tzset();
    ManualClock clock(kStart);
    AgentActivityLog log(std::nullopt);
    AgentActivityView view(log);
    log.append("external", "render_bounce", "path: kick.wav", true, 125);
    log.append("vessa", "library_search",
               AgentActivityLog::eventSummary({{"path", "/Sounds/kick.wav"}}, false, std::string("file not found")), false, 7);
    log.append("you", "knob_turn", "", true, 0);
    settle();

    const auto* model = view.model();
    ASSERT_EQ(model->rowCount(), 3);
    const auto text = [&](int row, int column) { return model->data(model->index(row, column), Qt::DisplayRole).toString(); };
    EXPECT_EQ(model->rowText(0), "14:05:09\tEXT\trender_bounce\tpath: kick.wav\t125ms");
    EXPECT_EQ(text(1, AgentActivityModel::sourceColumn), "VES");
    EXPECT_EQ(text(2, AgentActivityModel::sourceColumn), "VES");
    EXPECT_EQ(text(1, AgentActivityModel::summaryColumn), QString::fromUtf8("path: kick.wav \u2014 file not found"));

    const auto color = [&](int row, int column, int role) { return model->data(model->index(row, column), role).value<QColor>(); };
    EXPECT_EQ(color(1, AgentActivityModel::toolColumn, Qt::ForegroundRole), QColor(255, 59, 48)) << "a failed call's tool is red";
    EXPECT_NE(color(0, AgentActivityModel::toolColumn, Qt::ForegroundRole), QColor(255, 59, 48));
    EXPECT_EQ(color(0, AgentActivityModel::sourceColumn, AgentActivityModel::badgeColorRole).green(), 199);
    EXPECT_EQ(color(1, AgentActivityModel::sourceColumn, AgentActivityModel::badgeColorRole).blue(), 255);

    // The rows' text can be copied.
    view.table()->selectRow(0);
    view.copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "14:05:09\tEXT\trender_bounce\tpath: kick.wav\t125ms");
}

TEST(AgentActivityView, ANewCallScrollsToTheBottomEvenAtTheCap) {
    test::application();
    AgentActivityLog log(std::nullopt);
    for (size_t i = 0; i < AgentActivityLog::cap; ++i) log.append("vessa", "call" + std::to_string(i), "", true, 1);
    AgentActivityView view(log);
    // Laid out and shown as on a screen; a widget shown on the offscreen screen and destroyed
    // before the process's static application object trips Qt at exit.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(600, 320);
    view.show();
    settle();
    QScrollBar* bar = view.table()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0) << "the first display does not scroll";

    // The person scrolled up; a new call still brings the newest row into view. At the cap the
    // number of rows stays 500 while the oldest drops out.
    bar->setValue(bar->maximum() / 3);
    log.append("external", "newest", "", true, 1);
    settle();
    EXPECT_EQ(view.model()->rowCount(), 500);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view.model()->data(view.model()->index(499, AgentActivityModel::toolColumn), Qt::DisplayRole).toString(), "newest");
    EXPECT_EQ(view.model()->data(view.model()->index(0, AgentActivityModel::toolColumn), Qt::DisplayRole).toString(), "call1");
}

TEST(AgentActivityView, ASelectionSurvivesNewCalls) {
    test::application();
    AgentActivityLog log(std::nullopt);
    log.append("vessa", "first", "", true, 1);
    log.append("vessa", "second", "", true, 1);
    AgentActivityView view(log);
    view.table()->selectRow(1);
    log.append("vessa", "third", "", true, 1);
    settle();
    const auto rows = view.table()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 1);
}

TEST(AgentActivityWindow, OneWindowShownFromTheMenuAndBroughtBack) {
    test::application();
    // A frame the person left last time.
    Defaults::standard().set("WindowFrame AgentActivityWindow", nlohmann::json::array({40, 50, 720, 410}));
    QMenu windowMenu("Window");
    installAgentActivityMenuItem(&windowMenu);
    ASSERT_EQ(windowMenu.actions().size(), 1);
    EXPECT_EQ(windowMenu.actions()[0]->text(), "Agent Activity");
    EXPECT_EQ(AgentActivityWindowController::window(), nullptr);

    windowMenu.actions()[0]->trigger();
    QWidget* window = AgentActivityWindowController::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Agent Activity");
    EXPECT_EQ(window->size(), QSize(720, 410));
    EXPECT_EQ(window->minimumSize(), QSize(560, 320));

    window->close();
    EXPECT_FALSE(window->isVisible());
    AgentActivityWindowController::show();
    EXPECT_EQ(AgentActivityWindowController::window(), window);
    EXPECT_TRUE(window->isVisible());

    window->resize(800, 500);
    settle();
    const auto saved = Defaults::standard().value("WindowFrame AgentActivityWindow");
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)[2], 800);
    EXPECT_EQ((*saved)[3], 500);
}

}  // namespace
}  // namespace tl
