#pragma once
// The picture of the selected sound in the Library's file-information pane, by which the sound can
// be dragged out of the pane (into the file manager or another program). The delegate (the
// Library list controller) says what is dragged; the view supplies the gesture, the drag image
// and the source side of the session, which only ever offers a copy. Main thread.
#include <QLabel>
#include <QPixmap>
#include <memory>
#include <optional>

#include "ui/widgets/IconDraggingViewDelegate.h"

class QMouseEvent;

namespace tl {

class IconDraggingView : public QLabel {
    Q_OBJECT
public:
    // A drag starts once the mouse has moved this far from where it went down, in points.
    static constexpr double dragThreshold = 4;

    explicit IconDraggingView(QWidget* parent = nullptr);
    IconDraggingView(const QRect& frame, QWidget* parent);
    ~IconDraggingView() override;

    // Not owned; the delegate outlives the view or clears itself.
    IconDraggingViewDelegate* delegate = nullptr;
    const QMouseEvent* lastMouseDownEvent() const { return lastMouseDownEvent_.get(); }

    // A drag about to begin: the item, and the view's image at its own size centred on the place
    // the mouse went down (`frame`, in view coordinates).
    struct IconDrag {
        std::unique_ptr<QMimeData> item;
        QPixmap image;
        QRectF frame;
    };
    // The drag the move to `windowPosition` starts, or nothing (no mouse-down yet, under the
    // threshold, no image, nothing from the delegate).
    std::optional<IconDrag> beginIconDrag(const QPointF& windowPosition);
    // What a receiver may do with what is dragged from here.
    static Qt::DropActions sourceOperationMask() { return Qt::CopyAction; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Runs the platform's drag session for the drag (blocking until it ends).
    virtual void runDragSession(IconDrag drag);

private:
    std::unique_ptr<QMouseEvent> lastMouseDownEvent_;
};

}  // namespace tl
