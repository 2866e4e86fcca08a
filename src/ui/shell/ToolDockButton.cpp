#include "ui/shell/ToolDockButton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/Queue.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveShapes.h"
#include "ui/shell/DockTip.h"
#include "ui/shell/KeyNames.h"
#include "ui/shell/OpenHelp.h"
#include "ui/shell/ToolDock.h"

namespace tl {
namespace {

// The rail's own padding on either side of its column; the buttons span the rail's full width
// so that the current bar and the chevron can sit in it.
constexpr double sidePad = 6;
// The platform's green for "sounding".
constexpr QColor soundingGreen{48, 209, 88};
const QString emDash = QString::fromUtf8(" — ");

}  // namespace

ToolDockButton::ToolDockButton(ToolDockModel::Tool tool, ToolDockModel& model, std::optional<char> shortcut,
                               DockMetrics metrics, QWidget* parent)
    : QAbstractButton(parent), tool_(std::move(tool)), model_(model), shortcut_(shortcut), m_(metrics) {
    setObjectName(QString::fromStdString("toolDockButton." + tool_.id));
    setAccessibleName(QString::fromStdString(tool_.name));
    setFocusPolicy(Qt::NoFocus);
    // Checked reports "selected" to accessibility; the model alone decides it.
    setCheckable(true);
    setAcceptDrops(takesDrops(tool_.id));
    connect(this, &QAbstractButton::clicked, this, [this] { activate(clickModifiers_.testFlag(Qt::AltModifier)); });
    if (shortcut_) {
        auto* key = new QShortcut(QKeySequence(QString("Ctrl+") + QChar(*shortcut_)), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this,
                [this] { activate(QApplication::keyboardModifiers().testFlag(Qt::AltModifier)); });
    }
    for (auto signal : {&ToolDockModel::currentChanged, &ToolDockModel::vessaVisibleChanged,
                        &ToolDockModel::openIDsChanged, &ToolDockModel::playingIDsChanged})
        connect(&model_, signal, this, &ToolDockButton::refresh);
    refresh();
}

void ToolDockButton::setMetrics(DockMetrics metrics) {
    if (m_ == metrics) return;
    m_ = metrics;
    updateGeometry();
    update();
}

bool ToolDockButton::takesDrops(const std::string& entryID) {
    return entryID == "tracks" || entryID == "dj" || entryID == "phylo" || entryID == "nodes";
}

bool ToolDockButton::isCurrent() const {
    if (!tool_.room) return tool_.id == "vessa" && model_.vessaVisible();
    return *tool_.room != Room::phylo && *tool_.room == model_.current();
}

std::pair<QString, QString> ToolDockButton::tipText(const ToolDockModel::Tool& tool, bool playing) {
    const QString help = linuxKeyNames(QString::fromStdString(tool.help));
    const QString name = QString::fromStdString(tool.name);
    QString title = name;
    QString line = help == name ? QString() : help;
    if (const int at = help.indexOf(emDash); at >= 0) {
        title = help.left(at);
        line = help.mid(at + emDash.size());
    }
    if (playing) line += " Playing now.";
    return {title, line};
}

QMenu* ToolDockButton::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const std::string id = tool_.id;
    menu->addAction(QString::fromStdString("Help for " + tool_.name), [id] { openHelp(id); });
    if (id != "library")
        menu->addAction("Open in New Window", [tool = tool_] { ToolDock::activateTool(tool, true); });
    if (tool_.room && *tool_.room != Room::phylo)
        menu->addAction("Show Here", [room = *tool_.room] { ToolDock::select(room, true); });
    return menu;
}

void ToolDockButton::activate(bool openSeparately) { ToolDock::activateTool(tool_, openSeparately); }

void ToolDockButton::refresh() {
    setChecked(isCurrent());
    if (hovering_) showTip(true);
    update();
}

QSize ToolDockButton::sizeHint() const {
    return {64, static_cast<int>(std::ceil(DockMetrics::buttonHeight(m_.labels, m_.scale, dockLabelFactor())))};
}

QRectF ToolDockButton::hexRect() const {
    const double s = m_.scale;
    const double t = dockLabelFactor();
    const double w = (m_.labels ? 40 : 32) * s;
    const double h = (m_.labels ? 46 : 37) * s;
    const double top = m_.labels ? s * 5 / t : s * 4 / t;
    return {width() / 2.0 - w / 2, top, w, h};
}

void ToolDockButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = m_.scale;
    const double t = dockLabelFactor();
    const bool current = isCurrent();
    const QColor accent = HiveScheme::current().sound;
    const QColor foreground = !current ? hiveTextLabel : (tool_.room ? hiveTextBright : accent);
    const QRectF label = QRectF(rect()).adjusted(sidePad, 0, -sidePad, 0);

    QColor edge = hiveShade4, fill(10, 16, 28);
    if (current && tool_.room) {
        edge = hiveControlEdge;
        fill = hiveWell;
    } else if (hovering_) {
        edge = hiveTrack;
        fill = QColor(12, 19, 34);
    }
    const QRectF hex = hexRect();
    const HiveHexagon shape;
    painter.fillPath(shape.path(hex), edge);
    painter.fillPath(shape.path(hex.adjusted(2, 2, -2, -2)), fill);

    // The icon: the platform has no symbol images of these names, so the entry's initial stands in.
    const double side = std::max(20 * s, 12.0);
    const QRectF icon(hex.center().x() - side / 2, hex.center().y() - side / 2, side, side);
    painter.setPen(foreground);
    painter.setFont(hiveFont(std::max(19 * s, 11.0) * 0.8 / hiveTextScale(), QFont::DemiBold));
    painter.drawText(icon, Qt::AlignCenter, QString::fromStdString(tool_.name.substr(0, 1)));

    if (m_.labels) {
        const QRectF nameRect(label.left(), hex.bottom() + 2, label.width(), 14 * s * t);
        const QString name = QString::fromStdString(tool_.name);
        // One line, shrinking to 80 % of its size before it is cut.
        double size = 10 * s * t;
        QFont font = hiveFont(size / hiveTextScale(), QFont::Medium);
        while (QFontMetricsF(font).horizontalAdvance(name) > nameRect.width() && size > 10 * s * t * 0.8 + 0.01) {
            size = std::max(size * 0.95, 10 * s * t * 0.8);
            font = hiveFont(size / hiveTextScale(), QFont::Medium);
        }
        painter.setFont(font);
        painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(name, Qt::ElideRight, nameRect.width()));
    }

    if (current && !tool_.room) {
        // Pane chevron at the right edge, 3 points further right.
        const double x = label.right() + 3 - 4, y = label.center().y();
        painter.setPen(QPen(accent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(x - 2, y - 3.5), QPointF(x + 1.5, y), QPointF(x - 2, y + 3.5)}));
    }
    if (current && tool_.room) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(label.left() - 6, 10, 3, std::max(0.0, height() - 20.0)), 2, 2);
        painter.fillPath(bar, accent);
    }
    painter.setPen(Qt::NoPen);
    if (model_.openIDs().count(tool_.id)) {
        painter.setBrush(accent);
        painter.drawEllipse(QRectF(label.right() - 6 - 5, 6, 5, 5));
    }
    if (model_.playingIDs().count(tool_.id)) {
        const QRectF dot(label.left() + 6, 6, 6, 6);
        QRadialGradient glow(dot.center(), 6);
        QColor halo = soundingGreen;
        halo.setAlphaF(0.8);
        glow.setColorAt(0.4, halo);
        glow.setColorAt(1, Qt::transparent);
        painter.setBrush(glow);
        painter.drawEllipse(dot.center(), 6, 6);
        painter.setBrush(soundingGreen);
        painter.drawEllipse(dot);
    }
    if (dropTargeted_) {
        QPainterPath frame;
        frame.addRoundedRect(label.adjusted(1, 1, -1, -1), 9, 9);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 2));
        painter.drawPath(frame);
    }
}

void ToolDockButton::showTip(bool show) {
    const auto [title, line] = tipText(tool_, model_.playingIDs().count(tool_.id) > 0);
    if (!show || !isVisible() || !window()) {
        DockTip::shared().update(false, this, {}, {});
        return;
    }
    // The tip follows the hexagon, not the whole button.
    const QRectF hex = hexRect();
    DockTip::shared().show(title, line, QRect(mapToGlobal(hex.topLeft().toPoint()), hex.size().toSize()), window());
}

void ToolDockButton::mouseReleaseEvent(QMouseEvent* event) {
    // Alt-click opens a window: the modifiers are those of the click itself.
    clickModifiers_ = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
    clickModifiers_ = {};
}

void ToolDockButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    showTip(true);
    update();
}

void ToolDockButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    showTip(false);
    update();
}

void ToolDockButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    if (hovering_) DockTip::shared().hide();
    hovering_ = false;
}

void ToolDockButton::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ToolDockButton::dragEnterEvent(QDragEnterEvent* event) {
    if (!takesDrops(tool_.id) || !event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    dropTargeted_ = true;
    update();
}

void ToolDockButton::dragLeaveEvent(QDragLeaveEvent* event) {
    QAbstractButton::dragLeaveEvent(event);
    dropTargeted_ = false;
    update();
}

void ToolDockButton::dropEvent(QDropEvent* event) {
    dropTargeted_ = false;
    update();
    if (!takesDrops(tool_.id) || !event->mimeData()->hasUrls()) return;
    // Only items that are local files yield a path; the rest are left out, and a drop of which
    // none yields one still reaches the room's drop with an empty list.
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    // After the drag has finished, so the room comes forward without the drag in the way.
    onMain([files = std::move(files), id = tool_.id] { ToolDock::acceptDrop(files, id); });
}

}  // namespace tl
