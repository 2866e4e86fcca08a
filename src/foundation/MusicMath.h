#pragma once
// Small musical conversions shared by the tap-tempo pad, the delay and tone calculators, the pitch
// tool and the spectrum analyser: note-value delay times at a tempo, the nearest note of a
// frequency and the frequency of a MIDI note. Stateless; any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::MusicMath {

// One note value at one tempo.
struct DelayTime {
    std::string label;        // "1/4", "1/8 dotted", "1/16 triplet", ...
    double milliseconds = 0;  // length of the note value
    double hz = 0;            // the rate whose period is that length, 1000 / milliseconds
};

// Pitch-class names from C; black keys mix sharps and flats as musicians usually read them.
inline constexpr std::array<std::string_view, 12> noteNames = {
    "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B",
};

// The nearest equal-tempered note to a frequency.
struct NoteReading {
    std::string name;  // pitch class and octave, "A4", "C♯3", "C-1"
    int midi = 0;      // 0...127
    double cents = 0;  // -50 up to but not including +50; positive when sharp of the note
};

// The fourteen note values at `bpm`, longest family first; empty unless bpm > 0.
std::vector<DelayTime> delayTimes(double bpm);

// Nearest note with A4 = 440 Hz = MIDI 69; none for a frequency that is not finite and positive or
// whose nearest note lies outside MIDI 0...127.
std::optional<NoteReading> noteName(double frequency);

// 440 × 2^((midi − 69) / 12) hertz.
double frequency(int midi);

}  // namespace tl::MusicMath
