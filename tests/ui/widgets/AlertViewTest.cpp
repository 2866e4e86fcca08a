// The one alert path: how buttons are added and answered, where a sheet goes, and which threads
// wait for the person.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Queue.h"
#include "support/TestApplication.h"
#include "ui/widgets/AlertView.h"

namespace tl {
namespace {

using namespace std::chrono_literals;

QMessageBox* shownAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) return alert;
    return nullptr;
}

QStringList buttonTitles(const QMessageBox& alert) {
    QStringList titles;
    for (QAbstractButton* button : alert.buttons()) titles << button->text();
    return titles;
}

// Once an alert is up: notes its headline, message and buttons, then presses the one titled so.
struct Presser {
    QString title;
    QString headline, message;
    QStringList buttons;
    bool done = false;

    void arm() {
        QTimer::singleShot(10, [this] {
            QMessageBox* alert = shownAlert();
            if (!alert) return arm();
            headline = alert->text();
            message = alert->informativeText();
            buttons = buttonTitles(*alert);
            for (QAbstractButton* button : alert->buttons())
                if (button->text() == title) button->click();
            done = true;
        });
    }
};

TEST(AlertView, ButtonsAreAddedInOrderAndAnsweredByTheirPlace) {
    test::application();
    QMainWindow window;
    window.show();
    struct Case {
        const char* name;
        std::optional<QString> second, third, fourth;
        QString press;
        QStringList buttons;
        int response;
    };
    const Case cases[] = {
        {"primary alone", std::nullopt, std::nullopt, std::nullopt, "Save", {"Save"}, 1000},
        {"third without second becomes the second", std::nullopt, QString("Stop"), std::nullopt, "Stop", {"Save", "Stop"}, 1001},
        {"all four", QString("Apply to All"), QString("Skip"), QString("Stop"), "Stop", {"Save", "Apply to All", "Skip", "Stop"}, 1003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Presser presser{c.press};
        presser.arm();
        const int response = AlertView::showModalSheetWithTitle("Tonalith", "Replace it?", "Save", c.second, c.third,
                                                                c.fourth, &window);
        EXPECT_EQ(response, c.response);
        EXPECT_EQ(presser.headline, "Tonalith");
        EXPECT_EQ(presser.message, "Replace it?");
        EXPECT_EQ(presser.buttons, c.buttons);
    }
}

TEST(AlertView, ShowAnswersTrueOnlyForOK) {
    test::application();
    struct Case {
        bool offerCancel;
        QString press;
        QStringList buttons;
        bool answer;
    };
    const Case cases[] = {{true, "Cancel", {"OK", "Cancel"}, false}, {true, "OK", {"OK", "Cancel"}, true}, {false, "OK", {"OK"}, true}};
    for (const Case& c : cases) {
        Presser presser{c.press};
        presser.arm();
        EXPECT_EQ(AlertView::showWithMessage("The folder is gone.", c.offerCancel), c.answer);
        EXPECT_EQ(presser.headline, "Tonalith");
        EXPECT_EQ(presser.buttons, c.buttons);
    }
}

TEST(AlertView, SheetReturnsAtOnceAndAnswersLaterOnItsWindow) {
    test::application();
    QMainWindow window;
    window.show();
    std::optional<int> answer;
    AlertView::showSheetWithTitle("Tonalith", "Save changes before quitting?", "Save", QString("Don't Save"),
                                  QString("Cancel"), &window, [&](int response) { answer = response; });
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(answer) << "the sheet does not wait";
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->parentWidget(), &window);
    alert->escapeButton()->click();  // Escape answers "Cancel"
    QApplication::processEvents();
    EXPECT_EQ(answer, 1002);

    // Without a completion it still shows and closes.
    AlertView::showSheetWithTitle("Tonalith", "Done.", "OK", std::nullopt, std::nullopt, &window);
    ASSERT_NE(shownAlert(), nullptr);
    shownAlert()->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST(AlertView, AWarningWithItsSwitchRunsAsASheetAndGoesAwayOnceAnswered) {
    test::application();
    QMainWindow window;
    window.show();
    EXPECT_EQ(AlertView::makeAlert("Tonalith", "Saved.", {QString("OK")})->icon(), QMessageBox::Information);

    auto built = AlertView::makeAlert("Disk almost full", "Recording may stop.", {QString("OK"), QString("Settings")},
                                      AlertStyle::warning);
    EXPECT_EQ(built->icon(), QMessageBox::Warning);
    QCheckBox* suppress = AlertView::showSuppressionButton(*built, "Do not show again");
    EXPECT_EQ(built->checkBox(), suppress);
    EXPECT_FALSE(suppress->isChecked());

    std::optional<std::pair<int, bool>> answer;
    QPointer<QMessageBox> alert = AlertView::beginSheet(std::move(built), &window, [&](int response) {
        answer = std::make_pair(response, suppress->isChecked());
    });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert, shownAlert());
    EXPECT_EQ(alert->parentWidget(), &window);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(answer) << "the sheet does not wait";

    suppress->setChecked(true);
    alert->buttons().at(1)->click();
    EXPECT_EQ(answer, std::make_pair(AlertView::secondButtonReturn, true));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alert) << "an answered alert deletes itself";
}

