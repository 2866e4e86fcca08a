#include "ui/widgets/ZoomScroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"

namespace tl {

namespace {

constexpr int barHeight = 34;
constexpr int barPadding = 5;     // left and right of the whole bar
constexpr int sliderPadding = 4;  // left and right of the slider's track
constexpr std::chrono::milliseconds litFor(600);

// The track's colours do not follow the scheme.
constexpr QColor trackFill{7, 12, 22};
constexpr QColor trackOutline{26, 36, 56};

double lerp(double a, double b, double t) { return a + (b - a) * t; }

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QVariantAnimation* easedLook(QObject* owner, int milliseconds) {
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

void easeTo(QVariantAnimation* animation, double from, double to) {
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

}  // namespace

// The track and thumb. Presses and drags go to the bar's drag handlers in track coordinates (the
// track starts after the slider's padding), pinches to its pinch handlers.
class ZoomScroll::Slider : public QWidget {
public:
    explicit Slider(ZoomScroll& bar) : QWidget(&bar), bar_(bar) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(barHeight);
        setMinimumWidth(2 * sliderPadding + 40);
        setToolTip("Zoom & Scroll");
        setAttribute(Qt::WA_AcceptTouchEvents, false);
    }

    double trackWidth() const { return std::max(0, width() - 2 * sliderPadding); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const HiveScheme& scheme = HiveScheme::current();
        const double active = bar_.activeness(), engaged = bar_.engagement();
        const double h = lerp(18, 22, active);
        const double middle = height() / 2.0 + 2 * (1 - active);  // idle: 2 pixels lower
        const QRectF track(sliderPadding, middle - h / 2, trackWidth(), h);
        painter.fillPath(capsule(track), trackFill);
        painter.strokePath(capsule(track.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(trackOutline, 1));

        const ZoomScrollMath::Thumb thumb = bar_.thumb();
        const QRectF thumbRect(track.left() + thumb.left, track.top(), thumb.width(), h);
        painter.fillPath(capsule(thumbRect), withOpacity(mixColors(scheme.ground, scheme.sound, 0.78), bar_.thumbOpacity()));
        painter.strokePath(capsule(thumbRect.adjusted(0.5, 0.5, -0.5, -0.5)),
                           QPen(withOpacity(scheme.sound, lerp(0.5, 0.9, engaged)), 1));

        const double handleHeight = lerp(14, 18, active), gripHeight = lerp(9, 11, active);
        const QColor handleFill = mixColors(mixColors(Qt::white, scheme.motion, 0.4), scheme.motion, engaged);
        const double w = ZoomScrollMath::edgeHandleWidth;
        for (double x : {thumbRect.left() + 2, thumbRect.right() - 2 - w}) {
            const QRectF handle(x, middle - handleHeight / 2, w, handleHeight);
            QPainterPath rounded;
            rounded.addRoundedRect(handle, 4, 4);
            painter.fillPath(rounded, handleFill);
            // Two grip lines, 1 wide and 2 apart, centred on the handle.
            const QColor grip = withOpacity(scheme.onMotion, 0.6);
            painter.fillRect(QRectF(handle.center().x() - 2, middle - gripHeight / 2, 1, gripHeight), grip);
            painter.fillRect(QRectF(handle.center().x() + 1, middle - gripHeight / 2, 1, gripHeight), grip);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        start_ = QPointF(event->position().x() - sliderPadding, event->position().y());
        bar_.dragChanged(*start_, 0);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!start_) return QWidget::mouseMoveEvent(event);
        bar_.dragChanged(*start_, event->position().x() - sliderPadding - start_->x());
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!start_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
        start_.reset();
        bar_.dragEnded();
    }

    bool event(QEvent* event) override {
        if (event->type() != QEvent::NativeGesture) return QWidget::event(event);
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                scale_ = 1;
                pinching_ = false;
                break;
            case Qt::ZoomNativeGesture:
                scale_ *= 1 + gesture->value();
                // The pinch begins once the fingers have changed the scale by 1 %.
                if (!pinching_ && std::abs(scale_ - 1) < 0.01) break;
                pinching_ = true;
                bar_.pinchChanged(scale_);
                break;
            case Qt::EndNativeGesture:
                if (pinching_) bar_.pinchEnded();
                pinching_ = false;
                break;
            default: return QWidget::event(event);
        }
        event->accept();
        return true;
    }

private:
    ZoomScroll& bar_;
    std::optional<QPointF> start_;  // in track coordinates
    double scale_ = 1;
    bool pinching_ = false;
};

// The bar's small accessory buttons: a magnifying glass with a minus or plus, or a short title.
class ZoomScroll::Button : public QAbstractButton {
public:
    enum class Face { zoomOut, zoomIn, text };

