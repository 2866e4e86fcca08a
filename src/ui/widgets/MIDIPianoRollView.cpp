#include "ui/widgets/MIDIPianoRollView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QTimer>
#include <array>

#include "midi/MIDIFile.h"
#include "midi/MIDIPreviewPlayer.h"
#include "ui/widgets/MIDIPianoRollGeometry.h"

namespace tl {
namespace {

QColor grey(double level, double opacity = 1) { return QColor::fromRgbF(float(level), float(level), float(level), float(opacity)); }

const QColor kBackground = grey(0.09);
const QColor kOctaveLine = grey(1, 0.06);
const QColor kGridLine = grey(1, 0.05);
const QColor kPlayhead = QColor::fromRgbF(1.0f, 0.85f, 0.3f, 0.9f);
const QColor kPlaceholderText = grey(0.55);
const QColor kBadgeText = grey(0.62);
const QColor kBadgeBackground = QColor::fromRgbF(0, 0, 0, 0.45f);

// Made once, shared by every roll.
const std::array<QColor, 6>& trackPalette() {
    static const std::array<QColor, 6> palette{
        QColor::fromRgbF(0.48f, 0.65f, 0.91f), QColor::fromRgbF(0.55f, 0.82f, 0.72f), QColor::fromRgbF(0.78f, 0.62f, 0.92f),
        QColor::fromRgbF(0.91f, 0.72f, 0.45f), QColor::fromRgbF(0.62f, 0.75f, 0.55f), QColor::fromRgbF(0.9f, 0.58f, 0.62f),
    };
    return palette;
}
const QColor& drumGrey() {
    static const QColor colour = grey(0.62);
    return colour;
}

constexpr const char* kPlaceholder =
    "Select a MIDI file in the browser, or double-click a MIDI block in Tracks, to see its notes here.";

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

}  // namespace

MIDIPianoRollView::MIDIPianoRollView(QWidget* parent) : QWidget(parent) {}

MIDIPianoRollView::~MIDIPianoRollView() { stopPlayhead(); }

bool MIDIPianoRollView::load(const std::filesystem::path& url) {
    stopPlayhead();
    try {
        data_ = std::make_unique<MIDIFileData>(MIDIFile::parse(url));
    } catch (const std::exception&) {
        // The owner decides what to tell the person; the roll only shows its placeholder.
        data_.reset();
    }
    if (!data_ || data_->notes.empty()) {
        data_.reset();
        update();
        return false;
    }
    lengthBeats_ = std::max(1.0, data_->lengthBeats());
    const PianoRollPitchRange range = pianoRollPitchRange(data_->notes);
    lowPitch_ = range.low;
    highPitch_ = range.high;
    notesImage_.reset();
    update();
    return true;
}

void MIDIPianoRollView::startPlayhead() {
    stopPlayhead();
    const double tempo = data_ && data_->tempoBPM ? *data_->tempoBPM : 120.0;
    // A child of the view: it goes with the view, so a released roll is never updated.
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this, tempo] { playheadTick(tempo); });
    timer_->start();
}

void MIDIPianoRollView::stopPlayhead() {
    delete timer_;
    timer_ = nullptr;
    playheadBeats_.reset();
}

void MIDIPianoRollView::playheadTick(double tempoBPM) {
    if (!isVisible()) return;
    const std::optional<double> next = pianoRollPlayheadBeats(tempoBPM, MIDIPreviewPlayer::shared().currentPositionSeconds());
    if (!pianoRollPlayheadMoved(playheadBeats_, next, width(), lengthBeats_)) return;
    playheadBeats_ = next;
    update();
}

void MIDIPianoRollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size() != notesImageSize_) notesImage_.reset();
}

void MIDIPianoRollView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), kBackground);
    if (!data_ || data_->notes.empty() || width() <= 4 || height() <= 4) return drawPlaceholder(painter);
    if (!notesImage_ || notesImageSize_ != size()) {
        notesImage_ = renderNotes(size());
        notesImageSize_ = size();
    }
    painter.drawImage(QRectF(rect()), *notesImage_);
    if (playheadBeats_ && *playheadBeats_ >= 0 && *playheadBeats_ <= lengthBeats_) {
        const double x = PianoRollGeometry{QSizeF(size()), {lowPitch_, highPitch_}, lengthBeats_}.playheadX(*playheadBeats_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kPlayhead, 1.5));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    drawBadge(painter);
}

QImage MIDIPianoRollView::renderNotes(QSize size) const {
    const qreal scale = devicePixelRatioF();
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    const PianoRollGeometry geometry{QSizeF(size), {lowPitch_, highPitch_}, lengthBeats_};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kOctaveLine, 1));
    for (const double y : geometry.octaveLineYs()) painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    painter.setPen(QPen(kGridLine, 1));
    for (const double x : geometry.gridLineXs()) painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    painter.setPen(Qt::NoPen);
    const bool rounded = geometry.barHeight() >= 3;
    for (const MIDINote& note : data_->notes) {
        const std::optional<QRectF> bar = geometry.noteRect(note);
        if (!bar) continue;
        QColor colour = note.channel == 9 ? drumGrey() : trackPalette()[size_t(note.track % 6)];
        colour.setAlphaF(float(pianoRollNoteOpacity(note.velocity)));
        painter.setBrush(colour);
        if (rounded) painter.drawRoundedRect(*bar, 1.5, 1.5);
        else painter.drawRect(*bar);
    }
    return image;
}

void MIDIPianoRollView::drawBadge(QPainter& painter) const {
    const QString text = QString::fromStdString(pianoRollBadgeText(*data_));
    const QFont font = systemFont(9, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    QPainterPath background;
    background.addRoundedRect(QRectF(6, 4, textWidth + 10, metrics.height() + 4), 3, 3);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(background, kBadgeBackground);
    painter.setFont(font);
    painter.setPen(kBadgeText);
    // On one line; a badge wider than the roll is cut off at its edge.
    painter.drawText(QRectF(11, 6, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void MIDIPianoRollView::drawPlaceholder(QPainter& painter) const {
    if (width() <= 40 || height() <= 24) return;
    const QFont font = systemFont(12, QFont::Normal);
    const QFontMetricsF metrics(font);
    const QString text(kPlaceholder);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    painter.setFont(font);
    painter.setPen(kPlaceholderText);
    painter.drawText(QRectF(QPointF((width() - textSize.width()) / 2, (height() - textSize.height()) / 2), textSize),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace tl
