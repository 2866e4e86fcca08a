#include "app/NetworkVolumeMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <mutex>

#include "platform/Defaults.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
using namespace std::chrono_literals;

// Runs `answer` on the next modal window that opens (the prompt, then perhaps an error box).
void answerModals(std::vector<std::function<void(QWidget*)>> answers) {
    auto* timer = new QTimer(qApp);
    auto pending = std::make_shared<std::vector<std::function<void(QWidget*)>>>(std::move(answers));
    auto handled = std::make_shared<QWidget*>(nullptr);
    QObject::connect(timer, &QTimer::timeout, [timer, pending, handled] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == *handled || pending->empty()) {
            if (pending->empty()) timer->deleteLater();
            return;
        }
        *handled = modal;
        auto answer = pending->front();
        pending->erase(pending->begin());
        answer(modal);
    });
    timer->start(10);
}

void clickButton(QWidget* window, const QString& title) {
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->text() == title) return button->click();
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

class NetworkVolumeMenuTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[1] = {name_};
    QApplication app_{argc_, argv_};
    test::TempFolder temp_;
    Defaults defaults_{temp_ / "defaults.json"};
    std::mutex lock_;
    std::vector<std::string> mounted_;
    NetworkVolumeManager manager_{defaults_,
                                  [this](const std::vector<std::string>& argv, const ProcessOptions&) {
                                      std::lock_guard<std::mutex> guard(lock_);
                                      if (argv.at(1) != "mount") return ProcessResult{0, false, true, "local path: /srv/music\n", ""};
                                      mounted_.push_back(argv.back());
                                      return ProcessResult{2, false, true, "", "gio: smb://host/music: Connection refused\n"};
                                  },
                                  {}, temp_ / "gvfs"};
};

TEST_F(NetworkVolumeMenuTest, InstallsOneItemAtTheEndOfTheFileMenu) {
    QMenu file("File");
    file.addAction("Open…");
    installNetworkVolumeMenuItem(&file);
    installNetworkVolumeMenuItem(&file);
    installNetworkVolumeMenuItem(nullptr);
    ASSERT_EQ(file.actions().size(), 2);
    EXPECT_EQ(file.actions().back()->text(), QString::fromUtf8("Mount Network Volume\u2026"));
    EXPECT_TRUE(file.actions().back()->shortcut().isEmpty());
}

TEST_F(NetworkVolumeMenuTest, ACancelledPromptDoesNothing) {
    QString placeholder;
    answerModals({[&](QWidget* prompt) {
        placeholder = prompt->findChild<QLineEdit*>()->placeholderText();
        prompt->findChild<QLineEdit*>()->setText("smb://host/music");
        clickButton(prompt, "Cancel");
    }});
    bool called = false;
    promptAndMount(manager_, nullptr, [&](const MountOutcome&) { called = true; });
    runMainQueueUntil([] { return false; }, 100ms);
    EXPECT_EQ(placeholder, "smb://server/share");
    EXPECT_FALSE(called);
    EXPECT_TRUE(mounted_.empty());
}

TEST_F(NetworkVolumeMenuTest, FailuresAreShownToThePerson) {
    struct Case {
        const char* typed;
        const char* shown;
        const char* detail;
    };
    const Case cases[] = {
        {"host/share", "Invalid share URL", ""},
        {"smb://host/music", "Mount failed (2)", "gio: smb://host/music: Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QString shown, detail;
        answerModals({[&](QWidget* prompt) {
                          prompt->findChild<QLineEdit*>()->setText(c.typed);
                          clickButton(prompt, "Mount");
                      },
                      [&](QWidget* box) {
                          auto* message = qobject_cast<QMessageBox*>(box);
                          ASSERT_NE(message, nullptr);
                          shown = message->text();
                          detail = message->informativeText();
                          message->accept();
                      }});
        std::optional<MountOutcome> outcome;
        promptAndMount(manager_, nullptr, [&](const MountOutcome& o) { outcome = o; });
        EXPECT_TRUE(runMainQueueUntil([&] { return outcome.has_value(); }, 5s));
        EXPECT_EQ(shown.toStdString(), c.shown);
        EXPECT_EQ(detail.toStdString(), c.detail);
    }
    EXPECT_EQ(mounted_, (std::vector<std::string>{"smb://host/music"}));
    EXPECT_TRUE(manager_.rememberedShares().empty());
}

}  // namespace
}  // namespace tl
