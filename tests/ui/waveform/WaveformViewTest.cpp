// The overview waveform: the time of a pointer x at any width and duration, what a press and a drag
// do to the playhead and the selection (edge grabs within 6 points, the lower edge first, clicks),
// the hover line, and what is drawn for selections, single peaks, empty digests and tiny views.
#include "ui/waveform/WaveformView.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <cmath>
#include <vector>

#include "../widgets/WidgetShots.h"
#include "analysis/WaveformAnalyzer.h"
#include "support/TestApplication.h"

namespace tl {
namespace {

AudioDigest digestOf(double duration, std::vector<float> peaks) {
    AudioDigest digest;
    digest.sampleRate = 44100;
    digest.channelCount = 2;
    digest.duration = duration;
    digest.peaks = std::move(peaks);
    return digest;
}

// The owner's side of the bindings: the selection and playhead it keeps and the commits it got.
struct Owner {
    TimeRange selection;
    double playhead = 0;
    std::vector<double> commits;

    WaveformView::Bindings bindings() {
        return {[this] { return selection; }, [this](TimeRange r) { selection = r; },
                [this] { return playhead; }, [this](double t) { playhead = t; }};
    }
};

// Made first, so that the application exists before the view.
struct WithApplication {
    WithApplication() { test::application(); }
};

struct Harness : WithApplication {
    Owner owner;
    WaveformView view;

    Harness(double width, double duration, std::vector<float> peaks = {}, double height = 100)
        : view(digestOf(duration, std::move(peaks)), owner.bindings(),
               [this](double t) { owner.commits.push_back(t); }) {
        view.resize(static_cast<int>(width), static_cast<int>(height));
    }

