#pragma once
// The arithmetic of the hexagonal keyboard, kept apart from its widget: where each key sits in
// the piano layout (two rows, pointy-topped hexagons) and in the Harmonic Table (flat-topped
// hexagons, a fixed interval in every direction), the computer keys that play notes, the octave
// labels and the hexagon outline of one key. Positions are in key units: a key's cell is one unit
// square, y grows downward. Key numbers count from the keyboard's base note (MIDI = base + note).
// Plain values; any thread.
#include <QPainterPath>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// Posted after each press of a keyboard that announces its presses; the payload's "object" is
// the pressed MIDI note minus 48 (C4 gives 12). Read it with hexKeyboardPressedKey.
inline constexpr const char* hexKeyboardDidPressKey = "HexKeyboardDidPressKey";

struct Notification;
// The announced key (MIDI note − 48), or nothing when the notification carries no integer.
std::optional<int64_t> hexKeyboardPressedKey(const Notification& notification);

enum class HexKeyboardLayoutMode { piano, harmonicTable };

// "Piano", "Harmonic Table".
const char* rawValue(HexKeyboardLayoutMode mode);
// Exactly one of the raw values; nothing for any other text.
std::optional<HexKeyboardLayoutMode> hexKeyboardLayoutModeFromRaw(const std::string& raw);
// In their declared order.
const std::vector<HexKeyboardLayoutMode>& allHexKeyboardLayoutModes();

enum class HexOrientationChoice { pointyOnTop, flatOnTop };

namespace HexKeyboardLayout {

struct Key {
    int64_t note = 0;      // relative to the base note; may be negative
    bool isBlack = false;  // a black key's pitch class
    bool isMiddleC = false;  // MIDI 60
    double x = 0;          // cell position in key units
    double y = 0;
    bool operator==(const Key&) const = default;
};

struct Keys {
    std::vector<Key> keys;
    HexOrientationChoice orientation = HexOrientationChoice::pointyOnTop;
    double width = 0;   // in key units
    double height = 0;
};

// octaves ≥ 0: 12·octaves + 1 keys numbered 0… in chromatic order, white keys in row 1, black keys
// in row 0 half a column left of their white neighbour; width 7·octaves + 1, height 2.
Keys pianoKeys(int octaves, int baseNote);
// The 70 keys of the Harmonic Table over MIDI 37…86 (a fifth up each row, a major third up each
// column step half a row up), 7.75 by 6.629 key units; twenty pitches appear on two keys.
Keys harmonicTableKeys(int baseNote);

}  // namespace HexKeyboardLayout

// One entry of the fixed computer-key map: the key's character and its semitones above MIDI 48.
struct HexComputerKey {
    int offset;
    char key;
};
// The 19 keys: the home row plays the white keys C4…F5 ("a" to "'"), the row above the black keys.
const std::vector<HexComputerKey>& hexComputerKeyMap();
// The key number a computer key plays on a keyboard of this base note (Shift and Caps Lock make no
// difference); nothing for a key outside the map.
std::optional<int64_t> hexNoteForComputerKey(char32_t character, int baseNote);

// "C" and the octave (MIDI 60 gives "C4") when the key's MIDI note is a C; nothing otherwise.
std::optional<std::string> hexOctaveLabel(int64_t midiNote);

// The key's hexagon in its cell: circumradius half the shorter side around the centre, first vertex
// straight above the centre (pointy) or to its right (flat).
QPainterPath hexagonPath(const QRectF& rect, HexOrientationChoice orientation);

}  // namespace tl
