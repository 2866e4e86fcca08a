// How the quick preview paints itself: the dispatch by preview state, the waveform in its layers
// (peak bars and outline trace, or lanes for more than two channels), the markers over it and the
// render notification. Geometry is worked out with y growing upwards from the view's bottom edge,
// as the overview's layout is defined, and turned into Qt's downward y only when painted.
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/Notifications.h"
#include "px/PXQuickPreviewView.h"

#include "px/PXGraphicUtils.h"
#include "px/PXSoundInfo.h"
#include "px/PXSpectrogram.h"
#include "px/PXSpectrogramManager.h"

namespace px {

namespace {

// Turns the upward-y layout into the painter's coordinates.
struct Flip {
    double height;
    double operator()(double y) const { return height - y; }
};

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1); }

// Point index shown by column k, or -1 when the columns have run past the points.
int64_t pointForColumn(int64_t k, double w, uint32_t points) {
    if (w > points) return k < int64_t(points) ? k : -1;
    const int64_t columns = int64_t(std::floor(w));
    if (k >= columns || columns == 0) return -1;
    return int64_t(uint64_t(points) * uint64_t(k) / uint64_t(columns));
}

int64_t columnCount(double w, uint32_t points) {
    const int64_t columns = int64_t(std::floor(w));
    return w > points ? std::min<int64_t>(points, columns) : columns;
}

double clampY(double v, const QRectF& rect) { return std::clamp(v, rect.y(), rect.y() + rect.height()); }

}  // namespace

void PXQuickPreviewView::paintEvent(QPaintEvent* event) {
    const QRect dirty = event->rect();
    if (dirty.width() == 0 || dirty.height() == 0) return;
    QPainter painter(this);
    painter.fillRect(dirty, backgroundColorSetting_);
    if (drawMode_ == PXPreviewDrawModeIdle || drawMode_ == PXPreviewDrawModeRendering) return;
    if (drawMode_ == PXPreviewDrawModeOff) {
        hideProgressIndicator();
        showNoPreviewLabel(true);
        return;
    }
    showNoPreviewLabel(false);
    const QRectF area = waveformAreaRect();
    if (waveformStyle_ == 0) {
        drawSpectrogram(painter, area);
    } else if (!previewFloats_.empty()) {
        drawWaveform(painter, area);
        PXQuickPreviewImageNotification note;
        note.setFilename(filename_);
        tl::NotificationCenter::shared().post(tl::Notification{PXQuickPreviewDidRenderImageNotification, &note, {}});
    }
    hideProgressIndicator();
}

void PXQuickPreviewView::drawWaveform(QPainter& painter, const QRectF& rect) {
    const Flip flip{double(height())};
    if (numberOfChannels_ <= 2) {
        drawWaveformLine(painter, rect);
        drawWaveformTrace(painter, rect);
    } else {
        drawMultiChannelWaveformLine(painter, rect);
    }
    PXGraphicsContext context{painter, flip.height};
    if (beatMarkers_ != 0) PXGraphicUtils::drawMesaureGuides(context, beatMarkers_, rect);
    if (showPeakMarker_ && !peakValueString_.empty() && previewFloatsLinearSize_ > 0) {
        const double w = rect.width();
        const double column = w > previewFloatsLinearSize_ ? double(peakLocation_)
                                                           : double(peakLocation_) * w / previewFloatsLinearSize_;
        PXGraphicUtils::drawFlag(context, rect, rect.x() + 1 + column, 0.75, 0, 0, QString::fromStdString(peakValueString_));
    }
    if (showWaveformPreviewRuler_) drawTimeLine(painter, rect);
    if (numberOfChannels_ == 2) drawBottomHalfRoundedRect(painter, rect);
}

