#include "ui/widgets/TimeCounter.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "platform/Resources.h"
#include "ui/widgets/SoftGlow.h"
#include "ui/widgets/TimeCounterSettings.h"

namespace tl {

namespace {

// The panel in logical pixels; the widget is a pixel wider on each side and two taller so that the
// panel's shadow (1 down, 1 of blur) is not clipped.
const QRectF panelRect(1, 0, 128, 34);
constexpr double cornerRadius = 6;

const QColor& litAmber() {
    static const QColor colour = QColor::fromRgbF(0.98f, 0.72f, 0.30f);
    return colour;
}

const QColor& dimAmber() {
    static const QColor colour = QColor::fromRgbF(0.62f, 0.46f, 0.20f);
    return colour;
}

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

// The panel's size is fixed in logical pixels, so its text is sized in pixels as well: a point size
// would grow with the screen's DPI and no longer fit the panel.
QFont readoutFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    return font;
}

QFont labelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(7);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

QPainterPath panelPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

const char* timeCounterWord(TimeCounterFormat format) {
    switch (format) {
        case TimeCounterFormat::timecode: return "MIN:SEC";
        case TimeCounterFormat::smpte: return "SMPTE";
        case TimeCounterFormat::bars: return "BARS";
        case TimeCounterFormat::frames: return "FRAMES";
        case TimeCounterFormat::seconds: return "SEC";
    }
    return "MIN:SEC";
}

QString timeCounterLabel(TimeCounterFormat format, SMPTERate rate, std::optional<double> bpm) {
    if (format == TimeCounterFormat::smpte) return QString("SMPTE ") + rawValue(rate);
    if (format == TimeCounterFormat::bars && bpm && std::isfinite(*bpm))
        return QString("BARS ") + QString::number(static_cast<long long>(std::round(*bpm)));
    return timeCounterWord(format);
}

TimeCounter::TimeCounter(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    setToolTip("Click to change the readout (min:sec, SMPTE, bars, frames, seconds); right-click for the frame rate");
}

QSize TimeCounter::sizeHint() const { return QSize(130, 36); }

void TimeCounter::setTime(double seconds) {
    time_ = seconds;
    update();
}

void TimeCounter::setBpm(std::optional<double> bpm) {
    bpm_ = bpm;
    update();
}

void TimeCounter::setFormat(TimeCounterFormat format) {
    format_ = format;
    update();
}

void TimeCounter::setRate(SMPTERate rate) {
    rate_ = rate;
    update();
}

void TimeCounter::setRunning(bool running) {
    running_ = running;
    update();
}

void TimeCounter::setReflection(const QImage& reflection) {
    reflection_ = reflection;
    update();
}

QString TimeCounter::readout() const {
    return QString::fromStdString(TimeCounterText::string(format_, rate_, bpm_, time_));
}

QString TimeCounter::label() const { return timeCounterLabel(format_, rate_, bpm_); }

QColor TimeCounter::amber() const { return running_ ? litAmber() : dimAmber(); }

void TimeCounter::chooseFormat(TimeCounterFormat format) {
    setFormat(format);
    emit formatChosen(format);
}

void TimeCounter::chooseRate(SMPTERate rate) {
    setRate(rate);
    emit rateChosen(rate);
}

QMenu* TimeCounter::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (TimeCounterFormat format : allTimeCounterFormats)
        menu->addAction(timeCounterWord(format), this, [this, format] { chooseFormat(format); });
    menu->addSeparator();
    for (SMPTERate rate : allSMPTERates) {
        QString title = QString(rawValue(rate)) + " fps";
        if (rate == rate_) title += QString("  ") + QChar(0x2713);
        menu->addAction(title, this, [this, rate] { chooseRate(rate); });
    }
    return menu;
}

void TimeCounter::mouseReleaseEvent(QMouseEvent* event) {
    // A click: the press and its release both on the counter.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    chooseFormat(next(format_));
}

