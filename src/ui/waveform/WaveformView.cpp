#include "ui/waveform/WaveformView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "analysis/WaveformAnalyzer.h"

namespace tl {

namespace {

// Plain colours and the desktop's accent (its highlight), not a Hive scheme.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

const QColor systemRed(255, 59, 48);

// Flat ends: a peak of 0 is a segment of no length and must leave no dot.
QPen line(const QColor& colour) { return QPen(colour, 1, Qt::SolidLine, Qt::FlatCap); }

// A press that moves less than this is a click: it leaves an empty selection at the press.
constexpr double clickSlop = 2;  // points

}  // namespace

WaveformView::WaveformView(const AudioDigest& digest, Bindings bindings,
                           std::function<void(double)> onPlayheadCommit, QWidget* parent)
    : QWidget(parent),
      digest_(std::make_unique<AudioDigest>(digest)),
      bindings_(std::move(bindings)),
      onPlayheadCommit_(std::move(onPlayheadCommit)) {
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Waveform"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

WaveformView::~WaveformView() = default;

void WaveformView::setDigest(const AudioDigest& digest) {
    *digest_ = digest;
    update();
}

double WaveformView::timeScale() const { return std::max(digest_->duration, 0.0001); }

double WaveformView::xAt(double seconds) const { return seconds / timeScale() * width(); }

double WaveformView::timeAt(double x) const {
    const double w = width();
    const double d = timeScale();
    const double t = std::min(std::max(x, 0.0), w) / w * d;
    if (std::isnan(t)) return 0;  // a view of no width
    return std::clamp(t, 0.0, d);
}

void WaveformView::dragChanged(double startX, double currentX) {
    const double tStart = timeAt(startX);
    const double tNow = timeAt(currentX);
    if (!dragAnchorTime_) {
        const TimeRange selection = bindings_.selection();
        if (selection.upper() > selection.lower()) {
            if (std::abs(startX - xAt(selection.lower())) <= edgeTolerance)
                dragAnchorTime_ = selection.upper();
            else if (std::abs(startX - xAt(selection.upper())) <= edgeTolerance)
                dragAnchorTime_ = selection.lower();
        }
        if (!dragAnchorTime_) {
            dragAnchorTime_ = tStart;
            bindings_.setPlayhead(tStart);
            if (onPlayheadCommit_) onPlayheadCommit_(tStart);
            if (std::abs(currentX - startX) < clickSlop) {
                bindings_.setSelection({tStart, tStart});
                update();
                return;
            }
        }
    }
    bindings_.setSelection({std::min(*dragAnchorTime_, tNow), std::max(*dragAnchorTime_, tNow)});
    update();
}

void WaveformView::dragEnded() { dragAnchorTime_.reset(); }

void WaveformView::hoverChanged(std::optional<double> x) {
    if (hoverX_ == x) return;
    hoverX_ = x;
    update();
}

QSize WaveformView::sizeHint() const { return {480, 120}; }

QSize WaveformView::minimumSizeHint() const { return {40, 24}; }

void WaveformView::paintEvent(QPaintEvent*) {
    const double w = width();
    const double h = height();
    if (w <= 1 || h <= 1) return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, w, h);
    painter.fillRect(all, withOpacity(Qt::black, 0.92));

    const QColor accent = palette().color(QPalette::Highlight);
    const TimeRange selection = bindings_.selection();
    if (selection.upper() > selection.lower()) {
        // Not clamped to the view: a selection reaching past an end simply runs off the edge.
        const double xL = xAt(selection.lower());
        const double xU = xAt(selection.upper());
        painter.fillRect(QRectF(xL, 0, xU - xL, h), withOpacity(accent, 0.22));
        painter.fillRect(QRectF(xL - 1, 0, 2, h), withOpacity(accent, 0.9));
        painter.fillRect(QRectF(xU - 1, 0, 2, h), withOpacity(accent, 0.9));
    }

    const std::vector<float>& peaks = digest_->peaks;
    const size_t n = peaks.size();
    if (n == 0) return;  // nothing to place a playhead or hover line against

    const double mid = h / 2;
    QPainterPath path;
    for (size_t i = 0; i < n; ++i) {
        const double p = peaks[i];
        if (!std::isfinite(p)) continue;  // a damaged digest must not poison the whole path
        const double x = n == 1 ? w / 2 : static_cast<double>(i) / static_cast<double>(n - 1) * w;
        path.moveTo(x, mid - p * mid);
        path.lineTo(x, mid + p * mid);
    }
    painter.strokePath(path, line(withOpacity(Qt::white, 0.85)));

    const double d = timeScale();
    const double playhead = bindings_.playhead();
    if (!std::isnan(playhead)) {
        const double x = w * std::min(std::max(playhead, 0.0), d) / d;
        painter.setPen(line(withOpacity(systemRed, 0.9)));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }

    if (hoverX_) {
        painter.setPen(line(withOpacity(Qt::white, 0.15)));
        painter.drawLine(QPointF(*hoverX_, 0), QPointF(*hoverX_, h));
    }
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressX_ = event->position().x();
    dragChanged(*pressX_, *pressX_);
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    hoverChanged(rect().contains(at.toPoint()) ? std::optional<double>(at.x()) : std::nullopt);
    if (pressX_ && (event->buttons() & Qt::LeftButton)) dragChanged(*pressX_, at.x());
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressX_) return QWidget::mouseReleaseEvent(event);
    pressX_.reset();
    dragEnded();
}

void WaveformView::leaveEvent(QEvent*) { hoverChanged(std::nullopt); }

}  // namespace tl
