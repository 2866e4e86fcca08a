#pragma once
// The hexagonal button used across the rooms: a hexagon of `fill` with a label widget centred on
// it; only clicks inside the hexagon count. With pressDown it acts on mouse-down through
// HivePressDownStyle (once per click, once per key press) and its face dims to 80 % while held.
// `help` is its tooltip and, when TONALITH_TEST_HOOKS is "1", the key its frame probe reports
// under so automation can find it. Main thread.
#include <QAbstractButton>
#include <functional>
#include <memory>

#include "ui/hive/HivePressDown.h"

namespace tl {

class HiveHexButton : public QAbstractButton {
public:
    HiveHexButton(QColor fill, double width, double height, bool pressDown, const QString& help,
                  std::function<void()> action, QWidget* label = nullptr, QWidget* parent = nullptr);

    PressLatch& latch() const { return *latch_; }
    QSize sizeHint() const override { return size(); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_;
    bool pressDown_;
    std::function<void()> action_;
    std::shared_ptr<PressLatch> latch_ = std::make_shared<PressLatch>();
};

}  // namespace tl
