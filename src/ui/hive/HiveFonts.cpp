#include "ui/hive/HiveFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <optional>

#include "platform/Log.h"
#include "platform/Resources.h"
#include "ui/hive/HiveScheme.h"

namespace tl {

namespace {

// The font files in registration order, named as they lie in the resources folder (".ttf").
constexpr const char* fontFiles[] = {"ChakraPetch-Regular", "ChakraPetch-Medium",  "ChakraPetch-SemiBold",
                                     "ChakraPetch-Bold",    "IBMPlexMono-Regular", "IBMPlexMono-Medium",
                                     "IBMPlexMono-SemiBold"};

enum class WeightKey { regular, medium, semibold, bold };

// One face of a family: Qt finds a face by family name and weight rather than by face name.
struct Face {
    const char* family;
    QFont::Weight weight;
};

constexpr const char* display = "Chakra Petch";
constexpr const char* mono = "IBM Plex Mono";

Face displayFace(WeightKey key) {
    switch (key) {
        case WeightKey::regular: return {display, QFont::Normal};    // ChakraPetch-Regular
        case WeightKey::medium: return {display, QFont::Medium};     // ChakraPetch-Medium
        case WeightKey::semibold: return {display, QFont::DemiBold}; // ChakraPetch-SemiBold
        case WeightKey::bold: return {display, QFont::Bold};         // ChakraPetch-Bold
    }
    return {display, QFont::Normal};
}

Face monoFace(WeightKey key) {
    switch (key) {
        case WeightKey::regular: return {mono, QFont::Normal};    // IBMPlexMono
        case WeightKey::medium: return {mono, QFont::Medium};     // IBMPlexMono-Medium
        case WeightKey::semibold:                                 // IBMPlexMono-SemiBold, also for bold:
        case WeightKey::bold: return {mono, QFont::DemiBold};     // the family has no bold face
    }
    return {mono, QFont::Normal};
}

// The face itself at this size, or none when Qt would substitute another family for it.
std::optional<QFont> faceFont(const Face& face, double pointSize) {
    QFont font{QString::fromLatin1(face.family)};
    font.setWeight(face.weight);
    font.setPointSizeF(pointSize);
    const QFontInfo resolved(font);
    if (resolved.family() != font.family() || resolved.weight() != face.weight) return std::nullopt;
    return font;
}

QFont systemFont(QFontDatabase::SystemFont kind, double pointSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(kind);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

bool& fontsAvailable() {
    static bool available = false;
    return available;
}

// The weight keys of hiveFont and hiveMonoFont.
WeightKey viewWeightKey(QFont::Weight weight) {
    switch (weight) {
        case QFont::Bold:
        case QFont::ExtraBold:
        case QFont::Black: return WeightKey::bold;
        case QFont::DemiBold: return WeightKey::semibold;
        case QFont::Medium: return WeightKey::medium;
        default: return WeightKey::regular;
    }
}

WeightKey displayNSWeightKey(QFont::Weight weight) {
    switch (weight) {
        case QFont::Bold: return WeightKey::bold;
        case QFont::DemiBold: return WeightKey::semibold;
        case QFont::Medium: return WeightKey::medium;
        default: return WeightKey::regular;
    }
}

WeightKey monoNSWeightKey(QFont::Weight weight) {
    switch (weight) {
        case QFont::Bold:
        case QFont::DemiBold: return WeightKey::semibold;
        case QFont::Medium: return WeightKey::medium;
        default: return WeightKey::regular;
    }
}

QFont make(double pointSize, QFont::Weight weight, const Face& face, QFontDatabase::SystemFont fallback) {
    const double scaled = pointSize * hiveTextScale();
    if (registerHiveFonts())
        if (auto font = faceFont(face, scaled)) return *font;
    return systemFont(fallback, scaled, weight);
}

}  // namespace

bool registerHiveFonts() {
    static const bool registered = [] {
        for (const char* name : fontFiles) {
            // A missing or unreadable file is skipped; the check below decides for both families.
            if (const auto file = resourceURL(name, "ttf"))
                QFontDatabase::addApplicationFont(QString::fromStdString(file->string()));
        }
        fontsAvailable() = faceFont(displayFace(WeightKey::medium), 12) && faceFont(monoFace(WeightKey::medium), 12);
        if (!fontsAvailable())
            log("HiveFonts", "Chakra Petch or IBM Plex Mono is not in the resources folder; Hive text uses the system font");
        return true;
    }();
    return registered && fontsAvailable();
}

QFont hiveFont(double pointSize, QFont::Weight weight) {
    return make(pointSize, weight, displayFace(viewWeightKey(weight)), QFontDatabase::GeneralFont);
}

QFont hiveMonoFont(double pointSize, QFont::Weight weight) {
    return make(pointSize, weight, monoFace(viewWeightKey(weight)), QFontDatabase::FixedFont);
}

QFont hiveNSFont(double pointSize, QFont::Weight weight) {
    return make(pointSize, weight, displayFace(displayNSWeightKey(weight)), QFontDatabase::GeneralFont);
}

QFont hiveMonoNSFont(double pointSize, QFont::Weight weight) {
    return make(pointSize, weight, monoFace(monoNSWeightKey(weight)), QFontDatabase::FixedFont);
}

}  // namespace tl
