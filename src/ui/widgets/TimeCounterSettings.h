#pragma once
// The person's choice of time counter readout and SMPTE frame rate, shared by every counter in the
// program and kept in the defaults under "TimeCounter.format" and "TimeCounter.rate" (raw value
// strings; a missing or unknown string gives timecode and 30). Every assignment, also of the value
// already held, tells the observers first and then writes the key. Main thread.
#include <QObject>

#include "ui/widgets/TimeCounterText.h"

namespace tl {

class Defaults;

class TimeCounterSettings : public QObject {
    Q_OBJECT
public:
    // Made from the standard defaults on first use and kept for the process.
    static TimeCounterSettings& shared();

    // Reads both keys of `defaults`; writes nothing.
    explicit TimeCounterSettings(Defaults& defaults, QObject* parent = nullptr);

    TimeCounterFormat format() const { return format_; }
    SMPTERate rate() const { return rate_; }
    void setFormat(TimeCounterFormat format);
    void setRate(SMPTERate rate);

signals:
    void formatChanged(tl::TimeCounterFormat format);
    void rateChanged(tl::SMPTERate rate);

private:
    Defaults& defaults_;
    TimeCounterFormat format_ = TimeCounterFormat::timecode;
    SMPTERate rate_ = SMPTERate::fps30;
};

}  // namespace tl
