#include "ui/widgets/DropZoneView.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <set>

#include "library/AudioFileExtensions.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

// The desktop's label colours in the Hive palette.
constexpr QColor labelColor = hiveText;
constexpr QColor secondaryLabelColor = hiveTextMuted;
constexpr QColor tertiaryLabelColor = hiveTextFaint;

QString lowercaseSuffix(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return QString::fromStdString(extension).toLower();
}

// Height of the text wrapped to the width, in the font.
double textHeight(const QString& text, const QFont& font, double width, double lineSpacing = 0) {
    QFontMetricsF metrics(font);
    const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text);
    const int lines = static_cast<int>(text.count('\n')) + 1;
    return box.height() + lineSpacing * (lines - 1);
}

}  // namespace

DropZoneView::DropZoneView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContentsMargins(0, 0, 0, 0);
}

std::vector<fs::path> DropZoneView::fileURLs(const QMimeData* data) {
    std::vector<fs::path> urls;
    if (!data || !data->hasUrls()) return urls;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) urls.emplace_back(url.toLocalFile().toStdString());
    return urls;
}

std::vector<fs::path> DropZoneView::filterDroppable(const std::vector<fs::path>& urls,
                                                    const std::vector<std::string>& extensions, bool acceptAudioFiles) {
    std::set<QString> accepted;
    for (const std::string& extension : extensions) accepted.insert(QString::fromStdString(extension).toLower());
    std::vector<fs::path> taken;
    for (const fs::path& url : urls) {
        std::error_code error;
        const fs::file_status status = fs::status(url, error);
        if (error || !fs::exists(status)) continue;
        if (fs::is_directory(status) || accepted.count(lowercaseSuffix(url)) ||
            (acceptAudioFiles && isAudioFile(url.string())))
            taken.push_back(url);
    }
    return taken;
}

std::vector<fs::path> DropZoneView::acceptedURLs(const QMimeData* data) const {
    const std::vector<std::string> extensions = delegate ? delegate->acceptedFileExtensions() : std::vector<std::string>{};
    return filterDroppable(fileURLs(data), extensions, delegate && delegate->acceptAudioFiles());
}

bool DropZoneView::evaluateDrag(const QMimeData* data) {
    bool copy = false;
    if (delegate && delegate->isIngesting()) {
        dragState_ = DragState::busy;
    } else {
        copy = !acceptedURLs(data).empty();
        dragState_ = copy ? DragState::accept : DragState::refuse;
    }
    update();
    return copy;
}

bool DropZoneView::performDrop(const QMimeData* data) {
    bool taken = false;
    if (!(delegate && delegate->isIngesting())) {
        const std::vector<fs::path> urls = acceptedURLs(data);
        if (!urls.empty()) {
            if (delegate) delegate->dropZoneDidReceive(urls);
            taken = true;
        }
    }
    dragState_ = DragState::none;
    update();
    return taken;
}

void DropZoneView::dragEnterEvent(QDragEnterEvent* event) {
    const bool copy = evaluateDrag(event->mimeData());
    // Accepted either way, so the drag keeps being evaluated as it moves (an analysis may start
    // while it lingers); a move that is not taken is refused below.
    event->setDropAction(copy ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
}

void DropZoneView::dragMoveEvent(QDragMoveEvent* event) {
    if (evaluateDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropZoneView::dragLeaveEvent(QDragLeaveEvent*) {
    dragState_ = DragState::none;
    update();
}

void DropZoneView::dropEvent(QDropEvent* event) {
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropZoneView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(event->rect(), HiveScheme::current().ground);
    switch (dragState_) {
    case DragState::none:
        if (showsInvitation) drawInvitation(painter);
        break;
    case DragState::accept:
        strokeDashedBorder(painter, HiveScheme::current().sound);
        drawStatus(painter, QStringLiteral("Drop to analyze"), labelColor);
        break;
    case DragState::busy:
        strokeDashedBorder(painter, tertiaryLabelColor);
        drawStatus(painter, QStringLiteral("Analyzing — wait for it to finish"), secondaryLabelColor);
        break;
    case DragState::refuse:
        strokeDashedBorder(painter, tertiaryLabelColor);
        break;
    }
}

void DropZoneView::strokeDashedBorder(QPainter& painter, const QColor& color) {
    QPen pen(color, 2);
    // Dash lengths are in pen widths: 8 on and 5 off points.
    pen.setDashPattern({8.0 / 2, 5.0 / 2});
    pen.setDashOffset(0);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 8, 8);
    painter.restore();
}

void DropZoneView::drawStatus(QPainter& painter, const QString& text, const QColor& color) {
    const QFont font = hiveNSFont(12, QFont::Medium);
    const QRectF bounds = rect();
    const double width = bounds.width() - 24;
    const double h = textHeight(text, font, width);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(bounds.left() + 12, bounds.center().y() - h / 2, width, h),
                     Qt::AlignHCenter | Qt::TextWordWrap, text);
    painter.restore();
}

void DropZoneView::drawInvitation(QPainter& painter) {
    const QRectF bounds = rect();
    // The icon's base sits 56 % of the height up from the bottom edge.
    const double base = bounds.bottom() - 0.56 * bounds.height();
    const QImage& symbol = invitationSymbol();
    if (!symbol.isNull()) {
        const QSizeF size = symbol.deviceIndependentSize();
        const double x = std::round(bounds.center().x() - size.width() / 2);
        painter.drawImage(QRectF(QPointF(x, base - size.height()), size), symbol);
    }
    // The text's top is 22 points below the icon's base; its box reaches 4 points above that.
    const QString text = QStringLiteral("Drop files and folders\nhere to analyze");
    const QFont font = hiveNSFont(12, QFont::Normal);
    const double width = bounds.width() - 24;
    const double lineSpacing = 2;
    const double h = textHeight(text, font, width, lineSpacing);
    const QRectF box(bounds.left() + 12, base + 22 - 4, width, h + 4);
    painter.save();
    painter.setFont(font);
    painter.setPen(secondaryLabelColor);
    QFontMetricsF metrics(font);
    double y = box.top();
    for (const QString& line : text.split('\n')) {
        painter.drawText(QRectF(box.left(), y, box.width(), metrics.height()), Qt::AlignHCenter, line);
        y += metrics.height() + lineSpacing;
    }
    painter.restore();
}

const QImage& DropZoneView::invitationSymbol() {
    // A waveform with a magnifying glass over its right end, in light strokes, about 40 points.
    static const QImage image = [] {
        constexpr double scale = 2;  // drawn at twice the points for sharp edges
        const QSizeF points(52, 40);
        QImage symbol((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        symbol.setDevicePixelRatio(scale);
        symbol.fill(Qt::transparent);
        QPainter painter(&symbol);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(secondaryLabelColor, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        const double mid = 20;
        const double heights[] = {6, 14, 24, 16, 30, 20, 10};
        for (int i = 0; i < 7; ++i) {
            const double x = 3 + i * 3.8;
            painter.drawLine(QPointF(x, mid - heights[i] / 2), QPointF(x, mid + heights[i] / 2));
        }
        const QPointF lens(38, 20);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(lens, 9, 9);
        painter.drawLine(lens + QPointF(6.5, 6.5), lens + QPointF(13.5, 13.5));
        return symbol;
    }();
    return image;
}

}  // namespace tl
