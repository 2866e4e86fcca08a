#pragma once
// The colour side of the Hive look: the four colour schemes, the three text sizes, the fixed
// neutral palette that does not follow the scheme, and the colour mix used for tints. Code that
// paints reads HiveScheme::current() and hiveTextScale() at every paint; both are set up from the
// defaults on first use and changed only through HiveSchemeStore. Main thread.
#include <QColor>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// Posted (no sender, no payload) after every applied change of the scheme or the text size.
inline constexpr const char* hiveSchemeChanged = "Tonalith.hiveSchemeChanged";

struct HiveScheme {
    std::string id;     // stored under "Hive.scheme"
    std::string name;   // shown in the chooser
    std::string blurb;  // one line for the chooser
    QColor sound;       // first accent: sound buttons, selection tints, the row selection bar
    QColor motion;      // second accent: amber buttons, the knob of a switch that is on
    QColor ground;      // window and pane ground
    QColor panel;       // raised panels on the ground
    QColor onSound;     // text on a sound fill
    QColor onMotion;    // text on a motion fill

    bool operator==(const HiveScheme&) const = default;

    // glacier, aurora, ember, mono, in this order.
    static const std::vector<HiveScheme>& all();
    // The scheme whose id is exactly this; glacier when none is.
    static HiveScheme named(const std::string& id);
    // The chosen scheme.
    static const HiveScheme& current();
};

enum class HiveTextSize { standard, larger, largest };

// "default", "larger", "largest".
const char* rawValue(HiveTextSize size);
// Exactly one of the three raw values, letter case included; none otherwise.
std::optional<HiveTextSize> hiveTextSizeFromRaw(const std::string& raw);
// 1.0, 1.15, 1.3.
double textScale(HiveTextSize size);
// The factor of the chosen text size; every Hive font multiplies its point size by it.
double hiveTextScale();

// base + (target − base) × t per sRGB channel, t clamped to 0…1, opaque; an invalid colour counts
// as black. t = 0 gives base, t = 1 gives target.
QColor mixColors(const QColor& target, const QColor& base, double t);

// The tint of a selected row or segment: 78 % of the way from the current sound to the ground.
QColor hiveSelectionTint();

// The fixed palette: sRGB, opaque, the same in every scheme.
inline constexpr QColor hiveTextBright{242, 247, 252};
inline constexpr QColor hiveText{220, 230, 242};     // primary text: button labels, switch label
inline constexpr QColor hiveTextNS{220, 230, 242};   // the same, for text drawn outside the controls
inline constexpr QColor hiveTextSoft{201, 214, 229}; // chip text
inline constexpr QColor hiveTextMuted{159, 178, 201};  // knob label
inline constexpr QColor hiveTextDim{143, 163, 188};    // quiet button text, unselected segment
inline constexpr QColor hiveTextLabel{127, 148, 176};  // module header
inline constexpr QColor hiveTextFaint{107, 128, 156};
inline constexpr QColor hiveTextGhost{78, 99, 128};
inline constexpr QColor hiveTextDeep{62, 80, 112};
inline constexpr QColor hivePointer{234, 244, 255};      // knob pointer, slider thumb
inline constexpr QColor hiveModuleFill{11, 17, 30};
inline constexpr QColor hiveModuleEdge{26, 36, 56};
inline constexpr QColor hiveWell{11, 18, 32};            // segmented control background
inline constexpr QColor hiveTrack{31, 44, 68};           // segmented control border, slider track
inline constexpr QColor hiveControlFill{14, 21, 36};     // button, chip and switch-off fill
inline constexpr QColor hiveControlEdge{36, 50, 74};     // button, chip and switch border
inline constexpr QColor hiveKnobTrack{28, 40, 64};
inline constexpr QColor hiveKnobCap{13, 20, 34};
inline constexpr QColor hiveKnobRing{42, 57, 84};
inline constexpr QColor hiveShade1{7, 12, 22};
inline constexpr QColor hiveShade2{15, 23, 39};
inline constexpr QColor hiveShade3{15, 24, 40};
inline constexpr QColor hiveShade4{20, 30, 48};
inline constexpr QColor hiveShade5{20, 30, 49};
inline constexpr QColor hiveShade6{28, 40, 62};
inline constexpr QColor hiveShade7{31, 43, 69};
inline constexpr QColor hiveShade8{58, 74, 106};
inline constexpr QColor hiveShade9{59, 77, 107};
inline constexpr QColor hiveGreen{98, 242, 181};
inline constexpr QColor hiveViolet{169, 155, 255};
inline constexpr QColor hivePink{255, 143, 184};
inline constexpr QColor hiveAmberDeep{18, 15, 8};
inline constexpr QColor hiveAmberWell{58, 44, 15};
inline constexpr QColor hiveBrass{184, 154, 94};

}  // namespace tl
