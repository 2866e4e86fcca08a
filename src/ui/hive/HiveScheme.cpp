#include "ui/hive/HiveScheme.h"

#include <algorithm>


// HiveScheme::current() and hiveTextScale() live with the store that changes them.

namespace tl {

namespace {

constexpr QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

}  // namespace

const std::vector<HiveScheme>& HiveScheme::all() {
    static const std::vector<HiveScheme> schemes{
        {"glacier", "Glacier", "Frost and lumara light. The Hive look.", rgb(94, 230, 255), rgb(255, 181, 71),
         rgb(7, 11, 20), rgb(8, 13, 24), rgb(4, 19, 26), rgb(26, 18, 4)},
        {"aurora", "Diriva", "Northern lights over a dark sea.", rgb(98, 242, 181), rgb(183, 148, 255),
         rgb(6, 13, 16), rgb(8, 17, 15), rgb(3, 20, 13), rgb(20, 10, 38)},
        {"ember", "Rirez", "Warm coals and gold. Late-night sessions.", rgb(255, 138, 107), rgb(242, 210, 94),
         rgb(15, 10, 9), rgb(19, 13, 11), rgb(30, 10, 5), rgb(28, 22, 4)},
        {"mono", "Mono", "No color, only light. Easiest for color blindness.", rgb(143, 163, 188),
         rgb(234, 244, 255), rgb(10, 11, 13), rgb(14, 16, 18), rgb(10, 11, 13), rgb(10, 11, 13)},
    };
    return schemes;
}

HiveScheme HiveScheme::named(const std::string& id) {
    for (const HiveScheme& scheme : all())
        if (scheme.id == id) return scheme;
    return all().front();
}

const char* rawValue(HiveTextSize size) {
    switch (size) {
        case HiveTextSize::standard: return "default";
        case HiveTextSize::larger: return "larger";
        case HiveTextSize::largest: return "largest";
    }
    return "default";
}

std::optional<HiveTextSize> hiveTextSizeFromRaw(const std::string& raw) {
    for (HiveTextSize size : {HiveTextSize::standard, HiveTextSize::larger, HiveTextSize::largest})
        if (raw == rawValue(size)) return size;
    return std::nullopt;
}

double textScale(HiveTextSize size) {
    switch (size) {
        case HiveTextSize::standard: return 1.0;
        case HiveTextSize::larger: return 1.15;
        case HiveTextSize::largest: return 1.3;
    }
    return 1.0;
}

QColor mixColors(const QColor& target, const QColor& base, double t) {
    const QColor to = target.isValid() ? target.toRgb() : QColor(Qt::black);
    const QColor from = base.isValid() ? base.toRgb() : QColor(Qt::black);
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), 1.0f);
}

QColor hiveSelectionTint() {
    const HiveScheme& scheme = HiveScheme::current();
    return mixColors(scheme.ground, scheme.sound, 0.78);
}

}  // namespace tl
