#include "ui/widgets/MIDIPianoRollGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "midi/MIDIFile.h"

namespace tl {

namespace {
constexpr int kDrumChannel = 9;
}

PianoRollPitchRange pianoRollPitchRange(const std::vector<MIDINote>& notes) {
    std::vector<int> pitches;
    for (const MIDINote& note : notes)
        if (note.channel != kDrumChannel) pitches.push_back(note.pitch);
    if (pitches.empty())
        for (const MIDINote& note : notes) pitches.push_back(note.pitch);
    if (pitches.empty()) return {};
    const auto [lowest, highest] = std::minmax_element(pitches.begin(), pitches.end());
    PianoRollPitchRange range{std::max(*lowest - 2, 0), std::min(*highest + 2, 127)};
    if (range.high - range.low <= 11) {
        const int sum = range.low + range.high;
        const int middle = sum / 2;
        range.low = sum >= 12 ? middle - 6 : 0;
        range.high = std::min(middle, 121) + 6;
    }
    return range;
}

double PianoRollGeometry::rowHeight() const { return size.height() / std::max(range.high - range.low, 1); }

double PianoRollGeometry::pointsPerBeat() const { return size.width() / lengthBeats; }

double PianoRollGeometry::barHeight() const { return std::max(rowHeight() - 1, 1.5); }

std::optional<QRectF> PianoRollGeometry::noteRect(const MIDINote& note) const {
    if (note.pitch < range.low || note.pitch > range.high) return std::nullopt;
    const double bar = barHeight();
    return QRectF(note.startBeats * pointsPerBeat(), size.height() - (note.pitch - range.low) * rowHeight() - bar,
                  std::max(note.durationBeats * pointsPerBeat(), 1.5), bar);
}

std::vector<double> PianoRollGeometry::octaveLineYs() const {
    std::vector<double> ys;
    for (int pitch = (range.low + 11) / 12 * 12; pitch <= range.high; pitch += 12)
        ys.push_back(size.height() - (pitch - range.low) * rowHeight());
    return ys;
}

std::vector<double> PianoRollGeometry::gridLineXs() const {
    std::vector<double> xs;
    if (lengthBeats * 0.25 >= 200) return xs;  // too dense to help
    for (double beat = 4; beat < lengthBeats; beat += 4) xs.push_back(pointsPerBeat() * beat);
    return xs;
}

double PianoRollGeometry::playheadX(double beats) const { return size.width() / lengthBeats * beats; }

double pianoRollNoteOpacity(int velocity) { return 0.42 + 0.58 * velocity / 127.0; }

std::optional<double> pianoRollPlayheadBeats(double tempoBPM, std::optional<double> positionSeconds) {
    if (!positionSeconds || *positionSeconds <= 0) return std::nullopt;
    return tempoBPM * *positionSeconds / 60.0;
}

bool pianoRollPlayheadMoved(std::optional<double> oldBeats, std::optional<double> newBeats, double viewWidth, double lengthBeats) {
    if (oldBeats.has_value() != newBeats.has_value()) return true;
    const double points = viewWidth / std::max(lengthBeats, 1.0) * std::abs(newBeats.value_or(0) - oldBeats.value_or(0));
    return points >= 1;
}

std::string pianoRollBadgeText(const MIDIFileData& data) {
    std::vector<std::string> parts;
    if (data.tempoBPM) {
        char tempo[64];
        std::snprintf(tempo, sizeof tempo, "%.0f BPM", *data.tempoBPM);
        parts.push_back(tempo);
    }
    if (data.timeSignature) parts.push_back(*data.timeSignature);
    parts.push_back(std::to_string(data.notes.size()) + " notes");
    const int tracks = data.trackCount();
    parts.push_back(tracks == 1 ? "1 track" : std::to_string(tracks) + " tracks");
    if (std::any_of(data.notes.begin(), data.notes.end(), [](const MIDINote& note) { return note.channel == kDrumChannel; }))
        parts.push_back("has drums");
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "  \u00B7  ") + part;
    return text;
}

}  // namespace tl
