#pragma once
// The one small tip window beside the dock rail: resting the pointer on a dock button, the help
// button or the Recordings item shows at once a title and a line to the right of the item. One
// window serves every item and is re-targeted on each hover; it is a child of the window holding
// the item, so it moves, hides and closes with it, and it never takes the pointer or the focus.
// Made on first show, kept for the process. Main thread only.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace tl {

// The tip's content: the title, and the line below it when the line is not empty, wrapped to at
// most 260 points, on a rounded module panel with 4 points of clear margin.
class DockTipLabel : public QWidget {
public:
    DockTipLabel(QString title, QString line, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& title() const { return title_; }
    const QString& line() const { return line_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect lineRect(int width) const;
    QString title_;
    QString line_;
};

class DockTip {
public:
    static DockTip& shared();

    // Shows the tip beside `anchor` (the part of the item the tip follows) when `show` is true and
    // the anchor is on screen in a window; hides it otherwise.
    void update(bool show, QWidget* anchor, const QString& title, const QString& line);
    // `rect` in screen coordinates: the tip's left edge is 6 points right of it, vertically centred
    // on it, kept inside the screen's available area from top to bottom.
    void show(const QString& title, const QString& line, const QRect& rect, QWidget* window);
    void hide();

    // The tip window; nothing before the first show.
    QWidget* panel() const { return panel_; }
    DockTipLabel* label() const { return label_; }

private:
    DockTip() = default;
    QPointer<QWidget> panel_;
    QPointer<DockTipLabel> label_;
};

}  // namespace tl
