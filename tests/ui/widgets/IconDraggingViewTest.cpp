// Dragging a sound out by its picture, and the box behind the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "support/TestApplication.h"
#include "ui/widgets/ColorBoxView.h"
#include "ui/widgets/IconDraggingView.h"

namespace tl {
namespace {

struct Selection : IconDraggingViewDelegate {
    bool hasItem = true;
    std::unique_ptr<QMimeData> draggingItem() override {
        if (!hasItem) return nullptr;
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile("/sounds/kick.wav")});
        return data;
    }
};

// Notes the sessions it would run instead of running them.
struct Recorder : IconDraggingView {
    using IconDraggingView::IconDraggingView;
    std::vector<IconDrag> sessions;
    void runDragSession(IconDrag drag) override { sessions.push_back(std::move(drag)); }

    void press(QPointF at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, mapTo(window(), at), mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        mousePressEvent(&event);
    }
    void dragTo(QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, mapTo(window(), at), mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        mouseMoveEvent(&event);
    }
};

TEST(IconDraggingView, StartsACopyDragFourPointsOutCentredWhereTheMouseWentDown) {
    test::application();
    QWidget window;
    Recorder view(QRect(30, 20, 64, 64), &window);
    Selection selection;
    view.delegate = &selection;
    QPixmap image(48, 40);
    image.fill(Qt::red);
    view.setPixmap(image);

    view.dragTo({13, 10});
    EXPECT_TRUE(view.sessions.empty()) << "no mouse-down yet";
    view.press({10, 10});
    ASSERT_NE(view.lastMouseDownEvent(), nullptr);
    view.dragTo({10, 10});
    view.dragTo({13, 10});
    EXPECT_TRUE(view.sessions.empty()) << "a click, and 3 points, are not a drag";
    view.dragTo({10, 14});
    ASSERT_EQ(view.sessions.size(), 1u);
    const auto& drag = view.sessions[0];
    EXPECT_EQ(drag.frame, QRectF(10 - 24, 10 - 20, 48, 40));
    EXPECT_EQ(drag.image.size(), QSize(48, 40));
    EXPECT_EQ(drag.item->urls().value(0).toLocalFile(), "/sounds/kick.wav");
    EXPECT_EQ(IconDraggingView::sourceOperationMask(), Qt::DropActions(Qt::CopyAction)) << "never a move";

    selection.hasItem = false;
    view.dragTo({30, 30});
    view.delegate = nullptr;
    view.dragTo({30, 30});
    view.delegate = &selection;
    selection.hasItem = true;
    view.setPixmap(QPixmap());
    view.dragTo({30, 30});
    EXPECT_EQ(view.sessions.size(), 1u) << "nothing to drag, no delegate, or no image";
}

TEST(ColorBoxView, FillsDarkWithAOnePointFrame) {
    test::application();
    ColorBoxView box(QRect(0, 0, 40, 30), nullptr);
    const QImage picture = box.grab().toImage();
    EXPECT_EQ(picture.pixelColor(20, 15), ColorBoxView::fillColor);
    for (QPoint edge : {QPoint(0, 15), QPoint(39, 15), QPoint(20, 0), QPoint(20, 29)})
        EXPECT_EQ(picture.pixelColor(edge), ColorBoxView::frameColor) << edge.x() << "," << edge.y();
    EXPECT_EQ(picture.pixelColor(1, 15), ColorBoxView::fillColor);
}

}  // namespace
}  // namespace tl
