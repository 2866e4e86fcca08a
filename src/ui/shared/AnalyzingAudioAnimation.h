#pragma once
// A sparkling particle animation drawn over its own background: short-lived points of light that
// rise, glow and fade. It takes no input and lets every click through to what lies behind. Shown
// behind the About window's contents. Main thread; it animates only while visible.
#include <QWidget>
#include <random>
#include <vector>

class QTimer;

namespace tl {

class AnalyzingAudioAnimation : public QWidget {
public:
    explicit AnalyzingAudioAnimation(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    struct Particle {
        double x, y;     // fraction of the width and height
        double rise;     // fraction of the height per frame
        double age = 0;  // frames
        double life;     // frames
        double size;     // points
    };
    void step();

    QTimer* timer_ = nullptr;
    std::vector<Particle> particles_;
    std::minstd_rand random_{20260101};
};

}  // namespace tl
