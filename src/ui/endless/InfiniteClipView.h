#pragma once
// A scroll area that feels endless: whenever the visible area comes within 500 units of an edge
// of its document (an InfiniteDocumentView), it recentres: the scroll position jumps back to the
// middle of the document on both axes while the document's coordinate origin moves the other way
// by the same amount, so nothing moves on screen. The scroll position plays the part of the clip's
// bounds origin, the document widget's rectangle the document frame.
//
// Every scroll or resize runs the document's tile layout and, when an edge is near, queues one
// recentring on the main queue; at most one is pending, and the scroll changes a recentring makes
// queue none. The phylogenetic explorer gives its document a 4000 by 4000 frame and recentres
// once after loading. Main thread.
#include <QPoint>
#include <QScrollArea>

namespace tl {

class InfiniteDocumentView;

class InfiniteClipView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int recenterMargin = 500;

    explicit InfiniteClipView(QWidget* parent = nullptr);

    // Takes the document (and ownership of it), as QScrollArea::setWidget does.
    void setDocumentView(InfiniteDocumentView* document);
    InfiniteDocumentView* documentView() const;

    // The visible area in the document's widget coordinates (the clip's bounds).
    QRect clipBounds() const;

    // Applies a recentring now; nothing when no edge is near.
    void recenterClipView();
    // Scrolls so the visible area's top-left corner is `point`, without animation.
    void scrollToPoint(QPoint point);
    // The shift a recentring would apply: zero when no edge is within the margin, otherwise the
    // difference between the centred origin (rounded half away from zero) and the current one.
    QPoint clipRecenterOffset() const;
    // Queues one recentring on the main queue unless one is pending or being applied.
    void scheduleRecenter();

    bool inRecenter() const { return inRecenter_; }
    bool recenterScheduled() const { return recenterScheduled_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewGeometryChanged();

    bool inRecenter_ = false;
    bool recenterScheduled_ = false;
};

}  // namespace tl
