// The plug-in window over real mda plug-ins (offscreen, so every window is the generic panel):
// one window per insert, hidden on close and shown again, one commit per burst of changes, the
// preset menu, the notices, and live windows that follow the Tracks player.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

#include "audio/Lv2TestSupport.h"
#include "audio/hosting/Lv2Instance.h"
#include "audio/hosting/PluginUnit.h"
#include "platform/Notifications.h"
#include "support/TestApplication.h"
#include "tracks/LayerPlayer.h"
#include "ui/hive/HiveKnob.h"
#include "ui/plugin/PluginChooser.h"
#include "ui/plugin/PluginGenericPanel.h"
#include "ui/plugin/PluginWindowController.h"

namespace tl::test {
namespace {

namespace AUV = AudioUnitValidation;
using Controller = PluginWindowController;

const std::string kLeslieUri = "http://drobilla.net/plugins/mda/Leslie";
const std::string kLeslieKind = "lv2:" + kLeslieUri;
constexpr int kDevurSlot = 9999;

// Runs the event loop until the condition holds or the time is up; answers the condition.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

void runEventsFor(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}

struct Commits {
    std::vector<std::map<std::string, double>> received;
    Controller::Commit routine() {
        return [this](const std::string&, const std::map<std::string, double>& params,
                      const std::optional<std::vector<uint8_t>>& state) {
            EXPECT_FALSE(state);
            received.push_back(params);
        };
    }
};

InsertSpec insert(const std::string& id, const std::string& kind, std::map<std::string, double> params = {}) {
    InsertSpec spec;
    spec.id = id;
    spec.kind = kind;
    spec.params = std::move(params);
    return spec;
}

// Answers every alert that comes up while it lives, keeping the informative texts.
class NoticeAnswerer {
public:
    NoticeAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert || alert->buttons().isEmpty()) return;
            EXPECT_EQ(alert->text(), "Plugin window");
            EXPECT_EQ(alert->buttons().size(), 1);
            texts << alert->informativeText();
            alert->buttons().front()->click();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

class PluginWindow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        // A current, passed verdict: the tests do not wait for the validator.
        AUV::store(currentVerdict(kLeslieKind, true, false, {"AU VALIDATION SUCCEEDED"}));
        AUV::store(currentVerdict(kDelayKind, true, false, {"AU VALIDATION SUCCEEDED"}));
    }

    Controller* openAndWait(const InsertSpec& spec, Commits& commits, int lane = 0, bool onMaster = true,
                            int slot = kDevurSlot) {
        Controller::open(spec, lane, onMaster, slot, commits.routine());
        EXPECT_TRUE(waitFor([&] { return Controller::controllerFor(spec.id) && !Controller::isOpening(spec.id); }));
        return Controller::controllerFor(spec.id);
    }
};