void PXQuickPreviewView::drawWaveformLine(QPainter& painter, const QRectF& rect) {
    const Flip flip{double(height())};
    const uint32_t points = previewFloatsLinearSize_;
    const uint32_t channels = std::max<uint32_t>(1, numberOfChannels_);
    if (points == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QColor stroke = colorSetting_;
    stroke.setAlphaF(1);
    painter.setPen(QPen(stroke, 1));
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const int64_t columns = columnCount(w, points);
    const bool stereo = channels == 2;
    const double scale = stereo ? h * 0.25 - 4 : h / 2;
    for (uint32_t c = 0; c < (stereo ? 2u : 1u); ++c) {
        const double centre = stereo ? (c == 0 ? y + 3 * h / 4 : y + h / 4) : y + h / 2;
        QPainterPath path;
        for (int64_t k = 0; k < columns; ++k) {
            const int64_t p = pointForColumn(k, w, points);
            if (p < 0) break;
            const double v = previewFloats_[size_t(p) * channels + c];
            path.moveTo(x + k, flip(clampY(centre + v * scale, rect)));
            path.lineTo(x + k, flip(clampY(centre - v * scale, rect)));
        }
        painter.drawPath(path);
    }
    painter.restore();
    if (w > points && x + points < x + w) {
        PXGraphicsContext context{painter, double(height())};
        PXGraphicUtils::drawFlag(context, rect, x + points, 0.75, 0.75, 0.75, QCoreApplication::translate("PXQuickPreviewView", "Audio End"));
    }
}

void PXQuickPreviewView::drawWaveformTrace(QPainter& painter, const QRectF& rect) {
    const Flip flip{double(height())};
    const uint32_t points = previewFloatsLinearSize_;
    const uint32_t channels = std::max<uint32_t>(1, numberOfChannels_);
    if (points == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1), 1));
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const int64_t columns = columnCount(w, points);
    const bool stereo = channels == 2;
    const double scale = stereo ? h * 0.25 - 4 : h / 2;
    for (uint32_t c = 0; c < (stereo ? 2u : 1u); ++c) {
        const double centre = stereo ? (c == 0 ? y + 3 * h / 4 : y + h / 4) : y + h / 2;
        for (const double sign : {1.0, -1.0}) {
            QPainterPath path;
            path.moveTo(x, flip(centre));
            for (int64_t k = 0; k < columns; ++k) {
                const int64_t p = pointForColumn(k, w, points);
                if (p < 0) break;
                const double v = previewFloats_[size_t(p) * channels + c];
                path.lineTo(x + k, flip(clampY(centre + sign * v * scale, rect)));
            }
            painter.drawPath(path);
        }
    }
    painter.restore();
}

void PXQuickPreviewView::drawMultiChannelWaveformLine(QPainter& painter, const QRectF& rect) {
    const Flip flip{double(height())};
    const uint32_t points = previewFloatsLinearSize_;
    const uint32_t channels = numberOfChannels_;
    if (points == 0 || channels == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1), 1));
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double lane = h / channels;
    const double scale = lane / 2 - 1;
    const int64_t columns = columnCount(w, points);
    QPainterPath path;
    for (uint32_t c = 0; c < channels; ++c) {
        const double centre = y + h - c * lane - lane / 2;
        for (int64_t k = 0; k < columns; ++k) {
            const int64_t p = pointForColumn(k, w, points);
            if (p < 0) break;
            const double v = previewFloats_[size_t(p) * channels + c];
            path.moveTo(x + k, flip(clampY(centre + v * scale, rect)));
            path.lineTo(x + k, flip(clampY(centre - v * scale, rect)));
        }
    }
    painter.drawPath(path);
    painter.restore();
    if (w > points) {
        PXGraphicsContext context{painter, flip.height};
        PXGraphicUtils::drawFlag(context, rect, x + points, 0.75, 0.75, 0.75, QCoreApplication::translate("PXQuickPreviewView", "Audio End"));
    }
}

