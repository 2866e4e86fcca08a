#pragma once
// A small panel that shows the beat analysis of one sound: a header "Beat Markers" with the tempo
// estimate, a 34-point ruler with quarter-second ticks and the detected beats (TimelineRulerMarks),
// and a status line with the state of the analysis and the sound's duration. It holds no state of
// its own and analyses nothing: the owner hands it the values to show, again whenever they change.
// Drawn in the desktop's colours (its secondary text colour and accent), not in a Hive scheme.
// Main thread.
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/waveform/AnalysisStatus.h"

class QLabel;

namespace tl {

struct TimelineRulerMarks;

class TimelineRulerBetaView : public QWidget {
    Q_OBJECT
public:
    struct Values {
        double duration = 0;             // seconds
        std::vector<double> beatTimes;   // seconds from the start, in the detector's order
        std::optional<double> estimatedBPM;
        AnalysisStatus status;
    };

    explicit TimelineRulerBetaView(Values values, QWidget* parent = nullptr);
    ~TimelineRulerBetaView() override;

    const Values& values() const { return values_; }
    void setValues(Values values);

    // The texts as shown: the tempo ("120.0 BPM", empty when unknown), the status line's text and
    // the duration ("3.50s", empty unless the duration is above 0 and finite).
    QString tempoText() const;
    QString statusText() const;
    QString durationText() const;

    // The ruler's canvas (accessible as "Timeline ruler") and the lines it draws at its size now.
    QWidget* ruler() const;
    TimelineRulerMarks marks() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    class Canvas;

    void refreshTexts();
    void applyLook();

    Values values_;
    Canvas* canvas_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* tempo_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* duration_ = nullptr;
};

}  // namespace tl
