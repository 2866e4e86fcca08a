// HiveFlow: the size it asks for when offered a width, and where it puts each widget: rows from
// the left at preferred sizes, wrapping only a widget that is not first in its row.
#include "ui/hive/HiveFlow.h"

#include <gtest/gtest.h>

#include "support/TestApplication.h"

namespace tl {
namespace {

struct Box : QWidget {
    explicit Box(QSize size) : ideal(size) {}
    QSize sizeHint() const override { return ideal; }
    QSize ideal;
};

struct Flow {
    QWidget host;
    HiveFlow* flow = new HiveFlow(6, &host);
    std::vector<Box*> boxes;
    explicit Flow(std::initializer_list<QSize> sizes) {
        for (QSize size : sizes) {
            boxes.push_back(new Box(size));
            flow->addWidget(boxes.back());
        }
    }
    std::vector<QPoint> placedIn(int width) {
        flow->setGeometry(QRect(0, 0, width, 500));
        std::vector<QPoint> out;
        for (Box* box : boxes) out.push_back(box->geometry().topLeft());
        return out;
    }
};

TEST(HiveFlow, AsksForTheWidestRowAndTheRowsHeights) {
    test::application();
    struct Case { const char* name; std::vector<QSize> boxes; std::optional<int> width; QSize asked; };
    const Case cases[] = {
        {"nothing, unlimited", {}, std::nullopt, {0, 0}},
        {"nothing, limited", {}, 300, {0, 0}},
        {"third wraps", {{50, 20}, {50, 30}, {50, 20}}, 110, {106, 56}},
        {"one row when unlimited", {{50, 20}, {50, 30}, {50, 20}}, std::nullopt, {162, 30}},
        {"exactly fits", {{50, 20}, {50, 30}}, 106, {106, 30}},
        {"too wide first box is not wrapped", {{200, 20}, {50, 10}}, 120, {120, 36}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        HiveFlow flow(6, &host);
        for (QSize size : c.boxes) flow.addWidget(new Box(size));
        EXPECT_EQ(flow.sizeFor(c.width), c.asked);
        if (c.width) {
            EXPECT_EQ(flow.heightForWidth(*c.width), c.asked.height());
        }
    }
}

TEST(HiveFlow, PlacesRowsFromTheLeftAndWrapsWhatPassesTheRightEdge) {
    test::application();
    Flow three{{50, 20}, {50, 30}, {50, 20}};
    EXPECT_EQ(three.placedIn(110), (std::vector<QPoint>{{0, 0}, {56, 0}, {0, 36}}));
    EXPECT_EQ(three.placedIn(400), (std::vector<QPoint>{{0, 0}, {56, 0}, {112, 0}}));
    EXPECT_EQ(three.boxes[1]->size(), QSize(50, 30));  // preferred sizes, not stretched

    // A box wider than the room stays first in its row and overhangs.
    Flow wide{{30, 10}, {200, 20}, {30, 10}};
    EXPECT_EQ(wide.placedIn(100), (std::vector<QPoint>{{0, 0}, {0, 16}, {0, 42}}));
    EXPECT_EQ(wide.boxes[1]->width(), 200);
}

}  // namespace
}  // namespace tl
