#include "ui/endless/InfiniteClipView.h"

#include <QScrollBar>
#include <QTimer>
#include <cmath>

#include "ui/endless/InfiniteDocumentView.h"

namespace tl {

InfiniteClipView::InfiniteClipView(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(false);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewGeometryChanged(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewGeometryChanged(); });
}

void InfiniteClipView::setDocumentView(InfiniteDocumentView* document) {
    setWidget(document);
    viewGeometryChanged();
}

InfiniteDocumentView* InfiniteClipView::documentView() const { return qobject_cast<InfiniteDocumentView*>(widget()); }

QRect InfiniteClipView::clipBounds() const {
    return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
}

QPoint InfiniteClipView::clipRecenterOffset() const {
    const QRect document = widget() ? QRect(QPoint(0, 0), widget()->size()) : QRect();
    const QRect clip = clipBounds();
    const int left = clip.x() - document.x();
    const int right = (document.x() + document.width()) - (clip.x() + clip.width());
    const int top = clip.y() - document.y();
    const int bottom = (document.y() + document.height()) - (clip.y() + clip.height());
    if (left >= recenterMargin && right >= recenterMargin && top >= recenterMargin && bottom >= recenterMargin)
        return {};
    // Both axes move, even when only one edge was near.
    const int x = document.x() + int(std::lround((document.width() - clip.width()) * 0.5));
    const int y = document.y() + int(std::lround((document.height() - clip.height()) * 0.5));
    return QPoint(x, y) - clip.topLeft();
}

void InfiniteClipView::scrollToPoint(QPoint point) {
    horizontalScrollBar()->setValue(point.x());
    verticalScrollBar()->setValue(point.y());
}

void InfiniteClipView::recenterClipView() {
    const QPoint offset = clipRecenterOffset();
    if (offset.isNull()) return;
    inRecenter_ = true;
    if (InfiniteDocumentView* document = documentView()) document->setBoundsOrigin(document->boundsOrigin() - offset);
    scrollToPoint(clipBounds().topLeft() + offset);
    inRecenter_ = false;
}

void InfiniteClipView::scheduleRecenter() {
    if (recenterScheduled_ || inRecenter_) return;
    recenterScheduled_ = true;
    // With this view as the context the step is dropped when the view is gone.
    QTimer::singleShot(0, this, [this] {
        recenterScheduled_ = false;
        recenterClipView();
    });
}

void InfiniteClipView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    viewGeometryChanged();
}

void InfiniteClipView::viewGeometryChanged() {
    if (!clipRecenterOffset().isNull()) scheduleRecenter();
    if (InfiniteDocumentView* document = documentView()) document->layoutDocumentView();
}

}  // namespace tl
