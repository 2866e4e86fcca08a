// The Hive value controls: the knob's mapping and its drags and keys, the slider's jumps to the
// pointer, the switch's flip and slide, and the segments' selection.
#include "ui/hive/HiveKnob.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "PointerEvents.h"
#include "support/TestApplication.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSegments.h"
#include "ui/hive/HiveSlider.h"
#include "ui/hive/HiveSwitch.h"

namespace tl {
namespace {

TEST(HiveKnob, MapsValuesToPositionsAndAngles) {
    test::application();
    HiveKnob frequency(20, 20000, 48);
    frequency.setLogScale(true);
    EXPECT_NEAR(frequency.angle(632.46), 0, 1e-3);  // the geometric middle points straight up
    EXPECT_NEAR(frequency.valueAt(0.5), 632.456, 1e-3);
    EXPECT_DOUBLE_EQ(frequency.position(5), 0);     // below the range: the low end

    HiveKnob unit(0, 1, 48);
    unit.setLogScale(true);  // no logarithm from 0: linear
    EXPECT_DOUBLE_EQ(unit.position(0.25), 0.25);

    HiveKnob flat(5, 5, 48);
    EXPECT_DOUBLE_EQ(flat.position(5), 0);
    EXPECT_DOUBLE_EQ(flat.angle(5), -135);
    EXPECT_DOUBLE_EQ(flat.valueAt(0.7), 5);
}

TEST(HiveKnob, DragsSetSnappedValuesFromWhereTheDragBegan) {
    test::application();
    struct Case { const char* name; QPointF to; Qt::KeyboardModifiers modifiers; double expected; };
    const Case cases[] = {
        {"23 right: 0.4 + 0.115 gives 5.15, snapped to 5", {23, 0}, Qt::NoModifier, 5.0},
        {"with Shift ten times finer: 4.115 snaps back to 4", {23, 0}, Qt::ShiftModifier, 4.0},
        {"up raises like right", {0, -46}, Qt::NoModifier, 6.5},
        {"far left stops at the low end", {-500, 0}, Qt::NoModifier, 0.0},
        {"far up stops at the high end", {0, -500}, Qt::NoModifier, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HiveKnob knob(0, 10, 48);
        knob.setStep(0.5);
        knob.setValue(4.0);
        std::vector<double> told;
        int bound = 0;
        knob.setOnChange([&](double v) { told.push_back(v); });
        QObject::connect(&knob, &HiveKnob::valueChanged, [&](double) { ++bound; });
        const QPointF start(24, 24);
        test::press(knob, start, c.modifiers);
        test::drag(knob, start + c.to, c.modifiers);
        EXPECT_TRUE(knob.dragging());
        test::release(knob, start + c.to);
        EXPECT_FALSE(knob.dragging());
        EXPECT_DOUBLE_EQ(knob.value(), c.expected);
        EXPECT_DOUBLE_EQ(knob.displayValue(), c.expected);
        // Every change of the drag is told, the unchanged first touch included.
        ASSERT_EQ(told.size(), 2u);
        EXPECT_DOUBLE_EQ(told[0], 4.0);
        EXPECT_DOUBLE_EQ(told[1], c.expected);
        EXPECT_EQ(bound, 2);
    }
}

TEST(HiveKnob, FaceFollowsOutsideChangesOnlyBetweenDragsAndKeysStayInRange) {
    test::application();
    HiveKnob knob(0, 10, 48);
    knob.setStep(0.5);
    knob.setValue(3);
    EXPECT_DOUBLE_EQ(knob.displayValue(), 3);
    test::press(knob, {24, 24});
    knob.setValue(8);  // the owner changes it mid-drag
    EXPECT_DOUBLE_EQ(knob.displayValue(), 3);
    test::drag(knob, {44, 24});  // 20 right: 0.3 + 0.1
    EXPECT_DOUBLE_EQ(knob.value(), 4);
    test::release(knob, {44, 24});

    test::key(knob, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(knob.value(), 4.5);
    knob.setValue(9.8);
    test::key(knob, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(knob.value(), 10);
    test::key(knob, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(knob.value(), 10);

    HiveKnob fine(0, 200, 48);
    fine.setValue(100);
    test::key(fine, Qt::Key_Down);  // no step: 1 % of the sweep
    EXPECT_DOUBLE_EQ(fine.value(), 98);
}

TEST(HiveKnob, CaptionOnlyWhenLabelled) {
    test::application();
    HiveKnob knob(0, 1, 48);
    EXPECT_EQ(knob.sizeHint(), QSize(48, 48));
    knob.setLabel("");
    EXPECT_EQ(knob.sizeHint(), QSize(48, 48));
    knob.setLabel("CUTOFF");
    EXPECT_GT(knob.sizeHint().height(), 48 + 6);
}

TEST(HiveSlider, JumpsToThePointerAndTellsOnlyChanges) {
    test::application();
    HiveSlider slider(0, 100, 16);
    slider.setStep(10);
    slider.resize(200, 16);
    int told = 0;
    slider.setOnChange([&](double) { ++told; });
    test::click(slider, {94, 8});  // 47 %
    EXPECT_DOUBLE_EQ(slider.value(), 50);
    EXPECT_EQ(told, 1);
    test::click(slider, {96, 8});  // 48 %: still 50
    EXPECT_EQ(told, 1);
    test::press(slider, {100, 8});
    test::drag(slider, {400, 8});  // past the end
    EXPECT_DOUBLE_EQ(slider.value(), 100);
    test::key(slider, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(slider.value(), 90);
    EXPECT_EQ(told, 3);

    // Narrower than a point: the location is taken as it is.
    HiveSlider narrow(0, 100, 16);
    narrow.setMinimumWidth(0);
    narrow.resize(0, 16);
    test::click(narrow, {0.4, 8});
    EXPECT_DOUBLE_EQ(narrow.value(), 40);
}

TEST(HiveSwitch, ClickFlipsItAndTheKnobSlidesAcross) {
    test::application();
    HiveSwitch alone("");
    EXPECT_EQ(alone.sizeHint(), QSize(52, 28));
    HiveSwitch labelled("Loop");
    EXPECT_GT(labelled.sizeHint().width(), 52 + 12);

    bool told = false;
    QObject::connect(&alone, &QAbstractButton::toggled, [&](bool on) { told = on; });
    EXPECT_DOUBLE_EQ(alone.knobOffset(), 5);
    test::click(alone, {26, 14});
    EXPECT_TRUE(alone.isOn());
    EXPECT_TRUE(told);
    // The slide takes 0.12 s; allow a loaded machine far longer.
    QElapsedTimer waited;
    waited.start();
    while (alone.knobOffset() != 29 && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_DOUBLE_EQ(alone.knobOffset(), 29);
    test::key(alone, Qt::Key_Space);
    EXPECT_FALSE(alone.isOn());
}

TEST(HiveSegments, ClickSelectsAnOptionAndOnlyTheSelectionIsHighlighted) {
    test::application();
    HiveSegments segments({"Sine", "Saw", "Square"}, "Noise");
    ASSERT_EQ(segments.segments().size(), 3u);
    QStringList told;
    QObject::connect(&segments, &HiveSegments::selectionChanged, [&](const QString& s) { told << s; });
    segments.adjustSize();

    auto tinted = [&](int index) {
        QAbstractButton* segment = segments.segments()[index];
        QImage image(segment->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        segment->render(&image, {}, {}, QWidget::DrawChildren);
        return image.pixelColor(3, segment->height() / 2).rgb() == hiveSelectionTint().rgb();
    };
    EXPECT_FALSE(tinted(0) || tinted(1) || tinted(2));  // "Noise" is none of them

    QAbstractButton* saw = segments.segments()[1];
    test::click(*saw, {5, 5});
    EXPECT_EQ(segments.selection(), "Saw");
    EXPECT_EQ(told, QStringList{"Saw"});
    EXPECT_FALSE(tinted(0));
    EXPECT_TRUE(tinted(1));
    test::click(*saw, {5, 5});
    EXPECT_EQ(told.size(), 1);
}

}  // namespace
}  // namespace tl
