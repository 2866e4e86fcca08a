#pragma once
// The parts of the Hive look that the Library's browser panes draw with: the current colour
// scheme (read once from the defaults key "Hive.scheme", "glacier" when unset), the text scale
// ("Hive.textSize"), the colour mix, the Hive display font, and the notification posted when the
// scheme or the text size changes. Main thread.
#include <QColor>
#include <QFont>
#include <string>
#include <vector>

namespace tl {

inline constexpr const char* hiveSchemeChanged = "Tonalith.hiveSchemeChanged";

struct HiveScheme {
    std::string id;
    std::string name;
    QColor sound;
    QColor motion;
    QColor ground;
    QColor panel;
    QColor onSound;
    QColor onMotion;

    static const std::vector<HiveScheme>& all();
    // The scheme with this id; glacier when none has it.
    static HiveScheme named(const std::string& id);
    // The chosen scheme.
    static const HiveScheme& current();
};

// Choosing a scheme or a text size stores it, makes it current and posts hiveSchemeChanged;
// choosing what is already chosen does nothing.
namespace HiveSchemeStore {
void setScheme(const HiveScheme& scheme);
// "default", "larger" or "largest".
void setTextSize(const std::string& rawValue);
}  // namespace HiveSchemeStore

// 1.0, 1.15 or 1.3 for the chosen text size.
double hiveTextScale();

// base + (target − base) × t per sRGB channel, t clamped to 0…1, opaque.
QColor mixColors(const QColor& target, const QColor& base, double t);

enum class HiveFontWeight { regular, medium, semibold, bold };
// The Hive display font (Chakra Petch) at size × the text scale, or the system font of that size
// and weight when the display font is not installed.
QFont hiveNSFont(double pointSize, HiveFontWeight weight);

}  // namespace tl
