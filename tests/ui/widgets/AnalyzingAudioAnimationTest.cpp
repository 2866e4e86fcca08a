// The analysing animation: the sparks' birth, flight and end, and a view that lets clicks through.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <numbers>

#include "support/TestApplication.h"
#include "ui/shared/AnalyzingAudioAnimation.h"
#include "ui/shared/SparkEmitter.h"

namespace tl {
namespace {

TEST(SparkEmitter, SparksLeaveThePointWithinTheConeAndEndWhenShrunk) {
    SparkEmitter emitter;
    emitter.position = QPointF(-100.5, 120);
    emitter.cells = {analysisCell()};
    emitter.step(0.5);
    const auto& sparks = emitter.sparks();
    EXPECT_NEAR(double(sparks.size()), 755 * 0.5, 1);
    const double tilt = std::cos(10 * std::numbers::pi / 180);
    for (const Spark& s : sparks) {
        const double speed = std::hypot(s.velocity.x(), s.velocity.y());
        ASSERT_GE(speed, (550 - 16) * tilt - 1e-9);
        ASSERT_LE(speed, (550 + 16) * tilt + 1e-9);
        ASSERT_LE(std::abs(std::atan2(s.velocity.y(), s.velocity.x())), 114 * std::numbers::pi / 180 + 1e-6);
        // Born somewhere inside the step, already on its way from the point.
        ASSERT_NEAR(std::hypot(s.position.x() + 100.5, s.position.y() - 120), speed * s.age, 1e-6);
        ASSERT_GE(s.red, 0.0);
        ASSERT_LE(s.red, 1.0);
        ASSERT_DOUBLE_EQ(s.blue, 0.9686274509803922);
        ASSERT_GT(s.scale, 0.13);
        ASSERT_LT(s.scale, 0.36);
    }
    // The largest scale, 0.357, shrinks away at 0.09 per second in under four seconds: a spark
    // lives that long however long its 50-second lifetime.
    SparkEmitter quiet;
    quiet.cells = {analysisCell()};
    quiet.step(0.1);
    quiet.cells[0].birthRate = 0;
    for (int i = 0; i < 40; ++i) quiet.step(0.1);
    EXPECT_TRUE(quiet.sparks().empty());
}

TEST(AnalyzingAudioAnimation, EmitsFromLeftOfTheMiddleAndLetsClicksThrough) {
    test::application();
    QWidget window;
    window.resize(400, 240);
    AnalyzingAudioAnimation animation(QRect(0, 0, 400, 240), &window);
    EXPECT_EQ(animation.particlesLayer().position, QPointF(-100.5, 120));
    animation.resize(600, 400);
    EXPECT_EQ(animation.particlesLayer().position, QPointF(-100.5, 120)) << "a resize leaves the emitter";
    EXPECT_EQ(window.childAt(50, 50), nullptr) << "hit testing finds nothing";
    EXPECT_EQ(animation.backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.75f));

    for (int i = 0; i < 30; ++i) animation.advance(1.0 / 30);
    const QImage picture = animation.grab().toImage();
    // The veil darkens everything; sparks brighten the stream to the right of the emitter.
    int bright = 0;
    for (int x = 0; x < 600; x += 2)
        for (int y = 0; y < 400; y += 2)
            if (qBlue(picture.pixel(x, y)) > 60) ++bright;
    EXPECT_GT(bright, 50);
}

}  // namespace
}  // namespace tl
