#pragma once
// The box drawn behind the sound's picture in the Library's file-information pane (the pane shows
// and hides the two together): a dark fill with a one-point frame, in fixed colours that do not
// follow the colour scheme. Main thread.
#include <QColor>
#include <QWidget>

namespace tl {

class ColorBoxView : public QWidget {
    Q_OBJECT
public:
    explicit ColorBoxView(QWidget* parent = nullptr);
    ColorBoxView(const QRect& frame, QWidget* parent);

    static constexpr QColor fillColor{7, 12, 22};
    static constexpr QColor frameColor{26, 36, 56};

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace tl
