#include "ui/widgets/HiveAppearancePane.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "ui/hive/HiveFlow.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HivePanels.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/hive/HiveSchemed.h"
#include "ui/hive/HiveSegments.h"
#include "ui/widgets/HiveAppearancePreview.h"
#include "ui/widgets/SchemeCard.h"

namespace tl {

namespace {

struct TextSizeChoice {
    HiveTextSize size;
    const char* label;
};
constexpr std::array<TextSizeChoice, 3> textSizes{{
    {HiveTextSize::standard, "Default"},
    {HiveTextSize::larger, "Larger"},
    {HiveTextSize::largest, "Largest"},
}};

// A heading and its explanation side by side, 14 apart, on the heading's first baseline; the
// explanation wraps when the row is narrow.
QWidget* headingRow(const QString& heading, const QString& explanation, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    QLabel* title = appearanceText(heading, hiveFont(20, QFont::DemiBold), hiveTextBright, row);
    QLabel* words = appearanceText(explanation, hiveMonoFont(12, QFont::Normal), hiveTextLabel, row);
    words->setWordWrap(true);
    const double drop = QFontMetricsF(title->font()).ascent() - QFontMetricsF(words->font()).ascent();
    words->setContentsMargins(0, static_cast<int>(std::lround(std::max(drop, 0.0))), 0, 0);
    layout->addWidget(title, 0, Qt::AlignTop);
    layout->addWidget(words, 1, Qt::AlignTop);
    return row;
}

QLabel* note(const QString& words, QWidget* parent) {
    QLabel* label = appearanceText(words, hiveMonoFont(11.5, QFont::Normal), hiveTextLabel, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

HiveAppearancePane::HiveAppearancePane(HiveSchemeStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("appearancePane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    schemed_ = new HiveSchemed(store, [this] { return build(); }, this);
    layout->addWidget(schemed_);
}

QWidget* HiveAppearancePane::content() const { return schemed_->content(); }

QWidget* HiveAppearancePane::build() {
    HiveSchemeStore& store = store_;
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    column->addWidget(headingRow("Color scheme", "Two colors run the whole app: one for sound, one for what is moving.",
                                 pane));

    auto* cards = new QWidget(pane);
    auto* flow = new HiveFlow(14, cards);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const HiveScheme& scheme : HiveScheme::all()) {
        // Queued: the change rebuilds the pane, card included, which must not happen inside its click.
        auto pick = [&store, scheme] {
            QMetaObject::invokeMethod(&store, [&store, scheme] { store.setScheme(scheme); }, Qt::QueuedConnection);
        };
        flow->addWidget(new SchemeCard(scheme, scheme == store.scheme(), pick, cards));
    }
    column->addWidget(cards);

    auto* textSize = new QWidget(pane);
    auto* textColumn = new QVBoxLayout(textSize);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(8);
    textColumn->addWidget(headingRow("Text size", "Every room's labels and numbers, at once.", textSize));
    QStringList labels;
    QString selected;
    for (const TextSizeChoice& choice : textSizes) {
        labels << choice.label;
        if (choice.size == store.textSize()) selected = choice.label;
    }
    auto* segments = new HiveSegments(labels, selected, textSize);
    segments->setObjectName("appearance.textSize");
    segments->setAccessibleName("Text size");
    segments->setFixedWidth(320);
    QObject::connect(segments, &HiveSegments::selectionChanged, &store, [&store](const QString& label) {
        for (const TextSizeChoice& choice : textSizes)
            if (label == choice.label)
                QMetaObject::invokeMethod(&store, [&store, size = choice.size] { store.setTextSize(size); },
                                          Qt::QueuedConnection);
    });
    textColumn->addWidget(segments);
    textColumn->addWidget(note("Larger text makes a dense room taller and wider; give its window more room if a row "
                               "wraps. The Library's lists keep the Mac's size.",
                               textSize));
    column->addWidget(textSize);

    column->addWidget(new HiveAppearancePreview(pane));

    auto* closing = new QHBoxLayout;
    closing->setSpacing(10);
    closing->addWidget(new HiveDot(hiveShade9, 9, pane), 0, Qt::AlignVCenter);
    closing->addWidget(note("Lane, deck and card colors you picked yourself stay as they are.", pane), 1,
                       Qt::AlignVCenter);
    column->addLayout(closing);
    column->addStretch(1);
    return pane;
}

}  // namespace tl
