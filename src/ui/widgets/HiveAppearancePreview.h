#pragma once
// The fixed pictures of the appearance pane: the preview card (a drum machine standing still on
// step 4 at 90 BPM, five synth knobs and an octave of hexagon keys) and the little step rows and
// knobs on each scheme card, with the tables and colour rules they are drawn from. Nothing here
// moves or reacts to the pointer; a new look is shown by building them anew. Main thread for the
// widgets; the tables and rules are plain values.
#include <QColor>
#include <QWidget>
#include <QFont>
#include <array>

#include "ui/hive/HiveScheme.h"

class QLabel;

namespace tl {

// A label in one of the pane's fixed fonts and colours.
QLabel* appearanceText(const QString& words, const QFont& font, const QColor& color, QWidget* parent);
// The font with this much extra space between letters, points.
QFont tracked(QFont font, double spacing);

struct PreviewDrumRow {
    const char* name;
    std::array<bool, 16> steps;
};
// "Kick", "Snare", "Closed Hat".
const std::array<PreviewDrumRow, 3>& previewDrumRows();

struct PreviewKnob {
    const char* caption;
    double position;  // 0…1 along the sweep
    bool motion;      // drawn in the scheme's motion colour rather than its sound colour
};
// "Osc 1", "Cutoff", "Res", "Attack", "LFO Rate".
const std::array<PreviewKnob, 5>& previewKnobs();

inline constexpr int previewPlayhead = 4;
inline constexpr int cardPlayhead = 3;

struct HexColors {
    QColor edge;
    QColor fill;
};
// Outline and fill of preview step 0…15: set steps in the sound colour (motion under the playhead)
// with a bright outline; unset steps dark, one shade darker in the second and fourth group of four,
// lit faintly under the playhead.
HexColors previewStepColors(bool set, int step, const HiveScheme& scheme);

// The two eight-step rows of a scheme card, and the fill of card step 0…7.
const std::array<std::array<bool, 8>, 2>& cardStepRows();
QColor cardStepFill(bool set, int index, const HiveScheme& scheme);

// Unlit lower keys and the upper keys of the preview keyboard.
inline constexpr QColor previewLowerKey{0xD3, 0xDE, 0xEA};
inline constexpr QColor previewUpperKey{0x16, 0x1F, 0x31};

// The preview card in the current scheme's colours.
class HiveAppearancePreview : public QWidget {
public:
    explicit HiveAppearancePreview(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The picture at the top of a scheme card, 110 points tall, drawn on the ground the card paints.
class SchemeCardPicture : public QWidget {
public:
    SchemeCardPicture(const HiveScheme& scheme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HiveScheme scheme_;
};

}  // namespace tl
