#include "ui/help/HelpWindowController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "assistant/HelpStore.h"

namespace tl {
namespace {

struct HelpWindow {
    QWidget* window = nullptr;
    QLabel* heading = nullptr;
    std::optional<std::string> entry;
};

HelpWindow& helpWindow() {
    static HelpWindow shared;
    return shared;
}

void make(HelpWindow& help) {
    help.window = new QWidget(nullptr, Qt::Window);
    help.window->setWindowTitle("Tonalith Help");
    help.window->setAttribute(Qt::WA_DeleteOnClose, false);  // closing only hides it
    auto* layout = new QVBoxLayout(help.window);
    help.heading = new QLabel(help.window);
    help.heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(help.heading);
    auto* note = new QLabel("The help browser is not in this build yet.", help.window);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    help.window->resize(520, 360);
}

}  // namespace

void HelpWindowController::open(const std::optional<std::string>& entryID) {
    HelpWindow& help = helpWindow();
    if (!help.window) make(help);
    const HelpEntry* entry = entryID ? HelpStore::shared().entry(*entryID) : nullptr;
    help.entry = entryID;
    help.heading->setText(entry ? QString::fromStdString(entry->title) : QString("Tonalith Help"));
    help.window->show();
    help.window->raise();
    help.window->activateWindow();
}

QWidget* HelpWindowController::window() { return helpWindow().window; }

std::optional<std::string> HelpWindowController::shownEntry() { return helpWindow().entry; }

}  // namespace tl
