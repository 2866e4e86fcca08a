#pragma once
// One clickable card of the appearance pane's scheme chooser, 186 points wide: a picture in the
// scheme's colours over its name (with "DEFAULT" on the glacier card only), a sound and motion
// legend and its blurb. The chosen card is bordered in its sound colour and reads as checked to
// accessibility; clicking any card runs `pick`. Main thread.
#include <QAbstractButton>
#include <functional>

#include "ui/hive/HiveScheme.h"

namespace tl {

class SchemeCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int cardWidth = 186;

    SchemeCard(const HiveScheme& scheme, bool chosen, std::function<void()> pick, QWidget* parent = nullptr);

    const HiveScheme& scheme() const { return scheme_; }
    bool chosen() const { return chosen_; }

protected:
    void paintEvent(QPaintEvent*) override;
    // A click never unchecks the chosen card: what is chosen follows the store, not the clicks.
    void nextCheckState() override {}

private:
    HiveScheme scheme_;
    bool chosen_;
    QWidget* text_ = nullptr;
};

}  // namespace tl