void PXQuickPreviewView::drawTimeLine(QPainter& painter, const QRectF& rect) {
    if (previewFloatsLinearSize_ == 0) return;
    const Flip flip{double(height())};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor colour = rgb(0.5098, 0.6392, 0.6275);
    painter.setPen(QPen(colour, 1));
    const int64_t W = int64_t(std::floor(rect.width()));
    const double base = std::floor(rect.y() + 1);
    int64_t lastTick = 0;
    bool first = true;
    // Tick positions are absolute while W is the area's width, so the last tick stays well left
    // of the right edge.
    for (int64_t t = int64_t(std::floor(rect.x())); W - t >= 66; ++t) {
        if (!first && t - lastTick < 96) continue;
        first = false;
        lastTick = t;
        painter.drawLine(QPointF(t, flip(base)), QPointF(t, flip(base + 8)));
        const double seconds = convertActualToSeconds(convertPointToActual(double(t) - rect.x()));
        PXGraphicsContext context{painter, flip.height};
        PXGraphicUtils::drawTextAtPoint(context, QPointF(t, base - 10), colour.redF(), colour.greenF(), colour.blueF(),
                                        QString::fromStdString(PXSoundInfo::convertSecondsToString(seconds)));
    }
    painter.restore();
}

void PXQuickPreviewView::drawBottomHalfRoundedRect(QPainter& painter, const QRectF& rect) {
    const Flip flip{double(height())};
    const double left = std::trunc(rect.x());
    const double right = std::trunc(rect.x() + rect.width());
    const double mid = std::trunc(rect.y() + rect.height() / 2);
    const double top = std::trunc(rect.y() + rect.height());
    const double r = 6;
    QPainterPath path;
    path.moveTo(left, flip(mid));
    path.lineTo(left, flip(top - r));
    path.quadTo(left, flip(top), left + r, flip(top));
    path.lineTo(right - r, flip(top));
    path.quadTo(right, flip(top), right, flip(top - r));
    path.lineTo(right, flip(mid));
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.07f));
    painter.restore();
}

void PXQuickPreviewView::drawRoundedRect(QPainter& painter, const QRectF& rect, const QColor& color) {
    const Flip flip{double(height())};
    const double left = std::trunc(rect.x()), bottom = std::trunc(rect.y());
    const double right = std::trunc(rect.x() + rect.width()), top = std::trunc(rect.y() + rect.height());
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(left, flip(top)), QPointF(right, flip(bottom))), 4, 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, color);
    painter.restore();
}

// There is no live-resize state to keep a stretched picture for: the picture is always asked for
// at the area's size (the spectrogram keeps the last one of that size).
void PXQuickPreviewView::drawSpectrogram(QPainter& painter, const QRectF& rect) {
    const auto spectrogram = spectrogramManager_ ? spectrogramManager_->spectrogram() : nullptr;
    if (!spectrogram) return;
    const QImage picture = spectrogram->spectrogram(rect.size());
    PXQuickPreviewImageNotification note;
    note.setFilename(filename_);
    note.setImage(picture);
    tl::NotificationCenter::shared().post(tl::Notification{PXQuickPreviewDidRenderImageNotification, &note, {}});
    // The area is symmetric in the view, so its rectangle is the same with y downwards.
    if (!picture.isNull()) painter.drawImage(rect, picture);
}

// ---- coordinate conversions ----

bool PXQuickPreviewView::isViewMaximum() const {
    return waveformStyle_ != 0 && waveformAreaRect().width() > previewFloatsLinearSize_;
}

uint32_t PXQuickPreviewView::convertPointToPreview(double x) const {
    if (isViewMaximum()) return uint32_t(std::max(0.0, std::floor(x)));
    const double w = waveformAreaRect().width();
    return w > 0 ? uint32_t(std::max(0.0, std::floor(x * previewFloatsLinearSize_ / w))) : 0;
}

double PXQuickPreviewView::convertPreviewToPoint(double point) const {
    if (isViewMaximum() || previewFloatsLinearSize_ == 0) return point;
    return point * waveformAreaRect().width() / previewFloatsLinearSize_;
}

double PXQuickPreviewView::convertPointToActual(double x) const {
    const double frames = originalLength_;
    if (isViewMaximum()) return previewFloatsLinearSize_ ? x * frames / previewFloatsLinearSize_ : 0;
    const double w = waveformAreaRect().width();
    return w > 0 ? x * frames / w : 0;
}

double PXQuickPreviewView::convertActualToSeconds(double frames) const {
    return originalLength_ ? frames * totalTimeInSeconds_ / originalLength_ : 0;
}

}  // namespace px
