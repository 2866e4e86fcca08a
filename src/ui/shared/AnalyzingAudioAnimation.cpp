#include "ui/shared/AnalyzingAudioAnimation.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>

namespace tl {
namespace {

constexpr int framesPerSecond = 30;
// A step longer than this (a stalled main thread, a view shown again) is taken as this long, so
// the sparks resume rather than jump.
constexpr double longestStep = 0.1;

// The spark image times a colour. Colours are rounded to sixteenths, so the few tints in use are
// made once and a frame of thousands of sparks copies no image.
const QImage& tintedSpark(double red, double green, double blue) {
    static std::map<int, QImage> made;
    const auto level = [](double c) { return std::clamp(int(std::lround(c * 16)), 0, 16); };
    const int key = level(red) * 289 + level(green) * 17 + level(blue);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    const QImage& spark = AnalyzingAudioAnimation::sparkImage();
    QImage tinted = spark;
    QPainter tint(&tinted);
    tint.setCompositionMode(QPainter::CompositionMode_Multiply);
    tint.fillRect(tinted.rect(), QColor::fromRgbF(float(level(red) / 16.0), float(level(green) / 16.0), float(level(blue) / 16.0)));
    tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tint.drawImage(0, 0, spark);
    tint.end();
    return made.emplace(key, std::move(tinted)).first->second;
}

}  // namespace

AnalyzingAudioAnimation::AnalyzingAudioAnimation(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_ = new QTimer(this);
    timer_->setInterval(1000 / framesPerSecond);
    connect(timer_, &QTimer::timeout, this, [this] {
        const double elapsed = clock_.isValid() ? clock_.restart() / 1000.0 : 0;
        if (!clock_.isValid()) clock_.start();
        advance(std::min(elapsed, longestStep));
        update();
    });
    configureEmitter();
}

AnalyzingAudioAnimation::AnalyzingAudioAnimation(QWidget* parent) : AnalyzingAudioAnimation(QRect(), parent) {}

void AnalyzingAudioAnimation::configureEmitter() {
    // Just left of the view, vertically centred; y grows upward in the emitter, so the middle is
    // the middle either way.
    particlesLayer_.position = QPointF(-100.5, height() / 2.0);
    particlesLayer_.cells = {analysisCell()};
}

void AnalyzingAudioAnimation::advance(double dt) { particlesLayer_.step(dt); }

const QImage& AnalyzingAudioAnimation::sparkImage() {
    static const QImage image = [] {
        QImage spark(64, 64, QImage::Format_ARGB32_Premultiplied);
        spark.fill(Qt::transparent);
        QPainter painter(&spark);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient glow(QPointF(32, 32), 32);
        glow.setColorAt(0, QColor(255, 255, 255, 255));
        glow.setColorAt(0.25, QColor(255, 255, 255, 200));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QRectF(0, 0, 64, 64));
        return spark;
    }();
    return image;
}

void AnalyzingAudioAnimation::showEvent(QShowEvent*) {
    clock_.invalidate();
    timer_->start();
}

void AnalyzingAudioAnimation::hideEvent(QHideEvent*) { timer_->stop(); }

void AnalyzingAudioAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    const QImage& spark = sparkImage();
    const QRectF bounds = rect();
    for (const Spark& s : particlesLayer_.sparks()) {
        const double size = spark.width() * s.scale;
        // The emitter's y grows upward; the view's grows downward.
        const QRectF place(s.position.x() - size / 2, height() - s.position.y() - size / 2, size, size);
        if (!place.intersects(bounds)) continue;
        // Additive: the spark's colour times the image, weighted by its opacity.
        painter.setOpacity(std::clamp(s.alpha, 0.0, 1.0));
        const QImage& tinted = tintedSpark(s.red, s.green, s.blue);
        painter.drawImage(place, tinted);
    }
}

}  // namespace tl