TEST_F(PluginWindow, OneWindowPerInsertHiddenOnCloseAndShownAgain) {
    Commits commits;
    const InsertSpec spec = insert("A", kLeslieKind, {{"5", 0.25}, {"kept", 9}});
    Controller::open(spec, 0, true, kDevurSlot, commits.routine());
    ASSERT_TRUE(Controller::isOpening("A"));
    Controller::open(spec, 0, true, kDevurSlot, commits.routine());   // still loading: ignored
    ASSERT_TRUE(waitFor([] { return Controller::controllerFor("A") != nullptr; }));
    runEventsFor(100);
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) windows += widget->objectName() == "pluginWindow";
    EXPECT_EQ(windows, 1);

    Controller* controller = Controller::controllerFor("A");
    EXPECT_FALSE(Controller::isOpening("A"));
    EXPECT_FALSE(controller->isLive());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->window()->windowTitle(), "MDA Leslie");
    EXPECT_TRUE(dynamic_cast<PluginGenericPanel*>(controller->editorView()));
    EXPECT_FLOAT_EQ(*controller->unit()->value(5), 0.25f);   // restored from the insert

    const auto unit = controller->unit();
    controller->window()->close();
    EXPECT_FALSE(controller->window()->isVisible());
    ASSERT_EQ(commits.received.size(), 1u);   // at once
    const auto& params = commits.received.front();
    EXPECT_EQ(params.at("kept"), 9);
    EXPECT_DOUBLE_EQ(params.at("5"), 0.25);
    for (int address = 0; address < 9; ++address) EXPECT_TRUE(params.count(std::to_string(address))) << address;
    EXPECT_EQ(params.size(), 10u);

    Controller::open(spec, 0, true, kDevurSlot, commits.routine());
    EXPECT_EQ(Controller::controllerFor("A"), controller);
    EXPECT_FALSE(Controller::isOpening("A"));
    EXPECT_EQ(controller->unit(), unit);
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(PluginWindow, ABurstOfChangesGivesOneCommitAQuarterSecondAfterTheLast) {
    Commits commits;
    Controller* controller = openAndWait(insert("B", kLeslieKind), commits);
    ASSERT_TRUE(controller);
    auto* panel = dynamic_cast<PluginGenericPanel*>(controller->editorView());
    ASSERT_TRUE(panel);
    auto* knob = dynamic_cast<HiveKnob*>(panel->controlFor(5));
    ASSERT_TRUE(knob);

    for (int step = 1; step <= 5; ++step) {
        emit knob->valueChanged(step / 10.0);   // as a drag reports it
        runEventsFor(40);
    }
    EXPECT_TRUE(commits.received.empty());
    ASSERT_TRUE(waitFor([&] { return !commits.received.empty(); }, 1000));
    runEventsFor(400);
    ASSERT_EQ(commits.received.size(), 1u);
    EXPECT_DOUBLE_EQ(commits.received[0].at("5"), 0.5f);
    EXPECT_EQ(panel->valueTextFor(5), "0.5");

    // A change from elsewhere moves the knob; closing commits at once and cancels the armed one.
    controller->unit()->setValue(5, 0.8f);
    runEventsFor(50);
    EXPECT_FLOAT_EQ(knob->value(), 0.8f);
    controller->window()->close();
    EXPECT_EQ(commits.received.size(), 2u);
    runEventsFor(400);
    EXPECT_EQ(commits.received.size(), 2u);
}

TEST_F(PluginWindow, PresetMenuAppliesFactoryPresetsOnly) {
    Commits commits;
    Controller* controller = openAndWait(insert("C", kLeslieKind), commits);
    ASSERT_TRUE(controller);
    QComboBox* menu = controller->presetPopup();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->itemText(0), "Presets");
    EXPECT_EQ(static_cast<size_t>(menu->count()), controller->unit()->factoryPresets().size() + 1);
    const int slow = menu->findText("Slow");
    ASSERT_GT(slow, 0);

    controller->choosePreset(0);
    runEventsFor(400);
    EXPECT_TRUE(commits.received.empty());
    EXPECT_FALSE(controller->unit()->currentPreset());

    controller->choosePreset(slow);
    ASSERT_TRUE(waitFor([&] { return !commits.received.empty(); }, 1000));
    EXPECT_EQ(controller->unit()->currentPreset()->name, "Slow");
    EXPECT_DOUBLE_EQ(commits.received.back().at("4"), 0.75f);
    auto* panel = dynamic_cast<PluginGenericPanel*>(controller->editorView());
    EXPECT_EQ(panel->valueTextFor(4), "0.75");
    EXPECT_EQ(panel->valueTextFor(0), "Slow");   // the mode's named value

    // A plug-in without factory presets gets no menu.
    Commits delayCommits;
    Controller* delay = openAndWait(insert("D", kDelayKind), delayCommits);
    ASSERT_TRUE(delay);
    EXPECT_FALSE(delay->presetPopup());
}

TEST_F(PluginWindow, NoticesForKindsWithoutAWindowAndPluginsThatDoNotLoad) {
    Commits commits;
    InsertSpec named = insert("N", "lv2:urn:tonalith:not-installed");
    named.name = "Old Reverb";
    struct Case {
        InsertSpec spec;
        QString notice;
    };
    const Case cases[] = {
        {insert("R", "reverb"), "reverb has no window of its own \u2014 its parameters are on the chip's editor."},
        {named, "Old Reverb has no window of its own \u2014 its parameters are on the chip's editor."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.kind);
        NoticeAnswerer answerer;
        Controller::open(c.spec, 0, true, kDevurSlot, commits.routine());   // returns once answered
        EXPECT_FALSE(Controller::isOpening(c.spec.id));
        EXPECT_EQ(answerer.texts, QStringList{c.notice});
        EXPECT_FALSE(Controller::controllerFor(c.spec.id));
    }

    // Validation keeps the plug-in out: it is listed, but no unit arrives.
    AUV::store(currentVerdict(kLeslieKind, false, false, {"ERROR: output is not finite"}));
    NoticeAnswerer answerer;
    Controller::open(insert("K", kLeslieKind), 0, true, kDevurSlot, commits.routine());
    ASSERT_TRUE(waitFor([&] { return !answerer.texts.isEmpty(); }));
    EXPECT_FALSE(Controller::isOpening("K"));
    EXPECT_EQ(answerer.texts, QStringList{"MDA Leslie is not installed on this Mac."});
    EXPECT_FALSE(Controller::controllerFor("K"));
    EXPECT_TRUE(commits.received.empty());
}

