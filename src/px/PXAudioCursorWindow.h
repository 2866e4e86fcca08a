#pragma once
// The playback cursor: a thin coloured borderless child window laid over another window, moved
// without redrawing what lies under it. Made invisible with alpha 0. Main thread only, except
// setNewPoint, which forwards calls from other threads to the main queue.
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace px {

// The cursor's content: filled with the cursor colour.
class PXAudioCursorView : public QWidget {
public:
    explicit PXAudioCursorView(QWidget* parent = nullptr);
    static QColor cursorColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PXAudioCursorWindow : public QWidget {
public:
    // Two points wide, as tall as `rect` (screen coordinates), transparent until moved.
    explicit PXAudioCursorWindow(const QRectF& rect);

    // Attaches above the window unless it already is its child (leaving any other parent);
    // remembers the window in every case.
    void addCurosrToWindow(QWidget* window);
    // Detaches from the window when its child; then goes off screen and forgets the parent.
    void removeCurosrFromWindow(QWidget* window);
    // Moves to the point (the parent's coordinates) with the height; any thread.
    void setNewPoint(QPointF point, double height);
    // Alpha 0 until the next move.
    void hideUntilMove();

    double alpha() const { return alpha_; }
    double cursorHeight() const { return height_; }
    QWidget* cursorParentWindow() const { return cursorParentWindow_; }
    bool canBecomeKeyWindow() const { return false; }
    bool canBecomeMainWindow() const { return false; }
    bool isKeyWindow() const { return false; }
    bool isMainWindow() const { return false; }

private:
    void applyNewPoint(QPointF point, double height);
    void setAlpha(double alpha);
    void moveOffScreen();

    double height_ = 0;
    QPointer<QWidget> cursorParentWindow_;
    double alpha_ = 0;
};

}  // namespace px
