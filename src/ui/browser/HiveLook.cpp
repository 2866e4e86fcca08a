#include "ui/browser/HiveLook.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <optional>

#include "platform/Defaults.h"
#include "platform/Notifications.h"

namespace tl {

namespace {

QColor rgb(int r, int g, int b) { return QColor::fromRgb(r, g, b); }

std::optional<HiveScheme>& currentScheme() {
    static std::optional<HiveScheme> scheme;
    return scheme;
}

std::optional<double>& textScale() {
    static std::optional<double> scale;
    return scale;
}

double scaleOf(const std::string& raw) {
    if (raw == "larger") return 1.15;
    if (raw == "largest") return 1.3;
    return 1.0;
}

QFont::Weight qtWeight(HiveFontWeight weight) {
    switch (weight) {
        case HiveFontWeight::regular: return QFont::Normal;
        case HiveFontWeight::medium: return QFont::Medium;
        case HiveFontWeight::semibold: return QFont::DemiBold;
        case HiveFontWeight::bold: return QFont::Bold;
    }
    return QFont::Normal;
}

}  // namespace

const std::vector<HiveScheme>& HiveScheme::all() {
    static const std::vector<HiveScheme> schemes{
        {"glacier", "Glacier", rgb(94, 230, 255), rgb(255, 181, 71), rgb(7, 11, 20), rgb(8, 13, 24), rgb(4, 19, 26),
         rgb(26, 18, 4)},
        {"aurora", "Diriva", rgb(98, 242, 181), rgb(183, 148, 255), rgb(6, 13, 16), rgb(8, 17, 15), rgb(3, 20, 13),
         rgb(20, 10, 38)},
        {"ember", "Rirez", rgb(255, 138, 107), rgb(242, 210, 94), rgb(15, 10, 9), rgb(19, 13, 11), rgb(30, 10, 5),
         rgb(28, 22, 4)},
        {"mono", "Mono", rgb(143, 163, 188), rgb(234, 244, 255), rgb(10, 11, 13), rgb(14, 16, 18), rgb(10, 11, 13),
         rgb(10, 11, 13)},
    };
    return schemes;
}

HiveScheme HiveScheme::named(const std::string& id) {
    for (const HiveScheme& scheme : all())
        if (scheme.id == id) return scheme;
    return all().front();
}

const HiveScheme& HiveScheme::current() {
    auto& scheme = currentScheme();
    if (!scheme) scheme = named(Defaults::standard().stringValue("Hive.scheme").value_or("glacier"));
    return *scheme;
}

double hiveTextScale() {
    auto& scale = textScale();
    if (!scale) scale = scaleOf(Defaults::standard().stringValue("Hive.textSize").value_or("default"));
    return *scale;
}

void HiveSchemeStore::setScheme(const HiveScheme& scheme) {
    const HiveScheme& now = HiveScheme::current();
    if (now.id == scheme.id && now.sound == scheme.sound && now.motion == scheme.motion && now.ground == scheme.ground &&
        now.panel == scheme.panel && now.onSound == scheme.onSound && now.onMotion == scheme.onMotion &&
        now.name == scheme.name)
        return;
    currentScheme() = scheme;
    Defaults::standard().setString("Hive.scheme", scheme.id);
    NotificationCenter::shared().post(hiveSchemeChanged);
}

void HiveSchemeStore::setTextSize(const std::string& rawValue) {
    const std::string raw = rawValue == "larger" || rawValue == "largest" ? rawValue : std::string("default");
    const std::string stored = Defaults::standard().stringValue("Hive.textSize").value_or("default");
    if (scaleOf(raw) == hiveTextScale() && stored == raw) return;
    textScale() = scaleOf(raw);
    Defaults::standard().setString("Hive.textSize", raw);
    NotificationCenter::shared().post(hiveSchemeChanged);
}

QColor mixColors(const QColor& target, const QColor& base, double t) {
    const QColor a = target.isValid() ? target.toRgb() : QColor(Qt::black);
    const QColor b = base.isValid() ? base.toRgb() : QColor(Qt::black);
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](double from, double to) { return from + (to - from) * t; };
    return QColor::fromRgbF(static_cast<float>(mix(b.redF(), a.redF())), static_cast<float>(mix(b.greenF(), a.greenF())),
                            static_cast<float>(mix(b.blueF(), a.blueF())), 1.0f);
}

QFont hiveNSFont(double pointSize, HiveFontWeight weight) {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("Chakra Petch"))) {
        font = QFont(QStringLiteral("Chakra Petch"));
        font.setPointSizeF(pointSize * hiveTextScale());
    } else {
        font = QGuiApplication::font();
        font.setPointSizeF(pointSize);
    }
    font.setWeight(qtWeight(weight));
    return font;
}

}  // namespace tl
