#pragma once
// A segmented choice between a few strings, shown in order as buttons in a rounded well; the
// segment equal to the selection is tinted and semibold. A selection that is none of the options
// highlights nothing. Clicking a segment selects its option, told through selectionChanged.
// Main thread.
#include <QStringList>
#include <QWidget>
#include <vector>

class QAbstractButton;

namespace tl {

class HiveSegments : public QWidget {
    Q_OBJECT
public:
    HiveSegments(const QStringList& options, const QString& selection, QWidget* parent = nullptr);

    QString selection() const { return selection_; }
    void setSelection(const QString& selection);
    // The segment buttons, in the options' order.
    const std::vector<QAbstractButton*>& segments() const { return segments_; }

signals:
    void selectionChanged(const QString& selection);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString selection_;
    std::vector<QAbstractButton*> segments_;
};

}  // namespace tl