TEST_F(PluginWindow, LiveWindowsFollowTheTracksPlayer) {
    auto live = std::make_shared<PluginUnit>(kLeslieKind, Lv2Instance::instantiate(kLeslieUri, 48000, 256));
    LayerPlayer& player = LayerPlayer::shared();
    const auto play = [&] {
        std::lock_guard guard(player.lock);
        player.graph = MixGraph{1, {{live}}, {live}};
    };
    const auto stop = [&] {
        {
            std::lock_guard guard(player.lock);
            player.graph.reset();
        }
        postNotificationOnMain(kLayerPlayerGraphChanged);
    };
    play();

    Commits laneCommits, cardCommits;
    const InsertSpec laneInsert = insert("L", kLeslieKind);
    Controller* shown = openAndWait(laneInsert, laneCommits, 0, false, 0);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isLive());
    EXPECT_EQ(shown->unit(), live);

    // A Devur card's address is no strip's: its window runs a unit of its own while Tracks plays.
    Controller* card = openAndWait(insert("V", kLeslieKind), cardCommits);
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isLive());
    EXPECT_NE(card->unit(), live);

    // Playback stops: the live window commits and closes; the card's window stays.
    stop();
    ASSERT_TRUE(waitFor([] { return Controller::controllerFor("L") == nullptr; }, 2000));
    EXPECT_EQ(laneCommits.received.size(), 1u);
    EXPECT_EQ(Controller::controllerFor("V"), card);
    EXPECT_TRUE(cardCommits.received.empty());

    // Opened while nothing plays: an own instance; once playing again, the live unit replaces it.
    Controller* own = openAndWait(laneInsert, laneCommits, 0, false, 0);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isLive());
    EXPECT_NE(own->unit(), live);
    play();
    Controller::open(laneInsert, 0, false, 0, laneCommits.routine());
    ASSERT_TRUE(waitFor([] {
        const Controller* now = Controller::controllerFor("L");
        return now && now->isLive();
    }));
    EXPECT_EQ(Controller::controllerFor("L")->unit(), live);
    EXPECT_EQ(laneCommits.received.size(), 2u);   // the replaced window committed as it closed
}

QList<QWidget*> pluginWindows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "pluginWindow") windows << widget;
    return windows;
}

TEST_F(PluginWindow, ThePluginsWindowOpensTheChosenPluginInOneWindow) {
    PluginChooser chooser;
    QListWidget* list = chooser.list();
    ASSERT_TRUE(waitFor([&] { return !list->findItems("MDA Leslie", Qt::MatchStartsWith).isEmpty(); }));
    const auto rows = list->findItems("MDA Leslie", Qt::MatchStartsWith);
    ASSERT_EQ(rows.size(), 1);
    chooser.openSelected();   // nothing selected: nothing opens
    runEventsFor(50);
    EXPECT_TRUE(pluginWindows().isEmpty());

    list->setCurrentItem(rows.front());
    chooser.openSelected();
    ASSERT_TRUE(waitFor([] { return pluginWindows().size() == 1 && pluginWindows().front()->isVisible(); }));
    QWidget* window = pluginWindows().front();
    EXPECT_EQ(window->windowTitle(), "MDA Leslie");
    window->close();
    EXPECT_FALSE(window->isVisible());

    // Chosen again: the same window comes back.
    chooser.openSelected();
    runEventsFor(50);
    ASSERT_EQ(pluginWindows().size(), 1);
    EXPECT_EQ(pluginWindows().front(), window);
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace tl::test
