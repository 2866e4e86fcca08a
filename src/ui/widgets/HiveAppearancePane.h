#pragma once
// The settings pane of the Hive look: the four colour schemes on clickable cards, the text size of
// the rooms on a three-way segmented control, and a still preview in the current scheme. It keeps
// no state: everything comes from the store, and the whole pane is built anew at every change of
// the store's generation so every text takes up the new size. Changes go only through the store,
// queued to the event loop so that the rebuild never deletes the card or segment being clicked.
// Main thread.
#include <QWidget>

namespace tl {

class HiveSchemeStore;
class HiveSchemed;

class HiveAppearancePane : public QWidget {
    Q_OBJECT
public:
    explicit HiveAppearancePane(HiveSchemeStore& store, QWidget* parent = nullptr);

    // The column of the current generation.
    QWidget* content() const;

private:
    QWidget* build();

    HiveSchemeStore& store_;
    HiveSchemed* schemed_;
};

}  // namespace tl
