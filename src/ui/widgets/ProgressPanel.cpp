#include "ui/widgets/ProgressPanel.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/Queue.h"
#include "ui/hive/HiveButtons.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/shared/WindowFrame.h"

namespace tl {

namespace {

constexpr const char* kFrameName = "ProgressPanelLocation";
const QSize kMinimumContentSize(480, 77);

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Lets through, during one pass, only the input meant for the panel: a click or key elsewhere
// would otherwise start work in the middle of the running operation.
class PanelInputOnly : public QObject {
public:
    explicit PanelInputOnly(QWidget* panel) : panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isInput(event->type())) return false;
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget != panel_ && !panel_->isAncestorOf(widget);
        if (auto* window = qobject_cast<QWindow*>(watched)) return window != panel_->windowHandle();
        return true;
    }

private:
    QWidget* panel_;
};

// The panel's ground in the current Hive scheme, its text in the Hive font.
void applyHiveLook(QWidget* panel, QLabel* text, QProgressBar* bar) {
    const HiveScheme& scheme = HiveScheme::current();
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, scheme.ground);
    palette.setColor(QPalette::WindowText, hiveText);
    palette.setColor(QPalette::Base, hiveWell);
    palette.setColor(QPalette::Highlight, scheme.sound);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    text->setFont(hiveFont(12, QFont::Normal));
    bar->setPalette(palette);
}

}  // namespace

ProgressPanel& ProgressPanel::shared() {
    static ProgressPanel* shared = new ProgressPanel();
    return *shared;
}

ProgressPanel::ProgressPanel() { build(); }

void ProgressPanel::build() {
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setWindowTitle(QStringLiteral("Tonalith"));
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 14);
    barText_ = new QLabel(dialog);
    bar_ = new QProgressBar(dialog);
    bar_->setTextVisible(false);
    cancelButton_ = new HiveButton(QStringLiteral("Cancel"), std::make_shared<HiveButtonStyle>(), dialog);
    layout->addWidget(barText_);
    auto* row = new QHBoxLayout();
    row->addWidget(bar_, 1);
    row->addWidget(cancelButton_);
    layout->addLayout(row);
    QObject::connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancelButton(); });
    // As small as its content until the person gives it another size.
    dialog->resize(kMinimumContentSize.width(), dialog->minimumSizeHint().height());
    panel_ = dialog;
}

void ProgressPanel::show(const std::string& text, int total, bool showCancel) {
    // A second operation cannot take over the panel of the one running.
    if (inModalSession_) return;
    cancelButton_->setVisible(showCancel);
    barText_->setText(text.empty() ? QStringLiteral(" ") : QString::fromStdString(text));
    applyHiveLook(panel_, barText_, bar_);
    isIndeterminate_ = total < 2;
    // A range of 0 to 0 is Qt's indeterminate, animated bar.
    bar_->setRange(0, isIndeterminate_ ? 0 : total);
    bar_->setValue(0);
    beginModal();
}

void ProgressPanel::beginModal() {
    if (inModalSession_) return;
    inModalSession_ = true;
    restoreWindowFrame(panel_, kFrameName, kMinimumContentSize);
    panel_->show();
    panel_->raise();
    isShowing_ = true;
    runPass();
}

void ProgressPanel::update(const std::string& text, int value) {
    if (!inModalSession_) return;
    if (!text.empty()) {
        barText_->setText(QString::fromStdString(text));
        // Drawn now: between passes the main thread is busy with the operation.
        barText_->repaint();
    }
    // An indeterminate bar keeps animating whatever the value.
    if (!isIndeterminate_) bar_->setValue(std::clamp(value, bar_->minimum(), bar_->maximum()));
    bar_->repaint();
    runPass();
}

void ProgressPanel::close() {
    if (!inModalSession_) return;
    saveWindowFrame(panel_, kFrameName);
    panel_->hide();
    isShowing_ = false;
    inModalSession_ = false;
    cancelState_ = false;
}

void ProgressPanel::cancelButton() {
    cancelState_ = true;
    cancelButton_->hide();
}

void ProgressPanel::runPass() {
    // An update from something the pass itself ran must not start a pass inside the pass.
    if (inPass_ || !inModalSession_ || !QCoreApplication::instance()) return;
    inPass_ = true;
    MainQueueHold hold;
    PanelInputOnly filter(panel_);
    QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&filter);
    inPass_ = false;
}

}  // namespace tl