TEST(AlertView, WithoutAnyWindowTheSheetRunsModallyAndAnswersBeforeReturning) {
    test::application();
    ASSERT_EQ(AlertView::mainWindow(), nullptr);
    std::optional<int> answer;
    Presser presser{"Don't Save"};
    presser.arm();
    AlertView::showSheetWithTitle("Tonalith", "Save?", "Save", QString("Don't Save"), std::nullopt, nullptr,
                                  [&](int response) { answer = response; });
    EXPECT_EQ(answer, 1001);
}

TEST(AlertView, ASheetWhoseWindowGoesAwayIsUnanswered) {
    test::application();
    auto* window = new QMainWindow;
    window->show();
    const auto alert = AlertView::makeAlert("Tonalith", "Replace it?", {QString("YES"), QString("NO")});
    QTimer::singleShot(20, window, [window] { delete window; });
    EXPECT_EQ(runAlertAsSheet(*alert, window), AlertView::abortResponse);
    EXPECT_FALSE(alert->isVisible()) << "the caller's alert outlives the window";
}

// Waits on the main thread, handling events, until the flag is set or two seconds pass.
bool spinUntil(const std::atomic<bool>& flag) {
    return runMainQueueUntil([&] { return flag.load(); }, 2s);
}

TEST(AlertView, AnotherThreadWaitsForTheAnswerUnlessTheMainThreadMayWaitForIt) {
    test::application();
    QMainWindow window;
    window.show();

    // A plain thread blocks until the person answers and gets the same code as the main thread.
    std::atomic<bool> finished = false;
    std::atomic<int> response = 0;
    Presser presser{"Skip"};
    presser.arm();
    std::thread plain([&] {
        response = AlertView::showModalSheetWithTitle("Tonalith", "Could not copy.", "Skip", QString("Stop"), std::nullopt, &window);
        finished = true;
    });
    EXPECT_TRUE(spinUntil(finished));
    plain.join();
    EXPECT_TRUE(presser.done);
    EXPECT_EQ(response.load(), 1000);

    // The sheet form never waits.
    finished = false;
    std::thread sheet([&] {
        AlertView::showSheetWithTitle("Tonalith", "Converted.", "OK", std::nullopt, std::nullopt, &window);
        finished = true;
    });
    sheet.join();
    EXPECT_TRUE(finished);
    QApplication::processEvents();
    ASSERT_NE(shownAlert(), nullptr) << "posted, then shown by the main thread";
    shownAlert()->buttons().front()->click();
    QApplication::processEvents();

    // A tool handler and a serial queue's work get the alert without waiting for it: the main
    // thread may be waiting for them.
    finished = false;
    std::thread handler([&] {
        TaskContextScope author(TaskContext{"agent:claude:copy_files"});
        response = AlertView::showModalSheetWithTitle("Tonalith", "Replace it?", "YES", QString("NO"), std::nullopt, &window);
        EXPECT_FALSE(AlertView::showWithMessage("Replace it?", true));
        finished = true;
    });
    handler.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(response.load(), AlertView::abortResponse);
    response = 0;
    Queue::named("alert-test").sync([&] {
        response = AlertView::showModalSheetWithTitle("Tonalith", "Replace it?", "YES", QString("NO"), std::nullopt, &window);
    });
    EXPECT_EQ(response.load(), AlertView::abortResponse);
    // The unwaited alerts are still put up for the person.
    drainMainQueue();
    int shown = 0;
    while (QMessageBox* alert = shownAlert()) {
        ++shown;
        alert->buttons().front()->click();
        QApplication::processEvents();
    }
    EXPECT_EQ(shown, 3);
}

}  // namespace
}  // namespace tl
