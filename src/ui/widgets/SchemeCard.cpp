#include "ui/widgets/SchemeCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HivePanels.h"
#include "ui/widgets/HiveAppearancePreview.h"

namespace tl {

namespace {

constexpr double cornerRadius = 14;

// The text half of the card; the card paints its panel ground.
class CardText : public QWidget {
public:
    CardText(const HiveScheme& scheme, QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 12);
        column->setSpacing(6);

        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(8);
        nameRow->addWidget(appearanceText(QString::fromStdString(scheme.name), hiveFont(14, QFont::DemiBold),
                                          hiveTextBright, this));
        nameRow->addStretch(1);
        if (scheme.id == "glacier") {
            QLabel* badge = appearanceText("DEFAULT", tracked(hiveMonoFont(9.5, QFont::DemiBold), 1.2), hiveTextFaint, this);
            badge->setObjectName("defaultBadge");
            nameRow->addWidget(badge);
        }
        column->addLayout(nameRow);

        auto* legend = new QHBoxLayout;
        legend->setSpacing(10);
        for (const auto& [color, word] : {std::pair{scheme.sound, "sound"}, std::pair{scheme.motion, "motion"}}) {
            auto* group = new QHBoxLayout;
            group->setSpacing(5);
            group->addWidget(new HiveDot(color, 10, this), 0, Qt::AlignVCenter);
            group->addWidget(appearanceText(word, hiveMonoFont(10.5, QFont::Medium), hiveTextDim, this), 0,
                             Qt::AlignVCenter);
            legend->addLayout(group);
        }
        legend->addStretch(1);
        column->addLayout(legend);

        QLabel* blurb = appearanceText(QString::fromStdString(scheme.blurb), hiveFont(11, QFont::Normal), hiveTextLabel, this);
        blurb->setWordWrap(true);
        column->addWidget(blurb);
    }
};

// The card's border, laid over everything inside it.
class CardBorder : public QWidget {
public:
    CardBorder(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath border;
        border.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
        painter.strokePath(border, QPen(color_, 2));
    }

private:
    QColor color_;
};

}  // namespace

SchemeCard::SchemeCard(const HiveScheme& scheme, bool chosen, std::function<void()> pick, QWidget* parent)
    : QAbstractButton(parent), scheme_(scheme), chosen_(chosen) {
    setObjectName(QString::fromStdString("schemeCard." + scheme.id));
    setCheckable(true);
    setChecked(chosen);
    setAccessibleName(QString::fromStdString(scheme.name) + " color scheme" + (chosen ? ", chosen" : ""));
    setCursor(Qt::PointingHandCursor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SchemeCardPicture(scheme, this));
    text_ = new CardText(scheme, this);
    column->addWidget(text_);
    setFixedSize(cardWidth, column->totalHeightForWidth(cardWidth));
    auto* border = new CardBorder(chosen ? scheme.sound : hiveModuleEdge, this);
    border->setGeometry(rect());
    border->raise();
    // The whole face is the button: nothing inside takes the pointer.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(this, &QAbstractButton::clicked, this, [pick = std::move(pick)] {
        if (pick) pick();
    });
}

void SchemeCard::paintEvent(QPaintEvent*) {
    // The grounds of both halves, clipped to the rounded card; the children draw on them.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    painter.fillRect(rect(), scheme_.ground);
    const QRect text = text_->geometry();
    painter.fillRect(text, scheme_.panel);
    painter.fillRect(QRect(text.left(), text.top(), text.width(), 1), hiveShade4);
}

}  // namespace tl
