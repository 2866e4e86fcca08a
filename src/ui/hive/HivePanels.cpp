#include "ui/hive/HivePanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveShapes.h"

namespace tl {

namespace {

QSize ceilSize(double width, double height) {
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

}  // namespace

HiveHex::HiveHex(QColor edge, QColor fill, double width, double height, double inset, QWidget* content,
                 QWidget* parent)
    : QWidget(parent), edge_(edge), fill_(fill), inset_(inset), content_(content) {
    setFixedSize(ceilSize(width, height));
    if (content_) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content_, 0, Qt::AlignCenter);
    }
}

void HiveHex::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    painter.fillPath(HiveHexagon{}.path(frame), edge_);
    painter.fillPath(HiveHexagon{}.path(frame.adjusted(inset_, inset_, -inset_, -inset_)), fill_);
}

void HiveHex::resizeEvent(QResizeEvent*) {
    // The mask is what lets clicks outside the hexagon through to what lies below.
    setMask(QRegion(HiveHexagon{}.path(rect()).toFillPolygon().toPolygon()));
}

HiveDot::HiveDot(QColor color, double width, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(ceilSize(width, width * 10 / 9));
}

void HiveDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(HiveHexagon{}.path(rect()), color_);
}

HiveModuleHeader::HiveModuleHeader(const QString& label, QColor accent, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new HiveDot(accent, 9), 0, Qt::AlignVCenter);
    label_ = new QLabel(label.toUpper());
    QFont font = hiveMonoFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    label_->setFont(font);
    QPalette colours = label_->palette();
    colours.setColor(QPalette::WindowText, hiveTextLabel);
    label_->setPalette(colours);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch();
}

QString HiveModuleHeader::text() const { return label_->text(); }

HiveModule::HiveModule(const QString& label, QColor accent, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(12);
    header_ = new HiveModuleHeader(label, accent);
    column->addWidget(header_);
    // Room beyond what the module asks for goes to the content, never between it and the header.
    if (content) column->addWidget(content, 1);
}

void HiveModule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, hiveModuleFill);
    painter.strokePath(shape, QPen(hiveModuleEdge, 1));
}

HiveChip::HiveChip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(hiveMonoFont(10.5, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize HiveChip::sizeHint() const {
    const QFontMetricsF metrics(font());
    return ceilSize(metrics.horizontalAdvance(text_) + 16, metrics.height() + 8);
}

void HiveChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(shape, hiveControlFill);
    painter.strokePath(shape, QPen(hiveControlEdge, 1));
    const QRect textArea = rect().adjusted(8, 4, -8, -4);
    painter.setPen(hiveTextSoft);
    painter.drawText(textArea, Qt::AlignCenter,
                     fontMetrics().elidedText(text_, Qt::ElideMiddle, textArea.width()));
}

}  // namespace tl
