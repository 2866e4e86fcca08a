#include "ui/waveform/TimelineRulerBetaView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "ui/waveform/TimelineRulerMarks.h"

namespace tl {

namespace {

constexpr int rulerHeight = 34;
constexpr double cornerRadius = 10;

// The desktop's secondary text colour, at the given share of its own opacity.
QColor secondary(const QPalette& palette, double opacity = 1) {
    QColor colour = palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QColor accent(const QPalette& palette, double opacity) {
    QColor colour = palette.color(QPalette::Highlight);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QPen line(const QColor& colour, double width) { return QPen(colour, width, Qt::SolidLine, Qt::FlatCap); }

void strokeLines(QPainter& painter, const std::vector<QLineF>& lines, const QPen& pen) {
    if (lines.empty()) return;
    QPainterPath path;
    for (const QLineF& line : lines) {
        path.moveTo(line.p1());
        path.lineTo(line.p2());
    }
    painter.strokePath(path, pen);
}

}  // namespace

class TimelineRulerBetaView::Canvas : public QWidget {
public:
    explicit Canvas(TimelineRulerBetaView* owner) : QWidget(owner), owner_(owner) {
        setFixedHeight(rulerHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(TimelineRulerBetaView::tr("Timeline ruler"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TimelineRulerMarks marks = owner_->marks();
        const QPalette& colours = palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(line(secondary(colours, 0.35), 1));
        painter.drawLine(marks.baseline);
        strokeLines(painter, marks.minorTicks, line(secondary(colours, 0.3), 1));
        strokeLines(painter, marks.majorTicks, line(secondary(colours, 0.6), 1));
        strokeLines(painter, marks.beatMarkers, line(accent(colours, 0.75), 1.5));
        strokeLines(painter, marks.barMarkers, line(accent(colours, 0.95), 2));
    }

private:
    TimelineRulerBetaView* owner_;
};

TimelineRulerBetaView::TimelineRulerBetaView(Values values, QWidget* parent)
    : QWidget(parent), values_(std::move(values)) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(6);
    stack->setContentsMargins(8, 8, 8, 8 + 32);

    auto* headerRow = new QHBoxLayout;
    header_ = new QLabel(tr("Beat Markers"), this);
    tempo_ = new QLabel(this);
    headerRow->addWidget(header_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addWidget(tempo_, 0, Qt::AlignVCenter);
    stack->addLayout(headerRow);

    canvas_ = new Canvas(this);
    stack->addWidget(canvas_);

    auto* statusRow = new QHBoxLayout;
    status_ = new QLabel(this);
    duration_ = new QLabel(this);
    statusRow->addWidget(status_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    statusRow->addWidget(duration_, 0, Qt::AlignVCenter);
    stack->addLayout(statusRow);

    applyLook();
    refreshTexts();
}

TimelineRulerBetaView::~TimelineRulerBetaView() = default;

void TimelineRulerBetaView::setValues(Values values) {
    values_ = std::move(values);
    refreshTexts();
    canvas_->update();
}

QString TimelineRulerBetaView::tempoText() const {
    if (!values_.estimatedBPM) return {};
    // Formatted without the user's locale: the number reads the same everywhere.
    return QString::asprintf("%.1f BPM", *values_.estimatedBPM);
}

QString TimelineRulerBetaView::statusText() const {
    switch (values_.status.kind) {
        case AnalysisStatus::Kind::idle: return tr("Beats: idle");
        case AnalysisStatus::Kind::analyzing: return tr("Analyzing beats…");
        case AnalysisStatus::Kind::analyzed:
            return values_.beatTimes.empty() ? tr("No beats detected") : tr("Beats detected");
        case AnalysisStatus::Kind::error:
            return tr("Beat error: %1").arg(QString::fromStdString(values_.status.message));
    }
    return {};
}

QString TimelineRulerBetaView::durationText() const {
    if (!(std::isfinite(values_.duration) && values_.duration > 0)) return {};
    return QString::asprintf("%.2fs", values_.duration);
}

QWidget* TimelineRulerBetaView::ruler() const { return canvas_; }

TimelineRulerMarks TimelineRulerBetaView::marks() const {
    return timelineRulerMarks(canvas_->width(), canvas_->height(), values_.duration, values_.beatTimes,
                              values_.status);
}

void TimelineRulerBetaView::refreshTexts() {
    tempo_->setText(tempoText());
    tempo_->setVisible(values_.estimatedBPM.has_value());
    status_->setText(statusText());
    duration_->setText(durationText());
    duration_->setVisible(!duration_->text().isEmpty());
}

// The small caption text in the secondary colour, following the desktop's palette and font.
void TimelineRulerBetaView::applyLook() {
    QFont caption = font();
    caption.setPixelSize(11);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, secondary(palette()));
    for (QLabel* label : {header_, tempo_, status_, duration_}) {
        label->setFont(caption);
        label->setPalette(colours);
    }
}

void TimelineRulerBetaView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
    QWidget::changeEvent(event);
}

void TimelineRulerBetaView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(secondary(palette(), 0.06));
    painter.drawRoundedRect(all, cornerRadius, cornerRadius);
    // The border lies inside the panel's edge, half a line width in.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(secondary(palette(), 0.18), 1));
    painter.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

}  // namespace tl
