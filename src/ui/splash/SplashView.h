#pragma once
// The splash picture with the product name, edition, version and maker, 860 by 480 points: the
// content of the one splash window (SplashWindowController). A click anywhere in it calls
// `dismiss`. Main thread.
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

namespace tl {

// "Version " + appVersionText(), then " (" + build number + ")" when the build number is not empty.
std::string splashVersionLine();

class SplashView : public QWidget {
public:
    static constexpr int width = 860;
    static constexpr int height = 480;

    explicit SplashView(std::function<void()> dismiss, QWidget* parent = nullptr);

    // The resource "Splash.png"; a null image when it is missing or unreadable, and the splash
    // then paints a plain dark ground instead.
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> dismiss_;
    QImage picture_;
};

}  // namespace tl
