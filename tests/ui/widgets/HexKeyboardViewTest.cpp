#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include "platform/Notifications.h"
#include "support/TestApplication.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/PointerEvents.h"
#include "ui/widgets/HexKeyboardView.h"

namespace {

// Runs the event loop for a while, so that timers fire.
void spin(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void sendKey(QWidget& widget, QEvent::Type type, int key, const QString& text, bool autoRepeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    QCoreApplication::sendEvent(&widget, &event);
}

// What a keyboard reports: presses, releases and the announced keys, in order.
struct Reports {
    std::vector<int64_t> presses;
    std::vector<int64_t> releases;
    std::vector<int64_t> announced;
    tl::Observation observation;
};

std::unique_ptr<tl::HexKeyboardView> keyboard(Reports& reports, bool withRelease, double highlight = 0.05) {
    tl::test::application();
    tl::HexKeyboardView::Options options;
    options.numberOfOctaves = 4;
    options.keySize = 40;
    options.highlightDuration = highlight;
    options.onPress = [&reports](int64_t note) { reports.presses.push_back(note); };
    if (withRelease) options.onRelease = [&reports](int64_t note) { reports.releases.push_back(note); };
    options.sendNotificationsEnabled = true;
    reports.observation = tl::NotificationCenter::shared().observe(tl::hexKeyboardDidPressKey, [&reports](const tl::Notification& n) {
        reports.announced.push_back(tl::hexKeyboardPressedKey(n).value_or(-1000));
    });
    auto view = std::make_unique<tl::HexKeyboardView>(std::move(options));
    view->resize(view->sizeHint());
    return view;
}

// The colour in the middle of a key, just above its label.
QColor centreColour(QWidget& key) {
    const QImage image = key.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 4);
}

QPointF centreOf(const tl::HexKeyboardView& view, int64_t note) {
    for (const tl::HexKeyButton* button : view.buttons())
        if (button->note() == note) return QRectF(button->geometry()).center();
    return {};
}

}  // namespace

TEST(HexKeyboardView, LabelsTheCKeysAndAnnouncesMIDIMinus48) {
    Reports reports;
    auto view = keyboard(reports, /*withRelease*/ true);
    std::vector<std::string> labels;
    for (const tl::HexKeyButton* button : view->buttons())
        if (button->label()) labels.push_back(*button->label());
    EXPECT_EQ(labels, (std::vector<std::string>{"C3", "C4", "C5", "C6", "C7"}));
    EXPECT_EQ(view->buttons()[12]->accessibleName(), "Note 12, Middle C");
    EXPECT_EQ(view->buttons()[13]->accessibleName(), "Note 13");

    tl::test::press(*view, centreOf(*view, 12));
    EXPECT_EQ(reports.presses, (std::vector<int64_t>{12}));
    EXPECT_EQ(reports.announced, (std::vector<int64_t>{12}));
    EXPECT_TRUE(view->buttons()[12]->isPressed());
    // A drag over other keys plays none of them; letting go releases the first.
    tl::test::drag(*view, centreOf(*view, 14));
    tl::test::drag(*view, centreOf(*view, 16));
    tl::test::release(*view, centreOf(*view, 16));
    EXPECT_EQ(reports.presses, (std::vector<int64_t>{12}));
    EXPECT_EQ(reports.releases, (std::vector<int64_t>{12}));
    EXPECT_TRUE(view->pressedNotes().empty());

    // Between two keys of the upper row there is no key.
    const QPointF gap = (centreOf(*view, 1) + centreOf(*view, 3)) / 2;
    tl::test::click(*view, gap);
    EXPECT_EQ(reports.presses.size(), 1u);
}

TEST(HexKeyboardView, WithoutAReleaseRoutineTheLatestPressKeepsTheKeyLit) {
    Reports reports;
    auto view = keyboard(reports, /*withRelease*/ false, 0.3);
    tl::test::click(*view, centreOf(*view, 12));
    spin(200);
    tl::test::click(*view, centreOf(*view, 12));  // restarts the lit time
    spin(180);                                     // past the first press's time
    EXPECT_EQ(view->pressedNotes(), (std::set<int64_t>{12}));
    EXPECT_TRUE(view->buttons()[12]->isPressed());
    const tl::HiveScheme& scheme = tl::HiveScheme::current();
    EXPECT_EQ(centreColour(*view->buttons()[12]).rgb(), scheme.sound.rgb());
    spin(200);
    EXPECT_TRUE(view->pressedNotes().empty());
    EXPECT_FALSE(view->buttons()[12]->isPressed());
    spin(150);  // the fade back to rest
    EXPECT_EQ(centreColour(*view->buttons()[12]).rgb(), tl::hexKeyFill(false, /*middle C*/ true, scheme).rgb());
    EXPECT_TRUE(reports.releases.empty());
    EXPECT_EQ(reports.presses.size(), 2u);
}

TEST(HexKeyboardView, ComputerKeysPlayOncePerHold) {
    Reports reports;
    auto view = keyboard(reports, /*withRelease*/ true);
    sendKey(*view, QEvent::KeyPress, Qt::Key_A, "a");
    sendKey(*view, QEvent::KeyPress, Qt::Key_A, "a", /*autoRepeat*/ true);
    sendKey(*view, QEvent::KeyPress, Qt::Key_A, "A", false, Qt::ShiftModifier);  // already lit: no second press
    EXPECT_EQ(reports.presses, (std::vector<int64_t>{12}));
    sendKey(*view, QEvent::KeyRelease, Qt::Key_A, "a");
    EXPECT_EQ(reports.releases, (std::vector<int64_t>{12}));
    EXPECT_TRUE(view->pressedNotes().empty());

    sendKey(*view, QEvent::KeyPress, Qt::Key_A, "A", false, Qt::ShiftModifier);
    sendKey(*view, QEvent::KeyPress, Qt::Key_BracketRight, "]");
    sendKey(*view, QEvent::KeyPress, Qt::Key_Z, "z");  // not in the map
    EXPECT_EQ(reports.presses, (std::vector<int64_t>{12, 12, 30}));
    EXPECT_EQ(reports.announced, (std::vector<int64_t>{12, 12, 30}));
}

TEST(HexKeyboardView, KeysOutsideTheDrawnRangeStillReport) {
    Reports reports;
    tl::test::application();
    tl::HexKeyboardView::Options options;
    options.numberOfOctaves = 1;  // C4 to C5 from base 60
    options.baseMIDINoteForNote0 = 60;
    options.highlightDuration = 0.05;
    options.onPress = [&reports](int64_t note) { reports.presses.push_back(note); };
    options.sendNotificationsEnabled = true;
    reports.observation = tl::NotificationCenter::shared().observe(tl::hexKeyboardDidPressKey, [&reports](const tl::Notification& n) {
        reports.announced.push_back(*tl::hexKeyboardPressedKey(n));
    });
    tl::HexKeyboardView view(std::move(options));
    view.resize(400, 400);
    view.show();
    EXPECT_EQ(view.buttons()[0]->width(), 50);  // sized to the width: 400 / 8
    sendKey(view, QEvent::KeyPress, Qt::Key_BracketRight, "]");  // F#5, past the top C
    EXPECT_EQ(reports.presses, (std::vector<int64_t>{18}));
    EXPECT_EQ(reports.announced, (std::vector<int64_t>{30}));
}
