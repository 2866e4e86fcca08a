#pragma once
// The tap-tempo model behind the tap-tempo pad: turns tap times into an average tempo, the tempo of
// the last interval and how steady the taps are. A plain value owned by its caller (the pad uses it
// on the main thread).
#include <optional>
#include <vector>

namespace tl {

struct TapTempo {
    double resetInterval = 2.5;  // seconds; a longer gap between taps starts a new run
    int runLength = 32;          // the most taps a run keeps; older taps are dropped
    std::vector<double> taps;    // seconds on the caller's monotonic clock, oldest first

    // Records a tap and returns the run's tempo afterwards.
    std::optional<double> tap(double time);
    // Forgets the run; the settings stay.
    void reset() { taps.clear(); }

    // Average tempo over the whole kept run, in beats per minute.
    std::optional<double> bpm() const;
    // Tempo of the last interval alone.
    std::optional<double> instantBPM() const;
    // Largest deviation, in beats per minute, of the last eight interval tempos from the average.
    std::optional<double> spread() const;
    int tapCount() const { return static_cast<int>(taps.size()); }
    std::optional<double> lastTap() const;
    std::vector<double> intervals() const;     // seconds, oldest first
    std::vector<double> intervalBPMs() const;  // 60 / each interval
};

}  // namespace tl
