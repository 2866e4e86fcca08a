#pragma once
// The amber time readout on a small dark panel that transports show: one position in seconds, in
// the format and frame rate it is given, brighter and glowing while playback runs. A click cycles
// the format; a right click opens a menu of formats and frame rates. Both choices are announced
// through formatChosen / rateChosen after the counter has taken them, so an owner that keeps the
// choice elsewhere (TickingTimeCounter keeps it in TimeCounterSettings) binds both ways.
//
// TickingTimeCounter wraps a counter around the owner's reader of the playback position, polled
// 30 times a second on the main thread, and follows TimeCounterSettings::shared(), so every
// ticking counter shows the same format and rate. Main thread.
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/widgets/TimeCounterText.h"

class QMenu;
class QTimer;

namespace tl {

// The counter's word for a format: "MIN:SEC", "SMPTE", "BARS", "FRAMES", "SEC".
const char* timeCounterWord(TimeCounterFormat format);
// The line under the readout: "SMPTE 29.97 DF", "BARS 120" (the tempo rounded, halves away from
// zero), "BARS" without a tempo, otherwise the format's word.
QString timeCounterLabel(TimeCounterFormat format, SMPTERate rate, std::optional<double> bpm);

class TimeCounter : public QWidget {
    Q_OBJECT
public:
    explicit TimeCounter(QWidget* parent = nullptr);

    double time() const { return time_; }
    std::optional<double> bpm() const { return bpm_; }
    TimeCounterFormat format() const { return format_; }
    SMPTERate rate() const { return rate_; }
    bool running() const { return running_; }
    const QImage& reflection() const { return reflection_; }

    void setTime(double seconds);
    void setBpm(std::optional<double> bpm);
    void setFormat(TimeCounterFormat format);
    void setRate(SMPTERate rate);
    void setRunning(bool running);
    // A gloss laid over the panel at 45 % opacity; a null image shows none.
    void setReflection(const QImage& reflection);

    QString readout() const;
    QString label() const;
    // The colour of the readout and label: lit amber while running, dim amber otherwise.
    QColor amber() const;

    // The right-click menu: a button per format, a divider, a button per rate ("29.97 DF fps", the
    // current one marked with two spaces and "✓"). The caller owns and shows it.
    QMenu* makeMenu(QWidget* parent);

    QSize sizeHint() const override;

signals:
    void formatChosen(tl::TimeCounterFormat format);
    void rateChosen(tl::SMPTERate rate);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    void chooseFormat(TimeCounterFormat format);
    void chooseRate(SMPTERate rate);

    double time_ = 0;
    std::optional<double> bpm_;
    TimeCounterFormat format_ = TimeCounterFormat::timecode;
    SMPTERate rate_ = SMPTERate::fps30;
    bool running_ = false;
    QImage reflection_;
};

class TickingTimeCounter : public QWidget {
    Q_OBJECT
public:
    struct Reading {
        double time = 0;  // seconds
        bool running = false;
    };

    // `read` is called on the main thread up to 30 times a second and must return quickly.
    TickingTimeCounter(std::optional<double> bpm, std::function<Reading()> read, QWidget* parent = nullptr);

    TimeCounter& counter() { return *counter_; }
    void setBpm(std::optional<double> bpm);
    // One poll of the reader, as the timer makes it; true when the reading changed the counter.
    bool tick();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    std::function<Reading()> read_;
    Reading now_;
    TimeCounter* counter_;
    QTimer* timer_;
};

}  // namespace tl
