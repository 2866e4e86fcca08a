#pragma once
// Sparks streaming from just left of the view across a dark veil, shown while sounds are being
// analysed (the Library list shows it when an analysis starts and hides it when it ends) and
// behind the About window's contents. It emits from the moment it is made; its owners only show
// and hide it. It takes no input: every click reaches the view underneath. Main thread; the
// sparks move only while the view is visible.
#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

#include "ui/shared/SparkEmitter.h"

class QTimer;

namespace tl {

class AnalyzingAudioAnimation : public QWidget {
    Q_OBJECT
public:
    // Made at a frame: the emitter sits vertically centred on it and stays there when the view is
    // resized later.
    AnalyzingAudioAnimation(const QRect& frame, QWidget* parent = nullptr);
    explicit AnalyzingAudioAnimation(QWidget* parent = nullptr);

    QColor backgroundColor() const { return backgroundColor_; }
    const SparkEmitter& particlesLayer() const { return particlesLayer_; }
    // Advances the sparks by dt seconds (what the view's timer does every frame).
    void advance(double dt);

    // The small bright particle every spark draws, tinted by its colour.
    static const QImage& sparkImage();

protected:
    virtual void configureEmitter();
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor backgroundColor_ = QColor::fromRgbF(0, 0, 0, 0.75f);
    SparkEmitter particlesLayer_;
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
};

}  // namespace tl
