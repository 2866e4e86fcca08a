#include "ui/widgets/HexKeyboardLayout.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Notifications.h"

namespace tl {

std::optional<int64_t> hexKeyboardPressedKey(const Notification& notification) {
    const auto found = notification.userInfo.find("object");
    if (found == notification.userInfo.end()) return std::nullopt;
    if (const auto* value = std::any_cast<int64_t>(&found->second)) return *value;
    return std::nullopt;
}

const char* rawValue(HexKeyboardLayoutMode mode) {
    return mode == HexKeyboardLayoutMode::piano ? "Piano" : "Harmonic Table";
}

std::optional<HexKeyboardLayoutMode> hexKeyboardLayoutModeFromRaw(const std::string& raw) {
    for (const HexKeyboardLayoutMode mode : allHexKeyboardLayoutModes())
        if (raw == rawValue(mode)) return mode;
    return std::nullopt;
}

const std::vector<HexKeyboardLayoutMode>& allHexKeyboardLayoutModes() {
    static const std::vector<HexKeyboardLayoutMode> modes{HexKeyboardLayoutMode::piano, HexKeyboardLayoutMode::harmonicTable};
    return modes;
}

namespace {

bool isBlackPitch(int64_t midi) {
    switch (((midi % 12) + 12) % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
    }
}

}  // namespace

HexKeyboardLayout::Keys HexKeyboardLayout::pianoKeys(int octaves, int baseNote) {
    Keys result;
    result.orientation = HexOrientationChoice::pointyOnTop;
    int64_t note = 0;
    const auto add = [&](bool black, double x, double y) {
        result.keys.push_back(Key{note, black, baseNote + note == 60, x, y});
        ++note;
    };
    for (int octave = 0; octave < octaves; ++octave) {
        for (int degree = 0; degree < 7; ++degree) {  // C D E F G A B
            const int column = 7 * octave + degree;
            // D, E, G, A and B have a black key on their left.
            if (degree == 1 || degree == 2 || degree == 4 || degree == 5 || degree == 6) add(true, column - 0.5, 0);
            add(false, column, 1);
        }
    }
    add(false, 7.0 * octaves, 1);  // the top C
    result.width = 7.0 * octaves + 1;
    result.height = 2;
    return result;
}

HexKeyboardLayout::Keys HexKeyboardLayout::harmonicTableKeys(int baseNote) {
    Keys result;
    result.orientation = HexOrientationChoice::flatOnTop;
    for (int column = 0; column < 10; ++column) {
        for (int row = 0; row < 7; ++row) {
            const int v = row - column / 2;
            const int64_t midi = 82 - 3 * column - 7 * v;
            result.keys.push_back(Key{midi - baseNote, isBlackPitch(midi), midi == 60, 0.75 * column, 0.866 * (v + 0.5 * column)});
        }
    }
    const auto [minX, maxX] = std::minmax_element(result.keys.begin(), result.keys.end(),
                                                  [](const Key& a, const Key& b) { return a.x < b.x; });
    const auto [minY, maxY] = std::minmax_element(result.keys.begin(), result.keys.end(),
                                                  [](const Key& a, const Key& b) { return a.y < b.y; });
    const double left = minX->x, right = maxX->x, top = minY->y, bottom = maxY->y;
    for (Key& key : result.keys) {
        key.x -= left;
        key.y -= top;
    }
    result.width = right - left + 1;
    result.height = bottom - top + 1;
    return result;
}

const std::vector<HexComputerKey>& hexComputerKeyMap() {
    static const std::vector<HexComputerKey> map{
        {12, 'a'}, {13, 'w'}, {14, 's'}, {15, 'e'}, {16, 'd'}, {17, 'f'}, {18, 't'},
        {19, 'g'}, {20, 'y'}, {21, 'h'}, {22, 'u'}, {23, 'j'}, {24, 'k'}, {25, 'o'},
        {26, 'l'}, {27, 'p'}, {28, ';'}, {29, '\''}, {30, ']'},
    };
    return map;
}

std::optional<int64_t> hexNoteForComputerKey(char32_t character, int baseNote) {
    if (character >= U'A' && character <= U'Z') character += U'a' - U'A';
    for (const HexComputerKey& entry : hexComputerKeyMap())
        if (char32_t(entry.key) == character) return int64_t(entry.offset) + 48 - baseNote;
    return std::nullopt;
}

std::optional<std::string> hexOctaveLabel(int64_t midiNote) {
    if (midiNote % 12 != 0) return std::nullopt;
    return "C" + std::to_string(midiNote / 12 - 1);
}

QPainterPath hexagonPath(const QRectF& rect, HexOrientationChoice orientation) {
    const double radius = std::min(rect.width(), rect.height()) / 2;
    const double start = orientation == HexOrientationChoice::pointyOnTop ? -90.0 : 0.0;
    QPolygonF corners;
    for (int corner = 0; corner < 6; ++corner) {
        const double angle = (start + 60.0 * corner) * std::numbers::pi / 180.0;
        corners << QPointF(rect.center().x() + radius * std::cos(angle), rect.center().y() + radius * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(corners);
    path.closeSubpath();
    return path;
}

}  // namespace tl
