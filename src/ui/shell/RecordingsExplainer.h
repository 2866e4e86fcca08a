#pragma once
// The popover the Recordings item opens on its very first click: what lands in the Recordings
// folder, how a song differs, and a way into Help. A popup window beside the rail; closing it
// (an outside click, Escape) tells the item through `closed`. Main thread only.
#include <QWidget>

namespace tl {

class RecordingsExplainer : public QWidget {
    Q_OBJECT
public:
    explicit RecordingsExplainer(QWidget* parent = nullptr);

    // Shows the popover with its arrow side against the right edge of `item` (screen coordinates),
    // vertically centred on it.
    void showBeside(const QRect& item);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
};

}  // namespace tl
