#include "ui/hive/HiveSegments.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"

namespace tl {

namespace {

// The text of a selected segment, sRGB (234, 246, 251).
constexpr QColor selectedText{234, 246, 251};

class Segment : public QAbstractButton {
public:
    Segment(const QString& option, const HiveSegments& owner) : owner_(owner) {
        setText(option);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    bool selected() const { return owner_.selection() == text(); }
    QFont segmentFont() const { return hiveFont(12.5, selected() ? QFont::DemiBold : QFont::Medium); }

    QSize sizeHint() const override {
        return QSize(static_cast<int>(std::ceil(QFontMetricsF(segmentFont()).horizontalAdvance(text()) + 24)), 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(shape, hiveSelectionTint());
        }
        painter.setFont(segmentFont());
        painter.setPen(selected() ? selectedText : hiveTextDim);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    const HiveSegments& owner_;
};

}  // namespace

HiveSegments::HiveSegments(const QStringList& options, const QString& selection, QWidget* parent)
    : QWidget(parent), selection_(selection) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    for (const QString& option : options) {
        auto* segment = new Segment(option, *this);
        connect(segment, &QAbstractButton::clicked, this, [this, option] { setSelection(option); });
        row->addWidget(segment);
        segments_.push_back(segment);
    }
}

void HiveSegments::setSelection(const QString& selection) {
    if (selection == selection_) return;
    selection_ = selection;
    // Selected and unselected segments differ in weight, so widths change with the selection.
    for (QAbstractButton* segment : segments_) segment->updateGeometry();
    update();
    for (QAbstractButton* segment : segments_) segment->update();
    emit selectionChanged(selection);
}

void HiveSegments::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath well;
    well.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(well, hiveWell);
    painter.strokePath(well, QPen(hiveTrack, 1));
}

}  // namespace tl
