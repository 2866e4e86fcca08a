#include "ui/splash/SplashView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "foundation/VersionText.h"
#include "platform/Resources.h"

namespace tl {
namespace {

QColor srgb(double r, double g, double b, double alpha = 1.0) {
    QColor colour = QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QFont systemFont(double size, QFont::Weight weight, double tracking) {
    QFont font;
    font.setPointSizeF(size);
    font.setWeight(weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QImage loadPicture() {
    const auto url = resourceURL("Splash", "png");
    if (!url) return {};
    return QImage(QString::fromStdString(url->string()));
}

// The picture scaled to cover the whole area and centred, cut at the longer side.
QRectF aspectFill(QSizeF picture, QRectF area) {
    const double scale = std::max(area.width() / picture.width(), area.height() / picture.height());
    const QSizeF size = picture * scale;
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height());
}

}  // namespace

std::string splashVersionLine() {
    std::string line = "Version " + appVersionText();
    if (const std::string build = buildNumber(); !build.empty()) line += " (" + build + ")";
    return line;
}

SplashView::SplashView(std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss)), picture_(loadPicture()) {
    setFixedSize(width, height);
}

void SplashView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();

    if (picture_.isNull()) {
        painter.fillRect(area, srgb(0.03, 0.03, 0.06));
    } else {
        painter.save();
        painter.setClipRect(area);
        painter.drawImage(aspectFill(picture_.size(), area), picture_);
        painter.restore();
    }

    // Darkens the leading side so the text stays readable over any picture.
    QLinearGradient shade(QPointF(0, 0), QPointF(0.45 * area.width(), 0));
    shade.setColorAt(0.0, srgb(0, 0, 0, 0.55));
    shade.setColorAt(0.5, srgb(0, 0, 0, 0.25));
    shade.setColorAt(1.0, srgb(0, 0, 0, 0));
    painter.fillRect(area, shade);

    struct Line {
        QString text;
        QFont font;
        QColor colour;
        double below;  // points under the line, the column's spacing of 6 included
    };
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    mono.setWeight(QFont::Normal);
    const Line middle[] = {
        {"Tonalith 2", systemFont(46, QFont::Thin, 1.5), srgb(0.96, 0.93, 0.88), 6},
        {"Lumara", systemFont(26, QFont::Light, 6), srgb(0.93, 0.72, 0.45), 6 + 10},
        {QString::fromStdString(splashVersionLine()), mono, srgb(1, 1, 1, 0.62), 0},
    };
    const Line maker{"Quorl Audio", systemFont(11, QFont::Medium, 2), srgb(1, 1, 1, 0.45), 26};

    // The column: flexible space, the three middle lines, flexible space, the maker 26 above the
    // bottom. The two flexible spaces share what the lines leave, so the middle block sits where
    // the column's stack puts it.
    auto lineHeight = [](const Line& line) { return QFontMetricsF(line.font).height(); };
    double middleHeight = 0;
    for (const Line& line : middle) middleHeight += lineHeight(line) + line.below;
    const double makerTop = area.height() - maker.below - lineHeight(maker);
    const double spare = std::max(0.0, makerTop - 6 - middleHeight);
    double y = spare / 2;

    auto draw = [&](const Line& line, double top, double alphaScale) {
        painter.setFont(line.font);
        QColor colour = line.colour;
        colour.setAlphaF(colour.alphaF() * static_cast<float>(alphaScale));
        painter.setPen(colour);
        painter.drawText(QRectF(44, top, area.width() - 44, lineHeight(line)), Qt::AlignLeft | Qt::AlignVCenter, line.text);
    };
    // The column's shadow: black at 60 %, 2 points down, softened by a few offset copies.
    auto drawWithShadow = [&](const Line& line, double top) {
        Line shadow = line;
        shadow.colour = srgb(0, 0, 0, 0.6);
        painter.save();
        for (const QPointF offset : {QPointF(0, 2), QPointF(-1, 3), QPointF(1, 3), QPointF(0, 1)}) {
            painter.translate(offset);
            draw(shadow, top, 0.35);
            painter.translate(-offset);
        }
        painter.restore();
        draw(line, top, 1.0);
    };
    for (const Line& line : middle) {
        drawWithShadow(line, y);
        y += lineHeight(line) + line.below;
    }
    drawWithShadow(maker, makerTop);
}

void SplashView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && dismiss_) dismiss_();
}

}  // namespace tl
