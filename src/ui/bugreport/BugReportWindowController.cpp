#include "ui/bugreport/BugReportWindowController.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace tl {
namespace {

struct BugReportWindow {
    QWidget* window = nullptr;
    QLineEdit* summary = nullptr;
};

BugReportWindow& bugReportWindow() {
    static BugReportWindow shared;
    return shared;
}

void make(BugReportWindow& report) {
    report.window = new QWidget(nullptr, Qt::Window);
    report.window->setWindowTitle("Report a Bug");
    report.window->setAttribute(Qt::WA_DeleteOnClose, false);  // closing only hides it
    auto* layout = new QVBoxLayout(report.window);
    layout->addWidget(new QLabel("Summary", report.window));
    report.summary = new QLineEdit(report.window);
    layout->addWidget(report.summary);
    auto* note = new QLabel("Sending a bug report is not in this build yet.", report.window);
    note->setWordWrap(true);
    layout->addWidget(note);
    report.window->resize(480, 200);
}

}  // namespace

void BugReportWindowController::show(const std::string& summary) {
    BugReportWindow& report = bugReportWindow();
    if (!report.window) make(report);
    report.summary->setText(QString::fromStdString(summary));
    report.window->show();
    report.window->raise();
    report.window->activateWindow();
}

QWidget* BugReportWindowController::window() { return bugReportWindow().window; }

std::string BugReportWindowController::summary() {
    const BugReportWindow& report = bugReportWindow();
    return report.summary ? report.summary->text().toStdString() : std::string();
}

}  // namespace tl