void TimeCounter::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TimeCounter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath panel = panelPath(panelRect, cornerRadius);

    // Shadow: black at 60 %, one pixel down, softened over one pixel.
    painter.fillPath(panelPath(panelRect.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), cornerRadius + 0.5),
                     QColor(0, 0, 0, 77));
    painter.fillPath(panelPath(panelRect.translated(0, 1), cornerRadius), QColor(0, 0, 0, 153));

    QLinearGradient fill(panelRect.topLeft(), panelRect.bottomLeft());
    fill.setColorAt(0, QColor::fromRgbF(0.09f, 0.09f, 0.09f));
    fill.setColorAt(1, QColor::fromRgbF(0.03f, 0.03f, 0.03f));
    painter.fillPath(panel, fill);

    // The rim is stroked inside the edge.
    QLinearGradient rim(panelRect.topLeft(), panelRect.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, 46));
    rim.setColorAt(1, QColor(255, 255, 255, 10));
    painter.strokePath(panelPath(panelRect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5), QPen(QBrush(rim), 1));

    // The readout column, centred in the panel.
    const QFont readoutType = readoutFont(), labelType = labelFont();
    const QFontMetricsF readoutMetrics(readoutType), labelMetrics(labelType);
    const double columnHeight = readoutMetrics.height() + labelMetrics.height();
    const double top = panelRect.center().y() - columnHeight / 2;
    const QRectF readoutRect(panelRect.left(), top, panelRect.width(), readoutMetrics.height());
    const QRectF labelRect(panelRect.left(), top + readoutMetrics.height(), panelRect.width(), labelMetrics.height());
    const QColor colour = amber();
    const QString text = readout();

    painter.save();
    painter.setClipPath(panel);
    paintSoftGlow(painter, readoutRect, text, readoutType, faded(colour, running_ ? 0.75 : 0.25), running_ ? 4 : 1);
    painter.setFont(readoutType);
    painter.setPen(colour);
    painter.drawText(readoutRect, Qt::AlignCenter | Qt::TextDontClip, text);
    painter.setFont(labelType);
    painter.setPen(faded(colour, 0.55));
    painter.drawText(labelRect, Qt::AlignCenter | Qt::TextDontClip, label());

    if (!reflection_.isNull()) {
        painter.setOpacity(0.45);
        painter.drawImage(panelRect, reflection_);
    }
    painter.restore();
}

TickingTimeCounter::TickingTimeCounter(std::optional<double> bpm, std::function<Reading()> read, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), counter_(new TimeCounter(this)), timer_(new QTimer(this)) {
    setFixedSize(counter_->sizeHint());
    TimeCounterSettings& settings = TimeCounterSettings::shared();
    counter_->setBpm(bpm);
    counter_->setFormat(settings.format());
    counter_->setRate(settings.rate());
    if (auto overlay = resourceURL("reflection_overlay", "png"))
        counter_->setReflection(QImage(QString::fromStdString(overlay->string())));
    connect(counter_, &TimeCounter::formatChosen, &settings, &TimeCounterSettings::setFormat);
    connect(counter_, &TimeCounter::rateChosen, &settings, &TimeCounterSettings::setRate);
    connect(&settings, &TimeCounterSettings::formatChanged, counter_, &TimeCounter::setFormat);
    connect(&settings, &TimeCounterSettings::rateChanged, counter_, &TimeCounter::setRate);

    // A precise timer so that the readout advances evenly, 30 times a second.
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(1000 / 30);
    connect(timer_, &QTimer::timeout, this, &TickingTimeCounter::tick);
}

void TickingTimeCounter::setBpm(std::optional<double> bpm) { counter_->setBpm(bpm); }

bool TickingTimeCounter::tick() {
    const Reading reading = read_();
    // A time that is not a number never equals the stored one, so it always redraws.
    if (reading.time == now_.time && reading.running == now_.running) return false;
    now_ = reading;
    counter_->setTime(reading.time);
    counter_->setRunning(reading.running);
    return true;
}

void TickingTimeCounter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    now_ = read_();
    counter_->setTime(now_.time);
    counter_->setRunning(now_.running);
    timer_->start();
}

void TickingTimeCounter::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace tl
