#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "ui/hive/HiveScheme.h"
#include "ui/widgets/HexKeyboardLayout.h"
#include "ui/widgets/HexKeyboardView.h"

using tl::HexKeyboardLayout::Key;

TEST(HexKeyboardLayout, PianoRowsHoldWhiteKeysBelowAndBlackKeysBetweenThem) {
    const auto one = tl::HexKeyboardLayout::pianoKeys(1, 60);
    ASSERT_EQ(one.keys.size(), 13u);
    EXPECT_EQ(one.orientation, tl::HexOrientationChoice::pointyOnTop);
    EXPECT_EQ(one.width, 8);
    EXPECT_EQ(one.height, 2);
    std::vector<double> blackX, whiteX;
    for (size_t index = 0; index < one.keys.size(); ++index) {
        const Key& key = one.keys[index];
        EXPECT_EQ(key.note, int64_t(index));  // chromatic order
        EXPECT_EQ(key.y, key.isBlack ? 0 : 1);
        (key.isBlack ? blackX : whiteX).push_back(key.x);
        EXPECT_EQ(key.isMiddleC, index == 0);
    }
    EXPECT_EQ(blackX, (std::vector<double>{0.5, 1.5, 3.5, 4.5, 5.5}));
    EXPECT_EQ(whiteX, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));

    const auto none = tl::HexKeyboardLayout::pianoKeys(0, 48);
    ASSERT_EQ(none.keys.size(), 1u);
    EXPECT_EQ(none.keys[0], (Key{0, false, false, 0, 1}));
    EXPECT_EQ(none.width, 1);
    EXPECT_EQ(none.height, 2);

    // The floating window's keyboard: C1 to C8, middle C at key 36.
    const auto seven = tl::HexKeyboardLayout::pianoKeys(7, 24);
    EXPECT_EQ(seven.keys.size(), 85u);
    EXPECT_EQ(seven.width, 50);
    EXPECT_TRUE(seven.keys[36].isMiddleC);
}

TEST(HexKeyboardLayout, HarmonicTableStepsByFixedIntervals) {
    const int base = 48;
    const auto table = tl::HexKeyboardLayout::harmonicTableKeys(base);
    ASSERT_EQ(table.keys.size(), 70u);
    EXPECT_EQ(table.orientation, tl::HexOrientationChoice::flatOnTop);
    EXPECT_DOUBLE_EQ(table.width, 7.75);
    EXPECT_NEAR(table.height, 6.629, 1e-9);
    std::set<int64_t> midi;
    std::map<std::pair<long, long>, int64_t> at;  // (x, y) in thousandths → MIDI
    for (const Key& key : table.keys) {
        midi.insert(key.note + base);
        at[{std::lround(key.x * 1000), std::lround(key.y * 1000)}] = key.note + base;
        EXPECT_EQ(key.isMiddleC, key.note + base == 60);
        const int pitchClass = int((key.note + base) % 12);
        EXPECT_EQ(key.isBlack, pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10);
    }
    EXPECT_EQ(*midi.begin(), 37);
    EXPECT_EQ(*midi.rbegin(), 86);
    EXPECT_EQ(midi.size(), 50u);  // twenty pitches sit on two keys
    EXPECT_EQ((at[{0, 0}]), 82);  // top left
    // Up a row: a fifth; next column half a row up: a major third; half a row down: down a minor third.
    int checked = 0;
    for (const auto& [cell, note] : at) {
        const auto [x, y] = cell;
        if (auto below = at.find({x, y + 866}); below != at.end()) { EXPECT_EQ(note - below->second, 7); ++checked; }
        if (auto up = at.find({x + 750, y - 433}); up != at.end()) { EXPECT_EQ(up->second - note, 4); ++checked; }
        if (auto down = at.find({x + 750, y + 433}); down != at.end()) { EXPECT_EQ(note - down->second, 3); ++checked; }
    }
    EXPECT_GT(checked, 100);
    // Key numbers count from the base, negative below it.
    EXPECT_EQ(tl::HexKeyboardLayout::harmonicTableKeys(60).keys.front().note, 22);
    EXPECT_LT(tl::HexKeyboardLayout::harmonicTableKeys(60).keys.back().note, 0);
}

