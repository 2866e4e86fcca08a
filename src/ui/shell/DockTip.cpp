#include "ui/shell/DockTip.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"

namespace tl {
namespace {

constexpr int margin = 4;      // clear around the panel
constexpr int padX = 9, padY = 6;
constexpr int maxWidth = 260;  // the panel's widest, margins excluded
constexpr int lineGap = 2;

QFont titleFont() { return hiveFont(11, QFont::DemiBold); }
QFont lineFont() { return hiveFont(10, QFont::Medium); }

}  // namespace

DockTipLabel::DockTipLabel(QString title, QString line, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), line_(std::move(line)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QRect DockTipLabel::lineRect(int width) const {
    if (line_.isEmpty()) return {};
    const QFontMetrics metrics(lineFont());
    return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignLeft, line_);
}

QSize DockTipLabel::sizeHint() const {
    const QFontMetrics titleMetrics(titleFont());
    const int textWidth = maxWidth - 2 * padX;
    const QRect line = lineRect(textWidth);
    const int width = std::min(textWidth, std::max(titleMetrics.horizontalAdvance(title_), line.width()));
    int height = titleMetrics.height();
    if (!line_.isEmpty()) height += lineGap + line.height();
    return {width + 2 * padX + 2 * margin, height + 2 * padY + 2 * margin};
}

void DockTipLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(margin + 0.5, margin + 0.5, -margin - 0.5, -margin - 0.5);
    QPainterPath shape;
    shape.addRoundedRect(panel, 6, 6);
    painter.fillPath(shape, hiveModuleFill);
    painter.setPen(QPen(hiveShade6, 1));
    painter.drawPath(shape);

    const int left = margin + padX;
    const int textWidth = width() - 2 * left;
    const QFontMetrics titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(hiveTextBright);
    painter.drawText(QRect(left, margin + padY, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
    if (line_.isEmpty()) return;
    painter.setFont(lineFont());
    painter.setPen(hiveTextLabel);
    painter.drawText(QRect(left, margin + padY + titleMetrics.height() + lineGap, textWidth, 10000),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line_);
}

DockTip& DockTip::shared() {
    static auto* tip = new DockTip;  // lives as long as the process
    return *tip;
}

void DockTip::update(bool show, QWidget* anchor, const QString& title, const QString& line) {
    if (!show || !anchor || !anchor->isVisible() || !anchor->window()) {
        hide();
        return;
    }
    this->show(title, line, QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()), anchor->window());
}

void DockTip::show(const QString& title, const QString& line, const QRect& rect, QWidget* window) {
    // A tool tip window never takes the focus; parented to the item's window it stays above it and
    // goes away with it.
    const Qt::WindowFlags flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (!panel_) {
        panel_ = new QWidget(window, flags);
        panel_->setObjectName("dockTip");
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(panel_);
        layout->setContentsMargins(0, 0, 0, 0);
    } else if (panel_->parentWidget() != window) {
        panel_->setParent(window, flags);
    }
    delete label_;
    label_ = new DockTipLabel(title, line, panel_);
    panel_->layout()->addWidget(label_);

    const QSize size = label_->sizeHint();
    const int x = rect.right() + 1 + 6;
    int y = rect.top() + (rect.height() - size.height()) / 2;
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        y = std::max(visible.top(), std::min(visible.bottom() + 1 - size.height(), y));
    }
    panel_->setGeometry(x, y, size.width(), size.height());
    panel_->show();
    panel_->raise();
}

void DockTip::hide() {
    if (panel_ && panel_->isVisible()) panel_->hide();
}

}  // namespace tl