    Button(ZoomScroll& bar, Face face, const QString& title) : QAbstractButton(&bar), bar_(bar), face_(face) {
        setText(title);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        const int width = face == Face::text ? QFontMetrics(titleFont()).horizontalAdvance(title) + 16 : 24;
        setFixedSize(width, barHeight);
    }

protected:
    QFont titleFont() const { return hiveFont(11, QFont::Medium); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double active = bar_.activeness();
        const QPointF centre(width() / 2.0, height() / 2.0 + 2 * (1 - active));
        const QColor ink = isDown() ? HiveScheme::current().sound : underMouse() ? hiveText : hiveTextDim;
        if (face_ == Face::text) {
            // Scaled about its centre: 0.9 idle, 1 active.
            const double scale = lerp(0.9, 1, active);
            painter.translate(centre);
            painter.scale(scale, scale);
            const QRectF bezel(-width() / 2.0 + 2, -9, width() - 4, 18);
            QPainterPath rounded;
            rounded.addRoundedRect(bezel, 5, 5);
            painter.fillPath(rounded, isDown() ? hiveShade4 : hiveControlFill);
            painter.strokePath(rounded, QPen(hiveControlEdge, 1));
            painter.setFont(titleFont());
            painter.setPen(ink);
            painter.drawText(bezel, Qt::AlignCenter, text());
            return;
        }
        // A magnifying glass 16 wide, 12 high idle and 14 active: the lens on the upper left, the
        // handle towards the lower right, the sign inside the lens.
        const double h = lerp(12, 14, active), w = 16 * h / 14;
        const QRectF box(centre.x() - w / 2, centre.y() - h / 2, w, h);
        const double lens = h * 0.72;
        const QRectF lensRect(box.left() + (w - h) / 2, box.top(), lens, lens);
        painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(lensRect);
        const double reach = lens / 2 * 0.7071;
        painter.drawLine(lensRect.center() + QPointF(reach, reach), QPointF(lensRect.left() + h, box.bottom()));
        const double arm = lens * 0.25;
        painter.drawLine(lensRect.center() - QPointF(arm, 0), lensRect.center() + QPointF(arm, 0));
        if (face_ == Face::zoomIn)
            painter.drawLine(lensRect.center() - QPointF(0, arm), lensRect.center() + QPointF(0, arm));
    }

private:
    ZoomScroll& bar_;
    Face face_;
};

// The short vertical line before the Fit and 100% buttons.
class ZoomScroll::Divider : public QWidget {
public:
    explicit Divider(ZoomScroll& bar) : QWidget(&bar), bar_(bar) { setFixedSize(9, barHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double middle = height() / 2.0 + 2 * (1 - bar_.activeness());
        painter.fillRect(QRectF(4, middle - 6, 1, 12), hiveControlEdge);
    }

private:
    ZoomScroll& bar_;
};

ZoomScroll::ZoomScroll(Bindings bindings, QWidget* parent) : QWidget(parent), bindings_(std::move(bindings)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(barPadding, 0, barPadding, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignVCenter);

    slider_ = new Slider(*this);
    slider_->setVisible(bindings_.showSlider);
    if (bindings_.showSlider) row->addWidget(slider_, 1);
    else row->addStretch(1);

    zoomOut_ = new Button(*this, Button::Face::zoomOut, QString());
    zoomOut_->setToolTip("Zoom Out");
    zoomOut_->setShortcut(QKeySequence(Qt::Key_Minus));
    connect(zoomOut_, &QAbstractButton::clicked, this, [this] { zoomStep(false); });
    row->addWidget(zoomOut_);

    zoomIn_ = new Button(*this, Button::Face::zoomIn, QString());
    zoomIn_->setToolTip("Zoom In");
    zoomIn_->setShortcut(QKeySequence(Qt::Key_Equal));
    connect(zoomIn_, &QAbstractButton::clicked, this, [this] { zoomStep(true); });
    row->addWidget(zoomIn_);

    if (bindings_.fitAction) {
        row->addWidget(new Divider(*this));
        fit_ = new Button(*this, Button::Face::text, "Fit");
        fit_->setShortcut(QKeySequence(Qt::Key_0));
        connect(fit_, &QAbstractButton::clicked, this, &ZoomScroll::runFit);
        row->addWidget(fit_);
    }
    if (bindings_.oneToOneAction) {
        oneToOne_ = new Button(*this, Button::Face::text, "100%");
        connect(oneToOne_, &QAbstractButton::clicked, this, &ZoomScroll::runOneToOne);
        row->addWidget(oneToOne_);
    }

    scrollingOrZoomingOff_ = new QTimer(this);
    scrollingOrZoomingOff_->setSingleShot(true);
    scrollingOrZoomingOff_->setInterval(litFor);
    connect(scrollingOrZoomingOff_, &QTimer::timeout, this, [this] {
        scrollingOrZooming_ = false;
        lookChanged();
    });
    scrollingLook_ = easedLook(this, 200);
    engagedLook_ = easedLook(this, 100);
    connect(scrollingLook_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        scrollingAmount_ = v.toDouble();
        update();
    });
    connect(engagedLook_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        engagedAmount_ = v.toDouble();
        update();
    });

