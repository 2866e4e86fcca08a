#pragma once
// One square of the endless plane's checkerboard: a plain filled square, made and dropped by
// InfiniteDocumentView as it comes into and leaves the visible area. Main thread.
#include <QColor>
#include <QWidget>

namespace tl {

class IfiniteContentTileView : public QWidget {
    Q_OBJECT
public:
    explicit IfiniteContentTileView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return backgroundColor_; }
    // Repaints only when the colour changes.
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundColor_;
};

}  // namespace tl
