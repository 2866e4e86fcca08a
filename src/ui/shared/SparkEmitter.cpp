#include "ui/shared/SparkEmitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tl {

EmitterCell analysisCell() {
    EmitterCell cell;
    cell.name = "analysis";
    cell.birthRate = 755;
    cell.lifetime = 50;
    cell.lifetimeRange = 3;
    cell.velocity = 550;
    cell.velocityRange = -16;
    cell.xAcceleration = 50;
    cell.yAcceleration = 3;
    cell.emissionLatitude = -10 * std::numbers::pi / 180;  // -0.17453292519943295
    cell.emissionRange = 228 * std::numbers::pi / 180;     // 3.9793506945470716
    cell.scale = 0.247;
    cell.scaleRange = 0.11;
    cell.scaleSpeed = -0.09;
    cell.alphaSpeed = -0.1;
    cell.red = 0.21215686274509804;
    cell.green = 0.23098039215686275;
    cell.blue = 0.9686274509803922;
    cell.alpha = 0.62;
    cell.redRange = 1.0;
    return cell;
}

Spark SparkEmitter::born(size_t index) {
    const EmitterCell& cell = cells[index];
    std::uniform_real_distribution<double> unit(0, 1);
    // A value spread evenly over value ± range.
    const auto around = [&](double value, double range) { return value + range * (2 * unit(random_) - 1); };
    Spark spark;
    spark.cell = index;
    spark.position = position;
    const double direction = cell.emissionLongitude + cell.emissionRange * (unit(random_) - 0.5);
    const double speed = around(cell.velocity, cell.velocityRange) * std::cos(cell.emissionLatitude);
    spark.velocity = QPointF(speed * std::cos(direction), speed * std::sin(direction));
    spark.lifetime = around(cell.lifetime, cell.lifetimeRange);
    spark.scale = around(cell.scale, cell.scaleRange);
    spark.red = std::clamp(around(cell.red, cell.redRange), 0.0, 1.0);
    spark.green = cell.green;
    spark.blue = cell.blue;
    spark.alpha = cell.alpha;
    return spark;
}

void SparkEmitter::step(double dt) {
    if (dt <= 0) return;
    for (Spark& spark : sparks_) {
        const EmitterCell& cell = cells[spark.cell];
        spark.age += dt;
        spark.velocity += QPointF(cell.xAcceleration, cell.yAcceleration) * dt;
        spark.position += spark.velocity * dt;
        spark.scale += cell.scaleSpeed * dt;
        spark.alpha += cell.alphaSpeed * dt;
    }
    // A spark that has shrunk to nothing or faded out never comes back.
    std::erase_if(sparks_, [](const Spark& s) { return s.age >= s.lifetime || s.scale <= 0 || s.alpha <= 0; });
    owed_.resize(cells.size(), 0);
    for (size_t index = 0; index < cells.size(); ++index) {
        owed_[index] += cells[index].birthRate * dt;
        for (; owed_[index] >= 1; owed_[index] -= 1) {
            Spark spark = born(index);
            // Born somewhere inside the step, so a slow frame gives a stream rather than a clump.
            const double early = dt * std::uniform_real_distribution<double>(0, 1)(random_);
            spark.position += spark.velocity * early;
            spark.age = early;
            sparks_.push_back(spark);
        }
    }
}

}  // namespace tl
