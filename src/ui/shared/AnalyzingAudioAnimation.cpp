#include "ui/shared/AnalyzingAudioAnimation.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <cmath>

#include "ui/hive/HiveScheme.h"

namespace tl {
namespace {

constexpr int framesPerSecond = 30;
constexpr size_t particleCount = 90;

}  // namespace

AnalyzingAudioAnimation::AnalyzingAudioAnimation(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_ = new QTimer(this);
    timer_->setInterval(1000 / framesPerSecond);
    connect(timer_, &QTimer::timeout, this, [this] {
        step();
        update();
    });
}

void AnalyzingAudioAnimation::showEvent(QShowEvent*) { timer_->start(); }

void AnalyzingAudioAnimation::hideEvent(QHideEvent*) { timer_->stop(); }

void AnalyzingAudioAnimation::step() {
    std::uniform_real_distribution<double> unit(0, 1);
    for (Particle& particle : particles_) {
        particle.age += 1;
        particle.y -= particle.rise;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life || p.y < 0; });
    while (particles_.size() < particleCount)
        particles_.push_back({unit(random_), unit(random_), 0.0005 + 0.002 * unit(random_), 0,
                              framesPerSecond * (1.0 + 3.0 * unit(random_)), 1.5 + 3.5 * unit(random_)});
}

void AnalyzingAudioAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor glow = HiveScheme::current().sound;
    for (const Particle& particle : particles_) {
        // Brightens over the first half of its life and fades over the second.
        const double phase = particle.age / particle.life;
        const double brightness = std::sin(phase * M_PI);
        const QPointF centre(particle.x * width(), particle.y * height());
        QRadialGradient light(centre, particle.size * 2);
        QColor core = glow;
        core.setAlphaF(static_cast<float>(0.8 * brightness));
        QColor edge = glow;
        edge.setAlphaF(0);
        light.setColorAt(0, core);
        light.setColorAt(1, edge);
        painter.setBrush(light);
        painter.drawEllipse(centre, particle.size * 2, particle.size * 2);
    }
}

}  // namespace tl
