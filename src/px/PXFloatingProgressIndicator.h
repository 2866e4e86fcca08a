#pragma once
// A borderless floating window with a spinning ring of hexagons that sits over a view's area as
// a child window of the view's window while a long render runs. Made invisible with alpha 0,
// never destroyed while its owner lives. Main thread only.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

namespace px {

class PXHexSpinnerView;

// The indicator's content: a rounded box in the ground colour with a 1-point edge.
class PXFloatingProgressIndicatorView : public QWidget {
public:
    explicit PXFloatingProgressIndicatorView(QWidget* parent = nullptr);
    QColor groundColor() const { return groundColor_; }
    QColor edgeColor() const { return edgeColor_; }
    void setGroundColor(const QColor& color);
    void setEdgeColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor groundColor_;
    QColor edgeColor_;
};

class PXFloatingProgressIndicator : public QWidget {
public:
    // The window over `rect` (screen coordinates), transparent until shown at a point.
    explicit PXFloatingProgressIndicator(const QRectF& rect);

    // Hands each valid colour to the content (ground, edge) or the spinner (accent).
    void setGroundColor(const QColor& ground, const QColor& edge, const QColor& accent);
    // Attaches above the window (when not yet its child) and starts the spinner.
    void createProgressForWindow(QWidget* window);
    // Stops the spinner and detaches when it is that window's child.
    void stopProgressForWindow(QWidget* window);
    // A square of `height` points with its origin at the point (the attached window's
    // coordinates), alpha 0.96. Nothing without an attached window.
    void showProgressAtPoint(QPointF point, double height);

    double alpha() const { return alpha_; }
    QWidget* cursorParentWindow() const { return cursorParentWindow_; }
    PXFloatingProgressIndicatorView* contentView() const { return content_; }
    PXHexSpinnerView* spinner() const { return spinner_; }
    bool canBecomeKeyWindow() const { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setAlpha(double alpha);

    double height_ = 0;
    QWidget* cursorParentWindow_ = nullptr;
    PXFloatingProgressIndicatorView* content_ = nullptr;
    PXHexSpinnerView* spinner_ = nullptr;
    double alpha_ = 0;
};

}  // namespace px
