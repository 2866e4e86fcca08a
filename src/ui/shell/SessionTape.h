#pragma once
// The Recordings item at the foot of the dock rail: a folder that stands for the Recordings folder,
// with a badge counting the files that landed there since launch (the model's captures) and a light
// until 2.5 seconds after the count last rose. A click shows the folder in the Library's browser, and
// the very first click ever ("RecordingsExplained") also opens the explainer; a right-click offers
// Help and the folder in the file manager. Built by the rail as its last item. Main thread only.
#include <QAbstractButton>
#include <QPointer>

#include "ui/shell/DockMetrics.h"

class QMenu;
class QTimer;

namespace tl {

class RecordingsExplainer;
class ToolDockModel;

class SessionTape : public QAbstractButton {
    Q_OBJECT
public:
    SessionTape(ToolDockModel& model, DockMetrics metrics, QWidget* parent = nullptr);
    void setMetrics(DockMetrics metrics);
    QSize sizeHint() const override;

    // The item's height at scale s: 40·s with its name line, 26·s without.
    static double itemHeight(bool labels, double s) { return (labels ? 40 : 26) * s; }
    // The badge's text ("+3"), empty while nothing has landed.
    static QString badgeText(long long captures);
    // The hover tip's line for a count.
    static QString tipLine(long long captures);

    bool isLit() const { return landed_; }
    // The explainer while it is open, or nothing.
    RecordingsExplainer* explainer() const;
    QMenu* makeMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onClick();
    void onCapturesChanged();
    void showTip();

    ToolDockModel& model_;
    DockMetrics m_;
    long long shownCaptures_ = 0;  // the count last seen, to tell a rise from a fall
    bool landed_ = false;
    QTimer* light_ = nullptr;  // ends the light 2.5 s after the latest rise
    bool hovering_ = false;
    QPointer<RecordingsExplainer> explainer_;
};

}  // namespace tl
