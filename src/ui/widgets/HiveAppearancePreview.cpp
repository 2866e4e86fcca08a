#include "ui/widgets/HiveAppearancePreview.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/hive/HiveFlow.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveHexSymbol.h"
#include "ui/hive/HivePanels.h"
#include "ui/hive/HiveShapes.h"
#include "ui/shared/KnobArc.h"

namespace tl {

namespace {

constexpr std::array<bool, 16> steps(std::initializer_list<int> set) {
    std::array<bool, 16> row{};
    for (int step : set) row[static_cast<size_t>(step)] = true;
    return row;
}

// The hexagon play badge of the header; its symbol keeps its size whatever the text size.
class PlayBadge : public QWidget {
public:
    explicit PlayBadge(QWidget* parent) : QWidget(parent) { setFixedSize(34, 38); }

protected:
    void paintEvent(QPaintEvent*) override {
        const HiveScheme& scheme = HiveScheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(HiveHexagon{}.path(rect()), scheme.motion);
        // The symbol is 0.42 × size tall: 11 points.
        drawHiveHexSymbol(painter, Qt::transparent, std::nullopt, "play.fill", scheme.onMotion, rect(), 11 / 0.42);
    }
};

// A 44-point dial picture: track, value arc, cap and pointer.
class KnobPicture : public QWidget {
public:
    KnobPicture(double position, QColor color, QWidget* parent) : QWidget(parent), position_(position), color_(color) {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dial = rect();
        const double angle = position_ * 270 - 135;
        QPen stroke(hiveKnobTrack, 3.5, Qt::SolidLine, Qt::RoundCap);
        painter.strokePath(KnobArc{-135, 135}.path(dial), stroke);
        stroke.setColor(color_);
        painter.strokePath(KnobArc{-135, angle}.path(dial), stroke);
        const QRectF cap(dial.center() - QPointF(12, 12), QSizeF(24, 24));
        painter.setPen(QPen(hiveKnobRing, 1));
        painter.setBrush(hiveKnobCap);
        painter.drawEllipse(cap);
        painter.translate(dial.center());
        painter.rotate(angle);
        painter.fillRect(QRectF(-0.9, -4 - 4, 1.8, 8), hivePointer);
    }

private:
    double position_;
    QColor color_;
};

// Seven lower hexagon keys with five upper ones over them, one piano octave.
class KeyboardPicture : public QWidget {
public:
    explicit KeyboardPicture(QWidget* parent) : QWidget(parent) { setFixedSize(240, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        const HiveScheme& scheme = HiveScheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int key = 0; key < 7; ++key) {
            const bool lit = key == 0 || key == 2 || key == 4;
            painter.fillPath(HiveHexagon{}.path(QRectF(34 * key, 28, 32, 36)), lit ? scheme.sound : previewLowerKey);
        }
        for (int position : {0, 1, 3, 4, 5})
            painter.fillPath(HiveHexagon{}.path(QRectF(34 * position + 18, 0, 30, 34)), previewUpperKey);
    }
};

QWidget* header(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(appearanceText("PREVIEW · DRUM MACHINE", tracked(hiveMonoFont(10.5, QFont::DemiBold), 1.6),
                           hiveTextFaint, row));
    layout->addStretch(1);
    layout->addWidget(new PlayBadge(row));
    layout->addWidget(appearanceText("90", hiveMonoFont(22, QFont::DemiBold), hiveTextBright, row));
    layout->addWidget(appearanceText("BPM", tracked(hiveMonoFont(10, QFont::Medium), 1.4), hiveTextFaint, row));
    return row;
}

QWidget* drumRow(const PreviewDrumRow& drums, double nameWidth, QWidget* parent) {
    const HiveScheme& scheme = HiveScheme::current();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* name = appearanceText(drums.name, hiveFont(12.5, QFont::Medium), hiveTextSoft, row);
    name->setFixedWidth(static_cast<int>(std::ceil(nameWidth)));
    layout->addWidget(name);
    for (int step = 0; step < 16; ++step) {
        if (step > 0 && step % 4 == 0) layout->addSpacing(8);
        const HexColors colors = previewStepColors(drums.steps[static_cast<size_t>(step)], step, scheme);
        layout->addWidget(new HiveHex(colors.edge, colors.fill, 26, 30, 2, nullptr, row));
    }
    layout->addStretch(1);
    return row;
}

QWidget* knobsAndKeys(QWidget* parent) {
    const HiveScheme& scheme = HiveScheme::current();
    auto* flow = new QWidget(parent);
    auto* layout = new HiveFlow(16, flow);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const PreviewKnob& knob : previewKnobs()) {
        auto* column = new QWidget(flow);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        stack->addWidget(new KnobPicture(knob.position, knob.motion ? scheme.motion : scheme.sound, column), 0,
                         Qt::AlignHCenter);
        stack->addWidget(appearanceText(knob.caption, hiveMonoFont(10, QFont::Medium), hiveTextMuted, column), 0,
                         Qt::AlignHCenter);
        layout->addWidget(column);
    }
    layout->addWidget(new KeyboardPicture(flow));
    return flow;
}

}  // namespace

