#include "ui/shell/RecordingsExplainer.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/shell/RevealRecordings.h"

namespace tl {
namespace {

QLabel* paragraph(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(hiveNSFont(points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

RecordingsExplainer::RecordingsExplainer(QWidget* parent) : QWidget(parent, Qt::Popup) {
    setObjectName("recordingsExplainer");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("#recordingsExplainer { background: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(HiveScheme::current().ground.name(), QColor(hiveShade4).name()));
    // 320 points wide with 14 points inside on every side; the texts wrap within it.
    setFixedWidth(320);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    const QColor text = hiveTextBright;
    stack->addWidget(paragraph("Recordings", 13, QFont::DemiBold, text, this));
    stack->addWidget(paragraph("Everything Tonalith makes outside a song lands here: renders from the Devur canvas, "
                               "bounces of a loose set, tones, kept copies. The number on the folder is how many files "
                               "have landed since you opened the app. Nothing is recorded live.",
                               11.5, QFont::Normal, text, this));
    stack->addWidget(paragraph(QString::fromUtf8(
                                   "A song is different. Save a set as a song (Tracks ▸ ⋯ ▸ Save as Song…) and it keeps "
                                   "its own stems, every bounce as a numbered render, its Devur patch, knobs and Song "
                                   "Map, its moments (File ▸ Checkpoint…) and the history of every change (File ▸ "
                                   "History…) — inside the song, not here."),
                               11.5, QFont::Normal, text, this));
    stack->addWidget(paragraph("Recordings is the bench; a song is what you keep.", 11.5, QFont::Normal, hiveTextLabel, this));
    auto* more = new QPushButton("Read more in Help", this);
    more->setObjectName("recordingsExplainer.readMore");
    more->setFont(hiveNSFont(11.5, QFont::Normal));
    connect(more, &QPushButton::clicked, this, [] { openRecordingsHelp(); });
    stack->addWidget(more, 0, Qt::AlignLeft);
}

void RecordingsExplainer::showBeside(const QRect& item) {
    adjustSize();
    move(item.right() + 1, item.center().y() - height() / 2);
    show();
}

void RecordingsExplainer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

}  // namespace tl