    void mouse(QEvent::Type type, double x, Qt::MouseButtons buttons) {
        const QPointF at(x, 20);
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    void press(double x) { mouse(QEvent::MouseButtonPress, x, Qt::LeftButton); }
    void moveTo(double x) { mouse(QEvent::MouseMove, x, Qt::LeftButton); }
    void release(double x) { mouse(QEvent::MouseButtonRelease, x, Qt::NoButton); }
};

TEST(WaveformView, MapsPointerXToATimeClampedIntoTheSound) {
    struct Case { const char* name; double width, duration, x, time; };
    const Case cases[] = {
        {"middle", 300, 6, 150, 3},
        {"left of the view", 300, 6, -10, 0},
        {"right of the view", 300, 6, 310, 6},
        {"right edge", 300, 6, 300, 6},
        {"no width", 0, 6, 50, 0},
        {"duration 0 is drawn on 0.0001 s", 400, 0, 400, 0.0001},
        {"negative duration likewise", 400, -3, 200, 0.00005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.width, c.duration);
        EXPECT_NEAR(h.view.timeAt(c.x), c.time, 1e-12);
    }
    Harness h(400, 4);
    EXPECT_DOUBLE_EQ(h.view.xAt(1), 100);
    EXPECT_DOUBLE_EQ(h.view.xAt(5), 500);  // not clamped: a selection may run off the edge
}

TEST(WaveformView, AClickPlacesThePlayheadOnceAndLeavesAnEmptySelectionThere) {
    Harness h(300, 6);
    h.owner.selection = {1, 2};
    h.press(150);
    EXPECT_DOUBLE_EQ(h.owner.playhead, 3.0);
    EXPECT_EQ(h.owner.commits, std::vector<double>{3.0});
    EXPECT_EQ(h.owner.selection, (TimeRange{3, 3}));
    EXPECT_EQ(h.view.dragAnchorTime(), 3.0);
    h.release(150);
    EXPECT_EQ(h.view.dragAnchorTime(), std::nullopt);
    EXPECT_EQ(h.owner.commits.size(), 1u);  // the release commits nothing more
}

TEST(WaveformView, DragsSelectFromThePressOrMoveTheGrabbedEdge) {
    struct Step { double x; TimeRange selection; };
    struct Case {
        const char* name;
        double width, duration;
        TimeRange selection;
        double press;
        bool movesPlayhead;  // else an edge was grabbed and the playhead stays at 0.5
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"new selection to the right", 300, 6, {}, 150, true, {{250, {3, 5}}, {200, {3, 4}}}},
        {"new selection to the left", 300, 6, {}, 150, true, {{50, {1, 3}}}},
        {"lower edge grabbed 3 points away, then dragged past the upper", 600, 6, {1, 2}, 103, false,
         {{50, {0.5, 2}}, {300, {2, 3}}}},
        {"lower edge grabbed at exactly 6 points", 600, 6, {1, 2}, 106, false, {{50, {0.5, 2}}}},
        {"upper edge grabbed", 600, 6, {1, 2}, 195, false, {{400, {1, 4}}, {0, {0, 1}}}},
        {"just beyond the tolerance starts anew", 600, 6, {1, 2}, 106.5, true, {{150, {1.065, 1.5}}}},
        {"selection stored upper end first still grabs its lower edge", 600, 6, {2, 1}, 100, false,
         {{50, {0.5, 2}}}},
        // Both edges lie within reach: the lower one wins.
        {"narrow selection: lower edge wins", 600, 6, {1, 1.05}, 103, false, {{200, {1.05, 2}}}},
        {"an empty selection has no edges", 600, 6, {1, 1}, 100, true, {{200, {1, 2}}}},
        {"dragging out of the view clamps", 300, 6, {}, 150, true, {{-40, {0, 3}}, {900, {3, 6}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.width, c.duration);
        h.owner.selection = c.selection;
        h.owner.playhead = 0.5;
        h.press(c.press);
        const double pressTime = h.view.timeAt(c.press);
        if (c.movesPlayhead) {
            EXPECT_NEAR(h.owner.playhead, pressTime, 1e-12);
            ASSERT_EQ(h.owner.commits.size(), 1u);
            EXPECT_NEAR(h.owner.commits[0], pressTime, 1e-12);
        } else {
            EXPECT_EQ(h.owner.playhead, 0.5);
            EXPECT_TRUE(h.owner.commits.empty());
        }
        for (const Step& step : c.steps) {
            h.moveTo(step.x);
            EXPECT_NEAR(h.owner.selection.start, step.selection.start, 1e-9) << "at x " << step.x;
            EXPECT_NEAR(h.owner.selection.end, step.selection.end, 1e-9) << "at x " << step.x;
        }
        h.release(c.steps.back().x);
        EXPECT_EQ(h.view.dragAnchorTime(), std::nullopt);
        EXPECT_LE(h.owner.commits.size(), 1u);
    }
}

TEST(WaveformView, OnlyTheLeftButtonDragsAndACommitlessOwnerIsFine) {
    test::application();
    Owner owner;
    WaveformView view(digestOf(6, {}), owner.bindings());
    view.resize(300, 100);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(150, 10), view.mapToGlobal(QPointF(150, 10)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &right);
    EXPECT_EQ(owner.playhead, 0);
    view.dragChanged(150, 150);  // no callback given: nothing to call
    EXPECT_EQ(owner.playhead, 3);
}

TEST(WaveformView, HoverLineFollowsThePointerAndLeavesWithIt) {
    Harness h(300, 6);
    QMouseEvent over(QEvent::MouseMove, QPointF(120, 10), h.view.mapToGlobal(QPointF(120, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&h.view, &over);
    EXPECT_EQ(h.view.hoverX(), 120.0);
    EXPECT_TRUE(h.owner.commits.empty());  // hovering moves nothing
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&h.view, &leave);
    EXPECT_EQ(h.view.hoverX(), std::nullopt);
    h.press(100);
    h.moveTo(150);
    EXPECT_EQ(h.view.hoverX(), 150.0);
    h.moveTo(-20);  // dragged out of the view: the pointer no longer hovers over it
    EXPECT_EQ(h.view.hoverX(), std::nullopt);
}

// Brightness of a pixel's channels.
int red(const QImage& image, int x, int y) { return image.pixelColor(x, y).red(); }
int blue(const QImage& image, int x, int y) { return image.pixelColor(x, y).blue(); }
int redness(const QImage& image, int x, int y) { return red(image, x, y) - blue(image, x, y); }
int grey(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return std::min({c.red(), c.green(), c.blue()});
}

TEST(WaveformView, DrawsSelectionShadingAndEdgeBarsAtTheirTimes) {
    Harness h(400, 4);
    QPalette colours = h.view.palette();
    colours.setColor(QPalette::Highlight, QColor(0, 120, 255));
    h.view.setPalette(colours);
    h.owner.selection = {2, 1};  // stored upper end first
    h.owner.playhead = 3;
    h.view.hoverChanged(350);
    const QImage image = test::shot(h.view, "waveform-selection-no-peaks");

    const int ground = blue(image, 50, 50);
    EXPECT_LT(ground, 30);                     // black at 0.92
    EXPECT_GT(blue(image, 150, 50), ground + 30);  // shading between 100 and 200
    EXPECT_GT(blue(image, 99, 50), 200);       // the bars from 99 to 101 and 199 to 201
    EXPECT_GT(blue(image, 100, 50), 200);
    EXPECT_GT(blue(image, 200, 50), 200);
    EXPECT_LT(blue(image, 102, 50), blue(image, 100, 50) - 80);
    EXPECT_LT(blue(image, 210, 50), 30);       // outside the selection
    // No peaks: neither the playhead at x 300 nor the hover line at 350 is drawn.
    EXPECT_LT(red(image, 300, 50), 30);
    EXPECT_LT(red(image, 299, 50), 30);
    EXPECT_LT(grey(image, 350, 50), 30);
    EXPECT_LT(grey(image, 349, 50), 30);
}

TEST(WaveformView, DrawsPeaksPlayheadAndHoverLine) {
    {
        SCOPED_TRACE("one full peak: a line at W / 2 over the whole height");
        Harness h(400, 2, {1.0f});
        const QImage image = test::shot(h.view, "waveform-one-peak");
        for (int y : {1, 50, 98}) EXPECT_GT(grey(image, 199, y) + grey(image, 200, y), 150) << "y " << y;
        EXPECT_LT(grey(image, 190, 50), 30);
    }
    {
        SCOPED_TRACE("one peak of 0: a segment of no length");
        Harness h(400, 2, {0.0f});
        const QImage image = test::shot(h.view, "waveform-zero-peak");
        for (int x : {199, 200})
            for (int y : {49, 50}) EXPECT_LT(grey(image, x, y), 30);
    }
    {
        SCOPED_TRACE("first and last peaks on the edges, half peaks half the height");
        Harness h(400, 2, {0.5f, 0.5f, 0.5f});
        const QImage image = test::shot(h.view, "waveform-three-peaks");
        EXPECT_GT(grey(image, 199, 50) + grey(image, 200, 50), 150);
        EXPECT_GT(grey(image, 0, 50), 60);  // half of a line centred on x 0
        EXPECT_GT(grey(image, 399, 50), 60);
        EXPECT_GT(grey(image, 199, 30) + grey(image, 200, 30), 150);  // mid − 0.5 × mid = 25 … 75
        EXPECT_LT(grey(image, 200, 20), 30);
        EXPECT_LT(grey(image, 200, 80), 30);
        EXPECT_LT(grey(image, 100, 50), 30);
    }
    {
        SCOPED_TRACE("duration 0: a positive playhead sits on the right edge");
        Harness h(400, 0, {0.2f, 0.2f});
        h.owner.playhead = 5;
        const QImage image = test::shot(h.view, "waveform-zero-duration");
        EXPECT_GT(red(image, 399, 5), 80);
        EXPECT_LT(red(image, 200, 5), 30);
    }
    {
        SCOPED_TRACE("hover line, faint white");
        Harness h(400, 4, {0.1f, 0.1f});
        h.view.hoverChanged(300.5);
        const QImage image = test::shot(h.view, "waveform-hover");
        EXPECT_GT(grey(image, 300, 5), grey(image, 250, 5) + 15);
        h.view.hoverChanged(std::nullopt);
        EXPECT_LT(grey(h.view.grab().toImage(), 300, 5), 30);
    }
}

TEST(WaveformView, DrawsNothingWhenOnePointWideOrHigh) {
    for (QSize size : {QSize(1, 80), QSize(80, 1)}) {
        SCOPED_TRACE(size.width());
        Harness h(size.width(), 2, {1.0f}, size.height());
        h.view.setAutoFillBackground(true);
        QPalette colours = h.view.palette();
        colours.setColor(QPalette::Window, QColor(200, 0, 200));
        h.view.setPalette(colours);
        const QImage image = h.view.grab().toImage();
        EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 0, 200));
    }
}

// A sound-like overview, to look at by eye (TL_WIDGET_SHOTS).
TEST(WaveformView, DrawsASoundLikeOverview) {
    std::vector<float> peaks(512);
    for (size_t i = 0; i < peaks.size(); ++i) {
        const double t = static_cast<double>(i) / 64.0;
        const double beat = std::fmod(t, 1.0);
        peaks[i] = static_cast<float>(0.95 * std::exp(-4 * beat) * (0.75 + 0.25 * std::sin(i * 1.7)));
    }
    Harness h(720, 8, peaks, 160);
    QPalette colours = h.view.palette();
    colours.setColor(QPalette::Highlight, QColor(255, 159, 10));  // the program's amber accent
    h.view.setPalette(colours);
    h.owner.selection = {2.5, 4.25};
    h.owner.playhead = 5.5;
    h.view.hoverChanged(640);
    const QImage image = test::shot(h.view, "waveform-overview");
    // Row 2 lies above the loudest peak (0.95).
    EXPECT_GT(redness(image, 494, 2) + redness(image, 495, 2), 150);  // playhead at 5.5 / 8 × 720
    EXPECT_GT(redness(image, 300, 2), 30);  // the selection from x 225 to 382.5
    EXPECT_LT(redness(image, 200, 2), 10);
}

}  // namespace
}  // namespace tl