TEST(HexKeyboardLayout, ComputerKeysLabelsAndModes) {
    struct Case { char32_t key; int base; std::optional<int64_t> note; };
    const Case cases[] = {
        {U'a', 48, 12}, {U'A', 48, 12}, {U'w', 48, 13}, {U'\'', 48, 29}, {U']', 48, 30},
        {U';', 48, 28}, {U'a', 24, 36}, {U'a', 60, 0}, {U'k', 72, 0}, {U'z', 48, std::nullopt}, {U'1', 48, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.key)) + " base " + std::to_string(c.base));
        EXPECT_EQ(tl::hexNoteForComputerKey(c.key, c.base), c.note);
    }
    EXPECT_EQ(tl::hexComputerKeyMap().size(), 19u);

    EXPECT_EQ(tl::hexOctaveLabel(60), "C4");
    EXPECT_EQ(tl::hexOctaveLabel(24), "C1");
    EXPECT_EQ(tl::hexOctaveLabel(108), "C8");
    EXPECT_EQ(tl::hexOctaveLabel(61), std::nullopt);

    EXPECT_STREQ(tl::rawValue(tl::HexKeyboardLayoutMode::harmonicTable), "Harmonic Table");
    EXPECT_EQ(tl::hexKeyboardLayoutModeFromRaw("Piano"), tl::HexKeyboardLayoutMode::piano);
    EXPECT_EQ(tl::hexKeyboardLayoutModeFromRaw("piano"), std::nullopt);
    EXPECT_EQ(tl::allHexKeyboardLayoutModes().size(), 2u);
}

TEST(HexKeyboardLayout, HexagonsAndKeyEdges) {
    const QRectF cell(0, 0, 100, 100);
    const QPolygonF pointy = tl::hexagonPath(cell, tl::HexOrientationChoice::pointyOnTop).toFillPolygon();
    EXPECT_NEAR(pointy.first().x(), 50, 1e-9);
    EXPECT_NEAR(pointy.first().y(), 0, 1e-9);
    EXPECT_NEAR(pointy.boundingRect().width(), 86.6, 0.01);
    EXPECT_NEAR(pointy.boundingRect().height(), 100, 1e-9);
    const QPolygonF flat = tl::hexagonPath(cell, tl::HexOrientationChoice::flatOnTop).toFillPolygon();
    EXPECT_NEAR(flat.first().x(), 100, 1e-9);
    EXPECT_NEAR(flat.first().y(), 50, 1e-9);
    EXPECT_NEAR(flat.boundingRect().height(), 86.6, 0.01);

    const auto piano = tl::HexKeyboardLayout::pianoKeys(2, 48);  // 15 by 2
    EXPECT_EQ(tl::hexKeyEdge(30.0, QSizeF(10, 10), piano), 30);
    EXPECT_EQ(tl::hexKeyEdge(std::nullopt, QSizeF(300, 400), piano), 20);  // the width limits
    EXPECT_EQ(tl::hexKeyEdge(std::nullopt, QSizeF(3000, 40), piano), 20);  // the height limits
}

TEST(HexKeyboardLayout, KeyColoursFollowTheScheme) {
    const tl::HiveScheme scheme = tl::HiveScheme::named("ember");
    const QColor whiteFill(31, 43, 66);
    EXPECT_EQ(tl::hexKeyFill(false, false, scheme), whiteFill);
    EXPECT_EQ(tl::hexKeyFill(true, false, scheme), QColor(13, 20, 34));
    EXPECT_EQ(tl::hexKeyFill(false, true, scheme), tl::mixColors(whiteFill, scheme.sound, 0.78));
    EXPECT_EQ(tl::hexKeyOutline(true, false, scheme), tl::mixColors(Qt::white, scheme.sound, 0.4));
    EXPECT_EQ(tl::hexKeyOutline(false, true, scheme), scheme.sound);
    EXPECT_EQ(tl::hexKeyOutline(false, false, scheme), QColor(36, 50, 74));
    EXPECT_EQ(tl::hexKeyLabelColor(true, true, scheme), scheme.onSound);
    EXPECT_EQ(tl::hexKeyLabelColor(false, true, scheme), scheme.sound);
    EXPECT_EQ(tl::hexKeyLabelColor(false, false, scheme), QColor(143, 163, 188));
}
