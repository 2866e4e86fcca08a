#pragma once
// The small views the rooms build their panels from: a framed hexagon holding a widget (HiveHex), a
// hexagonal bullet (HiveDot), the grouping panel with its header (HiveModule, HiveModuleHeader) and
// the chip for tags and short values (HiveChip). Colours come from the fixed Hive palette; the
// texts use the Hive fonts at the text size chosen when the widget was made. Main thread.
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace tl {

// A hexagon of `fill` with an `edge` border about `inset` wide (wider at the slanted sides), the
// content centred in it; clicks outside the hexagon reach whatever lies below.
class HiveHex : public QWidget {
public:
    HiveHex(QColor edge, QColor fill, double width, double height, double inset, QWidget* content = nullptr,
            QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QColor edge_;
    QColor fill_;
    double inset_;
    QWidget* content_;
};

// A hexagon of `color`, `width` wide and width × 10 / 9 high.
class HiveDot : public QWidget {
public:
    HiveDot(QColor color, double width, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

// A dot in the accent, then the label in upper case in the mono font (11 pt, semibold, tracked).
class HiveModuleHeader : public QWidget {
public:
    HiveModuleHeader(const QString& label, QColor accent, QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* label_;
};

// A header over the content on a rounded module ground with a one-point border.
class HiveModule : public QWidget {
public:
    HiveModule(const QString& label, QColor accent, QWidget* content, QWidget* parent = nullptr);
    HiveModuleHeader* header() const { return header_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HiveModuleHeader* header_;
};

// A one-line text in the chip look; too long a text is shortened in the middle.
class HiveChip : public QWidget {
public:
    explicit HiveChip(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

}  // namespace tl