    seenPPS_ = pps();
    seenOffset_ = offset();
}

ZoomScroll::~ZoomScroll() = default;

QSize ZoomScroll::sizeHint() const { return QSize(400, barHeight); }

QWidget* ZoomScroll::slider() const { return slider_; }

double ZoomScroll::pps() const { return bindings_.pixelsPerSecond ? bindings_.pixelsPerSecond() : 0; }

QPointF ZoomScroll::offset() const { return bindings_.scrollOffset ? bindings_.scrollOffset() : QPointF(); }

QAbstractScrollArea* ZoomScroll::scrollView() const {
    return bindings_.timelineScrollView ? bindings_.timelineScrollView() : nullptr;
}

void ZoomScroll::setPPS(double pps) {
    if (bindings_.setPixelsPerSecond) bindings_.setPixelsPerSecond(pps);
    timelineChanged();
}

double ZoomScroll::activeness() const { return std::max(scrollingAmount_, engagedAmount_); }

double ZoomScroll::engagement() const { return engagedAmount_; }

double ZoomScroll::thumbOpacity() const { return lerp(lerp(0.75, 0.9, scrollingAmount_), 1, engagedAmount_); }

ZoomScrollMath::Timeline ZoomScroll::timeline() const {
    ZoomScrollMath::Timeline t;
    t.trackWidth = slider_->trackWidth();
    QAbstractScrollArea* view = scrollView();
    t.visibleWidth = view ? view->viewport()->width() : t.trackWidth;
    t.totalSeconds = bindings_.totalTimelineSeconds ? bindings_.totalTimelineSeconds() : 0;
    t.pixelsPerSecond = pps();
    t.scrollX = offset().x();
    return t;
}

ZoomScrollMath::Thumb ZoomScroll::thumb() const { return ZoomScrollMath::thumb(timeline(), limits()); }

void ZoomScroll::timelineChanged() {
    const double now = pps();
    const QPointF at = offset();
    if (now != seenPPS_ || at != seenOffset_) {
        seenPPS_ = now;
        seenOffset_ = at;
        markScrollingOrZooming();
    }
    update();
    slider_->update();
}

double ZoomScroll::niceSecondsPerPixel(bool zoomIn, double secondsPerPixel) const {
    return ZoomScrollMath::niceSecondsPerPixel(zoomIn, secondsPerPixel, limits());
}

void ZoomScroll::zoomStep(bool zoomIn) {
    const double old = pps();
    const double zoom = ZoomScrollMath::zoomStep(zoomIn, old, limits());
    if (zoom != old) setPPS(zoom);
    // Told on every press, also when the zoom is already at its limit.
    if (bindings_.onZoom) bindings_.onZoom(old, zoom, true);
}

void ZoomScroll::scrollTo(double x, bool flag) {
    if (bindings_.setScrollX) {
        bindings_.setScrollX(x, flag);
        return;
    }
    QAbstractScrollArea* view = scrollView();
    if (!view) return;
    const double visible = view->viewport()->width();
    const double total = bindings_.totalTimelineSeconds ? bindings_.totalTimelineSeconds() : 0;
    const double largest = std::max(0.0, std::max(total * pps(), 1.0) - visible);
    x = std::clamp(x, 0.0, largest);
    view->horizontalScrollBar()->setValue(static_cast<int>(std::lround(x)));
    if (bindings_.setScrollOffset) bindings_.setScrollOffset(QPointF(x, offset().y()));
    timelineChanged();
}

void ZoomScroll::markScrollingOrZooming() {
    if (!scrollingOrZooming_) {
        scrollingOrZooming_ = true;
        lookChanged();
    }
    scrollingOrZoomingOff_->start();  // restarting drops the pending end
}

void ZoomScroll::dragChanged(QPointF start, double tx) {
    using namespace ZoomScrollMath;
    if (!activeDrag_) {
        const Timeline t = timeline();
        const Thumb now = ZoomScrollMath::thumb(t, limits());
        const DragStart picked = ZoomScrollMath::dragStart(start.x(), now);
        activeDrag_ = picked.mode;
        dragStartPPS_ = pps();
        dragStartScrollX_ = offset().x();
        setSliding(true);
        if (picked.mode != DragMode::window && bindings_.onZoomDraggingChanged) bindings_.onZoomDraggingChanged(true);
        if (picked.jump) {
            // Centre the thumb under the pointer, and go on dragging from there.
            dragStartScrollX_ = jumpScrollX(start.x(), t, now);
            scrollTo(dragStartScrollX_, false);
        }
    }
    if (*activeDrag_ == DragMode::window) {
        if (auto x = windowDragScrollX(tx, dragStartScrollX_, timeline(), thumb())) scrollTo(*x, false);
        return;
    }
    const double old = pps();
    const double zoom = edgeDragZoom(*activeDrag_, tx, dragStartPPS_, slider_->trackWidth(), limits());
    if (zoom == old) return;
    setPPS(zoom);
    if (bindings_.onZoom) bindings_.onZoom(old, zoom, false);
}

void ZoomScroll::dragEnded() {
    const bool edge = activeDrag_ && *activeDrag_ != DragMode::window;
    activeDrag_.reset();
    setSliding(false);
    if (edge && bindings_.onZoomDraggingChanged) bindings_.onZoomDraggingChanged(false);
}

void ZoomScroll::pinchChanged(double scale) {
    if (!pinchBasePPS_) pinchBasePPS_ = pps();
    const double old = pps();
    const double zoom = limits().clamp(scale * *pinchBasePPS_);
    if (zoom == old) return;
    setPPS(zoom);
    if (bindings_.onZoom) bindings_.onZoom(old, zoom, false);
}

void ZoomScroll::pinchEnded() {
    pinchBasePPS_.reset();
    const double old = pps();
    const double zoom = limits().clamp(old);
    if (zoom != old) setPPS(zoom);
    if (bindings_.onZoom) bindings_.onZoom(old, zoom, true);
}

void ZoomScroll::runFit() {
    const double old = pps();
    bindings_.fitAction();
    timelineChanged();
    if (bindings_.onZoom) bindings_.onZoom(old, pps(), true);
    scrollTo(0, true);
}

void ZoomScroll::runOneToOne() {
    const double old = pps();
    bindings_.oneToOneAction();
    timelineChanged();
    if (bindings_.onZoom) bindings_.onZoom(old, pps(), true);
}

void ZoomScroll::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    lookChanged();
}

void ZoomScroll::setSliding(bool sliding) {
    if (sliding_ == sliding) return;
    sliding_ = sliding;
    lookChanged();
}

void ZoomScroll::lookChanged() {
    const double scrolling = scrollingOrZooming_ ? 1 : 0, engaged = hovering_ || sliding_ ? 1 : 0;
    if (scrollingLook_->endValue() != QVariant(scrolling)) easeTo(scrollingLook_, scrollingAmount_, scrolling);
    if (engagedLook_->endValue() != QVariant(engaged)) easeTo(engagedLook_, engagedAmount_, engaged);
    update();
}

void ZoomScroll::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void ZoomScroll::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

}  // namespace tl
