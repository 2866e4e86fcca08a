#include "foundation/MusicMath.h"

#include <cmath>

namespace tl::MusicMath {

std::vector<DelayTime> delayTimes(double bpm) {
    if (!(bpm > 0)) return {};
    const double q = 60000.0 / bpm;  // a quarter note in milliseconds
    // Triplets are divisions of a multiple of q, so 1/8 triplet at 120 bpm is exactly 1000/6.
    const std::pair<const char*, double> values[] = {
        {"1/1", q * 4},           {"1/2", q + q},           {"1/2 dotted", q * 3},
        {"1/2 triplet", 4 * q / 3}, {"1/4", q},             {"1/4 dotted", q * 1.5},
        {"1/4 triplet", 2 * q / 3}, {"1/8", q * 0.5},       {"1/8 dotted", q * 0.75},
        {"1/8 triplet", q / 3},   {"1/16", q * 0.25},       {"1/16 dotted", q * 0.375},
        {"1/16 triplet", q / 6},  {"1/32", q * 0.125},
    };
    std::vector<DelayTime> out;
    out.reserve(std::size(values));
    for (const auto& [label, milliseconds] : values) out.push_back({label, milliseconds, 1000.0 / milliseconds});
    return out;
}

std::optional<NoteReading> noteName(double frequency) {
    if (!std::isfinite(frequency) || !(frequency > 0)) return std::nullopt;
    const double m = 12.0 * std::log2(frequency / 440.0) + 69.0;
    const double rounded = std::round(m);  // halves away from zero
    if (rounded < 0 || rounded > 127) return std::nullopt;
    const int n = static_cast<int>(rounded);
    const int octave = n / 12 - 1;
    return NoteReading{std::string(noteNames[static_cast<size_t>(n % 12)]) + std::to_string(octave), n,
                       (m - rounded) * 100.0};
}

double frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

}  // namespace tl::MusicMath
