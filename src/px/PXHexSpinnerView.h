#pragma once
// The spinner of the floating progress indicator: six small hexagons on a ring, one bright with a
// fading tail of two, advanced every 0.09 s while started. Main thread only.
#include <QColor>
#include <QWidget>

class QTimer;

namespace px {

class PXHexSpinnerView : public QWidget {
public:
    explicit PXHexSpinnerView(QWidget* parent = nullptr);

    // Starts the repeating advance; no effect while already started.
    void start();
    void stop();
    bool isSpinning() const { return timer_ != nullptr; }

    QColor accentColor() const { return accentColor_; }
    void setAccentColor(const QColor& color);
    int64_t phase() const { return phase_; }
    void setPhase(int64_t phase);

    // The fill alpha of hexagon i at the given phase: 1.0 for the bright one, then 0.55 and 0.3
    // behind it, 0.14 for the rest.
    static double hexagonAlpha(int64_t phase, int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    QColor accentColor_;
    int64_t phase_ = 0;
};

}  // namespace px
