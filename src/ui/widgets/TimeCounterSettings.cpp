#include "ui/widgets/TimeCounterSettings.h"

#include "platform/Defaults.h"

namespace tl {

namespace {
constexpr const char* formatKey = "TimeCounter.format";
constexpr const char* rateKey = "TimeCounter.rate";
}  // namespace

TimeCounterSettings& TimeCounterSettings::shared() {
    static auto* settings = new TimeCounterSettings(Defaults::standard());
    return *settings;
}

TimeCounterSettings::TimeCounterSettings(Defaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    if (auto raw = defaults_.stringValue(formatKey))
        format_ = timeCounterFormatFromRaw(*raw).value_or(TimeCounterFormat::timecode);
    if (auto raw = defaults_.stringValue(rateKey)) rate_ = smpteRateFromRaw(*raw).value_or(SMPTERate::fps30);
}

void TimeCounterSettings::setFormat(TimeCounterFormat format) {
    format_ = format;
    emit formatChanged(format);
    defaults_.setString(formatKey, rawValue(format));
}

void TimeCounterSettings::setRate(SMPTERate rate) {
    rate_ = rate;
    emit rateChanged(rate);
    defaults_.setString(rateKey, rawValue(rate));
}

}  // namespace tl
