#include "ui/shell/SessionTape.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/shell/DockTip.h"
#include "ui/shell/RecordingsExplainer.h"
#include "platform/FileManager.h"
#include "ui/shell/RevealRecordings.h"
#include "ui/shell/ToolDockModel.h"

namespace tl {
namespace {

const char* const explainedKey = "RecordingsExplained";
constexpr int lightMs = 2500;  // how long the folder stays lit after a file lands

}  // namespace

SessionTape::SessionTape(ToolDockModel& model, DockMetrics metrics, QWidget* parent)
    : QAbstractButton(parent), model_(model), m_(metrics), shownCaptures_(model.captures()) {
    setObjectName("sessionTape");
    setAccessibleName("Recordings");
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &SessionTape::onClick);
    connect(&model_, &ToolDockModel::capturesChanged, this, &SessionTape::onCapturesChanged);
    light_ = new QTimer(this);
    light_->setSingleShot(true);
    light_->setInterval(lightMs);
    connect(light_, &QTimer::timeout, this, [this] {
        landed_ = false;
        update();
    });
}

void SessionTape::setMetrics(DockMetrics metrics) {
    if (m_ == metrics) return;
    m_ = metrics;
    updateGeometry();
    update();
}

QSize SessionTape::sizeHint() const { return {64, static_cast<int>(std::ceil(itemHeight(m_.labels, m_.scale)))}; }

QString SessionTape::badgeText(long long captures) { return captures >= 1 ? "+" + QString::number(captures) : QString(); }

QString SessionTape::tipLine(long long captures) {
    return QString::fromUtf8("The folder where Tonalith puts what it makes outside a song: Devur renders, bounces of a "
                             "loose set, tones, kept copies. +") +
           QString::number(captures) +
           QString::fromUtf8(" landed since you opened the app. A song keeps its own stems, renders, moments and "
                             "history inside itself (Tracks ▸ ⋯ ▸ Save as Song…). Nothing is recorded live. Click to "
                             "open the folder; right-click for What Is Recordings?");
}

RecordingsExplainer* SessionTape::explainer() const {
    return explainer_ && explainer_->isVisible() ? explainer_.data() : nullptr;
}

void SessionTape::onClick() {
    revealRecordingsInLibrary();
    Defaults& defaults = Defaults::standard();
    if (defaults.boolValue(explainedKey, false)) return;
    defaults.setBool(explainedKey, true);
    if (!explainer_) {
        explainer_ = new RecordingsExplainer(this);
        // The popover goes with the item; a rebuilt rail has no explainer open.
        connect(explainer_, &RecordingsExplainer::closed, explainer_, &QObject::deleteLater);
    }
    explainer_->showBeside(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void SessionTape::onCapturesChanged() {
    const long long count = model_.captures();
    const bool rose = count > shownCaptures_;
    shownCaptures_ = count;
    if (hovering_) showTip();
    update();
    if (!rose) return;
    landed_ = true;
    // The light lasts 2.5 seconds after the latest rise: a file landing while it is lit restarts
    // it, so a second file is not shown for only what was left of the first one's time.
    light_->start();
}

QMenu* SessionTape::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction("What Is Recordings?", [] { openRecordingsHelp(); });
    menu->addAction("Show in File Manager", [] { showInFileManager(recordingsFolder()); });
    return menu;
}

void SessionTape::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SessionTape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = m_.scale;
    const QColor accent = HiveScheme::current().sound;
    // The stack: the folder, then (with labels) the name, 3·s apart, inside 6·s above and below.
    const double icon = 12 * std::max(s, 0.75);
    const double nameHeight = m_.labels ? 9 * s * 1.25 : 0;
    const double stack = icon + (m_.labels ? 3 * s + nameHeight : 0);
    const double top = std::max(6 * s, (height() - stack) / 2);
    const double folderWidth = icon * 1.25;
    const QRectF folder(width() / 2.0 - folderWidth / 2, top + icon * 0.1, folderWidth, icon * 0.85);

    QPainterPath shape;
    const double tab = folder.width() * 0.4, tabHeight = folder.height() * 0.18;
    shape.moveTo(folder.left(), folder.top());
    shape.lineTo(folder.left() + tab, folder.top());
    shape.lineTo(folder.left() + tab + tabHeight, folder.top() + tabHeight);
    shape.lineTo(folder.right(), folder.top() + tabHeight);
    shape.lineTo(folder.right(), folder.bottom());
    shape.lineTo(folder.left(), folder.bottom());
    shape.closeSubpath();
    painter.setPen(QPen(landed_ ? accent : hiveTextLabel, std::max(1.0, icon / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.drawLine(QPointF(folder.left(), folder.top() + tabHeight * 2), QPointF(folder.right(), folder.top() + tabHeight * 2));

    if (m_.labels) {
        QFont font = hiveNSFont(9 * s / hiveTextScale(), QFont::Normal);
        const QRectF line(0, top + icon + 3 * s, width(), nameHeight);
        // One line, shrinking to 80 % before it is cut.
        if (QFontMetricsF(font).horizontalAdvance("Recordings") > line.width()) font.setPointSizeF(font.pointSizeF() * 0.8);
        painter.setFont(font);
        painter.setPen(hiveTextLabel);
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText("Recordings", Qt::ElideRight, line.width()));
    }

    const QString badge = badgeText(model_.captures());
    if (!badge.isEmpty()) {
        QFont font = hiveNSFont(8 / hiveTextScale(), QFont::Bold);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(badge) + 6, metrics.height() + 2);
        // Its top right corner sits 12 points right of and 6 points above the folder's, kept inside the item.
        QRectF capsule(QPointF(0, 0), size);
        capsule.moveTopRight(QPointF(std::min(folder.right() + 12, double(width())), std::max(folder.top() - 6, 0.0)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(capsule, Qt::AlignCenter, badge);
    }
}

void SessionTape::showTip() { DockTip::shared().update(true, this, "Recordings", tipLine(model_.captures())); }

void SessionTape::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    showTip();
}

void SessionTape::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    DockTip::shared().update(false, this, {}, {});
}

void SessionTape::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    hovering_ = false;
    DockTip::shared().hide();
}

}  // namespace tl
