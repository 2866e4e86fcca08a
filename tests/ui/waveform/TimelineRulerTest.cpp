// The beat ruler: which quarter-second ticks are major at several widths and durations, which beats
// become markers (finished analyses only, thinned from 4,000 beats on, every fourth list entry a
// bar), and the texts of the header and the status line.
#include "ui/waveform/TimelineRulerBetaView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "../widgets/WidgetShots.h"
#include "support/TestApplication.h"
#include "ui/waveform/TimelineRulerMarks.h"

namespace tl {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<double> xs(const std::vector<QLineF>& lines) {
    std::vector<double> out;
    for (const QLineF& line : lines) out.push_back(line.x1());
    return out;
}

std::vector<double> heights(const std::vector<QLineF>& lines) {
    std::vector<double> out;
    for (const QLineF& line : lines) out.push_back(line.y1() - line.y2());
    return out;
}

TEST(TimelineRulerMarks, TicksEveryQuarterSecondWithMajorTicksOnWholeSeconds) {
    struct Case {
        const char* name;
        double width, duration;
        std::vector<double> major, minor;  // x of each tick
    };
    const Case cases[] = {
        {"2 s in 200 points", 200, 2.0, {0, 100, 200}, {25, 50, 75, 125, 150, 175}},
        {"3.5 s in 350 points", 350, 3.5, {0, 100, 200, 300}, {25, 50, 75, 125, 150, 175, 225, 250, 275, 325, 350}},
        // 4 × 1.9999999999 falls short of 8 by less than the tolerance: the tick at 2.0 is kept.
        {"just under 2 s still ticks at 2", 200, 1.9999999999, {0, 100, 200.00000001}, {25, 50, 75, 125, 150, 175}},
        {"0.6 s zoomed in", 600, 0.6, {0}, {250, 500}},
        {"20 s in 100 points", 100, 20, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}, {}},
        {"zero duration", 300, 0, {}, {}},
        {"negative duration", 300, -1, {}, {}},
        {"infinite duration", 300, inf, {}, {}},
        {"duration not a number", 300, nan, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineRulerMarks marks = timelineRulerMarks(c.width, 34, c.duration, {}, AnalysisStatus::analyzed());
        EXPECT_EQ(marks.baseline, QLineF(0, 33, c.width, 33));  // always drawn
        const std::vector<double> major = xs(marks.majorTicks);
        ASSERT_EQ(major.size(), c.major.size());
        for (size_t i = 0; i < major.size(); ++i) EXPECT_NEAR(major[i], c.major[i], 1e-6);
        if (c.name == std::string("20 s in 100 points")) {
            EXPECT_EQ(marks.minorTicks.size(), 60u);  // three between each pair of whole seconds
        } else {
            const std::vector<double> minor = xs(marks.minorTicks);
            ASSERT_EQ(minor.size(), c.minor.size());
            for (size_t i = 0; i < minor.size(); ++i) EXPECT_NEAR(minor[i], c.minor[i], 1e-6);
        }
        for (double h : heights(marks.majorTicks)) EXPECT_EQ(h, 12);
        for (double h : heights(marks.minorTicks)) EXPECT_EQ(h, 6);
    }
}

TEST(TimelineRulerMarks, AbsurdDurationsDrawNoTicksInsteadOfHangingTheInterface) {
    const TimelineRulerMarks marks = timelineRulerMarks(300, 34, 1e15, {0.0, 1e14}, AnalysisStatus::analyzed());
    EXPECT_TRUE(marks.majorTicks.empty());
    EXPECT_TRUE(marks.minorTicks.empty());
    EXPECT_EQ(xs(marks.barMarkers), (std::vector<double>{0}));  // beats are still placed
    EXPECT_NEAR(xs(marks.beatMarkers).at(0), 30, 1e-9);
    // Just inside the bound, a day of audio, every tick is still there.
    EXPECT_EQ(timelineRulerMarks(300, 34, 86400, {}, AnalysisStatus::idle()).majorTicks.size(), 86401u);
}

TEST(TimelineRulerMarks, MarksBeatsOfAFinishedAnalysisOnly) {
    const std::vector<double> beats = {0.0, 0.5, 1.0, 1.5, 2.0};
    struct Case { const char* name; AnalysisStatus status; size_t markers; };
    const Case cases[] = {
        {"analyzed", AnalysisStatus::analyzed(), 5},
        {"analyzing", AnalysisStatus::analyzing(), 0},
        {"idle", AnalysisStatus::idle(), 0},
        {"error", AnalysisStatus::error("boom"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineRulerMarks marks = timelineRulerMarks(400, 34, 2.0, beats, c.status);
        EXPECT_EQ(marks.barMarkers.size() + marks.beatMarkers.size(), c.markers);
    }
    const TimelineRulerMarks marks = timelineRulerMarks(400, 34, 2.0, beats, AnalysisStatus::analyzed());
    EXPECT_EQ(xs(marks.barMarkers), (std::vector<double>{0, 400}));  // the first and the fifth
    EXPECT_EQ(heights(marks.barMarkers), (std::vector<double>{20, 20}));
    EXPECT_EQ(xs(marks.beatMarkers), (std::vector<double>{100, 200, 300}));
    EXPECT_EQ(heights(marks.beatMarkers), (std::vector<double>{16, 16, 16}));

    // Beats past the end, before the start or not a number are left out; their places still count.
    const TimelineRulerMarks odd =
        timelineRulerMarks(400, 34, 2.0, {nan, 0.5, -0.1, 2.5, 1.0, inf}, AnalysisStatus::analyzed());
    EXPECT_EQ(xs(odd.beatMarkers), (std::vector<double>{100}));
    EXPECT_EQ(xs(odd.barMarkers), (std::vector<double>{200}));  // entry 4
    EXPECT_TRUE(timelineRulerMarks(400, 34, 0, beats, AnalysisStatus::analyzed()).barMarkers.empty());
}

TEST(TimelineRulerMarks, ThinsLongBeatListsAndKeepsCountingListPlaces) {
    struct Case { size_t beats; size_t stride; size_t drawn; };
    const Case cases[] = {{3999, 1, 3999}, {4000, 4, 1000}, {5000, 5, 1000}, {4999, 4, 1250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beats);
        std::vector<double> beats(c.beats);
        for (size_t i = 0; i < beats.size(); ++i) beats[i] = 0.5 * static_cast<double>(i);
        const double duration = 0.5 * static_cast<double>(c.beats);
        const TimelineRulerMarks marks = timelineRulerMarks(1000, 34, duration, beats, AnalysisStatus::analyzed());
        EXPECT_EQ(marks.barMarkers.size() + marks.beatMarkers.size(), c.drawn);
        // A drawn entry k = j × stride is a bar when k is a multiple of 4.
        size_t bars = 0;
        for (size_t k = 0; k < c.beats; k += c.stride) bars += k % 4 == 0;
        EXPECT_EQ(marks.barMarkers.size(), bars);
        ASSERT_GE(marks.barMarkers.size(), 2u);
        EXPECT_NEAR(marks.barMarkers[1].x1() - marks.barMarkers[0].x1(),
                    1000 * 0.5 * static_cast<double>(std::lcm(c.stride, size_t{4})) / duration, 1e-9);
    }
    // With stride 4 every drawn marker is a bar.
    std::vector<double> beats(4000, 1.0);
    EXPECT_TRUE(timelineRulerMarks(100, 34, 2, beats, AnalysisStatus::analyzed()).beatMarkers.empty());
}

TEST(TimelineRulerBetaView, ShowsTempoStatusAndDuration) {
    test::application();
    struct Case {
        const char* name;
        TimelineRulerBetaView::Values values;
        QString tempo, status, duration;
    };
    const Case cases[] = {
        {"idle, nothing known", {0, {}, std::nullopt, AnalysisStatus::idle()}, "", "Beats: idle", ""},
        {"analyzing", {3.5, {0.5, 1.0}, std::nullopt, AnalysisStatus::analyzing()}, "", "Analyzing beats…", "3.50s"},
        {"analyzed with beats", {2.0, {0.5}, 128.04, AnalysisStatus::analyzed()}, "128.0 BPM", "Beats detected", "2.00s"},
        {"analyzed without beats", {2.0, {}, 120.0, AnalysisStatus::analyzed()}, "120.0 BPM", "No beats detected", "2.00s"},
        {"error with a message", {1.0, {}, std::nullopt, AnalysisStatus::error("The file could not be read")},
         "", "Beat error: The file could not be read", "1.00s"},
        {"error without a message", {1.0, {}, std::nullopt, AnalysisStatus::error("")}, "", "Beat error: ", "1.00s"},
        {"infinite duration shows none", {inf, {}, std::nullopt, AnalysisStatus::idle()}, "", "Beats: idle", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRulerBetaView view(c.values);
        EXPECT_EQ(view.tempoText(), c.tempo);
        EXPECT_EQ(view.statusText(), c.status);
        EXPECT_EQ(view.durationText(), c.duration);
        // The labels show those texts; the header never changes.
        QStringList shown;
        for (const QLabel* label : view.findChildren<QLabel*>()) shown << label->text();
        EXPECT_TRUE(shown.contains("Beat Markers"));
        EXPECT_TRUE(shown.contains(c.status));
    }
    TimelineRulerBetaView view({2.0, {}, std::nullopt, AnalysisStatus::analyzing()});
    view.setValues({2.0, {1.0}, 90.0, AnalysisStatus::analyzed()});
    EXPECT_EQ(view.statusText(), "Beats detected");
    EXPECT_EQ(view.tempoText(), "90.0 BPM");
    EXPECT_EQ(view.ruler()->accessibleName(), "Timeline ruler");
    EXPECT_EQ(view.ruler()->height(), 34);
}

TEST(TimelineRulerBetaView, DrawsTicksAndBeatMarkersInTheRuler) {
    test::application();
    std::vector<double> beats;
    for (double t = 0.12; t < 3.5; t += 0.5) beats.push_back(t);
    TimelineRulerBetaView view({3.5, beats, 120.0, AnalysisStatus::analyzed()});
    // The program's dark look: an amber accent, grey secondary text.
    QPalette colours = view.palette();
    colours.setColor(QPalette::Window, QColor(37, 37, 40));
    colours.setColor(QPalette::PlaceholderText, QColor(140, 140, 145));
    colours.setColor(QPalette::Highlight, QColor(255, 159, 10));
    view.setPalette(colours);
    view.resize(420, 120);
    view.show();
    const QImage image = test::shot(view, "timeline-ruler");
    const QRect ruler = view.ruler()->geometry();
    const TimelineRulerMarks marks = view.marks();
    ASSERT_EQ(marks.majorTicks.size(), 4u);
    ASSERT_EQ(marks.barMarkers.size(), 2u);
    // The bar marker at the first beat is drawn in the accent, 20 points up from the baseline.
    const int x = ruler.left() + static_cast<int>(marks.barMarkers[0].x1());
    const QColor marker = image.pixelColor(x, ruler.top() + 33 - 15);
    EXPECT_GT(marker.red() - marker.blue(), 150);
    const QColor above = image.pixelColor(x, ruler.top() + 33 - 22);
    EXPECT_LT(above.red() - above.blue(), 20);
    // A major tick at 1 s, 12 points tall, in the grey of secondary text.
    const int tick = ruler.left() + static_cast<int>(marks.majorTicks[1].x1());
    EXPECT_GT(image.pixelColor(tick, ruler.top() + 33 - 8).green(), image.pixelColor(tick, ruler.top() + 33 - 14).green() + 25);
}

}  // namespace
}  // namespace tl
