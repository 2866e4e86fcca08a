// The knob's mapping between values, sweep positions and angles, and the plain knob's drags: from
// where the drag began, snapped to the step, held to the range, told on every event.
#include "ui/widgets/KnobView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/TestApplication.h"
#include "ui/hive/PointerEvents.h"

namespace tl {
namespace {

TEST(KnobMapping, MapsValuesToPositionsAndAnglesLinearlyOrLogarithmically) {
    struct Case { const char* name; KnobMapping mapping; double value, fraction, angle; };
    const Case cases[] = {
        {"linear middle", {0, 1, false}, 0.5, 0.5, 0},
        {"linear below the range", {0, 1, false}, -3, 0, -135},
        {"linear above the range", {0, 1, false}, 7, 1, 135},
        {"log: the geometric mean points straight up", {20, 20000, true}, std::sqrt(20.0 * 20000), 0.5, 0},
        {"log: below lower counts as the start", {20, 20000, true}, 5, 0, -135},
        {"log asked with lower 0 maps linearly", {0, 20000, true}, 5000, 0.25, -67.5},
        {"log asked with lower not below upper maps linearly", {30, 30, true}, 30, 0, -135},
        {"empty range", {5, 5, false}, 5, 0, -135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.mapping.fraction(c.value), c.fraction, 1e-12);
        EXPECT_NEAR(c.mapping.angle(c.value), c.angle, 1e-9);
    }
    const KnobMapping frequency{20, 20000, true};
    EXPECT_NEAR(frequency.value(0.5), 632.456, 1e-3);
    EXPECT_DOUBLE_EQ(frequency.value(-1), 20);
    EXPECT_NEAR(frequency.value(4), 20000, 1e-9);
    EXPECT_DOUBLE_EQ((KnobMapping{5, 5, false}.value(0.7)), 5);
}

TEST(KnobView, DragsMoveFromTheStartingValueSnappedAndHeldToTheRange) {
    test::application();
    struct Case {
        const char* name;
        double lower, upper;
        std::optional<double> step;
        double start;
        std::vector<QPointF> moves;  // translations from the press, in order
        std::vector<double> values;  // the value after each move
    };
    const Case cases[] = {
        {"over-travel pins the top until the net movement is under 20 right", 0, 1, {}, 0.9,
         {{40, 0}, {20, 0}, {10, 0}}, {1, 1, 0.95}},
        {"right and down cancel", 0, 1, {}, 0.3, {{100, 100}}, {0.3}},
        {"up raises like right", 0, 10, {}, 5, {{0, -50}}, {7.5}},
        {"steps of a quarter", 0, 1, 0.25, 0.5, {{30, 0}, {20, 0}}, {0.75, 0.5}},
        {"a step wider than the range is brought back to the nearer end", 2, 4, 5, 3, {{0, 0}}, {4}},
        {"a step of 0 is ignored", 0, 1, 0.0, 0.3, {{10, 0}}, {0.35}},
        {"a negative step is ignored", 0, 1, -1.0, 0.3, {{-10, 0}}, {0.25}},
        {"an empty range always gives lower", 5, 5, {}, 5, {{50, 0}, {-80, 0}}, {5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KnobView knob(c.lower, c.upper, 40);
        knob.setStep(c.step);
        knob.setValue(c.start);
        const QPointF at(20, 20);
        test::press(knob, at);
        for (size_t index = 0; index < c.moves.size(); ++index) {
            test::drag(knob, at + c.moves[index]);
            EXPECT_NEAR(knob.value(), c.values[index], 1e-12) << "after move " << index;
            EXPECT_DOUBLE_EQ(knob.displayValue(), knob.value());
        }
        test::release(knob, at + c.moves.back());
        EXPECT_FALSE(knob.dragging());
    }
}

TEST(KnobView, AClickSnapsAnOffGridValueAndTellsEvenAnUnchangedOne) {
    test::application();
    struct Case { const char* name; std::optional<double> step; double start, expected; };
    const Case cases[] = {
        {"outside the range", {}, 1.7, 1},
        {"off the step grid", 0.25, 0.3, 0.25},
        {"already in place", 0.25, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KnobView knob(0, 1, 24);
        knob.setStep(c.step);
        knob.setValue(c.start);
        std::vector<double> told;
        knob.setOnChange([&](double v) { told.push_back(v); });
        test::click(knob, {12, 12});
        EXPECT_DOUBLE_EQ(knob.value(), c.expected);
        EXPECT_EQ(told, std::vector<double>{c.expected});  // once for the press, not again on release
    }
}

TEST(KnobView, FollowsTheBoundValueOnlyBetweenDragsAndHasNoFineDragOrKeys) {
    test::application();
    KnobView knob(0, 1, 40);
    knob.setValue(0.2);
    EXPECT_DOUBLE_EQ(knob.displayValue(), 0.2);
    test::press(knob, {20, 20});
    knob.setValue(0.8);  // changed by the program during the drag: not drawn
    EXPECT_DOUBLE_EQ(knob.displayValue(), 0.2);
    test::drag(knob, {40, 20});  // the drag overwrites it, counted from where the drag began
    EXPECT_DOUBLE_EQ(knob.value(), 0.3);
    test::release(knob, {40, 20});
    knob.setValue(0.6);
    EXPECT_DOUBLE_EQ(knob.displayValue(), 0.6);

    // Shift drags at the ordinary speed, and the arrow keys leave the value alone.
    test::press(knob, {20, 20}, Qt::ShiftModifier);
    test::drag(knob, {40, 20}, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(knob.value(), 0.7);
    test::release(knob, {40, 20});
    test::key(knob, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(knob.value(), 0.7);
    EXPECT_EQ(knob.focusPolicy(), Qt::NoFocus);
}

TEST(KnobView, CaptionOnlyWhenLabelledAndStrokeHasAFloor) {
    test::application();
    KnobView knob(0, 1, 24);
    EXPECT_EQ(knob.sizeHint(), QSize(24, 24));
    knob.setLabel("");
    EXPECT_EQ(knob.sizeHint(), QSize(24, 24));  // no caption, no gap
    knob.setLabel("Volume");
    EXPECT_GT(knob.sizeHint().height(), 24 + 3);
    EXPECT_DOUBLE_EQ(KnobView::strokeWidth(24), 2.5);
    EXPECT_NEAR(KnobView::strokeWidth(44), 3.96, 1e-12);
}

}  // namespace
}  // namespace tl
