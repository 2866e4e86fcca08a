#pragma once
// The particle system behind the analysing animation: one emitter at a point that gives birth to
// sparks of one kind (the cell), each flying off with a velocity drawn around the cell's values,
// accelerating, shrinking and fading until its lifetime ends. Plain arithmetic with no display, so
// the view only steps it and draws what is alive. Units: points, seconds, radians; y grows upward
// as in the cell's values (the view flips it). Owned and stepped by one thread (the main thread).
#include <QPointF>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tl {

// What every spark of a kind starts from; a range is the spread either side of its value.
struct EmitterCell {
    std::string name;
    double birthRate = 0;          // sparks per second
    double lifetime = 0;           // seconds
    double lifetimeRange = 0;
    double velocity = 0;           // points per second
    double velocityRange = 0;
    double xAcceleration = 0;      // points per second squared
    double yAcceleration = 0;
    double emissionLongitude = 0;  // direction in the plane, 0 pointing along +x
    double emissionLatitude = 0;   // tilt out of the plane: shortens the flight in it
    double emissionRange = 0;      // the whole cone, centred on the longitude
    double scale = 1;
    double scaleRange = 0;
    double scaleSpeed = 0;         // per second
    double alphaSpeed = 0;         // per second
    double red = 1, green = 1, blue = 1, alpha = 1;
    double redRange = 0;
};

// The one cell of the analysing animation.
EmitterCell analysisCell();

struct Spark {
    size_t cell = 0;  // index into the emitter's cells
    QPointF position;
    QPointF velocity;  // points per second
    double age = 0;
    double lifetime = 0;
    double scale = 0;
    double red = 0, green = 0, blue = 0, alpha = 0;
};

class SparkEmitter {
public:
    explicit SparkEmitter(uint32_t seed = 20260101) : random_(seed) {}

    QPointF position;
    std::vector<EmitterCell> cells;

    // Advances every spark by dt seconds, drops the ones whose life, size or opacity has run out,
    // and gives birth to the sparks due in that time at the emitter's position.
    void step(double dt);
    const std::vector<Spark>& sparks() const { return sparks_; }

private:
    Spark born(size_t cell);

    std::vector<Spark> sparks_;
    std::vector<double> owed_;  // per cell: the fraction of a spark not yet born
    std::minstd_rand random_;
};

}  // namespace tl