QLabel* appearanceText(const QString& words, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setFont(font);
    // Inside a button a label would take the button's text role; these keep their own colour.
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QFont tracked(QFont font, double spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

const std::array<PreviewDrumRow, 3>& previewDrumRows() {
    static const std::array<PreviewDrumRow, 3> rows{{
        {"Kick", steps({0, 4, 9, 13, 15})},
        {"Snare", steps({4, 12})},
        {"Closed Hat", steps({2, 6, 10, 14})},
    }};
    return rows;
}

const std::array<PreviewKnob, 5>& previewKnobs() {
    static const std::array<PreviewKnob, 5> knobs{{
        {"Osc 1", 0.78, false},
        {"Cutoff", 0.56, false},
        {"Res", 0.26, false},
        {"Attack", 0.5, true},
        {"LFO Rate", 0.3, true},
    }};
    return knobs;
}

HexColors previewStepColors(bool set, int step, const HiveScheme& scheme) {
    const bool playhead = step == previewPlayhead;
    if (set) return {hiveText, playhead ? scheme.motion : scheme.sound};
    if (playhead) return {hiveShade8, hiveShade7};
    return {hiveShade6, (step / 4) % 2 == 1 ? hiveShade2 : hiveShade5};
}

const std::array<std::array<bool, 8>, 2>& cardStepRows() {
    static const std::array<std::array<bool, 8>, 2> rows{{
        {true, false, false, true, true, false, true, false},
        {false, false, true, false, false, true, false, true},
    }};
    return rows;
}

QColor cardStepFill(bool set, int index, const HiveScheme& scheme) {
    if (set) return index == cardPlayhead ? scheme.motion : scheme.sound;
    if (index == cardPlayhead) return hiveShade7;
    return index >= 4 ? hiveShade2 : hiveShade5;
}

HiveAppearancePreview::HiveAppearancePreview(QWidget* parent) : QWidget(parent) {
    setObjectName("appearancePreview");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    column->addWidget(header(this));
    // The names share one field, 70 points or as wide as the widest name at the chosen text size.
    const QFontMetricsF metrics(hiveFont(12.5, QFont::Medium));
    double nameWidth = 70;
    for (const PreviewDrumRow& row : previewDrumRows()) nameWidth = std::max(nameWidth, metrics.horizontalAdvance(row.name));
    for (const PreviewDrumRow& row : previewDrumRows()) column->addWidget(drumRow(row, nameWidth, this));
    column->addWidget(knobsAndKeys(this));
}

void HiveAppearancePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(card, HiveScheme::current().ground);
    painter.strokePath(card, QPen(hiveModuleEdge, 1));
}

SchemeCardPicture::SchemeCardPicture(const HiveScheme& scheme, QWidget* parent) : QWidget(parent), scheme_(scheme) {
    setFixedHeight(110);
}

void SchemeCardPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two rows of eight 16 × 18 steps, 3 apart, the rows 6 apart, inside 12 points of padding.
    double y = 12;
    for (const auto& row : cardStepRows()) {
        for (int index = 0; index < 8; ++index)
            painter.fillPath(HiveHexagon{}.path(QRectF(12 + 19 * index, y, 16, 18)),
                             cardStepFill(row[static_cast<size_t>(index)], index, scheme_));
        y += 18 + 6;
    }
    // The drawing area, 162 × 40: two small knobs and two curves.
    painter.translate(12, y);
    QPen stroke(hiveKnobTrack, 3, Qt::SolidLine, Qt::RoundCap);
    const auto knob = [&](QPointF centre, double position, const QColor& color) {
        // A KnobArc's radius is 2 less than half its square: 11 needs a 26-point square.
        const QRectF square(centre - QPointF(13, 13), QSizeF(26, 26));
        stroke.setColor(hiveKnobTrack);
        painter.strokePath(KnobArc{-135, 135}.path(square), stroke);
        stroke.setColor(color);
        painter.strokePath(KnobArc{-135, -135 + 270 * position}.path(square), stroke);
    };
    knob({14, 22}, 0.7, scheme_.sound);
    knob({50, 22}, 0.4, scheme_.motion);
    QPainterPath soundCurve(QPointF(80, 24));
    soundCurve.cubicTo(QPointF(110, 24), QPointF(120, 6), QPointF(160, 24));
    painter.strokePath(soundCurve, QPen(scheme_.sound, 2));
    QPainterPath motionCurve(QPointF(80, 32));
    motionCurve.cubicTo(QPointF(110, 32), QPointF(130, 20), QPointF(160, 16));
    painter.strokePath(motionCurve, QPen(scheme_.motion, 2));
}

}  // namespace tl
