#include "px/PXProgressView.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Defaults.h"

namespace px {

namespace {
constexpr const char* kFrameKey = "ProgressPanelLocation";
// The bar's integer range; values beyond a widget's int range are clipped.
int barUnits(double v) { return int(std::lround(std::clamp(v, 0.0, 2.0e9))); }
}  // namespace

PXProgressView& PXProgressView::sharedProgressBar() {
    static PXProgressView* shared = new PXProgressView();
    return *shared;
}

void PXProgressView::setup() {
    if (!panel_) {
        // The panel is built here rather than loaded from an interface file.
        panel_ = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        panel_->setWindowModality(Qt::ApplicationModal);
        panel_->resize(420, 96);
        auto* layout = new QVBoxLayout(panel_);
        barText_ = new QLabel(panel_);
        bar_ = new QProgressBar(panel_);
        bar_->setTextVisible(false);
        cancelButton_ = new QPushButton(QCoreApplication::translate("PXProgressView", "Cancel"), panel_);
        layout->addWidget(barText_);
        layout->addWidget(bar_);
        layout->addWidget(cancelButton_, 0, Qt::AlignRight);
        QObject::connect(cancelButton_, &QPushButton::clicked, [this] { cancelButton(); });
    }
    cancelState_ = false;
    inModalSession_ = false;
}

void PXProgressView::showProgressBarMessage(const std::optional<QString>& message, double maxSize,
                                            bool showCancelButton) {
    if (inModalSession_) return;
    setup();
    cancelButton_->setVisible(showCancelButton);
    barText_->setText(message.value_or(QString()));
    isIndeterminate_ = !(maxSize > 1);
    maximum_ = maxSize;
    value_ = 0;
    if (isIndeterminate_) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, barUnits(maxSize));
        bar_->setValue(0);
    }
    startModalLoop();
}

void PXProgressView::startModalLoop() {
    if (inModalSession_) return;
    inModalSession_ = true;
    if (auto saved = tl::Defaults::standard().stringValue(kFrameKey)) {
        panel_->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)));
    }
    panel_->show();
    panel_->raise();
    isShowing_ = true;
    QCoreApplication::processEvents();
}

void PXProgressView::updateProgressBarMessage(const std::optional<QString>& message, double value) {
    if (!inModalSession_) return;
    if (message) {
        barText_->setText(*message);
        barText_->repaint();
    }
    if (isIndeterminate_ && maximum_ > 1) {
        isIndeterminate_ = false;
        bar_->setRange(0, barUnits(maximum_));
    }
    value_ = value;
    if (!isIndeterminate_) bar_->setValue(std::min(barUnits(value), bar_->maximum()));
    bar_->repaint();
    QCoreApplication::processEvents();
}

void PXProgressView::closeProgressBar() {
    if (!inModalSession_) return;
    tl::Defaults::standard().setString(kFrameKey, panel_->saveGeometry().toBase64().toStdString());
    panel_->close();
    isShowing_ = false;
    cancelState_ = false;
    inModalSession_ = false;
}

void PXProgressView::breathe() {
    if (inModalSession_) QCoreApplication::processEvents();
}

void PXProgressView::cancelButton() {
    cancelState_ = true;
    if (cancelButton_) cancelButton_->hide();
}

bool PXProgressView::isIndeterminate() const { return isIndeterminate_; }
QString PXProgressView::message() const { return barText_ ? barText_->text() : QString(); }
double PXProgressView::maximum() const { return maximum_; }
double PXProgressView::value() const { return value_; }
bool PXProgressView::cancelButtonVisible() const { return cancelButton_ && !cancelButton_->isHidden(); }

}  // namespace px
