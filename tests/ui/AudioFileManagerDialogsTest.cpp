#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "library/files/AudioFileManager.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/library/AudioFileManagerDialogs.h"

using namespace tl;

namespace {

// Presses the button with this title on the alert once it shows, and notes what it said.
void pressWhenShown(const QString& title, QStringList& seen) {
    QTimer::singleShot(20, [title, &seen] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert) return pressWhenShown(title, seen);
        seen << alert->text() << alert->informativeText();
        for (QAbstractButton* button : alert->buttons()) {
            seen << button->text();
            if (button->text() == title) button->click();
        }
    });
}

}  // namespace

TEST(AudioFileManagerDialogs, AlertsAreTitledTonalithAndAnswerWithTheButtonPressed) {
    test::application();
    installAudioFileManagerDialogs();
    auto& prompts = AudioFileManagerPrompts::shared();
    QStringList seen;
    pressWhenShown("Stop", seen);
    const int answer = prompts.runAlert("The file 'a.wav' could not be copied.", {"Skip", "Stop"},
                                        AudioFileManagerPrompts::Place::progressPanel);
    EXPECT_EQ(answer, 1);
    ASSERT_GE(seen.size(), 4);
    EXPECT_EQ(seen[0], "Tonalith");
    EXPECT_EQ(seen[1], "The file 'a.wav' could not be copied.");
    EXPECT_TRUE(seen.contains("Skip"));
    EXPECT_FALSE(prompts.isOptionKeyDown());
    AudioFileManagerPrompts::setShared(nullptr);
}
