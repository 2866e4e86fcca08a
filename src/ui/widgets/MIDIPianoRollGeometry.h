#pragma once
// The arithmetic of the MIDI piano roll, apart from its widget: the pitch range a file is shown
// over, where each note's bar lies, the octave lines and the four-beat grid, the playhead's
// position from the preview's clock and when it is worth a redraw, and the badge's summary line.
// Pitch goes up, time in beats to the right; y grows downward. Plain values; any thread.
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace tl {

struct MIDIFileData;
struct MIDINote;

struct PianoRollPitchRange {
    int low = 36;
    int high = 84;
    bool operator==(const PianoRollPitchRange&) const = default;
};

// From the pitched notes (all notes when every note is on the drum channel), two semitones of air
// on each side within 0…127, widened to an octave when narrower than that.
PianoRollPitchRange pianoRollPitchRange(const std::vector<MIDINote>& notes);

// The geometry of a picture w × h of the range over lengthBeats (at least 1).
struct PianoRollGeometry {
    QSizeF size;
    PianoRollPitchRange range;
    double lengthBeats = 1;

    double rowHeight() const;      // points per semitone
    double pointsPerBeat() const;
    double barHeight() const;      // of every note bar
    // The bar of a note in the range; nothing for a note outside it.
    std::optional<QRectF> noteRect(const MIDINote& note) const;
    // y of the line of each C in the range, lowest first.
    std::vector<double> octaveLineYs() const;
    // x of the grid line every four beats inside the length; none for files of 800 beats or more.
    std::vector<double> gridLineXs() const;
    // x of the playhead at this beat.
    double playheadX(double beats) const;
};

// 0.42 at velocity 0 up to 1 at velocity 127.
double pianoRollNoteOpacity(int velocity);

// The playhead in beats for the preview's position in seconds: none unless the position is above 0.
std::optional<double> pianoRollPlayheadBeats(double tempoBPM, std::optional<double> positionSeconds);
// Whether a playhead change is worth a redraw: it appeared, disappeared or moved a point or more.
bool pianoRollPlayheadMoved(std::optional<double> oldBeats, std::optional<double> newBeats, double viewWidth, double lengthBeats);

// "120 BPM  ·  4/4  ·  37 notes  ·  2 tracks  ·  has drums", leaving out what the file lacks.
std::string pianoRollBadgeText(const MIDIFileData& data);

}  // namespace tl
